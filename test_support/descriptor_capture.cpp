#include "descriptor_capture.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

// dup, dup2, close and fileno: POSIX declares them in <unistd.h> and <cstdio>; Windows
// (MSVC and MinGW alike) in <io.h> and <cstdio>, each with a leading underscore.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int duplicate(int descriptor) { return _dup(descriptor); }
int duplicateOnto(int from, int onto) { return _dup2(from, onto); }
void closeDescriptor(int descriptor) { _close(descriptor); }
int descriptorOf(std::FILE* file) { return _fileno(file); }
#else
int duplicate(int descriptor) { return dup(descriptor); }
int duplicateOnto(int from, int onto) { return dup2(from, onto); }
void closeDescriptor(int descriptor) { close(descriptor); }
int descriptorOf(std::FILE* file) { return fileno(file); }
#endif

void flushAllStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
}

// A failure here means the test cannot see the output it is about: stop, saying why.
[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

std::string contentsOf(std::FILE* file) {
    std::string text;
    std::rewind(file);
    std::array<char, 256> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        text.append(buffer.data(), count);
    }
    std::fseek(file, 0, SEEK_END);
    return text;
}

}  // namespace

DescriptorCapture::DescriptorCapture() {
    flushAllStreams();
    for (Redirect* redirect : {&out, &err}) {
        redirect->file = std::tmpfile();
        if (redirect->file == nullptr) {
            fail("DescriptorCapture: tmpfile");
        }
        redirect->saved = duplicate(redirect->descriptor);
        if (redirect->saved < 0 ||
            duplicateOnto(descriptorOf(redirect->file), redirect->descriptor) < 0) {
            fail("DescriptorCapture: dup");
        }
    }
}

DescriptorCapture::~DescriptorCapture() { static_cast<void>(take()); }

std::string DescriptorCapture::flushedOut() const {
    return out.file == nullptr ? std::string() : contentsOf(out.file);
}

Written DescriptorCapture::take() {
    if (out.file == nullptr) {
        return {};
    }
    flushAllStreams();
    Written written;
    for (Redirect* redirect : {&out, &err}) {
        if (duplicateOnto(redirect->saved, redirect->descriptor) < 0) {
            fail("DescriptorCapture: dup2");
        }
        closeDescriptor(redirect->saved);
        (redirect == &out ? written.out : written.err) = contentsOf(redirect->file);
        std::fclose(redirect->file);
        redirect->file = nullptr;
    }
    return written;
}
