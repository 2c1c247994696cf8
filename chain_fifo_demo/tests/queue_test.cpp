#include "queue.hpp"

#include "alloc_counter.hpp"
#include "descriptor_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A copy or a move would leave two queues owning one chain, each releasing it.
static_assert(!std::is_copy_constructible_v<Queue> && !std::is_copy_assignable_v<Queue>,
              "a Queue must not be copyable");
static_assert(!std::is_move_constructible_v<Queue> && !std::is_move_assignable_v<Queue>,
              "a Queue must not be movable");

// Runs a script of calls: each number is enQueue(number), each "-" is deQueue().
void run(Queue& queue, const std::string& script) {
    std::istringstream steps(script);
    std::string step;
    while (steps >> step) {
        if (step == "-") {
            queue.deQueue();
        } else {
            queue.enQueue(std::stoi(step));
        }
    }
}

// The values from front to rear, after checking the chain's shape: both ends null or
// both set, and the walk along link from front ending exactly at rear, whose link is null.
std::vector<int> chainOf(const Queue& queue) {
    std::vector<int> values;
    EXPECT_EQ(queue.front == nullptr, queue.rear == nullptr) << "one end null, the other not";
    const QNode* last = nullptr;
    for (const QNode* node = queue.front; node != nullptr; node = node->link) {
        values.push_back(node->data);
        last = node;
        if (values.size() > 1000) {
            ADD_FAILURE() << "chain does not end: a cycle?";
            break;
        }
    }
    EXPECT_EQ(last, queue.rear) << "the walk from front does not end at rear";
    return values;
}

struct ChainCase {
    const char* name;
    const char* script;
    std::vector<int> chain;  // front to rear
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name << " [" << c.script << "]"; }

class QueueTest : public ::testing::TestWithParam<ChainCase> {};

// The queue writes nothing at all: the process's own standard output and standard error
// descriptors are captured around every call, so a puts or an fprintf(stderr) shows too.
TEST_P(QueueTest, LeavesTheExpectedChainAndWritesNothing) {
    std::optional<Queue> queue;
    Written written = captureDescriptors([&] {
        queue.emplace();
        run(*queue, GetParam().script);
    });
    EXPECT_EQ(chainOf(*queue), GetParam().chain);
    EXPECT_EQ(written.out, "") << "written to standard output";
    EXPECT_EQ(written.err, "") << "written to standard error";

    // An empty deQueue() above all: the calls the demonstration never makes.
    written = captureDescriptors([&] {
        while (queue->front != nullptr) {
            queue->deQueue();
        }
        queue->deQueue();
        queue->deQueue();
        queue.reset();
    });
    EXPECT_EQ(written.out, "") << "written to standard output while draining";
    EXPECT_EQ(written.err, "") << "written to standard error while draining";
}

