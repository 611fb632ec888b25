// Start-up and the application object: the Sites folder, the version check, files named on
// the command line, quitting, errors nobody caught, the browser question, the Open dialog,
// the version, and the built program itself run as a process.
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AboutWindow.h"
#include "app/WNDReportIssue.h"
#include "app/core/Version.h"
#include "crawler/http/BasicHTTP.h"
#include "macos/HIToolbar.h"
#include "mainwindow/support/BuiltProgram.h"
#include "mainwindow/support/MainWindowTestSupport.h"
#include "platform/runtime/RuntimeException.h"
#include "support/Children.h"
#include "support/ScriptedServer.h"
#include "support/SpecialFiles.h"

namespace fs = std::filesystem;
using mwtest::PageRow;

namespace {

class StartUp : public mwtest::MainWindowTest {
protected:
    rt::FolderItem twoPages() {
        const std::string s = "http://www.cmd.example";
        return mwtest::MakeProject(SitesFolder() / "cmd", s, {PageRow{s + "/"}, PageRow{s + "/b.html"}});
    }
};

// The running program has the file open.
bool HoldsOpen(const QProcess& program, const fs::path& file) {
    std::error_code ec;
    const fs::path fds = fs::path("/proc") / std::to_string(program.processId()) / "fd";
    for (const auto& fd : fs::directory_iterator(fds, ec)) {
        std::error_code linkError;
        if (fs::read_symlink(fd.path(), linkError) == file) return true;
    }
    return false;
}

WNDReportIssue* openReport() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<WNDReportIssue*>(w); r && r->isVisible()) return r;
    return nullptr;
}

}  // namespace

TEST_F(StartUp, MakesTheSitesFolderOnceAndShowsNothing) {
    StartProgram();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(fs::is_directory(SitesFolder()));
    EXPECT_EQ(A()->SIteFolder.Path(), SitesFolder());
    EXPECT_EQ(A()->ApplicationIdentifier(), "com.brindle.mapsmith");
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
}

TEST_F(StartUp, WithoutADocumentsFolderOneBoxThenTheProgramStillWorks) {
    fs::remove_all(Documents());
    StartProgram();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Unable To Find Documents Folder\n\nYour Documents folder could not be found in your Home "
                           "directory."}));
    EXPECT_FALSE(A()->SIteFolder.IsSet());
    // The window works; a new project asks for the folder again and stops quietly after the box.
    W()->txtURLToCheck->setText("example.org");
    mwtest::Click(W()->Tabs);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
    // Once the folder is there, the same button goes on.
    fs::create_directories(Documents());
    mwtest::Click(W()->Tabs);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
    EXPECT_TRUE(fs::is_directory(SitesFolder() / "example.org"));
}

// The check asks once the program is open; the site here never answers, so the check is still
// under way when the program ends, and it ends with the program: nothing of it is left for
// after the application object has gone.
TEST_F(StartUp, TheVersionCheckAsksOnlyWhenItIsOn) {
    for (bool on : {false, true}) {
        testenv::ScriptedServer server;
        server.SetScript({testenv::ScriptedServer::WaitForRequest()});
        VersionCheck::SetMakerHost("127.0.0.1:" + std::to_string(server.Port()));
        WritePreferences([on] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, on); });
        StartProgram();
        if (on) {
            ASSERT_TRUE(mwtest::WaitUntil(
                [&] { return !server.Requests().empty() && server.Requests()[0].find("\r\n\r\n") != std::string::npos; }));
            const std::string request = server.Requests()[0];
            EXPECT_EQ(request.rfind("GET /pads/mapsmithPAD.plist HTTP/1.1\r\n", 0), 0u) << request;
        } else {
            mwtest::Settle(500);
            EXPECT_TRUE(server.Requests().empty());
        }
        EXPECT_EQ(OnOpenVersionCheck::Running(), on ? 1 : 0);
        Startup::Finish();
        EXPECT_EQ(OnOpenVersionCheck::Running(), 0);
    }
    StartProgram();   // the fixture ends a started program
}

