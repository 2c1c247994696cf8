#pragma once

// A program run one step at a time in a process group of its own, as the queue checker runs
// each queue: its commands go in on descriptor 3 and its step reports (step_report.hpp) come
// back on 4, while everything it writes on 1 and 2 is gathered. POSIX only.

#include "child_process.hpp"
#include "containment.hpp"
#include "step_report.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace queue_check {

using lab::Interrupted;

// What one run may take before it is stopped or cut.
struct Limits {
    // The processor time of the whole run: a loaded machine slows a run, but does not make it
    // use more of this.
    std::chrono::milliseconds time{2000};
    // The time on the clock, a backstop for a run that waits instead of working.
    std::chrono::milliseconds wall{30000};
    std::size_t keptOutput = 1 << 20;  // bytes kept of each of descriptors 1 and 2
    // RLIMIT_DATA, for a program built without the sanitizers. AddressSanitizer's shadow
    // is data to the kernel, terabytes of it reserved at the start, so a sanitized program
    // is held to its memory by the sanitizer itself instead (childEnvironment).
    std::size_t memory = std::size_t{1} << 30;
    bool sanitized = false;
    std::size_t fileSize = 1 << 20;  // RLIMIT_FSIZE, for a file it writes
    // The processes it may have at once, where its confinement can count them.
    std::size_t processes = 32;
    Confinement confinement;  // none for the program's own runs
};

// The limits of a queue's run given `time` of the processor: ten times as long on the clock,
// and ten seconds more, before the backstop stops it.
Limits runLimits(std::chrono::milliseconds time);

// From now on, SIGINT, SIGTERM and SIGHUP are noted instead of ending the process at once, so
// that a check can stop its children and clean up first: a wait then throws lab::Interrupted.
void watchInterrupts();

// As watchInterrupts, in a process forked from one that watched: the watch inherited is put
// aside (its wake pipe is the parent's too, and a signal to one must not wake the other) and
// one of this process's own takes its place.
void watchInterruptsAfresh();

// Puts back the default disposition of the signal that came, and raises it; returns only
// where none came.
void endByInterrupt();

// The environment a checked queue runs in, `sanitizerLog` the path prefix its sanitizers'
// reports go to (each process's as "PREFIX.PID"), each sanitizer with an exit status of its
// own; memory held to 1 GiB; and no leak check (a queue may leave its nodes to the end of
// the process; the runner counts them instead).
std::vector<std::string> childEnvironment(const std::string& sanitizerLog);

// The statuses AddressSanitizer and UBSan end a checked queue with. g++'s UBSan runtime,
// beside its AddressSanitizer, writes its report on standard error whatever its log_path
// says: its status is what shows that it, and not the queue, wrote it.
constexpr int addressSanitizerStatus = 86;
constexpr int undefinedSanitizerStatus = 87;

// How the parent reads while it waits for a report. A step's bytes must not depend on it.
enum class ReadOrder {
    AsTheyCome,    // every descriptor, as each has bytes
    ReportsFirst,  // the report descriptor alone until a report comes, as a scheduler may
                   // make it look; for the tests, with children that write little
};

class SteppedChild {
public:
    // Starts `program` (a path, run with no shell, `arguments` after its name) in
    // `directory`, within the limits `given`, with standard input /dev/null and
    // `environment`, read in `readOrder`; throws lab::ChildProcessError naming the step
    // that failed.
    SteppedChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& directory, const Limits& given,
                 const std::vector<std::string>& environment,
                 ReadOrder readOrder = ReadOrder::AsTheyCome);
    SteppedChild(const SteppedChild&) = delete;
    SteppedChild& operator=(const SteppedChild&) = delete;
    SteppedChild(SteppedChild&&) = delete;
    SteppedChild& operator=(SteppedChild&&) = delete;
    ~SteppedChild() = default;  // the child's group is killed and the child reaped

    // What one command did: the answer, or none where the child ended or ran out of time
    // first; the bytes the call flushed itself, those it left to the runner's flush, and any
    // lines on the report descriptor that were no report (the learner's code wrote them).
    struct Step {
        std::optional<StepReport> answer;
        std::string out;      // descriptor 1, up to the "called" report
        std::string err;      // descriptor 2, up to the "called" report
        std::string lateOut;  // descriptor 1, between the two reports: not flushed by the call
        std::string lateErr;
        std::string stray;
    };

    // Sends `command` and a line end, then gathers until its answer comes; a child that has
    // ended already gets nothing and answers nothing.
    Step send(const std::string& command);

    // How the run ended, once the child has gone: every byte gathered after the last answer
    // (what arrived only at the exit), how it ended, and whether the time ran out first.
    struct End {
        std::string out;
        std::string err;
        std::string stray;  // lines on the report descriptor that were no report
        bool outCut = false;
        bool errCut = false;
        bool timedOut = false;
        bool signalled = false;
        int status = 0;  // the exit status, or the signal's number when signalled
        std::chrono::nanoseconds processorTime{};
    };

    // Closes the commands, gathers everything left until the child ends or the time runs
    // out (the group is then killed), and reaps it; called once.
    End finish();

private:
    // The next report, reading until one comes whole; none where the child ends or the time
    // runs out first. Lines that are no report go to `stray`.
    std::optional<StepReport> nextReport(std::string& stray);
    // Whether the run has used up its time, by the processor or the clock; kills the group
    // where it has.
    bool outOfTime();
    // Once the child has ended, reads on for a moment, until `stream` (or every stream,
    // where none is named) closes; returns whether it is still open, held by another
    // process.
    bool graceAfterTheEnd(std::optional<std::size_t> stream);
    // The wait status the sandbox's first process reported for the child; none where the
    // child was not sandboxed, or that process ended without saying.
    std::optional<int> reportedEnd();

    Limits limits;
    ReadOrder order;
    std::chrono::steady_clock::time_point wallDeadline;
    lab::Descriptor commands;                // our end of the child's descriptor 3
    lab::Descriptor endReport;               // where a sandbox reports the child's end
    std::optional<lab::ChildOutput> output;  // 0: descriptor 1, 1: descriptor 2, 2: reports
    // Declared before the child, so that its cgroup is emptied and removed after the child
    // is killed and reaped.
    std::optional<PreparedConfinement> confinement;
    std::optional<lab::ChildProcess> child;  // declared last: killed before the pipes close
    std::string reportSoFar;                 // what came on the report descriptor, unread
    bool timedOut = false;
};

}  // namespace queue_check
