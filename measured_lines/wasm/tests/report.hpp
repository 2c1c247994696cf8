#pragma once

// What the test programs give node after each call: the measurement as one JSON object.

#include "measured_lines.hpp"

#include <cstddef>
#include <string>

namespace measured_test {

// `text` as a JSON string; every byte below 0x20, the quote and the backslash escaped.
inline std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char byte : text) {
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += byte;
        } else if (static_cast<unsigned char>(byte) < 0x20) {
            constexpr const char* digits = "0123456789abcdef";
            const auto code = static_cast<unsigned char>(byte);
            quoted += "\\u00";
            quoted += digits[code >> 4U];
            quoted += digits[code & 0xfU];
        } else {
            quoted += byte;
        }
    }
    return quoted + "\"";
}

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
            R"(,"whyNot":)" + jsonString(measured::whyNot()) + R"(,"lines":[)" + lines +
            R"(],"returned":)" + std::to_string(returned) + "}";
    return text->c_str();
}

}  // namespace measured_test