TEST_F(StartUp, AFileOnTheCommandLineOpensOnEditLinks) {
    rt::FolderItem file = twoPages();
    StartProgram({file.NativePath()});
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(W()->LBData->ListCount(), 2);
    EXPECT_EQ(W()->CurrentURL, "http://www.cmd.example");
}

TEST_F(StartUp, TheOpenDialogHandsTheChosenFileToTheWindowAndCancelDoesNothing) {
    rt::FolderItem file = twoPages();
    StartProgram();
    A()->Fileopen();   // cancelled
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
    chosenFiles = {file};
    EXPECT_FALSE(A()->Fileopen());
    EXPECT_EQ(chooserPrompts, (std::vector<std::string>(2, "Select a sitemap project file")));
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(W()->LBData->ListCount(), 2);
    // File > New through the application object resets the window.
    EXPECT_FALSE(A()->FileNew());
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
    // The project file kind: the database header and the name.
    EXPECT_TRUE(FileTypes::IsSitemapLinks(file));
    testenv::WriteWholeFile(home / "fake Profile", "not a database");
    EXPECT_FALSE(FileTypes::IsSitemapLinks(rt::FolderItem(home / "fake Profile")));
    fs::copy_file(file.Path(), home / "renamed.db");
    EXPECT_FALSE(FileTypes::IsSitemapLinks(rt::FolderItem(home / "renamed.db")));
    EXPECT_EQ(FileTypes::pSitemapLinks.MacType, "MPSL");
    EXPECT_EQ(FileTypes::pText.Name, "text");
}

TEST_F(StartUp, ClosingTheMainWindowQuitsAndSavesThePreferences) {
    StartProgram();
    int quits = 0;
    A()->QuitApplication = [&] { ++quits; };
    Preferences::SetIntegerValue(Preferences::Keys::Delay, 321);
    fs::path prefs = home / "config" / "mapsmith" / Preferences::FileName();
    EXPECT_FALSE(fs::exists(prefs));
    W()->close();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(A()->Closed());
    ASSERT_TRUE(fs::exists(prefs));
    EXPECT_NE(testenv::ReadWholeFile(prefs).find("321"), std::string::npos);
}

TEST_F(StartUp, AnErrorNobodyCaughtShowsOneReportAtATimeAndTheProgramGoesOn) {
    StartProgram();
    int before = App::ReportsShown();
    bool nestedResult = false;
    // While the report is up, a second error is not stacked on it; then the report is
    // cancelled.
    mwtest::WhenReady([] { return openReport() != nullptr; },
                      [&] {
                          nestedResult = A()->UnhandledException(
                              std::make_exception_ptr(rt::RuntimeException("second")));
                          openReport()->cancel->click();
                      });
    rt::ReportUnhandled(std::make_exception_ptr(rt::NilObjectException("first")));
    EXPECT_TRUE(nestedResult);
    EXPECT_EQ(App::ReportsShown(), before + 1);
    EXPECT_FALSE(App::ReportShowing());
    // An error escaping a button's handler takes the same road; the window still works.
    struct FailingBoxes : rt::AlertBackend {
        rt::AlertAnswer Show(const rt::AlertRequest&) override { throw rt::RuntimeException("no boxes"); }
    };
    rt::Alerts::SetBackend(std::make_shared<FailingBoxes>());
    mwtest::WhenReady([] { return openReport() != nullptr; }, [] { openReport()->cancel->click(); });
    mwtest::Click(W()->Tabs);   // an empty address: the box cannot be shown
    rt::Alerts::SetBackend(alerts);
    EXPECT_EQ(App::ReportsShown(), before + 2);
    W()->txtURLToCheck->setText("still.example");
    mwtest::Click(W()->Tabs);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
}

