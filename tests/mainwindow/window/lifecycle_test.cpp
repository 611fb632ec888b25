// A project's life in the main window: the folder made from the typed address, the reset,
// and opening project files, good and bad.
#include <QApplication>
#include <filesystem>
#include <sys/stat.h>

#include "CrawlHarness.h"
#include "crawler/CollectURLs.h"
#include "mainwindow/support/MainWindowTestSupport.h"
#include "support/Nginx.h"
#include "support/SpecialFiles.h"

namespace fs = std::filesystem;
using mwtest::Click;
using mwtest::PageRow;

namespace {

const std::string kCannotCreate =
    "Unable To Create A New Sitemap\n\nA Sitemap could not be created because a proper URL was not entered. "
    "Check the format of your URL and try again.";
const std::string kNoURL =
    "Unable to Find A Url\n\nUnable to find the url associated with the sitemap profile you are trying to open. "
    "You will have to create a new sitemap for this url.";
const std::string kQuestion =
    "Are you sure you want to open the Sitemap file?\n\nYou currently have a Sitemap file opened and are about to "
    "load a new Sitemap file. Would you like to continue?";

class ProjectLifeCycle : public mwtest::MainWindowTest {
protected:
    // Types the address and presses "Enter Filters".
    bool enter(const std::string& typed) {
        W()->txtURLToCheck->setText(QString::fromStdString(typed));
        Click(W()->Tabs);
        return W()->TabPanel1->Value() == WNDMain::TabFilters;
    }
    std::vector<std::string> folders() const {
        std::vector<std::string> names;
        if (!fs::exists(SitesFolder())) return names;
        for (auto& e : fs::directory_iterator(SitesFolder()))
            if (e.is_directory()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    rt::FolderItem twoPageProject(const std::string& name, const std::string& site) {
        return mwtest::MakeProject(SitesFolder() / name, site,
                                   {PageRow{site + "/"}, PageRow{site + "/a.html", 200, 2, "2024-01-02"}},
                                   {mwtest::Rule(FilterAction::SetPriority, FilterCondition::Contains, "/a", "0.8")});
    }
};

bool validUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8().toStdString() == s; }

}  // namespace

TEST_F(ProjectLifeCycle, FolderNamesFromTheTypedAddress) {
    StartProgram();
    const std::string longHost = std::string(296, 'h') + ".com";
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "\xC3\xBC";   // ü
    const std::string wideHost = umlauts + ".de";

    struct Case {
        std::string typed;
        bool made;
        bool beep;   // refused with the beep (not an address) or without (no usable host)
    };
    const Case cases[] = {
        {"a.b", true, false},
        {"http://a.b", true, false},        // same host: the counter
        {"a.b/x/y.html", true, false},      // the path does not count
        {"http://user:secret@c.d/", false, true},
        {"c.d", true, false},
        {"http://./", false, false},
        {"..", false, false},
        {"http://e\x01.f/", false, false},
        {"has blank.com", false, true},
        {"/path.html", false, false},
        {longHost, true, false},
        {wideHost, true, false},
    };
    for (const Case& c : cases) {
        alerts->Shown.clear();
        bool made = enter(c.typed);
        EXPECT_EQ(made, c.made) << c.typed;
        if (made) {
            EXPECT_TRUE(W()->MapOpened);
            EXPECT_TRUE(W()->SiteMapFolder.Directory()) << c.typed;
            W()->GoToPanel(WNDMain::TabWebSite);
        } else {
            EXPECT_EQ(Boxes(), (std::vector<std::string>{kCannotCreate})) << c.typed;
            EXPECT_EQ(alerts->Beeps(), c.beep ? 1 : 0) << c.typed;
            EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
            EXPECT_EQ(W()->txtURLToCheck->text().toStdString(), c.typed) << "the field keeps its text";
            EXPECT_FALSE(W()->SiteMapFolder.IsSet());
        }
    }
    // The password reached nothing on disk.
    for (const std::string& name : folders()) EXPECT_EQ(name.find("secret"), std::string::npos);

    std::vector<std::string> names = folders();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "a.b");
    EXPECT_EQ(names[1], "a.b 1");
    EXPECT_EQ(names[2], "a.b 2");
    EXPECT_EQ(names[3], "c.d");
    // The 300-character host: its first characters, short enough for a counter, " Profile"
    // and the database's journal beside it, in a file name and in the project file's path.
    EXPECT_GT(names[4].size(), 100u);
    EXPECT_LE(names[4].size(), 232u);
    EXPECT_EQ(names[4], std::string(names[4].size(), 'h'));
    EXPECT_EQ(names[5].substr(0, 4), "\xC3\xBC\xC3\xBC");
    EXPECT_LE(names[5].size(), 232u);
    EXPECT_TRUE(validUtf8(names[5])) << "cut between characters";
    // Where the Sites folder's path leaves room, the file name alone is the limit.
    EXPECT_EQ(WNDMain::ProjectFolderName(longHost, 1000), std::string(232, 'h'));
    EXPECT_EQ(WNDMain::ProjectFolderName(std::string(300, 'h')), std::string(232, 'h'));
    std::string wide = WNDMain::ProjectFolderName(wideHost, 1000);
    EXPECT_EQ(wide.size(), 232u);
    EXPECT_TRUE(validUtf8(wide));
    EXPECT_EQ(WNDMain::ProjectFolderName("a.b:8080/x"), "a.b:8080");

