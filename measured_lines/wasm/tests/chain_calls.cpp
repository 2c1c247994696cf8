// The chain's members, one exported function each, for the node test: each starts the
// measurement, makes its one call on the one chain, and gives the report.

#include "queue.hpp"
#include "report.hpp"

#include <emscripten/emscripten.h>

namespace {

// The chain the calls are made on; null before chain_make and after chain_drop. A raw pointer,
// never destroyed at exit, so that a call that ends the process leaves the lines it ran and
// no destructor's after them, as a queue on the stack of the call would.
Queue*& chain() {
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
    static Queue* held = nullptr;
    return held;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* measured_report() { return measured_test::report(0); }

EMSCRIPTEN_KEEPALIVE const char* measured_source() { return measured::source().c_str(); }

EMSCRIPTEN_KEEPALIVE const char* chain_make() {
    delete chain();
    chain() = nullptr;
    measured::start();
    chain() = new Queue;
    return measured_test::report(0);
}

EMSCRIPTEN_KEEPALIVE const char* chain_drop() {
    measured::start();
    delete chain();
    chain() = nullptr;
    return measured_test::report(0);
}

EMSCRIPTEN_KEEPALIVE const char* chain_enqueue(int value) {
    measured::start();
    chain()->enQueue(value);
    return measured_test::report(0);
}

// Gives the front value that the call removed, or 0 on an empty chain.
EMSCRIPTEN_KEEPALIVE const char* chain_dequeue() {
    const int front = chain()->front == nullptr ? 0 : chain()->front->data;
    measured::start();
    chain()->deQueue();
    return measured_test::report(front);
}

}  // extern "C"

int main() { return 0; }
