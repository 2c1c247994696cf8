#pragma once

#include "alloc_counter.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

// The queue sizes every steady-state benchmark runs at: 1, 1 Ki and 1 Mi values. The
// time per operation is fitted against them, and expected not to grow: O(1).
inline void steadyStateSizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(1)->Arg(std::int64_t{1} << 10)->Arg(std::int64_t{1} << 20);
    bench->Complexity(benchmark::o1);
}

// Runs the timed loop, calling step(i) with i = 0, 1, 2, ..., then reports the allocations
// the loop made per iteration as allocs_per_op (0 if it made none) and the size for the fit.
template <typename Step>
void measureSteadyState(benchmark::State& state, Step&& step) {
    const AllocationWindow window;
    int value = 0;
    for (auto _ : state) {
        step(value++);
    }
    state.counters["allocs_per_op"] =
        static_cast<double>(window.allocations()) / static_cast<double>(state.iterations());
    state.SetComplexityN(state.range(0));
}
