#pragma once

#include "scratch_file.hpp"

#include <memory>
#include <string>

// What reached the process's real standard output and standard error descriptors.
struct Written {
    std::string out;  // descriptor 1
    std::string err;  // descriptor 2
};

// Points descriptors 1 and 2 at scratch files of its own (see ScratchFile) for its lifetime and
// puts them back after, so that a test sees every byte the code under test writes, however it
// writes it: std::cout, std::cerr, printf, puts or the write system call alike.
//
// Keep the window small and assert after it closes: GoogleTest prints a failure the moment
// it happens, and inside the window that text would be captured too.
//
//     const Written written = captureDescriptors([&] { queue.deQueue(); });
//     EXPECT_EQ(written.out, "");
class DescriptorCapture {
public:
    // Flushes every standard stream, so that only later writes are captured, then redirects;
    // any failure of a call that the capture depends on stops the process, saying which.
    DescriptorCapture();

    // Puts the descriptors back if take() was never called.
    ~DescriptorCapture();

    DescriptorCapture(const DescriptorCapture&) = delete;
    DescriptorCapture& operator=(const DescriptorCapture&) = delete;
    DescriptorCapture(DescriptorCapture&&) = delete;
    DescriptorCapture& operator=(DescriptorCapture&&) = delete;

    // What has reached descriptor 1 so far, without flushing anything first: text that the
    // code under test wrote but left unflushed in a stream's buffer is not in it yet.
    [[nodiscard]] std::string flushedOut() const;

    // Flushes every standard stream, puts both descriptors back and returns everything
    // written to them; a second call returns empty text.
    Written take();

private:
    struct Redirect {
        int descriptor;
        int saved = -1;                       // the descriptor's own target, put back by take()
        std::unique_ptr<ScratchFile> file{};  // null once take() has run
    };
    Redirect out{1};
    Redirect err{2};
};

// Runs `calls` inside a DescriptorCapture and returns what reached descriptors 1 and 2.
template <typename Calls>
Written captureDescriptors(Calls&& calls) {
    DescriptorCapture capture;
    calls();
    return capture.take();
}
