// The project's queues against the faulty ones learners write, each run in a child of its
// own one call at a time: each fault shows at its own step, in its own way, and the
// project's queue agrees with itself.
#include "observe.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace queue_check {
namespace {

// A ring of 3 filled, drained by one, wrapped round and peeked at, drained to empty,
// refilled, then asked for its size and emptied past its end: the underflow ends the process.
const std::vector<std::string> ringScript{
    "new 3",  "enqueue 1", "enqueue 2", "enqueue 3", "dequeue", "enqueue 4",
    "peek",   "dequeue",   "dequeue",   "dequeue",   "isEmpty", "enqueue 5",
    "isFull", "size",      "dequeue",   "dequeue",   "end"};

// A chain built, read at both ends, drained past empty and built again.
const std::vector<std::string> chainScript{"new",       "enQueue 1", "enQueue 2", "front",
                                           "rear",      "deQueue",   "deQueue",   "deQueue",
                                           "enQueue 3", "enQueue 4", "rear",      "end"};

std::string scratch() {
    const char* base = std::getenv("TEST_TMPDIR");
    return base != nullptr ? base : std::filesystem::temp_directory_path().string();
}

// The program's own runner, built as the rest of the tree is; a queue that waits rather
// than works is stopped by the clock after 5 s.
Limits quick() {
    Limits limits;
    limits.time = std::chrono::milliseconds(1000);
    limits.wall = std::chrono::milliseconds(5000);
    limits.sanitized = FIFO_PROJECT_SANITIZED;
    return limits;
}

Observation run(const std::string& runner, const std::vector<std::string>& commands,
                const Limits& limits = quick()) {
    return observe(runner, scratch(), commands, limits);
}

std::string project(bool ring) {
    return std::string(FIFO_RUNNERS) +
           (ring ? "/ring_fifo_step_runner" : "/chain_fifo_step_runner");
}

TEST(ObserveTest, TheProjectsQueuesAgreeWithThemselves) {
    for (const bool ring : {true, false}) {
        const auto& commands = ring ? ringScript : chainScript;
        const Observation first = run(project(ring), commands);
        const Observation second = run(project(ring), commands);
        const Comparison comparison = compare(first, second);
        EXPECT_TRUE(comparison.agrees()) << partingName(comparison.first()->what);
        EXPECT_EQ(comparison.left, "");
        EXPECT_FALSE(first.end.timedOut);
    }
}

TEST(ObserveTest, SeesEachCallsBytesReturnAndStateAndTheUnderflowsExit) {
    const Observation ring = run(project(true), ringScript);
    ASSERT_EQ(ring.calls.size(), 16U);  // the second dequeue on an empty ring ends it
    EXPECT_EQ(ring.calls[1].out, "Inserting 1\n");
    EXPECT_EQ(ring.calls[5].state, "ring 1 0 3 3: 4 2 3");
    EXPECT_EQ(ring.calls[6].returned, "2");
    EXPECT_EQ(ring.calls[7].returned, "2");
    EXPECT_EQ(ring.calls[10].returned, "true");
    EXPECT_FALSE(ring.calls[15].reported);
    EXPECT_EQ(ring.calls[15].out + ring.end.out, "Underflow\nProgram Terminated\n");
    EXPECT_EQ(ring.end.status, 1);

    const Observation chain = run(project(false), chainScript);
    ASSERT_EQ(chain.calls.size(), chainScript.size());
    EXPECT_EQ(chain.calls[1].made, 1);
    EXPECT_EQ(chain.calls[5].freed, 1);
    EXPECT_EQ(chain.calls[4].returned, "2");
    EXPECT_EQ(chain.calls[7].state, "chain: empty");
    EXPECT_EQ(chain.calls[10].state, "chain: 3 4");
    EXPECT_EQ(chain.calls[11].state, "chain: destroyed, 0 left");
    EXPECT_EQ(chain.calls[11].freed, 2);
    EXPECT_EQ(chain.end.status, 0);
}

// A call's bytes are all its child wrote before its report, whichever descriptor the parent
// reads first: here it reads the report before any byte, as a loaded machine may make it.
TEST(ObserveTest, GivesEachCallTheBytesWrittenBeforeItsReport) {
    for (const ReadOrder order : {ReadOrder::ReportsFirst, ReadOrder::AsTheyCome}) {
        SteppedChild child(project(true), {}, scratch(), quick(),
                           childEnvironment(scratch() + "/none"), order);
        const std::vector<std::pair<std::string, std::string>> steps{
            {"new 2", ""},
            {"enqueue 7", "Inserting 7\n"},
            {"enqueue -8", "Inserting -8\n"},
            {"dequeue", "Removing 7\n"},
            {"size", ""},
            {"dequeue", "Removing -8\n"}};
        for (const auto& [command, bytes] : steps) {
            const SteppedChild::Step step = child.send(command);
            ASSERT_TRUE(step.answer) << command;
            EXPECT_EQ(step.out, bytes) << command;
            EXPECT_EQ(step.lateOut, "") << command;
            EXPECT_EQ(step.err + step.lateErr + step.stray, "") << command;
        }
        const SteppedChild::End end = child.finish();
        EXPECT_EQ(end.out + end.err, "");
        EXPECT_EQ(end.status, 0);
    }
}

int lowestFreeDescriptor() {
    const int descriptor = ::dup(0);
    ::close(descriptor);
    return descriptor;
}

// A child that cannot be started, for want of descriptors at /dev/null or any of its pipes,
// is refused with what it lacked named, and leaves no descriptor open; with enough, it starts.
TEST(ObserveTest, TooFewDescriptorsLeaveNoneOpen) {
    // UBSan checks a member call's object with a descriptor of its own, the first time for
    // each type: an error read beforehand makes that check while descriptors are to be had.
    try {
        throw lab::ChildProcessError("before the limit");
    } catch (const lab::ChildProcessError& error) {
        EXPECT_STREQ(error.what(), "before the limit");
    }
    const int lowest = lowestFreeDescriptor();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    std::size_t refused = 0;
    for (int spare = 0; spare < 16; ++spare) {
        rlimit lowered = limit;
        lowered.rlim_cur = static_cast<rlim_t>(lowest) + static_cast<rlim_t>(spare);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        std::string message;
        try {
            SteppedChild child(project(true), {}, scratch(), quick(), {});
        } catch (const lab::ChildProcessError& error) {
            message = error.what();
        }
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        refused += message.empty() ? 0U : 1U;
        EXPECT_TRUE(message.empty() || message.find("for the child") != std::string::npos)
            << spare << ": " << message;
        EXPECT_EQ(lowestFreeDescriptor(), lowest) << spare;
    }
    EXPECT_GT(refused, 4U);
    EXPECT_LT(refused, 16U);
}

// What differs from run to run in a sanitizer's report is written alike.
TEST(ObserveTest, WritesASanitizersReportAlikeEveryRun) {
    EXPECT_EQ(steadyReport("==31337==ERROR: AddressSanitizer: heap-use-after-free on address "
                           "0x602000000018 at pc 0x56089b454b60\n    #0 0x56089b454b5f in "
                           "Queue::deQueue() queue.cpp:29\n==31337==ABORTING\n"),
              "==PID==ERROR: AddressSanitizer: heap-use-after-free on address 0x... at pc "
              "0x...\n    #0 0x... in Queue::deQueue() queue.cpp:29\n==PID==ABORTING\n");
    EXPECT_EQ(
        steadyReport("    #8 0x55d0 in _start (runner+0x2b4b0) (BuildId: 144f6d77be855cd8)\n"),
        "    #8 0x55d0 in _start (runner+0x...) (BuildId: ...)\n");
    // Short numbers, a line's or a small offset's, stay.
    EXPECT_EQ(steadyReport("queue.cpp:15:9 (runner+0x2b4b)"), "queue.cpp:15:9 (runner+0x2b4b)");
}

// The runner checks each field before it reads by it: an itemCount past the capacity, which
// an isFull that is never true leaves, is reported as such.
TEST(ObserveTest, ReportsAFieldOutOfRangeAsTheState) {
    Limits sanitized = quick();
    sanitized.sanitized = FIFO_FAULTY_SANITIZED != 0;
    const Observation found = run(std::string(FIFO_FAULTY_RUNNERS) + "/faulty_is_full_never",
                                  {"new 1", "enqueue 1", "enqueue 2", "end"}, sanitized);
    ASSERT_EQ(found.calls.size(), 4U);
    EXPECT_EQ(found.calls[2].state, "ring 0 0 2 1: bad itemCount, out of range");
}

struct Fault {
    const char* name;
    bool ring;
    std::size_t step;
    const char* what;           // how the behaviour first differs; "" where it never does
    std::size_t stateStep;      // where the state first differs; 0 where it never does
    bool everyStateSeen;        // the learner's queue went through every step as the program's
    std::size_t flushStep = 0;  // the first call that left its bytes unflushed; 0 for none
    const char* left = "";      // what the destructor left
    const char* stateHas = "";  // words in the learner's state where it first differs
    std::vector<std::string> commands = {};  // the script, where not ringScript or chainScript
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class FaultyQueueTest : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyQueueTest, PartsFromTheProjectsQueueAtItsStep) {
    const Fault& fault = GetParam();
    const auto& commands = !fault.commands.empty() ? fault.commands
                           : fault.ring            ? ringScript
                                                   : chainScript;
    const Observation expected = run(project(fault.ring), commands);
    // A runner built without the sanitizers is built as the tree is, which the sanitize
    // preset builds with them.
    const bool unsanitized = std::string(fault.name).find("_unsanitized") != std::string::npos;
    Limits sanitized = quick();
    sanitized.sanitized = unsanitized ? FIFO_PROJECT_SANITIZED : FIFO_FAULTY_SANITIZED != 0;
    const Observation found =
        run(std::string(FIFO_FAULTY_RUNNERS) + "/faulty_" + fault.name, commands, sanitized);
    const Comparison comparison = compare(expected, found);
    const std::string what =
        unsanitized && FIFO_PROJECT_SANITIZED ? std::string("sanitizer") : std::string(fault.what);
    if (what.empty()) {
        EXPECT_FALSE(comparison.behaviour)
            << partingName(comparison.behaviour->what) << " at step " << comparison.behaviour->step;
    } else {
        ASSERT_TRUE(comparison.behaviour);
        EXPECT_EQ(partingName(comparison.behaviour->what), what);
        EXPECT_EQ(comparison.behaviour->step, fault.step)
            << comparison.behaviour->expected << " | " << comparison.behaviour->found;
    }
    EXPECT_EQ(comparison.state ? comparison.state->step : 0, fault.stateStep)
        << (comparison.state ? comparison.state->expected + " | " + comparison.state->found : "");
    EXPECT_EQ(comparison.everyStateSeen, fault.everyStateSeen);
    EXPECT_EQ(comparison.flush ? comparison.flush->step : 0, fault.flushStep);
    // A sanitizer's report is found where, and only where, a sanitizer stopped the queue.
    EXPECT_EQ(comparison.sanitizer.has_value(), what == "sanitizer");
    EXPECT_EQ(comparison.left, fault.left);
    if (comparison.state) {
        EXPECT_NE(comparison.state->found.find(fault.stateHas), std::string::npos)
            << comparison.state->found;
    }
    // Output without end is read to the time limit, and kept only to its cap.
    EXPECT_EQ(found.end.outCut, std::string(fault.name) == "trace_without_end");
    EXPECT_LE(found.end.out.size() + found.calls.back().out.size(), quick().keptOutput);
}

INSTANTIATE_TEST_SUITE_P(
    Learners, FaultyQueueTest,
    ::testing::Values(
        // rear runs on to 3, past the last slot, and the value is written past the array.
        Fault{"rear_without_modulo", true, 6, "sanitizer", 0, false},
        Fault{"front_without_modulo", true, 10, "sanitizer", 9, false},
        // The full ring's enqueue ends the process where the program's returns.
        Fault{"count_not_decremented", true, 6, "ended", 5, false},
        Fault{"notice_on_standard_error", true, 16, "wrote", 0, true},
        // Every byte is right; each trace line waits for the runner's flush.
        Fault{"trace_not_flushed", true, 0, "", 0, true, 2},
        Fault{"status_0_after_notice", true, 16, "exit status", 0, true},
        Fault{"peek_reads_rear", true, 7, "returned", 0, true},
        Fault{"debug_line_on_standard_error", true, 2, "wrote on standard error", 0, true},
        Fault{"is_full_off_by_one", true, 4, "ended", 0, false},
        // Another meaning of the indices, with the same behaviour: only the state differs.
        Fault{"indices_reset_when_empty", true, 0, "", 10, true},
        Fault{"size_never_returns", true, 2, "timed out", 0, false},
        Fault{"trace_without_end", true, 2, "timed out", 0, false},
        Fault{"rear_kept_at_the_end", false, 9, "sanitizer", 7, false},
        Fault{"chain_never_returns", false, 6, "timed out", 0, false},
        Fault{"node_not_freed", false, 6, "nodes", 0, true, 0, "the destructor left 4 nodes held"},
        Fault{"link_from_rear_lost", false, 7, "nodes", 3, true, 0,
              "the destructor left 2 nodes held", "bad rear, not the last node"},
        // The values from front are right, but rear still names the node before the last.
        Fault{"rear_not_moved_on", false, 5, "returned", 3, true, 0, "",
              "bad rear, not the last node"},
        // The walk along the chain stops at the cycle; deQueue then frees a node twice.
        Fault{"chain_made_a_cycle", false, 8, "sanitizer", 3, false, 0, "", "bad link, a cycle"},
        // front still names the node deQueue freed: the walk reads no freed memory.
        Fault{"front_left_on_a_freed_node", false, 7, "sanitizer", 6, false, 0, "",
              "bad front, no node"},
        Fault{"empty_front_followed", false, 8, "sanitizer", 0, false},
        // Built without the sanitizers, as a compiler without them builds it: the signal.
        Fault{"empty_front_followed_unsanitized", false, 8, "crashed", 0, false},
        // A ring of 0 takes the value and writes it past its array, where the program's ends
        // with the overflow notice: both end in the call, and the sanitizer's report counts.
        Fault{"full_past_capacity",
              true,
              2,
              "sanitizer",
              0,
              false,
              0,
              "",
              "",
              {"new 0", "enqueue 1"}},
        // The queue's own words "runtime error" on standard error are no sanitizer's.
        Fault{"runtime_error_in_notice", true, 16, "wrote on standard error", 0, true},
        // Its descriptors closed, it sleeps: the clock stops it, all the same.
        Fault{"destructor_closes_and_sleeps",
              true,
              3,
              "timed out",
              0,
              false,
              0,
              "",
              "",
              {"new 2", "enqueue 1", "end"}},
        // Every byte is right, in a C stream that waits for a flush.
        Fault{"trace_by_printf", true, 0, "", 0, true, 2},
        // What it writes on the report descriptor is no report: named, and the run goes on.
        Fault{"writes_on_the_report_descriptor", true, 2, "report descriptor", 0, true},
        // The allocation refused is no sanitizer's report; the exception that follows ends it.
        Fault{"array_too_large", true, 1, "crashed", 0, false},
        // Its child holds the descriptors open after the queue has ended: the run is not
        // waited out to the clock's backstop, and the child goes with the queue's group.
        Fault{"forks_a_sleeper", true, 0, "", 0, true},
        // deQueue reads the node it freed: stopped at the first deQueue, its later states unseen.
        Fault{"front_read_after_delete", false, 6, "sanitizer", 0, false}),
    [](const ::testing::TestParamInfo<Fault>& shown) { return std::string(shown.param.name); });

}  // namespace
}  // namespace queue_check
