// The measurement where the build can make it: the instrumented queue.cpp calls
// __sanitizer_cov_trace_pc at the start of each of its basic blocks, and queue_table.hpp,
// read from that object at build time, gives the lines of each block by the address the call
// returns to.
//
// This file is compiled without coverage instrumentation, so the callback never calls itself.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "measured_lines.hpp"
#include "queue_table.hpp"

namespace {

// marks[offset] == epoch: the block whose coverage call returns to `offset` has run since the
// last start(). Each start() moves to a new epoch, which forgets every mark at once; epoch 0
// is never used, so a slot never marked is never taken for one marked.
// Both are globals because the callback has no object to reach them through: the compiler
// calls it with no argument.
// NOLINTBEGIN(*-avoid-non-const-global-variables)
std::uint32_t epoch = 1;
std::array<std::uint32_t, measured::table::slotCount> marks{};
// NOLINTEND(*-avoid-non-const-global-variables)

}  // namespace

// Runs at the start of every basic block of the instrumented queue.cpp, and of any header
// template compiled there, whose code lies outside the instrumented section and is ignored.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler's name
extern "C" void __sanitizer_cov_trace_pc() {
    // NOLINTBEGIN(*-pro-type-reinterpret-cast): addresses are what is compared here
    auto returnAddress = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const auto start = reinterpret_cast<std::uintptr_t>(measured::table::codeStart());
    // NOLINTEND(*-pro-type-reinterpret-cast)
#if defined(__arm__)
    // A return into Thumb code carries the instruction set in bit 0; the offset is even.
    returnAddress &= ~std::uintptr_t{1};
#endif
    // Below the start, the unsigned difference wraps to far above slotCount.
    const std::uintptr_t offset = returnAddress - start;
    if (offset < measured::table::slotCount) {
        marks[offset] = epoch;  // NOLINT(*-constant-array-index): checked just above, and hot
    }
}

namespace measured {

bool measures() { return true; }

std::string whyNot() { return ""; }

void start() {
    ++epoch;
    if (epoch == 0) {  // after 2^32 starts: forget the old marks by hand, once
        marks.fill(0U);
        epoch = 1;
    }
}

std::vector<int> lines() {
    std::vector<int> ran;
    for (const table::Block& block : table::blocks) {
        if (marks.at(block.offset) != epoch) {
            continue;
        }
        const int* first = std::begin(table::blockLines) + block.firstLine;
        ran.insert(ran.end(), first, first + block.lineCount);
    }
    std::sort(ran.begin(), ran.end());
    ran.erase(std::unique(ran.begin(), ran.end()), ran.end());
    return ran;
}

const std::string& source() {
    static const std::string text(std::begin(table::sourceBytes),
                                  std::begin(table::sourceBytes) + table::sourceSize);
    return text;
}

}  // namespace measured