TEST_F(StartUp, HelpCommandsAskBeforeOpeningTheBrowser) {
    StartProgram();
    alerts->ScriptedAnswers = {"No", "Yes"};
    A()->HelpKnowledgebase();
    const std::string kb = App::KnowledgebaseURL();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Would You Like to Open the following URL in your Web browser?\n\n"
                                                 "Would you like to open, " + kb + " in your web browser?"}));
    EXPECT_TRUE(desktop->Calls.empty());
    A()->HelpOnline();
    EXPECT_EQ(desktop->Calls, (std::vector<std::string>{"url " + App::ForumURL()}));
    EXPECT_EQ(kb.substr(kb.size() - 24), "/knowledgebase/mapsmith/");
    A()->ShowInWeb("http://x.example/", "Go to ^0 now? (^0)");
    EXPECT_EQ(Boxes().back(), "Would You Like to Open the following URL in your Web browser?\n\nGo to http://x.example/ now? (^0)");
}

TEST_F(StartUp, TheVersionIsTheBuildsOwn) {
    StartProgram();
    EXPECT_EQ(App::LongVersion(), MS_PROJECT_VERSION);
    EXPECT_EQ(App::ShortVersion() + ".", std::string(MS_PROJECT_VERSION).substr(0, App::ShortVersion().size() + 1));
    BasicHTTP client;
    EXPECT_EQ(client.Client, "MPSA/" + App::ShortVersion());
    EXPECT_NE(client.Client, "MPSA/0.0");
    EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(), App::LongVersion());
    AboutWindow::Instance()->Show(false);
    EXPECT_EQ(AboutWindow::Existing()->StatAppVersion->text().toStdString(), App::LongVersion());
    AboutWindow::Existing()->close();
    EXPECT_NE(WNDReportIssue::Subject().find(App::LongVersion()), std::string::npos);
}

TEST_F(StartUp, TheBuiltProgramStartsWithAProjectAndEndsCleanly) {
    rt::FolderItem file = twoPages();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    program.setProcessEnvironment(env);
    testenv::TieToTest(program);
    // No version check reaches the network: it is off in the preferences.
    WritePreferences([] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false); });
    fs::path prefs = home / "config" / "mapsmith" / Preferences::FileName();
    fs::remove(prefs);
    WritePreferences([] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false); });
    auto before = fs::last_write_time(prefs);
    program.start(MS_MAPSMITH_EXE, {QString::fromStdString(file.NativePath())});
    ASSERT_TRUE(program.waitForStarted(testenv::kHangMs));
    // It comes up and opens the project, and stays up.
    bool opened = false;
    ASSERT_TRUE(mwtest::WaitUntil([&] { return opened = opened || HoldsOpen(program, file.Path()); }, 60000));
    EXPECT_EQ(program.state(), QProcess::Running);
    // Asked to end (as a session does on logout), it quits through the application object.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(testenv::kHangMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_NE(fs::last_write_time(prefs), before) << "preferences saved at quit";
    std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
    // The project is intact and still a project.
    EXPECT_TRUE(FileTypes::IsSitemapLinks(file));
    EXPECT_EQ(mwtest::Query(file.Path(), "SELECT keyvalue FROM options WHERE key = 'CurrentURL'"),
              (std::vector<std::string>{"http://www.cmd.example"}));
}

