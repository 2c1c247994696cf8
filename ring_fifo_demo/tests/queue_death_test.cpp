#include "queue.hpp"

#include "cout_capture.hpp"

#include <gtest/gtest.h>

// dup2 and fileno: POSIX and MinGW declare them in <unistd.h> and <cstdio>, MSVC in <io.h>.
#ifdef _MSC_VER
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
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

    // The death test captures only standard error. The child flushes what it inherited,
    // points standard output where standard error went, and sends standard error itself to
    // a file, so the captured text is what reached standard output and nothing else, and
    // the file holds whatever reached standard error. The file's name is fixed by the case,
    // so that a child that starts the test afresh (as on Windows) opens the same one.
    const std::string stderrPath = ::testing::TempDir() + "ring_fifo_death_" + c.name + ".stderr";
    std::remove(stderrPath.c_str());
    EXPECT_EXIT(
        {
            std::cout.flush();
            std::FILE* childStderr = std::fopen(stderrPath.c_str(), "w");
            if (childStderr == nullptr) {
                std::exit(2);
            }
            ::dup2(stderrDescriptor, stdoutDescriptor);
            ::dup2(::fileno(childStderr), stderrDescriptor);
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

    std::ifstream stderrFile(stderrPath, std::ios::binary);
    ASSERT_TRUE(stderrFile.is_open()) << "the child never opened " << stderrPath;
    const std::string stderrText{std::istreambuf_iterator<char>(stderrFile),
                                 std::istreambuf_iterator<char>()};
    EXPECT_EQ(stderrText, "") << "the fatal call wrote to standard error";
    stderrFile.close();
    std::remove(stderrPath.c_str());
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
