/*
 * Reads and writes whole files as raw bytes, without newline translation, and reports a failure as
 * a std::runtime_error that names the path.
 */
#include "files.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Tested after close(), since buffered text may fail only when flushed.
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        throw std::runtime_error("cannot read " + path);
    }
    return text;
}
