// Listing a scan's pages into the "Edit Links" list and writing their sitemap, through the
// real main window, for projects of 1,000, 10,000 and 50,000 pages. The counters give the cost
// per page, which should not grow with the project: both steps are one pass over the rows.
// Writing is also timed for 60,001 pages, past the sitemap's limit of 50,000 entries: the
// rows after it are only counted.
//
//   List:  ListSiteDetails(false), as after opening a project: a fresh connection, the
//          select, and one list row per page.
//   Write: GenerateXML: the select, the document, the options, the file written aside and
//          renamed into place.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/VersionCheck.h"
#include "app/core/Preferences.h"
#include "app/startup/Startup.h"
#include "mainwindow/WNDMain.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "store/SiteURLS.h"

namespace fs = std::filesystem;

namespace {

fs::path gHome;
std::shared_ptr<rt::AlertRecorder> gAlerts = std::make_shared<rt::AlertRecorder>();

// What the program said, for a run that went wrong.
std::string lastBox() { return gAlerts->Texts().empty() ? std::string("no message") : gAlerts->Texts().back(); }

// A project of `pages` fetched pages, made once per size and kept for the runs.
rt::FolderItem projectOf(long pages) {
    fs::path folder = gHome / "Documents" / ("bench-" + std::to_string(pages));
    rt::FolderItem file(folder / "bench Profile");
    if (file.Exists()) return file;
    fs::create_directories(folder);
    SiteURLS db;
    db.NewDB("bench", rt::FolderItem(folder));
    db.AddOption("CurrentURL", "http://www.a.b/");
    db.WriteOptionsToDB();
    db.LinksDb->SQLExecute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO linksinfo (link, checked, resultcode, typeid, modified, frequency, priority) "
        "SELECT 'http://www.a.b/section-' || (i % 97) || '/page-' || i || '.html', 2, 200, 1, '2024-05-17', "
        "'weekly', '0.5' FROM n",
        {int64_t{pages}});
    db.CloseDB();
    return file;
}

// The window with the project open on "Edit Links".
WNDMain* windowWith(long pages) {
    WNDMain* w = WNDMain::Instance();
    rt::FolderItem file = projectOf(pages);
    if (!(w->SiteMapFolder == file.Parent())) {
        // Opening another project asks first whether to leave the open one.
        gAlerts->ScriptedAnswers = {"Yes"};
        w->OpenFIle(file);
        gAlerts->ScriptedAnswers.clear();
    }
    return w;
}

void BM_ListPages(benchmark::State& state) {
    const long pages = state.range(0);
    WNDMain* w = windowWith(pages);
    for (auto _ : state) {
        if (!w->ListSiteDetails(false) || w->LBData->ListCount() != pages) {
            state.SkipWithError(("the pages were not listed: " + lastBox()).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["us_per_page"] =
        benchmark::Counter(double(state.iterations() * pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

void BM_WriteSitemap(benchmark::State& state) {
    const long pages = state.range(0);
    WNDMain* w = windowWith(pages);
    for (auto _ : state) {
        if (!w->GenerateXML()) {
            state.SkipWithError(("the sitemap was not written: " + lastBox()).c_str());
            break;
        }
    }
    if (w->SiteMapFile.Length() < pages * 50) state.SkipWithError("the sitemap is too short");
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["us_per_page"] =
        benchmark::Counter(double(state.iterations() * pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

BENCHMARK(BM_ListPages)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSitemap)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(60001)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::string base = (fs::temp_directory_path() / "publish-bench-XXXXXX").string();
    if (!mkdtemp(base.data())) return 1;
    gHome = base;
    for (const char* sub : {"config", "data", "cache", "runtime", "Documents"}) fs::create_directories(gHome / sub);
    fs::permissions(gHome / "runtime", fs::perms::owner_all);
    setenv("HOME", base.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (gHome / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (gHome / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (gHome / "runtime").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (gHome / "Documents").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // No boxes, no browser, no version check leaving the machine.
    rt::Alerts::SetBackend(gAlerts);
    rt::Desktop::SetBackend(std::make_shared<rt::DesktopRecorder>());
    Preferences::Reset();
    Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, false);
    Preferences::Save();
    Preferences::Reset();
    VersionCheck::SetMakerHost("127.0.0.1:9");
    Startup::Start({});

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Startup::Finish();
    std::error_code ec;
    fs::remove_all(gHome, ec);
    return 0;
}