// The file's inode: a file saved again (written aside and renamed over the old one) has a new one.
ino_t Inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The built program started with `arguments` and held in the middle of its start steps: the
// test holds a lease on `held` (the preferences file, or the recent-items file read after it),
// so the program's opening of that file waits until the test lets go. True once the program
// waits there; its signal handling is in place by then.
bool StartHeldWhileReading(QProcess& program, const testenv::HeldFile& held, const QStringList& arguments,
                           const QProcessEnvironment& extra = {}) {
    if (!held.Held()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(extra);
    program.setProcessEnvironment(env);
    testenv::TieToTest(program);
    program.start(MS_MAPSMITH_EXE, arguments);
    if (!program.waitForStarted(testenv::kHangMs)) return false;
    mwtest::WaitUntil([&] { return held.Awaited() || program.state() == QProcess::NotRunning; }, 60000);
    return held.Awaited();
}

// A request to end that comes while the program is still starting (here: held in the middle
// of reading its preferences) is not lost and kills nothing: the program finishes starting,
// then quits as usual, keeping the settings and the project.
TEST_F(StartUp, ASignalWhileStartingQuitsOnceStartedAndKeepsEverything) {
    rt::FolderItem file = twoPages();
    WritePreferences([] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false); });
    const fs::path prefs = home / "config" / "mapsmith" / Preferences::FileName();
    QProcess program;
    const ino_t heldInode = Inode(prefs);
    testenv::HeldFile held(prefs);
    ASSERT_TRUE(StartHeldWhileReading(program, held, {QString::fromStdString(file.NativePath())}));
    ::kill(pid_t(program.processId()), SIGTERM);
    held.Release();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // It started all the same: the settings it read were saved at quit, and the project it
    // listed is intact.
    EXPECT_NE(Inode(prefs), heldInode) << "saved again at quit";
    EXPECT_NE(testenv::ReadWholeFile(prefs).find("Check_Version"), std::string::npos);
    EXPECT_EQ(mwtest::Query(file.Path(), "SELECT keyvalue FROM options WHERE key = 'CurrentURL'"),
              (std::vector<std::string>{"http://www.cmd.example"}));
    EXPECT_FALSE(fs::exists(file.NativePath() + "-journal"));
}

// A start step that shows a box does not hold up a request to end: nobody need press OK (under
// the offscreen platform nobody can). The signal is already waiting when the first box comes
// up, so that box is on screen when it is dismissed; a box that a later start step shows goes
// to the error stream instead. Then the program quits the normal way, saving its settings.
TEST_F(StartUp, ASignalWhileAStartUpBoxIsUpQuitsWithoutWaitingForOK) {
    const std::string notAProjectBox = "Unable To Open The Sitemap File\n\nThe file \"notes.txt\" is not a Sitemap profile.";
    const std::string documentsBox = "Unable To Find Documents Folder";
    struct Case {
        const char* name;
        bool notAProject;   // a file that is not a project on the command line
        bool noDocuments;
        int signal;
        std::string laterBox;   // the box of a later start step, written to the error stream
    } cases[] = {
        {"not a project, SIGTERM", true, false, SIGTERM, ""},
        {"no Documents folder, SIGINT", false, true, SIGINT, ""},
        {"both, SIGTERM", true, true, SIGTERM, notAProjectBox},
    };
    WritePreferences([] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false); });
    const fs::path prefs = home / "config" / "mapsmith" / Preferences::FileName();
    const std::string settings = testenv::ReadWholeFile(prefs);
    const fs::path notes = home / "notes.txt";
    testenv::WriteWholeFile(notes, "not a project\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(Documents());
        if (c.noDocuments) fs::remove_all(Documents());
        QStringList arguments;
        if (c.notAProject) arguments << QString::fromStdString(notes.string());
        testenv::WriteWholeFile(prefs, settings);
        const ino_t heldInode = Inode(prefs);
        QProcess program;
        testenv::HeldFile held(prefs);
        ASSERT_TRUE(StartHeldWhileReading(program, held, arguments));
        ::kill(pid_t(program.processId()), c.signal);
        held.Release();
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program still waits for its box to be answered";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_NE(Inode(prefs), heldInode) << "settings saved at quit";
        EXPECT_NE(testenv::ReadWholeFile(prefs).find("Check_Version"), std::string::npos);
        const std::string errors = program.readAllStandardError().toStdString();
        if (!c.laterBox.empty()) {
            EXPECT_NE(errors.find(c.laterBox), std::string::npos) << errors;
        }
        // The box on screen when the signal was taken was dismissed there, not written out.
        EXPECT_EQ(errors.find(c.notAProject && !c.noDocuments ? notAProjectBox : documentsBox), std::string::npos)
            << errors;
    }
    fs::create_directories(Documents());
}

