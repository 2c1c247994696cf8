#include "measured_lines.hpp"

#include "guards.hpp"
#include "table.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace measured {
namespace {

std::size_t linkedSlots() {
    const guards::Slots& slots = guards::slots();
    return static_cast<std::size_t>(slots.last - slots.first);
}

}  // namespace

bool measures() { return whyNot().empty(); }

std::string whyNot() {
    const guards::Slots& slots = guards::slots();
    if (slots.first == nullptr) {
        return "this program holds no instrumented queue.cpp";
    }
    if (slots.others) {
        return "this program holds more than one instrumented file, and the table knows only "
               "queue.cpp's blocks";
    }
    if (linkedSlots() != table::slotCount) {
        // The linker drops a function that nothing calls, and its slots with it.
        return "this program holds " + std::to_string(linkedSlots()) + " of the " +
               std::to_string(table::slotCount) +
               " blocks of queue.cpp that the table knows, so its blocks cannot be told apart "
               "(a program that never calls some member loses that member's blocks)";
    }
    return "";
}

void start() {
    const guards::Slots& slots = guards::slots();
    if (slots.first != nullptr) {
        std::fill(slots.first, slots.last, 0U);
    }
}

std::vector<int> lines() {
    std::vector<int> ran;
    if (!measures()) {
        return ran;
    }
    // Marked by line, then read in order: no sort, whose code would cost the page more bytes
    // than the few lines it would order.
    std::vector<unsigned char> marked(static_cast<std::size_t>(table::lastLine) + 1, 0);
    const guards::Slots& slots = guards::slots();
    for (std::size_t slot = 0; slot < table::slotCount; ++slot) {
        if (slots.first[slot] != 0) {
            for (std::size_t at = table::firstLine[slot]; at < table::firstLine[slot + 1]; ++at) {
                marked[static_cast<std::size_t>(table::lines[at])] = 1;
            }
        }
    }
    for (std::size_t line = 1; line < marked.size(); ++line) {
        if (marked[line] != 0) {
            ran.push_back(static_cast<int>(line));
        }
    }
    return ran;
}

const std::string& source() {
    // Never destroyed, so that it is still whole when read after a call that ended the
    // process and ran the destructors of statics.
    static const std::string* const text = new std::string(
        measures() ? std::string(static_cast<const char*>(table::source), table::sourceSize) : "");
    return *text;
}

}  // namespace measured
