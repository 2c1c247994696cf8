// The chain's members, one exported function a row of chain_calls.def, for the node test:
// each starts the measurement, makes its one call on the one chain as the lab's table makes
// it, and gives the report. measured_calls() names the rows, so that the test fails for a row
// without a case of its own.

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

// The rows of the table, by their step runner's command, one a line.
EMSCRIPTEN_KEEPALIVE const char* measured_calls() {
    return ""
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
#COMMAND "\n"
#include "chain_calls.def"
        ;
}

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

// chain_COMMAND(value) for each row: its call as the table makes it, and what it returned.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
    EMSCRIPTEN_KEEPALIVE const char* chain_##COMMAND([[maybe_unused]] int value) {                 \
        Queue& queue = *chain();                                                                   \
        measured::start();                                                                         \
        const int returned = MAKE;                                                                 \
        return measured_test::report(returned);                                                    \
    }
#include "chain_calls.def"

}  // extern "C"

int main() { return 0; }
