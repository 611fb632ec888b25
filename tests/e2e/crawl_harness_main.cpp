// crawl_harness <start-url> --folder <dir> [--delay ms] [--connections n] [--timeout s] [--generate]
//
// Runs one scan through the real program on the offscreen platform: the start steps open the
// main window, the address is typed into the "Web Site" tab, "Enter Filters" and "Scan Web
// Site" are pressed, and the harness waits until the scan has ended (the "Edit Links" tab, or
// the "Web Site" tab when too few pages were found). <dir> serves as the Documents folder, so
// the Sites folder, the project folder and its project file all lie inside it. The settings
// given here become the program's preferences ("Delay", "Max_Connections", "Timeout"); the
// start-up version check is switched off. Prints one line:
//     found N fetched M seconds S
// (rows of the project file, rows fetched, seconds from the press on "Scan Web Site" to the
// end). With --generate, "Generate Site Map" is pressed afterwards and the sitemap's path is
// printed on a second line. Message boxes go to standard error, and so does one line on the
// requests in flight while the scan fetched:
//     in flight mean X all-busy P% samples K fetching-rss R MiB queued-peak Q
// (the mean number of busy sockets of the pool, sampled every few milliseconds while the
// dispatch timer runs, the share of samples with every socket busy, and the largest resident
// size seen meanwhile: the process's peak less what listing the results takes afterwards;
// and the most addresses waiting to be handed out at one time).
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/core/Preferences.h"
#include "app/startup/Startup.h"
#include "crawler/CollectURLsSocket.h"
#include "crawler/core/GLOBALS.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "platform/runtime/EventLoop.h"
#include "support/SqlitePeek.h"

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: crawl_harness <start-url> --folder <dir> [--delay ms] [--connections n] "
                 "[--timeout s] [--generate]\n");
    return 2;
}

