// The menus' costs that grow: one menu update (run at every change of focus) with Open Recent
// holding 0 to 1,000 entries, reading the recent-items file of that many projects at start,
// and adding a project that is not listed yet (the list is walked from its end).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/MenuBar1.h"
#include "app/RecentItems.h"
#include "controls/EditFields.h"
#include "controls/MenuItems.h"

namespace fs = std::filesystem;

namespace {

fs::path gHome;

// Project files p0 ... p(n-1), listed newest first.
void FillRecent(int n) {
    RecentItems::Discard();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::create_directories(gHome / "projects");
    for (int i = n - 1; i >= 0; --i) {
        fs::path p = gHome / "projects" / ("p" + std::to_string(i) + " Profile");
        if (!fs::exists(p)) std::ofstream(p) << "x";
        RecentItems::Add(rt::FolderItem(p));
    }
}

void BM_MenuUpdate(benchmark::State& state) {
    FillRecent(int(state.range(0)));
    for (auto _ : state) MenuEnabling::Run();
    state.counters["entries"] = double(state.range(0));
}

void BM_LoadItems(benchmark::State& state) {
    FillRecent(int(state.range(0)));
    RecentItems::SaveItems();
    for (auto _ : state) {
        RecentItems::Discard();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RecentItems::LoadItems();
    }
    if (RecentItems::Items.size() != size_t(state.range(0))) state.SkipWithError("not every record was read");
}

void BM_AddNewProject(benchmark::State& state) {
    FillRecent(int(state.range(0)));
    rt::FolderItem fresh(gHome / "projects" / "fresh Profile");
    for (auto _ : state) {
        RecentItems::Add(fresh);
        state.PauseTiming();
        // Take it off again so every round adds a project that is not listed.
        delete RecentItems::Items.front();
        RecentItems::Items.erase(RecentItems::Items.begin());
        state.ResumeTiming();
    }
}

BENCHMARK(BM_MenuUpdate)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadItems)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNewProject)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::string base = (fs::temp_directory_path() / "msmenus-XXXXXX").string();
    if (!mkdtemp(base.data())) return 1;
    gHome = base;
    fs::create_directories(gHome / "config");
    setenv("HOME", base.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome / "config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The bar on a window, with an edit field in focus, as in the main window.
    QMainWindow window;
    window.setMenuBar(MenuBar1());
    Menus::SetApplicationMenuBar(MenuBar1());
    auto* field = new selectAllField(&window);
    window.setCentralWidget(field);
    window.show();
    field->setFocus();
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RecentItems::Discard();
    std::error_code ec;
    fs::remove_all(gHome, ec);
    return 0;
}
