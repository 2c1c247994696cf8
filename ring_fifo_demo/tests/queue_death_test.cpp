#include "queue.hpp"

#include "cout_redirect.hpp"
#include "scratch_file.hpp"

#include <gtest/gtest.h>

// dup2: POSIX and MinGW declare it in <unistd.h>, MSVC in <io.h>.
#ifdef _MSC_VER
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>

namespace {

enum class Operation { Enqueue, Dequeue, Peek };

struct DeathCase {
    const char* name;
    int capacity;
    // Before the fatal call: values enqueued, then dequeued, then enqueued again.
    int added;
    int removed;
    int refilled;
    Operation operation;
    const char* output;  // the whole of standard output from the fatal call on
};

// Names the case in test listings, in place of the bytes of the structure.
void PrintTo(const DeathCase& c, std::ostream* out) { *out << c.name; }

// The descriptors of standard output and standard error, on POSIX and Windows alike.
constexpr int stdoutDescriptor = 1;
constexpr int stderrDescriptor = 2;

// The death test sees only what the child writes to standard error. The child therefore
// points standard output where standard error went, and standard error at a scratch file of
// its own; as it exits, it appends whatever reached that file to the captured text, marked,
// so that a single byte on standard error fails the match. The child does it all itself,
// because a child that starts the test afresh (as on Windows) shares no file with its parent.
ScratchFile* childStderr = nullptr;

void reportChildStderr() {
    const std::string text = childStderr->contents();
    if (!text.empty()) {
        std::cout << "[and on standard error: " << text << "]";
    }
}

void sendStderrAsideInChild() {
    std::cout.flush();
    childStderr = new ScratchFile();  // left open until the process ends, on purpose
    if (::dup2(stderrDescriptor, stdoutDescriptor) < 0 ||
        ::dup2(childStderr->descriptor(), stderrDescriptor) < 0) {
        std::perror("dup2");  // reaches the captured text while it still can
        std::_Exit(3);
    }
    if (std::atexit(reportChildStderr) != 0) {
        std::_Exit(4);
    }
}

constexpr const char* overflow = "Overflow\nProgram Terminated\n";
constexpr const char* underflow = "Underflow\nProgram Terminated\n";

// Builds the queue's state with its trace discarded, so the child process of each case
// starts with nothing on standard output but what the fatal call writes.
class QueueDeathTest : public ::testing::TestWithParam<DeathCase> {};

TEST_P(QueueDeathTest, WritesOnlyTheNoticeAndExitsWithStatusOne) {
    const DeathCase& c = GetParam();
    Queue queue(c.capacity);
    {
        DiscardBuffer sink;
        const CoutRedirect redirect(&sink);
        for (int i = 0; i < c.added; ++i) {
            queue.enqueue(i);
        }
        for (int i = 0; i < c.removed; ++i) {
            queue.dequeue();
        }
        for (int i = 0; i < c.refilled; ++i) {
            queue.enqueue(i);
        }
    }

    EXPECT_EXIT(
        {
            sendStderrAsideInChild();
            switch (c.operation) {
            case Operation::Enqueue:
                queue.enqueue(99);
                break;
            case Operation::Dequeue:
                queue.dequeue();
                break;
            case Operation::Peek:
                static_cast<void>(queue.peek());
                break;
            }
            std::cout << "returned";
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(std::string(c.output)));
}

INSTANTIATE_TEST_SUITE_P(
    FatalCalls, QueueDeathTest,
    ::testing::Values(
        DeathCase{"EnqueueOnFullCapacityFive", 5, 5, 0, 0, Operation::Enqueue, overflow},
        DeathCase{"EnqueueOnFullAfterWrapping", 5, 5, 2, 2, Operation::Enqueue, overflow},
        DeathCase{"DequeueOnNewQueue", 5, 0, 0, 0, Operation::Dequeue, underflow},
        DeathCase{"PeekOnNewQueue", 5, 0, 0, 0, Operation::Peek, underflow},
        DeathCase{"DequeueOnDrainedQueue", 5, 3, 3, 0, Operation::Dequeue, underflow},
        DeathCase{"PeekOnDrainedQueue", 5, 3, 3, 0, Operation::Peek, underflow},
        DeathCase{"EnqueueAtCapacityZero", 0, 0, 0, 0, Operation::Enqueue, overflow},
        DeathCase{"DequeueAtCapacityZero", 0, 0, 0, 0, Operation::Dequeue, underflow},
        DeathCase{"PeekAtCapacityZero", 0, 0, 0, 0, Operation::Peek, underflow}),
    [](const ::testing::TestParamInfo<DeathCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

}  // namespace
