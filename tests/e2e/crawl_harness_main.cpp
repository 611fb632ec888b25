// crawl_harness <start-url> --folder <dir> [--delay ms] [--connections n] [--timeout s]
// Runs the real crawl engine to the end of the scan, leaves the project file in the folder
// and prints one line: found N fetched M seconds S.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <string>

#include "CrawlHarness.h"
#include "platform/runtime/Alerts.h"

namespace {
int usage() {
    std::fprintf(stderr,
                 "usage: crawl_harness <start-url> --folder <dir> [--delay ms] [--connections n] "
                 "[--timeout s]\n");
    return 2;
}

long long count(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string url = argv[1], folder;
    CrawlHarness::Settings settings;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--folder") folder = v;
        else if (a == "--delay") settings.delayMs = std::max(0, std::atoi(v.c_str()));
        else if (a == "--connections") settings.connections = std::max(1, std::atoi(v.c_str()));
        else if (a == "--timeout") settings.timeoutSeconds = std::max(1, std::atoi(v.c_str()));
        else return usage();
    }
    if (folder.empty()) return usage();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Messages go to standard error: nobody is there to press OK.
    struct StderrAlerts : rt::AlertBackend {
        rt::AlertAnswer Show(const rt::AlertRequest& r) override {
            if (r.Kind != rt::AlertKind::Beep) std::fprintf(stderr, "%s\n", r.Text.c_str());
            return r.Kind == rt::AlertKind::Question ? "No" : r.DefaultButton;
        }
    };
    rt::Alerts::SetBackend(std::make_shared<StderrAlerts>());

    rt::FolderItem dir{std::filesystem::path(folder)};
    if (!dir.CreateAsFolder()) {
        std::fprintf(stderr, "cannot make the folder %s\n", folder.c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    CrawlHarness harness(settings);
    harness.KeepLog = false;
    harness.StartCheck(url, dir);
    harness.RunToEnd(24 * 3600 * 1000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (harness.CreationFailed()) {
        std::fprintf(stderr, "the project file could not be created\n");
        return 1;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(harness.ProjectFile().NativePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", harness.ProjectFile().NativePath().c_str());
        return 1;
    }
    long long found = count(db, "SELECT COUNT(*) FROM linksinfo");
    long long fetched = count(db, "SELECT COUNT(*) FROM linksinfo WHERE checked = 2");
    sqlite3_close(db);
    std::printf("found %lld fetched %lld seconds %.2f\n", found, fetched, seconds);
    return 0;
}
