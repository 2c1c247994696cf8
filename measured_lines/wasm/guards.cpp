#include "guards.hpp"

namespace measured::guards {
namespace {

Slots& heldSlots() {
    static Slots held;
    return held;
}

}  // namespace

const Slots& slots() { return heldSlots(); }

}  // namespace measured::guards

// The names and signatures are the instrumentation's (clang's -fsanitize-coverage=
// trace-pc-guard), which calls them from queue.cpp's own code: they cannot be renamed.
extern "C" {

// Called once per instrumented file before main. The slots stay 0 here, which is "not run":
// the table, not a number written in each slot, says whose block a slot is.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
void __sanitizer_cov_trace_pc_guard_init(std::uint32_t* first, std::uint32_t* last) {
    measured::guards::Slots& held = measured::guards::heldSlots();
    if (first == last || first == held.first) {
        return;
    }
    if (held.first != nullptr) {
        held.others = true;
        return;
    }
    held.first = first;
    held.last = last;
}

// Called at the top of every block of queue.cpp's own functions, so it does one store and
// nothing more.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
void __sanitizer_cov_trace_pc_guard(std::uint32_t* slot) { *slot = 1; }

}  // extern "C"
