// The menus of the started program: the table's states in the main window with and without
// a project and with the address field focused, the application's commands reached by item
// name, Open Recent across two starts in one home folder, and the built program run as a
// process whose File > Quit saves the preferences and then the recent items.
#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "app/AboutWindow.h"
#include "app/MenuBar1.h"
#include "app/RecentItems.h"
#include "app/WNDPreferences.h"
#include "controls/MenuItems.h"
#include "mainwindow/support/MainWindowTestSupport.h"
#include "store/cDB.h"
#include "support/Children.h"
#include "support/SpecialFiles.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Every item's enabled state after a menu update with nothing special in front, by name.
const std::map<std::string, bool> kBaseStates = {
    {"FileMenu", true}, {"FileNew", true}, {"FileOpen", true}, {"FileOpenRecent", true},
    {"UntitledMenu7", false}, {"OpenRecentClearMenu", false}, {"UntitledMenu6", false}, {"FileClose", true},
    {"UntitledMenu5", false}, {"FilePageSetup", false}, {"FilePrint", false}, {"FileQuit", true},
    {"EditMenu", true}, {"EditUndo", true}, {"EditRedo", false}, {"UntitledMenu4", false}, {"EditCut", true},
    {"EditCopy", true}, {"EditPaste", true}, {"EditClear", true}, {"EditSelectAll", true},
    {"UntitledMenu3", false}, {"EditFind", false}, {"FindFind", false}, {"FindFindAgain", false},
    {"FindFindPrevious", false}, {"FindUseSelectionForFind", false}, {"FindScrollToSelection", false},
    {"EditSpelling", false}, {"SpellingSpelling", false}, {"SpellingCheckSPelling", false},
    {"SpellingCheckSpellingAsYouType", false}, {"UntitledMenu2", false}, {"EditShowCharacterPallete", true},
    {"EditPreferences", true}, {"WindowMenu", false}, {"WindowMinimize", false}, {"WindowZoom", false},
    {"UntitledMenu1", false}, {"WindowBringAllToFront", false}, {"UntitledMenu0", false}, {"HelpMenu", true},
    {"HelpMapsmith", true}, {"HelpOnline", true}, {"HelpKnowledgebase", true}, {"AppleAbout", true},
};

class Program : public mwtest::MainWindowTest {
protected:
    // A project file as a scan leaves it: its address and two fetched pages.
    fs::path MakeProject(const std::string& name) {
        fs::path folder = home / "projects" / name;
        fs::create_directories(folder);
        cDB db;
        db.NewDB(name, rt::FolderItem(folder));
        db.AddOption("CurrentURL", "http://" + name + ".example/");
        db.WriteOptionsToDB();
        for (const char* page : {"", "about.html"})
            db.SQLExecute("INSERT INTO linksinfo (link, checked, resultcode) VALUES (?, 2, 200)",
                          {std::string("http://" + name + ".example/") + page});
        db.CommitDB();
        db.CloseDB();
        return folder / (name + " Profile");
    }
    static QAction* Item(const char* name) { return Menus::FindItem(MenuBar1(), name); }
    // The entries of Open Recent, above its separator.
    static Names Recent() {
        Names out;
        RecentItem* recent = FileOpenRecent();
        for (int i = 0; i < recent->Count() && !recent->Item(i)->isSeparator(); ++i)
            out.push_back(recent->Item(i)->text().toStdString());
        return out;
    }
    static std::map<std::string, bool> States() {
        MenuEnabling::Run();
        std::map<std::string, bool> out;
        for (QAction* a : Menus::AllItems(MenuBar1()))
            if (!a->objectName().isEmpty()) out[a->objectName().toStdString()] = a->isEnabled();
        return out;
    }
    void Activate() {
        W()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(W(), testenv::kHangMs));
    }
    // Chooses File > Open... and picks the file in the Open dialog.
    void OpenFromMenu(const fs::path& file) {
        chosenFiles.push_back(rt::FolderItem(file));
        alerts->ScriptedAnswers = {"Yes"};   // leave the open project, when one is
        Item("FileOpen")->trigger();
        mwtest::Settle();
    }
    void Restart() {
        Startup::Finish();
        StartProgram();
    }
    fs::path RecentFile() const { return home / "config" / "mapsmith" / "Mapsmith Recent Items"; }
};

