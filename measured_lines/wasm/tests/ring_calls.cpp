// The ring's members, one exported function a row of ring_calls.def, for the node test: each
// starts the measurement, makes its one call on the one ring as the lab's table makes it, and
// gives the report. A call that ends the process gives none; node reads it with
// measured_report() after the exit. measured_calls() names the rows, so that the test fails
// for a row without a case of its own.

#include "queue.hpp"
#include "report.hpp"
#include "ring_probe.hpp"

#include <emscripten/emscripten.h>

#include <new>

namespace {

// The ring the calls are made on, and the probe the table's enqueue goes through; null before
// ring_make and after ring_drop. Raw pointers, never destroyed at exit, so that a call that
// ends the process leaves the lines it ran and no destructor's after them, as a queue on the
// stack of the call would.
struct Held {
    Queue* queue = nullptr;
    RingProbe* probe = nullptr;
};
Held& held() {
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
    static Held ring;
    return ring;
}

void drop() {
    delete held().probe;
    delete held().queue;
    held() = Held{};
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* measured_report() { return measured_test::report(0); }

EMSCRIPTEN_KEEPALIVE const char* measured_source() { return measured::source().c_str(); }

// The rows of the table, by name, one a line.
EMSCRIPTEN_KEEPALIVE const char* measured_calls() {
    return ""
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE) #NAME "\n"
#include "ring_calls.def"
        ;
}

// Gives 1 where the ring was made, 0 where its constructor threw.
EMSCRIPTEN_KEEPALIVE const char* ring_make(int slotCount) {
    drop();
    measured::start();
    try {
        held().queue = new Queue(slotCount);
    } catch (const std::bad_array_new_length&) {
        return measured_test::report(0);
    }
    const char* report = measured_test::report(1);
    held().probe = new RingProbe(*held().queue);
    return report;
}

EMSCRIPTEN_KEEPALIVE const char* ring_drop() {
    delete held().probe;
    held().probe = nullptr;
    measured::start();
    drop();
    return measured_test::report(0);
}

// ring_NAME(value) for each row: its call as the table makes it, and what it returned.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE)    \
    EMSCRIPTEN_KEEPALIVE const char* ring_##NAME([[maybe_unused]] int value) { \
        [[maybe_unused]] Queue& queue = *held().queue;                         \
        [[maybe_unused]] RingProbe& probe = *held().probe;                     \
        measured::start();                                                     \
        const int returned = MAKE;                                             \
        return measured_test::report(returned);                                \
    }
#include "ring_calls.def"

}  // extern "C"

int main() { return 0; }
