// The ring's members, one exported function each, for the node test: each starts the
// measurement, makes its one call on the one ring, and gives the report. A call that ends
// the process gives none; node reads it with measured_report() after the exit.

#include "queue.hpp"
#include "report.hpp"

#include <emscripten/emscripten.h>

#include <new>

namespace {

// The ring the calls are made on; null before ring_make and after ring_drop. A raw pointer,
// never destroyed at exit, so that a call that ends the process leaves the lines it ran and
// no destructor's after them, as a queue on the stack of the call would.
Queue*& ring() {
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
    static Queue* held = nullptr;
    return held;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* measured_report() { return measured_test::report(0); }

EMSCRIPTEN_KEEPALIVE const char* measured_source() { return measured::source().c_str(); }

// Gives 1 where the ring was made, 0 where its constructor threw.
EMSCRIPTEN_KEEPALIVE const char* ring_make(int slotCount) {
    delete ring();
    ring() = nullptr;
    measured::start();
    try {
        ring() = new Queue(slotCount);
    } catch (const std::bad_array_new_length&) {
        return measured_test::report(0);
    }
    return measured_test::report(1);
}

EMSCRIPTEN_KEEPALIVE const char* ring_drop() {
    measured::start();
    delete ring();
    ring() = nullptr;
    return measured_test::report(0);
}

EMSCRIPTEN_KEEPALIVE const char* ring_enqueue(int value) {
    measured::start();
    ring()->enqueue(value);
    return measured_test::report(0);
}

EMSCRIPTEN_KEEPALIVE const char* ring_dequeue() {
    measured::start();
    const int value = ring()->dequeue();
    return measured_test::report(value);
}

EMSCRIPTEN_KEEPALIVE const char* ring_peek() {
    measured::start();
    const int value = ring()->peek();
    return measured_test::report(value);
}

EMSCRIPTEN_KEEPALIVE const char* ring_size() {
    measured::start();
    const int value = ring()->size();
    return measured_test::report(value);
}

EMSCRIPTEN_KEEPALIVE const char* ring_is_empty() {
    measured::start();
    const bool value = ring()->isEmpty();
    return measured_test::report(value ? 1 : 0);
}

EMSCRIPTEN_KEEPALIVE const char* ring_is_full() {
    measured::start();
    const bool value = ring()->isFull();
    return measured_test::report(value ? 1 : 0);
}

}  // extern "C"

int main() { return 0; }