    // The crawl can make its project file (and journal) inside the longest folders, counter
    // included.
    for (const std::string& typed : {longHost, wideHost}) {
        ASSERT_TRUE(enter(typed));
        rt::FolderItem folder = W()->SiteMapFolder;
        EXPECT_EQ(folder.Name().substr(folder.Name().size() - 2), " 1");
        SiteURLS db;
        db.NewDB(folder.Name(), folder);
        EXPECT_EQ(db.LastErrorCode, 0) << folder.Name().size();
        db.SaveDB();
        EXPECT_TRUE(fs::exists(folder.Path() / (folder.Name() + " Profile")));
        W()->GoToPanel(WNDMain::TabWebSite);
    }
}

TEST_F(ProjectLifeCycle, CurrentURLIsTheCompletedAddressAndAPlainFileTakesAName) {
    StartProgram();
    fs::create_directories(SitesFolder());
    testenv::WriteWholeFile(SitesFolder() / "a.b", "a plain file");
    testenv::WriteWholeFile(SitesFolder() / "a.b 1", "another");
    ASSERT_TRUE(enter("a.b"));
    EXPECT_EQ(W()->CurrentURL, "http://www.a.b");
    EXPECT_EQ(W()->SiteMapFolder.Name(), "a.b 2");
    EXPECT_EQ(W()->txtMyWebsite->text().toStdString(), "http://www.a.b") << "the site being scanned";
    EXPECT_EQ(testenv::ReadWholeFile(SitesFolder() / "a.b"), "a plain file");
}

TEST_F(ProjectLifeCycle, OpeningAProjectMadeByARealScanListsItsPagesOnEditLinks) {
    testenv::Nginx nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    rt::FolderItem folder(SitesFolder() / "scanned");
    fs::create_directories(folder.Path());
    GLOBALS::Filters = {mwtest::Rule(FilterAction::DoNotAdd, FilterCondition::Contains, "private")};
    {
        CrawlHarness harness({0, 4, 5});
        harness.StartCheck(nginx.URL("/"), folder);
        ASSERT_TRUE(harness.RunToEnd(60000));
        GLOBALS::CollectThread.reset();
    }
    GLOBALS::Filters.clear();
    rt::FolderItem project = folder.Child("scanned Profile");
    auto pages = mwtest::Query(project.Path(),
                               "SELECT link FROM linksinfo WHERE checked = 2 AND resultcode BETWEEN 200 AND 399");
    ASSERT_GE(pages.size(), 2u);

    StartProgram();
    A()->OpenDocument(project);
    EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0]);
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(W()->CurrentURL, nginx.URL("/"));
    EXPECT_EQ(W()->SiteMapFolder, folder);
    EXPECT_EQ(W()->DBName, "scanned Profile");
    EXPECT_EQ(W()->LBData->ListCount(), int(pages.size()));
    std::vector<std::string> listed;
    for (int r = 0; r < W()->LBData->ListCount(); ++r) listed.push_back(W()->LBData->Cell(r, 1).toStdString());
    std::sort(listed.begin(), listed.end());
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(listed, pages);
    // The scan's rule came with the project.
    EXPECT_EQ(mwtest::Rows(W()->LBFilters), (std::vector<std::string>{"|Do Not Add|Full URL contains: private"}));
    ASSERT_EQ(GLOBALS::Filters.size(), 1u);
    mwtest::Screenshot(W(), "opened_scanned_project");
}

