#pragma once

#include <cstdio>
#include <string>

// A temporary file that belongs to one test process alone. It is created exclusively, under
// a name made of the process id, a counter and a random number (a clash is retried), in the
// folder that TEST_TMPDIR names, or else in the platform's temporary folder. Nothing outlives
// it: on POSIX its name is removed as soon as it is open, and on Windows the file is opened
// to be deleted when its last descriptor closes.
//
// Failing to make one stops the process with a message, since a test that cannot hold its
// output cannot check it.
class ScratchFile {
public:
    // Creates and opens the file for reading and writing, in binary mode.
    ScratchFile();

    // Closes the file, which removes it once no duplicate of its descriptor is left open.
    ~ScratchFile();

    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ScratchFile(ScratchFile&&) = delete;
    ScratchFile& operator=(ScratchFile&&) = delete;

    [[nodiscard]] std::FILE* stream() const { return file; }

    // The descriptor beneath stream(), to point another descriptor at with dup2.
    [[nodiscard]] int descriptor() const;

    // Everything in the file, read from its start, with the position left at its end;
    // empty for an empty file.
    [[nodiscard]] std::string contents() const;

private:
    std::FILE* file = nullptr;
};

// Reports `what` with the system's reason for the last failure, then aborts: a test helper
// that cannot do its part cannot let the test go on as if it had.
[[noreturn]] void failTestHelper(const char* what);
