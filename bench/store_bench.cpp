// The cost of AddURLToCheck on a project that already holds 1,000, 10,000 and 100,000 URLs:
// a new link (look-up, insert, occurrence) and a link found again (look-up, occurrence). The
// crawl commits every 1000 links, so the timed loop does too. Without the look-up index a
// new link costs a scan of the whole table; the NoIndex runs show that difference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "crawler/core/GLOBALS.h"
#include "platform/runtime/Alerts.h"
#include "store/SiteURLS.h"

namespace {

class Silent : public MessageReceiver {
public:
    MessageValue ReceiveMessage(const std::string&, const MessageValue&) override {
        ++count;
        return std::nullopt;
    }
    long count = 0;
};

std::string pageURL(long i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "http://www.a.b/section-%ld/page-%ld.html", i % 97, i);
    return buf;
}

// A project in a fresh folder holding `rows` URLs, committed.
struct Project {
    explicit Project(long rows, bool withIndex = true) {
        char tmpl[] = "/tmp/store-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        rt::Alerts::SetBackend(std::make_shared<rt::AlertRecorder>());
        store.NewDB("bench", rt::FolderItem(folder));
        store.mMessage = &receiver;
        store.AddBaseURL("http://a.b/");
        for (long i = 0; i < rows - 1; ++i) store.AddURLToCheck(pageURL(i), "http://www.a.b/", i);
        if (!withIndex) store.SQLExecute("DROP INDEX linksinfo_link");
        store.CommitDB();
    }
    ~Project() {
        store.CloseDB();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    Silent receiver;
    SiteURLS store;
};

void offerNew(benchmark::State& state, bool withIndex) {
    const long rows = state.range(0);
    Project p(rows, withIndex);
    long next = rows, sinceCommit = 0;
    for (auto _ : state) {
        p.store.AddURLToCheck(pageURL(next++), "http://www.a.b/index.html", 1234);
        if (++sinceCommit == 1000) {
            p.store.CommitDB();
            sinceCommit = 0;
        }
    }
    p.store.CommitDB();
    if (p.store.LastErrorCode != 0) state.SkipWithError("database failure");
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_AddURLToCheck_New(benchmark::State& state) { offerNew(state, true); }
void BM_AddURLToCheck_New_NoIndex(benchmark::State& state) { offerNew(state, false); }

void BM_AddURLToCheck_Known(benchmark::State& state) {
    const long rows = state.range(0);
    Project p(rows);
    long i = 0, sinceCommit = 0;
    for (auto _ : state) {
        p.store.AddURLToCheck(pageURL((i++ * 7919) % (rows - 1)), "http://www.a.b/index.html", 99);
        if (++sinceCommit == 1000) {
            p.store.CommitDB();
            sinceCommit = 0;
        }
    }
    p.store.CommitDB();
    if (p.store.LastErrorCode != 0) state.SkipWithError("database failure");
}

}  // namespace

BENCHMARK(BM_AddURLToCheck_New)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3000)->Repetitions(5)
    ->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddURLToCheck_Known)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3000)->Repetitions(5)
    ->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddURLToCheck_New_NoIndex)->Arg(1000)->Arg(10000)->Iterations(300)->Repetitions(3)
    ->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