TEST_F(Program, TheMainWindowCarriesTheMenusInEachSituation) {
    StartProgram();
    Activate();
    ASSERT_EQ(W()->menuBar(), MenuBar1());
    EXPECT_EQ(Menus::ApplicationMenuBar(), MenuBar1());

    // No project, the focus on the wizard's buttons rather than a field.
    W()->setFocus();
    mwtest::Settle();
    EXPECT_EQ(States(), kBaseStates);

    // The address field focused: Select All serves it, the shortcut selects the address.
    W()->txtURLToCheck->setText("www.example.org");
    W()->txtURLToCheck->setFocus();
    W()->txtURLToCheck->setCursorPosition(0);
    mwtest::Settle();
    EXPECT_EQ(States(), kBaseStates);
    QTest::keyClick(W()->txtURLToCheck, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(W()->txtURLToCheck->selectedText(), "www.example.org");
    W()->txtURLToCheck->setSelection(0, 0);
    Item("EditSelectAll")->trigger();
    EXPECT_EQ(W()->txtURLToCheck->selectedText(), "www.example.org");

    // A project open: it stands in Open Recent, so Clear Menu is on; the pages list with the
    // focus turns Select All on or off as it allows one row or several to be selected.
    fs::path project = MakeProject("alpha");
    OpenFromMenu(project);
    EXPECT_EQ(chooserPrompts, (Names{"Select a sitemap project file"})) << "\"Fileopen\" serves FileOpen";
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(Recent(), (Names{"alpha Profile"}));
    W()->setFocus();
    mwtest::Settle();
    std::map<std::string, bool> expected = kBaseStates;
    expected["OpenRecentClearMenu"] = true;
    EXPECT_EQ(States(), expected);
    W()->LBData->SetAllowsMultipleSelection(false);
    W()->LBData->setFocus();
    mwtest::Settle();
    ASSERT_EQ(QApplication::focusWidget(), W()->LBData);
    expected["EditSelectAll"] = false;
    EXPECT_EQ(States(), expected);
    W()->LBData->SetAllowsMultipleSelection(true);
    expected["EditSelectAll"] = true;
    EXPECT_EQ(States(), expected);
    Item("EditSelectAll")->trigger();
    EXPECT_EQ(W()->LBData->SelCount(), 2);

    // What the user sees: the window under its menu bar, and the File menu opened.
    EXPECT_FALSE(mwtest::Screenshot(W(), "menus_main_window").empty());
    QMenu* file = Item("FileMenu")->menu();
    file->popup(W()->mapToGlobal(QPoint(0, W()->menuBar()->height())));
    mwtest::Settle();
    EXPECT_FALSE(mwtest::Screenshot(file, "menus_file_menu").empty());
    file->hide();

    // File > Close with only the main window: enabled, and nothing happens.
    W()->setFocus();
    MenuEnabling::Run();
    EXPECT_TRUE(Item("FileClose")->isEnabled());
    Item("FileClose")->trigger();
    mwtest::Settle();
    EXPECT_TRUE(W()->isVisible());
    EXPECT_FALSE(A()->Closed());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

TEST_F(Program, TheApplicationsCommandsAreReachedByItemName) {
    StartProgram();
    Activate();
    Item("AppleAbout")->trigger();
    mwtest::Settle();
    ASSERT_TRUE(AboutWindow::Existing());
    EXPECT_TRUE(AboutWindow::Existing()->isVisible());
    EXPECT_FALSE(AboutWindow::Existing()->EditAppCredits->isVisible()) << "without the credits";
    AboutWindow::Existing()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(AboutWindow::Existing(), testenv::kHangMs));
    QTest::keyClick(AboutWindow::Existing(), Qt::Key_W, Qt::ControlModifier);
    mwtest::Settle();
    EXPECT_FALSE(AboutWindow::Existing() && AboutWindow::Existing()->isVisible()) << "Close closes the about box";
    Activate();

    Item("EditPreferences")->trigger();
    mwtest::Settle();
    ASSERT_TRUE(WNDPreferences::Existing());
    EXPECT_TRUE(WNDPreferences::Existing()->isVisible());
    WNDPreferences::Existing()->close();
    Activate();

    alerts->ScriptedAnswers = {"No", "No"};
    Item("HelpKnowledgebase")->trigger();
    Item("HelpOnline")->trigger();
    const std::string head = "Would You Like to Open the following URL in your Web browser?\n\nWould you like to open, ";
    Names questions;
    for (const rt::AlertRequest& r : alerts->Shown) questions.push_back(r.Text);
    EXPECT_EQ(questions, (Names{head + App::KnowledgebaseURL() + " in your web browser?",
                                head + App::ForumURL() + " in your web browser?"}));
    EXPECT_TRUE(desktop->Calls.empty()) << "No opens nothing";
    alerts->ScriptedAnswers = {"Yes"};
    Item("HelpOnline")->trigger();
    EXPECT_EQ(desktop->Calls, (Names{"url " + App::ForumURL()}));

    Item("HelpMapsmith")->trigger();
    EXPECT_EQ(desktop->Calls.size(), 1u) << "no help document beside the program";

    W()->TabPanel1->SetValue(WNDMain::TabFilters);
    Item("FileNew")->trigger();
    mwtest::Settle();
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
}

TEST_F(Program, OpenRecentAcrossTwoStarts) {
    StartProgram();
    Activate();
    fs::path a = MakeProject("alpha"), b = MakeProject("beta"), c = MakeProject("gamma");
    for (const fs::path& p : {a, b, c}) OpenFromMenu(p);
    EXPECT_EQ(Recent(), (Names{"gamma Profile", "beta Profile", "alpha Profile"}));

    Restart();
    EXPECT_EQ(Recent(), (Names{"gamma Profile", "beta Profile", "alpha Profile"}));
    Activate();
    // Reopening beta from its entry moves it to the top, also when the user keeps the open
    // project instead.
    alerts->ScriptedAnswers = {"Yes"};
    FileOpenRecent()->Item(1)->trigger();
    mwtest::Settle();
    EXPECT_EQ(W()->CurrentURL, "http://beta.example/");
    EXPECT_EQ(Recent(), (Names{"beta Profile", "gamma Profile", "alpha Profile"}));
    alerts->ScriptedAnswers = {"No"};
    FileOpenRecent()->Item(2)->trigger();
    mwtest::Settle();
    EXPECT_EQ(W()->CurrentURL, "http://beta.example/") << "the user kept beta";
    EXPECT_EQ(Recent(), (Names{"alpha Profile", "beta Profile", "gamma Profile"}));

    Restart();
    EXPECT_EQ(Recent(), (Names{"alpha Profile", "beta Profile", "gamma Profile"}));

    // Generating the open project's sitemap puts that project on top.
    Activate();
    alerts->ScriptedAnswers = {"Yes"};
    FileOpenRecent()->Item(2)->trigger();
    mwtest::Settle();
    ASSERT_EQ(W()->CurrentURL, "http://gamma.example/");
    RecentItems::Add(rt::FolderItem(a));   // something else on top first
    EXPECT_EQ(Recent(), (Names{"alpha Profile", "gamma Profile", "beta Profile"}));
    mwtest::Click(W()->PushButton7);
    mwtest::Settle();
    ASSERT_TRUE(fs::exists(c.parent_path() / "sitemap.xml"));
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabPublish);
    EXPECT_EQ(Recent(), (Names{"gamma Profile", "alpha Profile", "beta Profile"}));
    Restart();
    EXPECT_EQ(Recent(), (Names{"gamma Profile", "alpha Profile", "beta Profile"}));

    // Clear Menu: an empty file and a disabled item, also after the next start.
    MenuEnabling::Run();
    ASSERT_TRUE(Item("OpenRecentClearMenu")->isEnabled());
    Item("OpenRecentClearMenu")->trigger();
    EXPECT_TRUE(Recent().empty());
    EXPECT_EQ(fs::file_size(RecentFile()), 0u);
    Restart();
    EXPECT_TRUE(Recent().empty());
    MenuEnabling::Run();
    EXPECT_FALSE(Item("OpenRecentClearMenu")->isEnabled());
}

