// Steady-state cost of the linked queue beside the standard library's queues.
//
// Each queue holds N values; every iteration adds one value and removes one.
// std::queue over std::list is the same one-node-per-value design; std::queue over its
// default std::deque is what most users would pick.

#include "queue.hpp"

#include "steady_state.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <queue>

namespace {

void BM_ChainQueue(benchmark::State& state) {
    Queue queue;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        queue.enQueue(static_cast<int>(i));
    }
    measureSteadyState(state, [&queue](int value) {
        queue.enQueue(value);
        queue.deQueue();
        benchmark::DoNotOptimize(queue.front->data);
    });
}

template <typename StdQueue>
void BM_StdQueue(benchmark::State& state) {
    StdQueue queue;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        queue.push(static_cast<int>(i));
    }
    measureSteadyState(state, [&queue](int value) {
        queue.push(value);
        queue.pop();
        benchmark::DoNotOptimize(queue.front());
    });
}

void BM_StdListQueue(benchmark::State& state) {
    BM_StdQueue<std::queue<int, std::list<int>>>(state);
}

void BM_StdDequeQueue(benchmark::State& state) { BM_StdQueue<std::queue<int>>(state); }

BENCHMARK(BM_ChainQueue)->Apply(steadyStateSizes);
BENCHMARK(BM_StdListQueue)->Apply(steadyStateSizes);
BENCHMARK(BM_StdDequeQueue)->Apply(steadyStateSizes);

}  // namespace

BENCHMARK_MAIN();
