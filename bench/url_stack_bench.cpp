// The cost of a push onto the stack of waiting addresses: while the stack hovers near empty
// (a push, then the pop that empties it again, as when the sockets fetch addresses as fast
// as the pages yield them) and while it grows deep (the reference: a copy into a block).
#include <benchmark/benchmark.h>

#include <string>

#include "crawler/URLStack.h"

namespace {

const std::string kURL = "http://www.a.b/section-17/page-12345.html";

void BM_PushNearEmpty(benchmark::State& state) {
    URLStack stack;
    for (auto _ : state) {
        stack.push_back(kURL);
        stack.pop_back();
    }
    benchmark::DoNotOptimize(stack.empty());
}
BENCHMARK(BM_PushNearEmpty);

void BM_PushDeep(benchmark::State& state) {
    URLStack stack;
    long pushed = 0;
    for (auto _ : state) {
        stack.push_back(kURL);
        // A stack of a million addresses starts again, outside the timing.
        if (++pushed % 1000000 == 0) {
            state.PauseTiming();
            stack.clear();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(stack.size());
}
BENCHMARK(BM_PushDeep);

}  // namespace

BENCHMARK_MAIN();
