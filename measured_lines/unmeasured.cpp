// The measurement where the build cannot make it: nothing is measured, and whyNot() says
// why, in the sentence that FIFO_MEASURED_WHY_NOT holds.

#include <string>
#include <vector>

#include "measured_lines.hpp"

#ifndef FIFO_MEASURED_WHY_NOT
#error "FIFO_MEASURED_WHY_NOT must hold why this build cannot measure"
#endif

namespace measured {

bool measures() { return false; }

std::string whyNot() { return FIFO_MEASURED_WHY_NOT; }

void start() {}

std::vector<int> lines() { return {}; }

const std::string& source() {
    static const std::string none;
    return none;
}

}  // namespace measured
