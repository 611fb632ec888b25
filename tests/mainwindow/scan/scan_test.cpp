// Scans through the real main window: the address typed, "Enter Filters", rules made through
// the New Filter sheet, "Scan Web Site", the counters and lists of "Pages Found", the end of
// the scan on "Edit Links", and "Stop" with its "Cleaning Up" sheet. The sites are a real
// nginx serving the fixture site and scripted servers for stalled replies.
#include <QTabWidget>
#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "ScanTestSupport.h"

using namespace scantest;

namespace {

const std::string kNoPages =
    "No Pages Could Be Found To Add To Your Sitemap\n\nNo web pages could be found. Check your URL and try again. If "
    "this problem continues, try increasing the Timeout setting in the Preferences or trying again later.";

// What the four counters and the progress bar must show at the end of a scan, from the
// project file: the file is the truth the window counts towards.
struct Expected {
    long long pagesAdded, totalPages, linksScanned, totalLinks;
};

Expected FromFile(const ProjectFile& db) {
    Expected e{};
    // A fetch result recorded ("UniqueURLChecked").
    e.pagesAdded = db.Count("SELECT count(*) FROM linksinfo WHERE checked = 2");
    // A web URL put on the stack ("UniqueURLAdded"): every stored web URL not excluded.
    e.totalPages = db.Count("SELECT count(*) FROM linksinfo WHERE typeid = 1 AND checked <> -1");
    // Each occurrence of a web link ("URLAdded").
    e.totalLinks = db.Count("SELECT count(*) FROM links JOIN linksinfo ON links.linkid = linksinfo._rowid "
                            "WHERE linksinfo.typeid = 1");
    // Fetch results, plus every occurrence of a URL that was already stored ("URLChecked").
    e.linksScanned = e.pagesAdded + db.Count("SELECT count(*) FROM links") - db.Count("SELECT count(*) FROM linksinfo");
    return e;
}

long long Shown(AddLabel* counter) { return std::stoll(counter->text().toStdString()); }

// A page that keeps the crawl thread busy for a long time: many links, each a new page.
std::string BigPage(int links) {
    std::string page = "<html><body>";
    for (int i = 0; i < links; ++i) page += "<a href=\"p" + std::to_string(i) + ".html\">x</a>\n";
    return page + "</body></html>";
}

testenv::ScriptedServer::Step Reply(const std::string& body) {
    return testenv::ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Watches the "Cleaning Up" sheet while a test presses Stop (the press itself waits inside
// the sheet): whether it was shown, and a way out after `limitMs` so that a sheet that never
// closes fails the test instead of hanging it.
class SheetWatch : public QObject {
public:
    explicit SheetWatch(int limitMs) {
        qApp->installEventFilter(this);
        mClock.start();
        mTimer.setInterval(5);
        QObject::connect(&mTimer, &QTimer::timeout, [this, limitMs] {
            if (mClock.elapsed() > limitMs && WNDModal::Existing()) {
                StuckOpen = true;
                WNDModal::CloseSheet();
            }
        });
        mTimer.start();
    }
    ~SheetWatch() override { qApp->removeEventFilter(this); }
    bool Seen = false;
    bool StuckOpen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<WNDModal*>(watched)) {
            if (!Seen) mwtest::Screenshot(static_cast<QWidget*>(watched), "scan-cleaning-up");
            Seen = true;
        }
        return false;
    }

private:
    QTimer mTimer;
    QElapsedTimer mClock;
};

}  // namespace

