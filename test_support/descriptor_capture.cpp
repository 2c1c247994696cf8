/*
 * Captures what the process writes to descriptors 1 and 2 by pointing them at scratch files with
 * dup2. The constructor flushes, saves a duplicate of each descriptor and redirects it; take()
 * flushes into the files, then restores each descriptor before reading its file. A null file marks
 * a capture already taken, so the destructor's own take() then does nothing.
 */
#include "descriptor_capture.hpp"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

// dup, dup2 and close: POSIX declares them in <unistd.h>; Windows (MSVC and MinGW alike) in
// <io.h>, each with a leading underscore.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int duplicate(int descriptor) { return _dup(descriptor); }
int duplicateOnto(int from, int onto) { return _dup2(from, onto); }
int closeDescriptor(int descriptor) { return _close(descriptor); }
#else
int duplicate(int descriptor) { return dup(descriptor); }
int duplicateOnto(int from, int onto) { return dup2(from, onto); }
int closeDescriptor(int descriptor) { return close(descriptor); }
#endif

// A stream that cannot be flushed would keep bytes out of the capture, or let earlier ones in.
void flushAllStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    // Comes after the C++ streams, because while they are synchronised with stdio their text may
    // still sit in stdout's buffer; a null argument flushes every open output stream.
    if (std::fflush(nullptr) != 0) {
        failTestHelper("DescriptorCapture: fflush");
    }
}

}  // namespace

DescriptorCapture::DescriptorCapture() {
    flushAllStreams();
    for (Redirect* redirect : {&out, &err}) {
        redirect->file = std::make_unique<ScratchFile>();
        redirect->saved = duplicate(redirect->descriptor);
        if (redirect->saved < 0) {
            failTestHelper("DescriptorCapture: dup");
        }
        // From here the descriptor shares the scratch file's position, so contents() must leave
        // that position at the end.
        if (duplicateOnto(redirect->file->descriptor(), redirect->descriptor) < 0) {
            failTestHelper("DescriptorCapture: dup2 onto the scratch file");
        }
    }
}

DescriptorCapture::~DescriptorCapture() { static_cast<void>(take()); }

std::string DescriptorCapture::flushedOut() const {
    return out.file == nullptr ? std::string() : out.file->contents();
}

Written DescriptorCapture::take() {
    if (out.file == nullptr) {
        return {};
    }
    // Must precede the dup2 back, or text still buffered would go to the real output and be
    // missing from the result.
    flushAllStreams();
    Written written;
    for (Redirect* redirect : {&out, &err}) {
        if (duplicateOnto(redirect->saved, redirect->descriptor) < 0) {
            failTestHelper("DescriptorCapture: dup2 back");
        }
        if (closeDescriptor(redirect->saved) != 0) {
            failTestHelper("DescriptorCapture: close");
        }
        (redirect == &out ? written.out : written.err) = redirect->file->contents();
        redirect->file.reset();
    }
    return written;
}
