#include "queue.hpp"

#include "alloc_counter.hpp"
#include "cout_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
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

TEST_P(QueueTest, LeavesTheExpectedChainAndWritesNothing) {
    SyncRecordingBuffer output;
    const CoutRedirect redirect(&output);

    Queue queue;
    run(queue, GetParam().script);

    EXPECT_EQ(chainOf(queue), GetParam().chain);
    EXPECT_EQ(output.text(), "");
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