TEST_F(ScanTest, AWholeScanCountsWhatTheProjectFileHoldsAndEndsOnEditLinks) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    OpenFilters("http://" + host + "/");

    // "Do Not Add" for the private pages, made through the sheet.
    AddRuleThroughSheet(0, 0, 2, "private");
    ASSERT_EQ(GLOBALS::Filters.size(), 1u);
    ASSERT_EQ(W()->LBFilters->ListCount(), 1);

    // Which tabs were shown, and whether the project file existed (the pool built) then.
    std::vector<std::pair<int, bool>> shown;
    QObject::connect(W()->TabPanel1, &QTabWidget::currentChanged, W(), [&](int tab) {
        shown.emplace_back(tab, !W()->DBName.empty() && W()->TMR.GetMode() != rt::Timer::ModeOff);
    });
    mwtest::Click(W()->PushButton2);
    // The press itself changes no tab: only the thread's "DBCreated" does.
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
    ASSERT_TRUE(mwtest::WaitUntil([&] { return W()->TabPanel1->Value() == WNDMain::TabPagesFound; }));
    mwtest::Screenshot(W(), "scan-pages-found");
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks) << (Boxes().empty() ? "" : Boxes().back());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_pair(int(WNDMain::TabPagesFound), true));
    EXPECT_EQ(shown[1].first, WNDMain::TabEditLinks);
    EXPECT_TRUE(Boxes().empty());
    // Only the current tab is enabled.
    for (int tab = 0; tab < WNDMain::kTabCount; ++tab)
        EXPECT_EQ(W()->TabPanel1->isTabEnabled(tab), tab == WNDMain::TabEditLinks) << tab;

    ProjectFile db(ProjectFilePath());
    const Expected want = FromFile(db);
    EXPECT_EQ(Shown(W()->lblNumUniqueLinksChecked), want.pagesAdded);
    EXPECT_EQ(Shown(W()->lblttluniquelinks), want.totalPages);
    EXPECT_EQ(Shown(W()->LBLLinksChecked), want.linksScanned);
    EXPECT_EQ(Shown(W()->LBLTotalLinks), want.totalLinks);
    EXPECT_EQ(W()->PBCheckProgress->maximum(), want.totalLinks);
    EXPECT_EQ(W()->PBCheckProgress->value(), std::min(want.linksScanned, want.totalLinks));
    EXPECT_EQ(want.pagesAdded, 24);   // the fixture site's pages, the private one left out

    // The found list holds each fetched row once; the excluded page was never fetched.
    std::vector<std::string> found = ListColumn(W()->LBUrlsFound, 0);
    std::vector<std::string> fetched = db.Column("SELECT link FROM linksinfo WHERE checked = 2");
    std::sort(found.begin(), found.end());
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(found, fetched);
    EXPECT_EQ(db.Column("SELECT checked FROM linksinfo WHERE link LIKE '%/private/%'"), std::vector<std::string>{"-1"});
    EXPECT_EQ(testenv::ReadWholeFile(nginx.Dir() / "access.log").find("/private/"), std::string::npos);
    // The rule went into the project file, and the pages of the sitemap are listed.
    EXPECT_EQ(db.Rows("SELECT actionID, filterString FROM filters"),
              (std::vector<std::vector<std::string>>{{"1", "private"}}));
    EXPECT_EQ(W()->LBData->ListCount(),
              db.Count("SELECT count(*) FROM linksinfo WHERE checked = 2 AND resultcode BETWEEN 200 AND 399"));
    EXPECT_EQ(GLOBALS::CollectThread, nullptr);
}

TEST_F(ScanTest, StopWhileTheThreadScansAPageWaitsOnTheCleaningUpSheet) {
    using S = testenv::ScriptedServer;
    S server;
    // "/" links to 100000 pages: scanning it keeps the thread busy for many paints of the
    // counters (which show their counts at most every tenth of a second while pages are
    // fetched), however fast the machine. The first page asked for afterwards answers; every
    // later one stalls and keeps its socket busy.
    server.AddScript({S::WaitForRequest(), Reply(BigPage(100000)), S::Close()});
    server.AddScript({S::WaitForRequest(), Reply("<p>one more page</p>"), S::Close()});
    server.SetScript({S::WaitForRequest()});
    OpenFilters(server.URL("/"), 2);
    mwtest::Click(W()->PushButton2);
    ASSERT_TRUE(mwtest::WaitUntil([&] {
        return GLOBALS::IsScanning() && Shown(W()->lblNumUniqueLinksChecked) == 2 && Shown(W()->LBLTotalLinks) > 100;
    }));
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabPagesFound);

    SheetWatch watch(testenv::kHangMs);
    mwtest::Click(W()->PushButton3);
    EXPECT_TRUE(watch.Seen);
    EXPECT_FALSE(watch.StuckOpen);
    EXPECT_EQ(WNDModal::Existing() ? WNDModal::Existing()->isVisible() : false, false);
    // The two fetched pages are listed; the rest of the big page was never scanned.
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(W()->LBData->ListCount(), 2);
    EXPECT_LT(Shown(W()->LBLTotalLinks), 100001);
    EXPECT_FALSE(GLOBALS::STOPThreads);
    EXPECT_FALSE(W()->CloseCleanUpWindow);
    EXPECT_EQ(W()->TMR.GetMode(), rt::Timer::ModeOff);
    for (const auto& socket : W()->TMR.Sockets) EXPECT_FALSE(socket->InUse);
    ProjectFile db(ProjectFilePath());
    std::vector<std::string> found = ListColumn(W()->LBUrlsFound, 0);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, db.Column("SELECT link FROM linksinfo WHERE checked = 2 ORDER BY link"));
}

