#pragma once

// Whole files read and written at once, in binary mode, so that every byte is kept as it is:
// for the labs' scripts and their children's output, and for the document checker.

#include <string>

namespace lab {

// Writes `text` to `path`, replacing it; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& text);

// The whole of the file at `path`; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace lab