// A named pipe where the program reads a file at start (the project named on the command line,
// the preferences file, the recent-items file) is never opened, since reading it would wait for
// a writer for ever: the program starts on with what it has (the box of a file that is not a
// project, the default settings, an empty list), and a request to end it quits it as usual. The
// request comes while the program is held at another of its reads, so no box waits for an answer.
TEST_F(StartUp, APipeWhereAFileIsReadAtStartHoldsNothingUp) {
    const fs::path config = home / "config" / "mapsmith";
    const fs::path prefs = config / Preferences::FileName();
    const fs::path recent = config / "Mapsmith Recent Items";
    const fs::path pipeProject = home / "odd Profile";
    const rt::FolderItem project = twoPages();
    const struct Case {
        const char* name;
        fs::path pipe;
        fs::path held;   // the file whose reading holds the program while the signal comes
    } cases[] = {
        {"the project", pipeProject, prefs},
        {"the preferences", prefs, recent},
        {"the recent items", recent, prefs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& p : {prefs, fs::path(prefs.string() + ".bad"), recent, pipeProject}) fs::remove(p);
        WritePreferences([] { Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false); });
        testenv::WriteWholeFile(recent, "");
        fs::remove(c.pipe);
        ASSERT_TRUE(testenv::MakePipe(c.pipe));
        QStringList arguments;
        if (c.pipe == pipeProject) arguments << QString::fromStdString(pipeProject.string());
        arguments << QString::fromStdString(project.NativePath());

        QProcess program;
        testenv::HeldFile held(c.held);
        // (Default settings check the version: the maker's host is not found.)
        ASSERT_TRUE(StartHeldWhileReading(program, held, arguments, mwtest::ResolvedBy("")));
        ::kill(pid_t(program.processId()), SIGTERM);
        held.Release();
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program waits on the pipe";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
        // It went on: the pipe given as a project joined the recent items as any failed opening
        // does, and the project after it opened. Settings and list were saved at quit as regular
        // files; an unreadable preferences file is kept aside, as a damaged one is.
        EXPECT_TRUE(fs::is_regular_file(prefs));
        EXPECT_TRUE(fs::is_regular_file(recent));
        const std::string list = testenv::ReadWholeFile(recent);
        EXPECT_NE(list.find(project.Name()), std::string::npos);
        EXPECT_EQ(list.find("odd Profile") != std::string::npos, c.pipe == pipeProject);
        if (c.pipe != recent) {
            EXPECT_TRUE(fs::is_fifo(c.pipe == prefs ? fs::path(prefs.string() + ".bad") : c.pipe));
        }
    }
}

// The program picks its event loop's dispatcher through the environment, which every program
// it starts (browser, file manager, viewer) would inherit: once the application object exists,
// a choice the program made itself is taken back, and one the user made is left alone.
TEST(EventDispatcher, TheProgramsOwnChoiceDoesNotReachTheProgramsItStarts) {
    testenv::ScopedEnv env;
    env.Keep("QT_NO_GLIB");
    struct Case {
        const char* before;   // nullptr: not set
        const char* whileStarting;
        const char* after;
    } cases[] = {{nullptr, "1", nullptr}, {"0", "0", "0"}, {"1", "1", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "unset");
        if (c.before) qputenv("QT_NO_GLIB", c.before);
        else qunsetenv("QT_NO_GLIB");
        Startup::ChooseEventDispatcher();
        EXPECT_EQ(qgetenv("QT_NO_GLIB").toStdString(), c.whileStarting);
        Startup::ApplicationMade();
        EXPECT_EQ(qEnvironmentVariableIsSet("QT_NO_GLIB"), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(qgetenv("QT_NO_GLIB").toStdString(), c.after);
        }
    }
}