TEST_F(ScanTest, StopWhileTheThreadRestsEndsAtOnce) {
    using S = testenv::ScriptedServer;
    S server;
    server.SetScript({S::WaitForRequest()});   // nothing ever answers: the thread has nothing to scan
    OpenFilters(server.URL("/"), 2);
    mwtest::Click(W()->PushButton2);
    ASSERT_TRUE(mwtest::WaitUntil([&] { return server.ConnectionCount() >= 1; }));
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabPagesFound);
    ASSERT_FALSE(GLOBALS::IsScanning());

    SheetWatch watch(testenv::kHangMs);
    mwtest::Click(W()->PushButton3);
    EXPECT_FALSE(watch.StuckOpen);
    EXPECT_FALSE(watch.Seen);
    // Nothing was fetched: the window says so and goes back to "Web Site".
    EXPECT_EQ(Boxes(), std::vector<std::string>{kNoPages});
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
    EXPECT_FALSE(W()->CloseCleanUpWindow);
    EXPECT_EQ(GLOBALS::CollectThread, nullptr);
}

TEST_F(ScanTest, StopCatchesAThreadThatComesToRestWithoutNoticingIt) {
    using S = testenv::ScriptedServer;
    S server;
    server.SetScript({S::WaitForRequest()});
    OpenFilters(server.URL("/"), 2);
    mwtest::Click(W()->PushButton2);
    ASSERT_TRUE(mwtest::WaitUntil([&] { return server.ConnectionCount() >= 1; }));
    // The thread seems busy when Stop comes, then finishes its last page without looking at
    // the stop flag again (it was past its last test): it never reports "KillThread".
    // (a plain pointer: the listing after Stop must be able to end the thread)
    CollectURLs* thread = GLOBALS::CollectThread.get();
    thread->Scanning = true;
    mwtest::WhenReady([] { return WNDModal::Existing() && WNDModal::Existing()->isVisible(); },
                      [thread] { thread->Scanning = false; });

    SheetWatch watch(testenv::kHangMs);
    mwtest::Click(W()->PushButton3);
    EXPECT_TRUE(watch.Seen);
    EXPECT_FALSE(watch.StuckOpen);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kNoPages});
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
}

TEST_F(ScanTest, AProjectFileThatCannotBeMadeLeavesTheFiltersTabUsable) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    OpenFilters("http://" + host + "/");

    // The project folder is made read-only. Permissions do not bind the superuser, so there
    // a folder also takes the project file's name.
    const fs::path blocker = projectFolder / (projectFolder.filename().string() + " Profile");
    fs::permissions(projectFolder, fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() == 0) fs::create_directory(blocker);

    mwtest::Click(W()->PushButton2);
    ASSERT_TRUE(mwtest::WaitUntil([] { return !GLOBALS::CollectThread; }));
    mwtest::Settle(100);
    EXPECT_FALSE(Boxes().empty());   // the store's own message
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
    EXPECT_TRUE(W()->PushButton2->isEnabled());
    EXPECT_EQ(W()->TMR.GetMode(), rt::Timer::ModeOff);
    EXPECT_FALSE(fs::exists(nginx.Dir() / "access.log") && fs::file_size(nginx.Dir() / "access.log") > 0);

    // Once the folder can be written again, the next press scans.
    fs::permissions(projectFolder, fs::perms::owner_all);
    fs::remove(blocker);
    const size_t boxes = Boxes().size();
    ASSERT_TRUE(ScanToEnd());
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(Boxes().size(), boxes);
}