INSTANTIATE_TEST_SUITE_P(
    CallSequences, QueueTest,
    ::testing::Values(ChainCase{"NewQueueIsEmpty", "", {}},
                      ChainCase{"DequeueOnNewQueueChangesNothing", "- -", {}},
                      ChainCase{"OneEnqueueMakesOneNodeBothEnds", "10", {10}},
                      ChainCase{"DrainingToEmptyClearsBothEnds", "10 20 - -", {}},
                      ChainCase{"DequeueAfterDrainingChangesNothing", "10 - - -", {}},
                      ChainCase{"EnqueueAfterDrainingStartsAFreshChain", "10 20 - - 30", {30}},
                      ChainCase{"DemonstrationScript", "10 20 - - 30 40 50 -", {40, 50}},
                      ChainCase{
                          "ValuesLeaveInTheOrderTheyCame", "1 2 3 - 4 - 5 - 6 7", {4, 5, 6, 7}},
                      ChainCase{"ZeroAndExtremeValuesAreKept",
                                "0 -1 2147483647 -2147483648",
                                {0, -1, INT_MAX, INT_MIN}}),
    [](const ::testing::TestParamInfo<ChainCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

// Each window's counts are read into locals before any assertion, since an assertion may
// allocate.
TEST(QueueAllocationTest, EachEnqueueAllocatesExactlyOneNode) {
    Queue queue;
    for (int value = 1; value <= 4; ++value) {
        SCOPED_TRACE(value);
        const AllocationWindow window;
        queue.enQueue(value);
        const std::size_t allocations = window.allocations();
        const std::size_t releases = window.releases();
        EXPECT_EQ(allocations, 1U);
        EXPECT_EQ(releases, 0U);
    }
}

TEST(QueueAllocationTest, EachEffectiveDequeueReleasesExactlyTheRemovedNode) {
    Queue queue;
    run(queue, "1 2 3");
    for (int remaining = 3; remaining > 0; --remaining) {
        SCOPED_TRACE(remaining);
        const void* oldFront = queue.front;
        const AllocationWindow window;
        queue.deQueue();
        const std::size_t allocations = window.allocations();
        const std::size_t releases = window.releases();
        const void* released = window.lastReleased();
        EXPECT_EQ(allocations, 0U);
        EXPECT_EQ(releases, 1U);
        EXPECT_EQ(released, oldFront);
    }
}

// The allocation tests above rest on this: a window opened inside another leaves the outer
// one's record of the last release as it was.
TEST(QueueAllocationTest, NestedWindowsEachNameTheirOwnLastRelease) {
    Queue queue;
    run(queue, "1 2");
    const void* first = queue.front;
    const void* second = queue.rear;
    const void* outerAfterInnerOpened = nullptr;
    const void* innerAtOpen = nullptr;
    const void* outerAtEnd = nullptr;
    const void* innerAtEnd = nullptr;
    {
        const AllocationWindow outer;
        queue.deQueue();
        {
            const AllocationWindow inner;
            outerAfterInnerOpened = outer.lastReleased();
            innerAtOpen = inner.lastReleased();
            queue.deQueue();
            innerAtEnd = inner.lastReleased();
        }
        outerAtEnd = outer.lastReleased();
    }
    EXPECT_EQ(outerAfterInnerOpened, first);
    EXPECT_EQ(innerAtOpen, nullptr);
    EXPECT_EQ(innerAtEnd, second);
    EXPECT_EQ(outerAtEnd, second);
}

TEST(QueueAllocationTest, DequeueOnEmptyQueueReleasesNothing) {
    for (const char* script : {"", "10 20 - -"}) {
        SCOPED_TRACE(script);
        Queue queue;
        run(queue, script);
        const AllocationWindow window;
        queue.deQueue();
        const std::size_t allocations = window.allocations();
        const std::size_t releases = window.releases();
        EXPECT_EQ(allocations, 0U);
        EXPECT_EQ(releases, 0U);
    }
}

TEST(QueueAllocationTest, FailedNodeAllocationThrowsBadAllocAndLeavesTheChainAsItWas) {
    for (const char* script : {"", "7", "1 2 3", "1 2 - - 3 4"}) {
        SCOPED_TRACE(script);
        Queue queue;
        run(queue, script);
        const std::vector<int> before = chainOf(queue);

        bool threwBadAlloc = false;
        std::size_t allocations = 0;
        std::size_t releases = 0;
        {
            const AllocationWindow window;
            const AllocationFailure failure;
            try {
                queue.enQueue(99);
            } catch (const std::bad_alloc&) {
                threwBadAlloc = true;
            }
            allocations = window.allocations();
            releases = window.releases();
        }
        EXPECT_TRUE(threwBadAlloc) << "enQueue swallowed the failed allocation";
        EXPECT_EQ(allocations, 1U) << "only the failed node allocation";
        EXPECT_EQ(releases, 0U);
        EXPECT_EQ(chainOf(queue), before);

        // The queue goes on working, and still owns exactly the nodes it held.
        queue.enQueue(100);
        std::vector<int> after = before;
        after.push_back(100);
        EXPECT_EQ(chainOf(queue), after);
    }
}

TEST(QueueAllocationTest, DestroyingAQueueReleasesEveryNodeItHolds) {
    struct Case {
        const char* script;
        std::size_t held;
    };
    const std::array<Case, 4> cases{{{"", 0}, {"1", 1}, {"1 2 - 3", 2}, {"1 2 3 4 5", 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<Queue> queue;
        queue.emplace();
        run(*queue, c.script);
        const AllocationWindow window;
        queue.reset();
        const std::size_t releases = window.releases();
        EXPECT_EQ(releases, c.held);
    }
}

}  // namespace
