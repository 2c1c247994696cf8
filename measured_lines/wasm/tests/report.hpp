#pragma once

// What the test programs give node after each call: the measurement as one JSON object.

#include "lab.hpp"
#include "measured_lines.hpp"

#include <cstddef>
#include <string>

namespace measured_test {

// {"measures":..,"whyNot":..,"lines":[..],"returned":..}: the lines since the last start(),
// and what the call returned. The text is never freed, so that it can still be read after a
// call that ended the process and ran the destructors of statics.
inline const char* report(int returned) {
    // Leaked on purpose: no destructor may run before the page-side reader is done with it.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,bugprone-dynamic-static-initializers)
    static auto* const text = new std::string;
    std::string lines;
    for (const int line : measured::lines()) {
        lines += (lines.empty() ? "" : ",") + std::to_string(line);
    }
    *text = R"({"measures":)" + std::string(measured::measures() ? "true" : "false") +
            R"(,"whyNot":)" + lab::jsonString(measured::whyNot()) + R"(,"lines":[)" + lines +
            R"(],"returned":)" + std::to_string(returned) + "}";
    return text->c_str();
}

}  // namespace measured_test
