// A program that makes a ring and asks its size and nothing more, so that the linker drops
// the members it never calls, and their blocks: measuring must then refuse, not guess.

#include "queue.hpp"
#include "report.hpp"

#include <emscripten/emscripten.h>

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* measured_source() { return measured::source().c_str(); }

EMSCRIPTEN_KEEPALIVE const char* ring_size() {
    static Queue ring(2);
    measured::start();
    const int value = ring.size();
    return measured_test::report(value);
}

}  // extern "C"

int main() { return 0; }