TEST_F(Program, ADamagedListAndAVeryLongNameDoNotStopTheProgram) {
    fs::path a = MakeProject("alpha"), b = MakeProject("beta");
    StartProgram();
    Activate();
    OpenFromMenu(a);
    // A project whose name is longer than any file system takes: opening it fails, and it
    // still joins the list.
    std::string longName(300, 'n');
    OpenFromMenu(home / "projects" / longName);
    OpenFromMenu(b);
    EXPECT_EQ(Recent(), (Names{"beta Profile", longName, "alpha Profile"}));
    Restart();
    EXPECT_EQ(Recent(), (Names{"beta Profile", "alpha Profile"})) << "the records after the long name stay in step";
    Startup::Finish();

    // The file cut in the middle of its second record: the program starts with the first.
    std::string bytes = testenv::ReadWholeFile(RecentFile());
    size_t nameLength = uint8_t(bytes[0]);
    uint32_t length = 0;
    for (size_t k = 0; k < 4; ++k) length = (length << 8) | uint8_t(bytes[1 + nameLength + k]);
    const std::string first = bytes.substr(0, 1 + nameLength + 4 + length);
    testenv::WriteWholeFile(RecentFile(), bytes.substr(0, first.size() + 9));
    alerts->Shown.clear();
    StartProgram();
    EXPECT_EQ(Recent(), (Names{"beta Profile"}));
    EXPECT_TRUE(Boxes().empty()) << "no message for a damaged list";
    Startup::Finish();
    EXPECT_EQ(testenv::ReadWholeFile(RecentFile()), first) << "the next quit writes what was read";
    StartProgram();
}

