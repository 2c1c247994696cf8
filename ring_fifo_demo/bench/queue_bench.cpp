// Steady-state cost of the ring queue beside std::queue doing the same traced work.
//
// Each queue of capacity N holds N / 2 values, rounded down: none at N = 1, where the one
// slot must stay free for the value each iteration adds. Every iteration adds one value and
// removes one. The ring writes a trace line for each, so std::cout points at a buffer that
// drops its input: the formatting is measured, the terminal is not. The std::queue loop
// writes the same lines through the same stream.

#include "queue.hpp"

#include "cout_redirect.hpp"
#include "steady_state.hpp"

#include <benchmark/benchmark.h>

#include <iostream>
#include <queue>

namespace {

void BM_RingQueue(benchmark::State& state) {
    DiscardBuffer sink;
    const CoutRedirect redirect(&sink);
    const auto capacity = static_cast<int>(state.range(0));
    Queue queue(capacity);
    for (int i = 0; i < capacity / 2; ++i) {
        queue.enqueue(i);
    }
    measureSteadyState(state, [&queue](int value) {
        queue.enqueue(value);
        benchmark::DoNotOptimize(queue.dequeue());
    });
}

void BM_StdDequeTraced(benchmark::State& state) {
    DiscardBuffer sink;
    const CoutRedirect redirect(&sink);
    const auto capacity = static_cast<int>(state.range(0));
    std::queue<int> queue;
    for (int i = 0; i < capacity / 2; ++i) {
        queue.push(i);
    }
    measureSteadyState(state, [&queue](int value) {
        std::cout << "Inserting " << value << std::endl;
        queue.push(value);
        const int removed = queue.front();
        std::cout << "Removing " << removed << std::endl;
        queue.pop();
        benchmark::DoNotOptimize(removed);
    });
}

BENCHMARK(BM_RingQueue)->Apply(steadyStateSizes);
BENCHMARK(BM_StdDequeTraced)->Apply(steadyStateSizes);

}  // namespace

BENCHMARK_MAIN();
