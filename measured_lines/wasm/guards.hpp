#pragma once

// The coverage guards of the instrumented queue.cpp, as the compiler's instrumentation hands
// them over: one 32-bit slot per basic block of its own functions, which a block sets to 1
// when it runs. The generated table tells which lines of queue.cpp each slot's block holds.

#include <cstdint>

namespace measured::guards {

// The slots of the one instrumented file that this program holds, in the order the linker
// laid them out.
struct Slots {
    std::uint32_t* first = nullptr;  // null until the instrumentation's constructor has run
    std::uint32_t* last = nullptr;   // one past the final slot
    bool others = false;             // a second instrumented file handed its own slots over
};

// The program's slots, filled in once by the instrumentation before main.
const Slots& slots();

}  // namespace measured::guards