TEST_F(ProjectLifeCycle, FilesThatAreNotUsableProjectsGiveABoxAndAreLeftUntouched) {
    StartProgram();
    fs::create_directories(SitesFolder() / "bad");
    // Not a database at all.
    fs::path text = SitesFolder() / "bad" / "notes Profile";
    testenv::WriteWholeFile(text, "just some notes\n");
    // A database of something else.
    fs::path other = SitesFolder() / "bad" / "other Profile";
    {
        sqlite3* db = nullptr;
        sqlite3_open(other.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // A project without its start URL.
    rt::FolderItem noURL = mwtest::MakeProject(SitesFolder() / "nourl", "", {PageRow{"http://www.x.y/"}, PageRow{"http://www.x.y/b"}});
    // A file that has gone.
    fs::path gone = SitesFolder() / "gone" / "gone Profile";
    // Not files at all: a named pipe nobody writes into (reading it would wait for ever), a
    // socket's name, a device and a link to nothing.
    fs::create_directories(SitesFolder() / "odd");
    const fs::path pipe = SitesFolder() / "odd" / "odd Profile";
    ASSERT_TRUE(testenv::MakePipe(pipe));
    const fs::path socket = SitesFolder() / "odd" / "socket Profile";
    ASSERT_TRUE(testenv::MakeSocketName(socket));
    const fs::path dangling = SitesFolder() / "odd" / "dangling Profile";
    fs::create_symlink(SitesFolder() / "odd" / "nowhere", dangling);
    // A real project that the user may not read.
    const fs::path lockedFile = twoPageProject("locked", "http://www.locked.test").Path();
    ASSERT_EQ(::chmod(lockedFile.c_str(), 0), 0);
    testenv::NoPermissionOverride asAnyUser;

    struct Case {
        fs::path file;
        std::string box;   // the start of the first box
        bool beep;
    };
    const Case cases[] = {
        {text, "Unable To Open The Sitemap File\n\nThe file \"notes Profile\" is not a Sitemap profile.", true},
        {other, "An Error Occurred During the Operation", false},
        {noURL.Path(), kNoURL, true},
        {gone, "Unable To Open The Sitemap File\n\nThe Sitemap file \"gone Profile\" could not be found.", true},
        {pipe, "Unable To Open The Sitemap File\n\nThe file \"odd Profile\" is not a Sitemap profile.", true},
        {socket, "Unable To Open The Sitemap File\n\nThe file \"socket Profile\" is not a Sitemap profile.", true},
        {"/dev/zero", "Unable To Open The Sitemap File\n\nThe file \"zero\" is not a Sitemap profile.", true},
        {dangling, "Unable To Open The Sitemap File\n\nThe file \"dangling Profile\" is not a Sitemap profile.", true},
        {lockedFile,
         "Unable To Open The Sitemap File\n\nThe file \"locked Profile\" could not be opened: Permission denied.",
         true},
    };
    for (const Case& c : cases) {
        std::string before = fs::is_regular_file(c.file) && c.file != lockedFile ? testenv::ReadWholeFile(c.file) : "";
        alerts->Shown.clear();
        W()->GoToPanel(WNDMain::TabFilters);
        A()->OpenDocument(rt::FolderItem(c.file));
        ASSERT_FALSE(Boxes().empty()) << c.file;
        EXPECT_EQ(Boxes()[0].substr(0, c.box.size()), c.box);
        EXPECT_EQ(alerts->Beeps(), c.beep ? 1 : 0) << c.file;
        EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
        EXPECT_EQ(W()->MyLinksDB, nullptr) << "no connection is kept on the file";
        EXPECT_EQ(W()->CurrentURL, "");
        // File > New afterwards writes nothing into it either.
        W()->Init();
        if (!before.empty()) {
            EXPECT_EQ(testenv::ReadWholeFile(c.file), before) << c.file;
        }
        EXPECT_FALSE(fs::exists(c.file.string() + "-journal"));
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(testenv::PipeHasReader(pipe));
    // The window is still usable.
    ASSERT_TRUE(enter("ok.example"));
    EXPECT_EQ(W()->SiteMapFolder.Name(), "ok.example");
}

TEST_F(ProjectLifeCycle, OpeningOverAnOpenProjectAsksAndNoChangesNothing) {
    rt::FolderItem first = twoPageProject("first", "http://www.first.example");
    rt::FolderItem second = twoPageProject("second", "http://www.second.example");
    StartProgram();
    A()->OpenDocument(first);
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    ASSERT_EQ(W()->LBData->ListCount(), 2);
    auto listed = mwtest::Rows(W()->LBData);

    alerts->ScriptedAnswers = {"No"};
    A()->OpenDocument(second);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kQuestion}));
    EXPECT_EQ(alerts->Shown[0].IconKind, rt::AlertRequest::QuestionIcon);
    EXPECT_EQ(W()->CurrentURL, "http://www.first.example");
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(mwtest::Rows(W()->LBData), listed);
    EXPECT_EQ(W()->LBFilters->ListCount(), 1);

    // Yes: the first project is saved and closed, the second is listed with its own rule only.
    W()->MyLinksDB->AddOption("Marker", "kept");
    alerts->ScriptedAnswers = {"Yes"};
    A()->OpenDocument(second);
    EXPECT_EQ(W()->CurrentURL, "http://www.second.example");
    EXPECT_EQ(W()->DBName, "second Profile");
    EXPECT_EQ(W()->LBData->Cell(0, 1).toStdString(), "http://www.second.example/");
    EXPECT_EQ(W()->LBFilters->ListCount(), 1);
    EXPECT_EQ(GLOBALS::Filters.size(), 1u);
    EXPECT_EQ(mwtest::Query(first.Path(), "SELECT keyvalue FROM options WHERE key = 'Marker'"),
              (std::vector<std::string>{"kept"}));
}

