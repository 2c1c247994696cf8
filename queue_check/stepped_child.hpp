#pragma once

// A program run one step at a time in a process group of its own, as the queue checker runs
// each queue: its commands go in on descriptor 3 and its step reports come back on 4, while
// everything it writes on 1 and 2 is gathered. POSIX only.

#include <sys/types.h>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace queue_check {

// What one run may take before it is stopped or cut.
struct Limits {
    std::chrono::milliseconds time{2000};  // from the start to the end of the run
    std::size_t keptOutput = 1 << 20;      // bytes kept of each of descriptors 1 and 2
    // RLIMIT_DATA, for a program built without the sanitizers. AddressSanitizer's shadow
    // is data to the kernel, terabytes of it reserved at the start, so a sanitized program
    // is held to its memory by the sanitizer itself instead (childEnvironment).
    std::size_t memory = std::size_t{1} << 30;
    bool sanitized = false;
    std::size_t fileSize = 1 << 20;  // RLIMIT_FSIZE, for a file it writes
};

// Thrown from a child's wait when SIGINT, SIGTERM or SIGHUP has come (watchInterrupts): the
// caller's objects unwind, killing each child and removing its scratch folder, and the
// caller then ends by the signal (endByInterrupt).
struct Interrupted {
    int signal;
};

// From now on, SIGINT, SIGTERM and SIGHUP are noted instead of ending the process at once, so
// that a check can stop its children and clean up first.
void watchInterrupts();

// Puts back the default disposition of the signal that came, and raises it; returns only
// where none came.
void endByInterrupt();

// The environment a checked queue runs in: the sanitizers' reports whole, on standard error,
// with an exit status of their own; memory held to 1 GiB; and no leak check (a queue may
// leave its nodes to the end of the process; the runner counts them instead).
extern const std::array<const char*, 4> childEnvironment;

// What a descriptor's bytes were, with a note of what was not kept.
struct Gathered {
    std::string bytes;
    bool cut = false;  // more came than Limits::keptOutput, and was read but not kept
};

class SteppedChild {
public:
    // Starts `program` (a path, run with no shell, `arguments` after its name) in
    // `directory`, with standard input /dev/null and `environment` (null-ended); throws
    // std::runtime_error naming the step that failed.
    SteppedChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory, const Limits& limits,
                 const char* const* environment = childEnvironment.data());
    // Kills the group and reaps the child, if it still runs.
    ~SteppedChild();
    SteppedChild(const SteppedChild&) = delete;
    SteppedChild& operator=(const SteppedChild&) = delete;
    SteppedChild(SteppedChild&&) = delete;
    SteppedChild& operator=(SteppedChild&&) = delete;

    // What one command did: the report line (without its line end), or none where the child
    // ended, closed its report descriptor or ran out of time first; and the bytes it wrote
    // on descriptors 1 and 2 up to the report, which were flushed during the call.
    struct Step {
        bool reported = false;
        std::string report;
        std::string out;
        std::string err;
    };

    // Sends `command` and a line end, then gathers until its report comes; a child that has
    // ended already gets nothing and reports nothing.
    Step send(const std::string& command);

    // How the run ended, once the child has gone: every byte gathered after the last report
    // (what arrived only at the exit), how it ended, and whether the time ran out first.
    struct End {
        std::string out;
        std::string err;
        bool outCut = false;
        bool errCut = false;
        bool timedOut = false;
        bool signalled = false;
        int status = 0;  // the exit status, or the signal's number when signalled
    };

    // Closes the commands, gathers everything left until the child ends or the time runs
    // out (the group is then killed), and reaps it; called once.
    End finish();

private:
    // Reads what is ready on 1, 2 and 4 until the report descriptor holds a whole line, it
    // closes, or the time runs out; returns whether a line came.
    bool gatherUntilReport();
    // Reads what is ready on `descriptor`, one of out, err and reports, into what is kept
    // of it; false once it has closed (it is then -1).
    bool readFrom(int& descriptor);
    // Keeps `size` bytes from descriptor 1 (`fromOut`) or 2, as far as Limits::keptOutput.
    void keep(bool fromOut, const char* bytes, std::size_t size);
    void killGroup();
    [[nodiscard]] int millisecondsLeft() const;

    pid_t child = -1;
    int commands = -1;  // our end of the child's descriptor 3
    int out = -1;
    int err = -1;
    int reports = -1;
    std::chrono::steady_clock::time_point deadline;
    std::size_t kept;
    Gathered outSoFar;  // since the last report; `cut` for the whole run
    Gathered errSoFar;
    std::size_t outKept = 0;  // bytes kept of each, over the whole run
    std::size_t errKept = 0;
    std::string reportSoFar;
    bool timedOut = false;
    bool reaped = false;
    int waitStatus = 0;
};

}  // namespace queue_check