// A private home for the program's preferences and caches, with <dir> as its Documents
// folder; removed when the harness ends.
class PrivateHome {
public:
    explicit PrivateHome(const fs::path& documents) {
        std::string base = (fs::temp_directory_path() / "crawl-harness-XXXXXX").string();
        if (!mkdtemp(base.data())) return;
        mPath = base;
        for (const char* sub : {"config", "data", "cache", "runtime", "tmp"}) fs::create_directories(mPath / sub);
        fs::permissions(mPath / "runtime", fs::perms::owner_all);
        // The Documents folder is what the desktop's user-dirs file names.
        std::ofstream(mPath / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
        setenv("HOME", mPath.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (mPath / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (mPath / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (mPath / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (mPath / "runtime").c_str(), 1);
        // The program keeps some fixed file names in the temporary folder: harnesses running
        // side by side must not share one.
        setenv("TMPDIR", (mPath / "tmp").c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ec;
        if (!mPath.empty()) fs::remove_all(mPath, ec);
    }
    bool Made() const { return !mPath.empty(); }

private:
    fs::path mPath;
};

// Message boxes go to standard error: nobody is there to press OK.
struct StderrAlerts : rt::AlertBackend {
    rt::AlertAnswer Show(const rt::AlertRequest& r) override {
        if (r.Kind == rt::AlertKind::Beep) return {};
        std::fprintf(stderr, "%s\n", (r.Kind == rt::AlertKind::Dialog ? r.Headline + "\n\n" + r.Explanation : r.Text).c_str());
        return r.Kind == rt::AlertKind::Question ? "No" : r.DefaultButton;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string url = argv[1], folder;
    int delayMs = Preferences::Defaults::Delay;
    int connections = Preferences::Defaults::MaxConnections;
    int timeoutSeconds = Preferences::Defaults::Timeout;
    bool generate = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--generate") {
            generate = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--folder") folder = v;
        else if (a == "--delay") delayMs = std::atoi(v.c_str());
        else if (a == "--connections") connections = std::atoi(v.c_str());
        else if (a == "--timeout") timeoutSeconds = std::atoi(v.c_str());
        else return usage();
    }
    if (folder.empty()) return usage();

    std::error_code ec;
    fs::path documents = fs::absolute(folder, ec);
    fs::create_directories(documents, ec);
    if (!fs::is_directory(documents)) {
        std::fprintf(stderr, "cannot make the folder %s\n", folder.c_str());
        return 1;
    }
    PrivateHome home(documents);
    if (!home.Made()) {
        std::fprintf(stderr, "cannot make a temporary home folder\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Startup::ChooseEventDispatcher();
    QApplication application(argc, argv);
    Startup::ApplicationMade();
    rt::Alerts::SetBackend(std::make_shared<StderrAlerts>());
    // Nothing is opened on the desktop from here.
    rt::Desktop::SetBackend(std::make_shared<rt::DesktopRecorder>());

    // The settings become the program's preferences file, read by the start steps. The
    // program itself keeps odd values within its floors.
    Preferences::Reset();
    Preferences::SetIntegerValue(Preferences::Keys::Delay, delayMs);
    Preferences::SetIntegerValue(Preferences::Keys::MaxConnections, connections);
    Preferences::SetIntegerValue(Preferences::Keys::Timeout, timeoutSeconds);
    Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false);
    Preferences::Save();
    Preferences::Reset();

    Startup::Start({});
    bool failed = false;
    rt::SetUnhandledHandler([&failed](std::exception_ptr e) {
        failed = true;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "unhandled error: %s\n", ex.what());
        } catch (...) {
            std::fprintf(stderr, "unhandled error\n");
        }
    });
    int status = 0;
    WNDMain* w = WNDMain::Instance();
    auto finish = [&](int rc) {
        Startup::Finish();
        return rc;
    };

    w->txtURLToCheck->setText(QString::fromStdString(url));
    w->Tabs->click();
    rt::DoEvents();
    if (w->TabPanel1->Value() != WNDMain::TabFilters || !w->SiteMapFolder.IsSet()) {
        std::fprintf(stderr, "\"Enter Filters\" made no project folder for %s\n", url.c_str());
        return finish(1);
    }
    // Kept before the scan: a scan with too few pages resets the window, which forgets it.
    const rt::FolderItem projectFolder = w->SiteMapFolder;

    // Samples of the busy sockets while the pool fetches (the timer runs).
    long long samples = 0, busyTotal = 0, allBusy = 0, fetchingRssPages = 0, queuedPeak = 0;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (w->TMR.GetMode() == rt::Timer::ModeOff || w->TMR.Sockets.empty()) return;
        long long busy = 0;
        for (const auto& s : w->TMR.Sockets)
            if (s && s->InUse) ++busy;
        if (samples++ % 20 == 0) {
            long long size = 0, resident = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%lld %lld", &size, &resident) == 2) fetchingRssPages = std::max(fetchingRssPages, resident);
                std::fclose(f);
            }
        }
        busyTotal += busy;
        queuedPeak = std::max(queuedPeak, static_cast<long long>(w->URLsToCheck.size()));
        if (busy == static_cast<long long>(w->TMR.Sockets.size())) ++allBusy;
    });
    sampler.start();

    const auto start = std::chrono::steady_clock::now();
    w->PushButton2->click();
    const int32_t day = 24 * 3600 * 1000;
    rt::RunUntil(
        [&] {
            const int32_t tab = w->TabPanel1->Value();
            if (tab == WNDMain::TabEditLinks || tab == WNDMain::TabWebSite) return true;
            // The project file could not be made: the window stays on "Filters".
            return tab == WNDMain::TabFilters && !GLOBALS::CollectThread;
        },
        day);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sampler.stop();
    std::fprintf(stderr, "in flight mean %.2f all-busy %.0f%% samples %lld fetching-rss %.1f MiB queued-peak %lld\n",
                 samples ? static_cast<double>(busyTotal) / static_cast<double>(samples) : 0.0,
                 samples ? 100.0 * static_cast<double>(allBusy) / static_cast<double>(samples) : 0.0, samples,
                 static_cast<double>(fetchingRssPages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0),
                 queuedPeak);
    if (w->TabPanel1->Value() == WNDMain::TabFilters) {
        std::fprintf(stderr, "the project file could not be created\n");
        return finish(1);
    }

    const fs::path file = projectFolder.Child(w->DBName).Path();
    const long long found = w->DBName.empty() ? -1 : testenv::PeekCount(file, "SELECT COUNT(*) FROM linksinfo");
    if (found < 0) {
        std::fprintf(stderr, "cannot open the project file %s\n", file.c_str());
        return finish(1);
    }
    const long long fetched = testenv::PeekCount(file, "SELECT COUNT(*) FROM linksinfo WHERE checked = 2");
    std::printf("found %lld fetched %lld seconds %.2f\n", found, fetched, seconds);
    std::fflush(stdout);
    if (failed) status = 1;

    if (generate) {
        if (w->TabPanel1->Value() != WNDMain::TabEditLinks) {
            std::fprintf(stderr, "--generate: the scan listed too few pages for a sitemap\n");
            return finish(1);
        }
        w->PushButton7->click();
        rt::RunUntil([&] { return w->TabPanel1->Value() == WNDMain::TabPublish; }, 60000);
        if (!w->SiteMapFile.IsSet() || !w->SiteMapFile.Exists()) {
            std::fprintf(stderr, "--generate: no sitemap was written (the sitemap writer is not built yet)\n");
            return finish(3);
        }
        std::printf("%s\n", w->SiteMapFile.NativePath().c_str());
    }
    return finish(status);
}