TEST_F(ProjectLifeCycle, NewStopsAScanThatIsStillRunning) {
    StartProgram();
    WNDMain* w = W();
    ASSERT_TRUE(enter("scan.example"));
    // A scan in progress: a crawl thread with its project, the dispatch timer on, URLs waiting.
    auto thread = std::make_shared<CollectURLs>(w, w->cs.get());
    thread->BaseURL = "http://127.0.0.1:9/";
    thread->SiteFolder = w->SiteMapFolder;
    GLOBALS::CollectThread = thread;
    thread->Start();
    ASSERT_TRUE(mwtest::WaitUntil([&] { return thread->DBCreated || thread->Failed(); }));
    std::weak_ptr<CollectURLs> alive = thread;
    thread.reset();
    w->URLsToCheck = {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b"};
    w->TMR.SetPeriod(1000);
    w->TMR.SetMode(rt::Timer::ModeMultiple);

    w->Init();
    EXPECT_EQ(w->TMR.GetMode(), rt::Timer::ModeOff);
    EXPECT_EQ(GLOBALS::CollectThread, nullptr);
    EXPECT_TRUE(alive.expired()) << "the thread is ended";
    EXPECT_TRUE(w->URLsToCheck.empty());
    EXPECT_FALSE(GLOBALS::STOPThreads);
    EXPECT_EQ(w->TabPanel1->Value(), WNDMain::TabWebSite);
    EXPECT_EQ(rt::Thread::LiveCount(), 0);
}
