// How a scan ends when something gets in its way: a project file that can no longer be
// written, and a Stop or a new project that comes while a fetch outcome waits for the crawl
// thread's connection (inside the nested pass of the event loop that such a wait runs).
// The site never ends: nginx answers every page with links to two pages nobody asked for yet.
#include <QElapsedTimer>
#include <sqlite3.h>
#include <sys/mount.h>

#include "ScanTestSupport.h"

using namespace scantest;

namespace {

// A small file system over a folder for as long as the object lives, where the test may
// mount one (it needs the right to); Mounted() tells.
class SmallDisk {
public:
    SmallDisk(const fs::path& over, const char* size) : mPath(over) {
        mMounted = ::mount("tmpfs", over.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        // Lazily: the program may still hold its files open until the fixture ends it.
        if (mMounted) ::umount2(mPath.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mMounted; }

private:
    fs::path mPath;
    bool mMounted = false;
};

long long Shown(AddLabel* counter) { return std::stoll(counter->text().toStdString()); }

// Rows of the project file read through a connection of the test's own, once no scan writes
// into it; retried while the file is still held.
std::vector<std::string> Committed(const fs::path& file, const std::string& sql) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < testenv::kHangMs) {
        std::vector<std::string> rows = testenv::Peek(file, sql);
        if (rows.empty() || (rows.back() != "<cannot open>" && rows.back().rfind("<error> ", 0) != 0)) return rows;
        mwtest::Settle(20);
    }
    return {"<cannot read>"};
}

class ScanEnd : public ScanTest {
protected:
    // Starts a scan of the endless site and waits until `fetched` pages have been fetched.
    // (Progress is read off the window: a reader of the project file would hold it while the
    // scan commits, and the scan would rightly report that it could not.)
    void ScanEndlessSite(testenv::Nginx& nginx, int fetched) {
        if (!W()) {
            OpenFilters(nginx.URL("/endless/"), 4);
        } else {
            // A later scan in the same program, on a new project.
            W()->Init();
            W()->txtURLToCheck->setText(QString::fromStdString(nginx.URL("/endless/")));
            mwtest::Click(W()->Tabs);
            projectFolder = W()->SiteMapFolder.Path();
        }
        mwtest::Click(W()->PushButton2);
        ASSERT_TRUE(mwtest::WaitUntil([&] {
            return W()->TabPanel1->Value() == WNDMain::TabPagesFound && Shown(W()->lblNumUniqueLinksChecked) >= fetched;
        }, 60000));
    }

    // Runs `sql` on the scan's own connection right after committing it, between two steps of
    // the scan (the connection's semaphore held): what it reads is in the file.
    std::vector<std::string> CommittedByTheScan(const std::string& sql) {
        rt::SemaphoreGuard guard(*W()->cs);
        if (!GLOBALS::CollectThread || !GLOBALS::CollectThread->MyDB) return {"<the scan is over>"};
        SiteURLS& store = *GLOBALS::CollectThread->MyDB;
        store.CommitDB();
        std::vector<std::string> rows;
        auto rs = store.SQLSelect(sql);
        for (; rs && !rs->EOF_(); rs->MoveNext()) {
            std::string row;
            for (int i = 1; i <= rs->FieldCount(); ++i) row += (i > 1 ? "|" : "") + rs->IdxField(i).StringValue();
            rows.push_back(row);
        }
        return rows;
    }
};

}  // namespace

