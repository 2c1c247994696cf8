#pragma once

// A queue observed call by call in a child of its own (step_runner.cpp), and the first step
// at which two such queues part: the project's and a learner's, given the same commands.

#include "stepped_child.hpp"

#include <optional>
#include <string>
#include <vector>

namespace queue_check {

// One command as one queue's child answered it.
struct Observed {
    std::string command;
    bool reported = false;  // false: the child ended (or ran out of time) inside the call
    std::string returned;   // "-" for nothing
    long made = 0;          // nodes allocated by the call
    long freed = 0;         // nodes released by the call
    std::string state;      // as the runner reads the fields back (StepReport::state)
    std::string out;        // what the call wrote on descriptor 1 and flushed itself
    std::string err;        // and on descriptor 2
    std::string lateOut;    // what it wrote on descriptor 1 and left for the runner to flush
    std::string lateErr;    // and on descriptor 2
    std::string stray;      // lines on the report descriptor that were no report

    // Every byte the call wrote on descriptor 1, flushed or not, and on 2.
    [[nodiscard]] std::string allOut() const { return out + lateOut; }
    [[nodiscard]] std::string allErr() const { return err + lateErr; }
};

// A whole run: each command's answer, up to the first unanswered, how the child ended, and
// what the sanitizers reported, from the files they wrote (never from standard error, which
// is the queue's to write).
struct Observation {
    std::vector<Observed> calls;
    SteppedChild::End end;
    std::string sanitizer;
};

// Runs `commands` in turn on a fresh child of `runner`, in `directory`, and then lets it end
// as main's return would ("end" where the run got that far); every command after one that
// got no answer is left unsent. The sanitizers' reports go to files of this run's own in
// `directory`, which are read and removed.
Observation observe(const std::string& runner, const std::string& directory,
                    const std::vector<std::string>& commands, const Limits& limits);

// What parts two runs of the same commands at a step.
enum class Parting {
    Wrote,             // the bytes on standard output differ
    WroteOnError,      // the bytes on standard error differ
    NotFlushed,        // the bytes agree, but some came only after a call that flushes them all
    Returned,          // the call's return differs
    Nodes,             // the nodes the call made or freed differ
    Ended,             // one queue ended the process in the call and the other returned
    Crashed,           // the learner's queue was killed by a signal in the call
    Sanitizer,         // a sanitizer stopped the learner's queue
    ExitStatus,        // both ended the process, with other statuses
    TimedOut,          // the learner's queue used up its time
    ReportDescriptor,  // the learner's code wrote on the runner's report descriptor
    State,             // the fields read back differ
};

// The parting as a short name, for tests and messages: "wrote", "not flushed", "state".
const char* partingName(Parting parting);

// The parting as a report says it of the step: "what it wrote differs".
const char* partingInWords(Parting parting);

// Where and how two runs of the same commands first part: the step (from 1, the
// constructor's) and what differs, with each side's value as it was seen.
struct Divergence {
    std::size_t step = 0;
    Parting what = Parting::Wrote;
    std::string expected;  // the project's
    std::string found;     // the learner's
};

// How a learner's run compares with the project's: the first step whose bytes, return,
// nodes, end or exit status differ, and apart from it the first whose state differs, since a
// queue may behave rightly with another meaning of its fields.
struct Comparison {
    std::optional<Divergence> behaviour;
    std::optional<Divergence> state;
    // Where a sanitizer stopped the learner's queue, whatever came before it.
    std::optional<Divergence> sanitizer;
    // The first call whose bytes came only when the runner flushed them, where the
    // program's call flushed all it wrote: a finding of its own, not a difference of bytes.
    std::optional<Divergence> flush;
    // Where the program's own main.cpp, built with the learner's queue.cpp and run whole,
    // wrote or ended otherwise than its transcript says (step 0: the whole run); only for
    // the script of main.cpp.
    std::optional<Divergence> transcript;
    // Whether the learner's queue went through every step the program's did and ended as it
    // did, not by a crash, a sanitizer or a time-out: only then was every state seen.
    bool everyStateSeen = false;
    // The nodes the learner's destructor left, "the destructor left 2 nodes held"; reported
    // but never a divergence, since a queue may leave them to the end of the process.
    std::string left;

    [[nodiscard]] bool agrees() const { return !behaviour && !state && !sanitizer && !transcript; }
    // The earlier of the behaviour's and the state's, the one a learner is shown, or else the
    // transcript's; null where they agree.
    [[nodiscard]] const Divergence* first() const;
};

// A sanitizer's report with what changes from run to run written alike: each process id as
// "==PID==", each address as "0x..." and each build id as "(BuildId: ...)", so that a check
// gives the same report every time.
std::string steadyReport(const std::string& report);

// How a run ended, in words: "exit status 1", "killed by signal 6 (SIGABRT)", "timed out".
std::string endedAs(const SteppedChild::End& end);

// Where `whole`, a run of the program's main.cpp built with the learner's queue.cpp (observe
// with no commands), differs from `transcript`, all the program writes, and from its end:
// no byte on standard error and exit status 0.
std::optional<Divergence> transcriptDiffers(const std::string& transcript,
                                            const Observation& whole);

// Compares `found` with `expected`, two runs of the same commands. A call that ended the
// process is compared by all it wrote, whenever that arrived, and by its exit status; one
// that returned by all it wrote, flushed or not, and apart from that by what it flushed.
Comparison compare(const Observation& expected, const Observation& found);

}  // namespace queue_check