TEST_F(ScanTest, ASecondPressWhileTheScanStartsIsIgnored) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    OpenFilters("http://" + host + "/");

    mwtest::Click(W()->PushButton2);
    // (a plain pointer: holding the thread would keep its connection open after the scan)
    const CollectURLs* first = GLOBALS::CollectThread.get();
    mwtest::Click(W()->PushButton2);                      // the button again
    QTest::keyClick(W(), Qt::Key_Return);                 // and Return, which presses it too
    EXPECT_EQ(GLOBALS::CollectThread.get(), first);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_TRUE(Boxes().empty());

    // One thread, one pool: the start page was asked for once and the counters match the file.
    const std::string log = testenv::ReadWholeFile(nginx.Dir() / "access.log");
    size_t starts = 0;
    for (size_t p = 0; (p = log.find("\"GET / HTTP", p)) != std::string::npos; ++p) ++starts;
    EXPECT_EQ(starts, 1u);
    ProjectFile db(ProjectFilePath());
    EXPECT_EQ(Shown(W()->lblNumUniqueLinksChecked), FromFile(db).pagesAdded);
    EXPECT_EQ(Shown(W()->LBLLinksChecked), FromFile(db).linksScanned);
}

TEST_F(ScanTest, ARescanAfterAnEditOnEditLinksRecreatesTheProject) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    OpenFilters("http://" + host + "/");
    ASSERT_TRUE(ScanToEnd());
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);

    // An edit on "Edit Links" goes through the window's connection and is not committed yet.
    W()->MyLinksDB->SQLExecute("UPDATE linksinfo SET priority = '0.9' WHERE link = ?", {"http://" + host + "/about.html"});
    ASSERT_TRUE(W()->MyLinksDB->LinksDb->InTransaction());

    mwtest::Click(W()->PushButton5);   // "Edit Filters && Rescan"
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
    ASSERT_TRUE(ScanToEnd());
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    ProjectFile db(ProjectFilePath());
    EXPECT_EQ(Shown(W()->lblNumUniqueLinksChecked), FromFile(db).pagesAdded);
    // Without a rule this time the private page and the page only it links to are fetched too.
    EXPECT_EQ(FromFile(db).pagesAdded, 26);
    // The project was made anew by the scan.
    EXPECT_EQ(db.Column("SELECT priority FROM linksinfo WHERE link LIKE '%/about.html'"), std::vector<std::string>{"0"});
}

