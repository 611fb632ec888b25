// The cost of a push onto the stack of waiting addresses, with the pop that follows it: while
// the stack hovers near empty (each pop empties it again, as when the sockets fetch addresses
// as fast as the pages yield them), and the same on a stack 100,000 addresses deep, where a
// push is only a copy into a block.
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
    for (int i = 0; i < 100000; ++i) stack.push_back(kURL);
    for (auto _ : state) {
        stack.push_back(kURL);
        stack.pop_back();
    }
    benchmark::DoNotOptimize(stack.size());
}
BENCHMARK(BM_PushDeep);

}  // namespace

BENCHMARK_MAIN();