// A named pipe given as a project is refused at once wherever it comes from (the command line,
// File > Open, Open Recent after a restart) with the box of any file that is not a project,
// since reading it would wait for a writer for ever. It joins Open Recent as any failed opening
// does, and the window goes on: a real project opens after it. (Should the program wait on the
// pipe after all, the alarm ends the test.)
TEST_F(Program, APipeGivenAsAProjectIsRefusedWhereverItComesFrom) {
    const fs::path pipe = home / "odd Profile";
    ASSERT_TRUE(testenv::MakePipe(pipe));
    const fs::path project = MakeProject("alpha");
    const std::string refused = "Unable To Open The Sitemap File\n\nThe file \"odd Profile\" is not a Sitemap profile.";
    ::alarm(120);
    StartProgram({pipe.string()});
    EXPECT_EQ(Boxes(), (Names{refused}));
    Activate();
    OpenFromMenu(pipe);
    EXPECT_EQ(Boxes(), (Names{refused, refused}));
    Restart();
    ASSERT_EQ(Recent(), (Names{"odd Profile"}));
    Activate();
    FileOpenRecent()->Item(0)->trigger();
    mwtest::Settle();
    EXPECT_EQ(Boxes(), (Names{refused, refused, refused}));
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);

    OpenFromMenu(project);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(W()->LBData->ListCount(), 2);
    EXPECT_EQ(Recent(), (Names{"alpha Profile", "odd Profile"}));
    ::alarm(0);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(testenv::PipeHasReader(pipe));
}

// --- The built program as a process -------------------------------------------------------------

