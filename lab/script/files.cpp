#include "files.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lab {

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int why = errno;
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(why));
    }
    // Read at the size the file has, where it has one, so that a long script is held once,
    // never in a string twice its length on its way to the final one. A pipe has none.
    std::string text;
    if (file.seekg(0, std::ios::end)) {
        const std::streamoff size = file.tellg();
        file.seekg(0);
        if (size > 0 && file) {
            text.resize(static_cast<std::size_t>(size));
            file.read(text.data(), static_cast<std::streamsize>(size));
            text.resize(static_cast<std::size_t>(file.gcount()));
        }
    }
    file.clear(file.rdstate() & std::ios::badbit);
    // The rest: all of a pipe, or what a growing file gained since its size was taken.
    text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw std::runtime_error("cannot read " + path);
    }
    return text;
}

}  // namespace lab