// A project file need not be named after its folder (a copy, a renamed file, a backup kept
// among others): its rescan re-creates the file that was opened and leaves its neighbours be,
// also where a file named after the folder would be too long a name.
TEST_F(ScanTest, ARescanWritesTheOpenedFileAndNoOther) {
    testenv::Nginx nginx(kSiteServer);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    testenv::CopyFixtureSite(nginx.Root(), host);
    const std::string site = "http://" + host + "/";
    StartProgram();
    Preferences::SetIntegerValue(Preferences::Keys::Delay, 0);
    Preferences::SetIntegerValue(Preferences::Keys::Timeout, 5);

    struct Case {
        std::string folder, file;
        bool neighbour;   // a project "<folder> Profile" lies beside the opened file
    } cases[] = {
        {"backups", host + " Profile", true},
        {host, host + " Profile copy", true},
        {std::string(248, 'f'), "site Profile", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ++n;
        const fs::path folder = Documents() / ("case-" + std::to_string(n)) / c.folder;
        const fs::path opened = folder / c.file;
        fs::path neighbour;
        std::string neighbourBytes;
        if (c.neighbour) {
            neighbour = mwtest::MakeProject(folder, "http://www.other.example/",
                                            {mwtest::PageRow{"http://www.other.example/"},
                                             mwtest::PageRow{"http://www.other.example/own.html"}})
                            .Path();
            neighbourBytes = testenv::ReadWholeFile(neighbour);
        }
        const fs::path made = mwtest::MakeProject(Documents() / "made", site, {mwtest::PageRow{site},
                                                                                mwtest::PageRow{site + "about.html"}})
                                  .Path();
        fs::create_directories(folder);
        fs::rename(made, opened);

        alerts->ScriptedAnswers = {"Yes"};   // leaving the project of the case before
        A()->OpenDocument(rt::FolderItem(opened));
        ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks) << (Boxes().empty() ? "" : Boxes().back());
        alerts->Shown.clear();

        // The site gains a page, then "Edit Filters && Rescan" and "Scan Web Site".
        const std::string gained = "gained-" + std::to_string(n) + ".html";
        testenv::WriteWholeFile(nginx.Root() / gained, "<html><body>new</body></html>");
        std::string index = testenv::ReadWholeFile(nginx.Root() / "index.html");
        index.insert(index.find("</ul>"), "<li><a href=\"" + gained + "\">gained</a></li>\n");
        testenv::WriteWholeFile(nginx.Root() / "index.html", index);
        mwtest::Click(W()->PushButton5);
        ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabFilters);
        ASSERT_TRUE(ScanToEnd());
        EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
        EXPECT_EQ(W()->DBName, c.file);
        EXPECT_EQ(W()->SiteMapFolder.Path(), folder);

        if (c.neighbour) {
            EXPECT_TRUE(testenv::ReadWholeFile(neighbour) == neighbourBytes) << "the neighbour was written";
        }
        ProjectFile db(opened);
        EXPECT_EQ(db.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(db.Column("SELECT checked || ' ' || resultcode FROM linksinfo WHERE link = '" + site + gained + "'"),
                  std::vector<std::string>{"2 200"});
        EXPECT_EQ(db.Column("SELECT keyvalue FROM options WHERE key = 'CurrentURL'"), std::vector<std::string>{site});
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
        std::set<std::string> want = {c.file};
        if (c.neighbour) want.insert(neighbour.filename().string());
        EXPECT_EQ(files, want);
    }
}

TEST_F(ScanTest, EightConnectionsKeepEightRequestsInFlightWhilePagesWait) {
    using S = testenv::ScriptedServer;
    S server;
    // "/" links to 40 pages; each of them answers only after a pause, so every request stays
    // open for a while and the pool can be seen full.
    const int pages = 40;
    std::string start = "<html><body>";
    for (int i = 0; i < pages; ++i) start += "<a href=\"p" + std::to_string(i) + ".html\">x</a>\n";
    start += "</body></html>";
    server.AddScript({S::WaitForRequest(), Reply(start), S::Close()});
    server.SetScript({S::WaitForRequest(), S::Delay(300), Reply("<p>slow page</p>"), S::Close()});
    OpenFilters(server.URL("/"), 8);

    // Samples of the pool and the server while the scan runs.
    int mostBusy = 0, mostOpen = 0, waitingSamples = 0, fullSamples = 0;
    QTimer sampler;
    sampler.setInterval(2);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (W()->TMR.GetMode() == rt::Timer::ModeOff) return;
        int busy = 0;
        for (const auto& s : W()->TMR.Sockets)
            if (s && s->InUse) ++busy;
        mostBusy = std::max(mostBusy, busy);
        mostOpen = std::max(mostOpen, server.ConnectionCount() - server.FinishedCount());
        // While URLs wait on the stack, a free socket is a socket wasted.
        if (!W()->URLsToCheck.empty()) {
            ++waitingSamples;
            if (busy == 8) ++fullSamples;
        }
    });
    sampler.start();
    ASSERT_TRUE(ScanToEnd());
    sampler.stop();
    ASSERT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(server.ConnectionCount(), pages + 1);
    EXPECT_EQ(mostBusy, 8);
    EXPECT_EQ(mostOpen, 8);
    ASSERT_GT(waitingSamples, 0);
    EXPECT_GE(fullSamples * 10, waitingSamples * 9) << fullSamples << " of " << waitingSamples;
}