// With the project folder on a disk that fills up (or, where no file system can be mounted, a
// project file not allowed to grow), every write after the first failure would fail the same
// way: the scan stops there, once, with one box that says why; what was saved stays, and the
// window lists it as after Stop.
TEST_F(ScanEnd, AFullDiskStopsTheScanOnceWithOneBoxAndKeepsWhatWasSaved) {
    testenv::Nginx nginx(mwtest::kEndlessSite);
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    SmallDisk disk(Documents(), "4m");
    ScanEndlessSite(nginx, 2);
    const std::string pages = "SELECT _rowid, link, resultcode FROM linksinfo WHERE checked = 2 ORDER BY _rowid";
    const std::vector<std::string> saved = CommittedByTheScan(pages);
    ASSERT_GE(saved.size(), 2u);
    ASSERT_NE(saved[0], "<the scan is over>");
    if (!disk.Mounted()) {
        // The scan's own connection may not let the file grow by more than a few pages.
        rt::SemaphoreGuard guard(*W()->cs);
        ASSERT_NE(GLOBALS::CollectThread, nullptr);
        sqlite3* scan = GLOBALS::CollectThread->MyDB->LinksDb->Handle();
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(scan, "PRAGMA page_count", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        const long long pagesNow = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_exec(scan, ("PRAGMA max_page_count = " + std::to_string(pagesNow + 8)).c_str(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    ASSERT_TRUE(WaitForEnd(120000)) << Boxes().size() << " boxes";

    EXPECT_EQ(Boxes(), std::vector<std::string>{"The Scan Was Stopped\n\nThe project file could not be written because "
                                                "the disk is full. The scan was stopped; the pages saved before that "
                                                "are kept."});
    EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
    EXPECT_EQ(GLOBALS::CollectThread, nullptr);
    EXPECT_EQ(W()->TMR.GetMode(), rt::Timer::ModeOff);
    // Everything committed before the failure is still there, in a sound file.
    const std::vector<std::string> after = Committed(ProjectFilePath(), pages);
    for (const std::string& row : saved) EXPECT_NE(std::find(after.begin(), after.end(), row), after.end()) << row;
    EXPECT_EQ(Committed(ProjectFilePath(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(W()->LBData->ListCount(), static_cast<int>(after.size()));
}

// A fetch outcome is recorded under the semaphore of the crawl thread's connection; when
// another holds it, the main flow waits in a nested pass of the event loop, where a Stop or a
// File > New may be handled. The scan they end must end there and then: the waiting outcome
// and the thread's further work are dropped, nothing reaches the project or the window after
// it, and nothing waits for ever.
TEST_F(ScanEnd, StopOrNewWhileAnOutcomeWaitsForTheConnectionEndTheScanThere) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "Stop" : "File > New");
        testenv::Nginx nginx(mwtest::kEndlessSite);
        ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
        ScanEndlessSite(nginx, 2);
        const fs::path file = ProjectFilePath();

        // Someone else will hold the connection's semaphore until the scan has been ended; the
        // next outcome then waits for it, and inside that wait the scan is ended. (The watch is
        // set up first: everything after the holder's start runs inside that wait.)
        bool holding = false, release = false;
        bool ended = false;
        std::vector<std::string> atEnd;
        long long countedAtEnd = -1;
        QTimer inside;
        inside.setInterval(5);
        QObject::connect(&inside, &QTimer::timeout, [&] {
            if (ended || !holding || !W()->cs->MainFlowWaits()) return;
            ended = true;
            inside.stop();
            release = true;
            if (stop) {
                mwtest::Click(W()->PushButton3);
            } else {
                A()->FileNew();
                atEnd = Committed(file, "SELECT count(*), sum(checked = 2) FROM linksinfo");
                countedAtEnd = Shown(W()->lblttluniquelinks);
            }
        });
        inside.start();
        rt::Thread holder;
        holder.OnRun = [&] {
            rt::SemaphoreGuard guard(*W()->cs);
            holding = true;
            while (!release) holder.Sleep(5);
        };
        holder.Start();

        ASSERT_TRUE(mwtest::WaitUntil([&] { return ended; }, 60000));
        ASSERT_TRUE(mwtest::WaitUntil([&] { return !holder.IsRunning() && !W()->cs->MainFlowWaits(); }, 60000));
        mwtest::Settle(200);

        EXPECT_EQ(GLOBALS::CollectThread, nullptr);
        EXPECT_EQ(rt::Thread::LiveCount(), 0);
        EXPECT_FALSE(GLOBALS::STOPThreads);
        EXPECT_EQ(W()->TMR.GetMode(), rt::Timer::ModeOff);
        EXPECT_TRUE(W()->URLsToCheck.empty()) << "no address of the ended scan waits for a socket";
        EXPECT_FALSE(fs::exists(file.string() + "-journal")) << "the ended scan's project file is closed";
        if (stop) {
            // Stop lists what was fetched.
            EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabEditLinks);
            EXPECT_EQ(W()->LBData->ListCount(),
                      std::stoi(Committed(file, "SELECT count(*) FROM linksinfo WHERE checked = 2").at(0)));
        } else {
            // The new project gets nothing from the old scan, and the old file nothing more.
            EXPECT_EQ(W()->TabPanel1->Value(), WNDMain::TabWebSite);
            EXPECT_EQ(Committed(file, "SELECT count(*), sum(checked = 2) FROM linksinfo"), atEnd);
            EXPECT_EQ(Shown(W()->lblttluniquelinks), countedAtEnd);
        }
        EXPECT_EQ(W()->cs->Available(), 1);
    }
}
