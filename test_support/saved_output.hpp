#pragma once

// A saved output that a GoogleTest test holds: a file of what the code itself gave, which the
// bless target draws again (cmake/fifo-tests.cmake's fifo_saved_output_gtests), never a hand.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace test_support {

// Whether this run draws the saved outputs again: bless runs the tests with FIFO_REDRAW=1.
inline bool redrawing() {
    const char* redraw = std::getenv("FIFO_REDRAW");
    return redraw != nullptr && std::string(redraw) == "1";
}

// The bytes saved at `path` ("" where there is no such file), after writing `made` there
// first where this run draws the saved outputs again.
inline std::string savedOutput(const std::string& path, const std::string& made) {
    if (redrawing()) {
        std::ofstream(path, std::ios::binary) << made;
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a mismatch with the saved output at `path` says: the command that draws it again.
inline std::string blessHint(const std::string& path) {
#if defined(FIFO_BLESS_COMMAND)
    return path + " is a saved output: if the change is meant, " FIFO_BLESS_COMMAND
                  " draws it again";
#else
    return path + " is a saved output";
#endif
}

}  // namespace test_support