// The names of files renamed into or written in a folder, in order, from the moment Watch
// was made.
class Watch {
public:
    explicit Watch(const fs::path& folder) {
        mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mFd >= 0) inotify_add_watch(mFd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~Watch() {
        if (mFd >= 0) ::close(mFd);
    }
    Names Events() {
        Names out;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t n = ::read(mFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                std::string name = e->len ? std::string(e->name) : std::string();
                if (e->mask & IN_MOVED_TO) out.push_back("renamed " + name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return out;
    }
    bool Ok() const { return mFd >= 0; }

private:
    int mFd = -1;
};

TEST_F(Program, TheBuiltProgramShowsItsMenusAndQuitSavesPreferencesThenRecentItems) {
    // Settings on disk (so there are settings to save at quit) that keep the program off the
    // network; one project given on the command line.
    WritePreferences([] { Preferences::SetBooleanValue("Check_Version", false); });
    fs::path project = MakeProject("alpha");
    fs::path out = home / "menus.txt";
    fs::path config = home / "config" / "mapsmith";
    Watch watch(config);
    ASSERT_TRUE(watch.Ok());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.remove("XDG_DOCUMENTS_DIR");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LD_PRELOAD", MS_MENU_PROBE);
    env.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
    env.insert("MS_MENU_PROBE_OUT", QString::fromStdString(out.string()));
    program.setProcessEnvironment(env);
    testenv::TieToTest(program);
    program.start(MS_MAPSMITH_EXE, {QString::fromStdString(project.string())});
    ASSERT_TRUE(program.waitForStarted(testenv::kHangMs));
    bool ended = program.waitForFinished(60000);
    if (!ended) program.kill();
    ASSERT_TRUE(ended) << "File > Quit ends the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    // The menus as the probe found them, opening each one.
    std::string shown = testenv::ReadWholeFile(out);
    const std::string expected =
        "|FileMenu|&File||on\n"
        "FileMenu|FileNew|New|Ctrl+N|on\n"
        "FileMenu|FileOpen|Open...|Ctrl+O|on\n"
        "FileMenu|FileOpenRecent|Open Recent||on\n"
        "FileOpenRecent||alpha Profile||on\n"
        "FileOpenRecent|UntitledMenu7|-||off\n"
        "FileOpenRecent|OpenRecentClearMenu|Clear Menu||on\n"
        "FileMenu|UntitledMenu6|-||off\n"
        "FileMenu|FileClose|Close|Ctrl+W|on\n"
        "FileMenu|UntitledMenu5|-||off\n"
        "FileMenu|FilePageSetup|Page Setup...|Ctrl+Shift+P|off\n"
        "FileMenu|FilePrint|Print...|Ctrl+P|off\n"
        "FileMenu|FileQuit|Quit|Ctrl+Q|on\n"
        "|EditMenu|&Edit||on\n"
        "EditMenu|EditUndo|&Undo|Ctrl+Z|on\n"
        "EditMenu|EditRedo|Redo|Ctrl+Shift+Z|off\n"
        "EditMenu|UntitledMenu4|-||off\n"
        "EditMenu|EditCut|Cu&t|Ctrl+X|on\n"
        "EditMenu|EditCopy|&Copy|Ctrl+C|on\n"
        "EditMenu|EditPaste|&Paste|Ctrl+V|on\n"
        "EditMenu|EditClear|Clear||on\n"
        "EditMenu|EditSelectAll|Select All|Ctrl+A|on\n"
        "EditMenu|UntitledMenu3|-||off\n"
        "EditMenu|EditFind|Find||off\n"
        "EditFind|FindFind|Find...|Ctrl+F|off\n"
        "EditFind|FindFindAgain|Find Again|Ctrl+G|off\n"
        "EditFind|FindFindPrevious|Find Previous|Ctrl+D|off\n"
        "EditFind|FindUseSelectionForFind|Use Selection For Find|Ctrl+E|off\n"
        "EditFind|FindScrollToSelection|Scroll To Selection|Ctrl+J|off\n"
        "EditMenu|EditSpelling|Spelling||off\n"
        "EditSpelling|SpellingSpelling|Spelling...|Ctrl+:|off\n"
        "EditSpelling|SpellingCheckSPelling|Check Spelling|Ctrl+;|off\n"
        "EditSpelling|SpellingCheckSpellingAsYouType|Check Spelling As You Type||off\n"
        "EditMenu|UntitledMenu2|-||off\n"
        "EditMenu|EditShowCharacterPallete|Special Characters...|Ctrl+Alt+T|on\n"
        "EditMenu|EditPreferences|Preferences|Ctrl+,|on\n"
        "|WindowMenu|Window||off\n"
        "WindowMenu|WindowMinimize|Minimize|Ctrl+M|off\n"
        "WindowMenu|WindowZoom|Zoom||off\n"
        "WindowMenu|UntitledMenu1|-||off\n"
        "WindowMenu|WindowBringAllToFront|Bring All To Front||off\n"
        "WindowMenu|UntitledMenu0|-||off\n"
        "|HelpMenu|Help||on\n"
        "HelpMenu|HelpMapsmith|BRINDLE Mapsmith Help|Ctrl+?|on\n"
        "HelpMenu|HelpOnline|Online Discussion Forum||on\n"
        "HelpMenu|HelpKnowledgebase|Knowledgebase||on\n"
        "HelpMenu|AppleAbout|About Mapsmith...||on\n";
    EXPECT_EQ(shown, expected);

    // Quit wrote the preferences, then the recent items, each renamed into place once.
    Names events = watch.Events();
    EXPECT_EQ(events, (Names{"renamed com.brindle.mapsmith.xml", "renamed Mapsmith Recent Items"}));
    RecentItems::Discard();
    RecentItems::LoadItems();
    ASSERT_EQ(RecentItems::Items.size(), 1u);
    EXPECT_EQ(RecentItems::Items[0]->File.Path(), project);
    RecentItems::Discard();
}

}  // namespace
