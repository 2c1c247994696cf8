#include "queue.hpp"

#include "alloc_counter.hpp"
#include "cout_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A copy or a move would leave two queues owning one array, each releasing it.
static_assert(!std::is_copy_constructible_v<Queue> && !std::is_copy_assignable_v<Queue>,
              "a Queue must not be copyable");
static_assert(!std::is_move_constructible_v<Queue> && !std::is_move_assignable_v<Queue>,
              "a Queue must not be movable");

// Every test reads the queue's trace from a recording buffer in place of the console.
class QueueTest : public ::testing::Test {
protected:
    // Everything traced since the last call, checked to have been flushed line by line.
    std::string takeTrace() {
        EXPECT_EQ(output.unflushed(), "") << "trace text written but not flushed";
        std::string trace = output.text();
        output.clear();
        return trace;
    }

    SyncRecordingBuffer output;
    CoutRedirect redirect{&output};
};

TEST_F(QueueTest, TracesEachValueInPlainDecimalAndFlushesTheLine) {
    struct Case {
        int value;
        const char* decimal;
    };
    const std::array<Case, 7> cases{{
        {0, "0"},
        {1, "1"},
        {-1, "-1"},
        {42, "42"},
        {-305, "-305"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    }};

    Queue queue(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal);
        queue.enqueue(c.value);
        EXPECT_EQ(takeTrace(), std::string("Inserting ") + c.decimal + "\n");
        EXPECT_EQ(queue.dequeue(), c.value);
        EXPECT_EQ(takeTrace(), std::string("Removing ") + c.decimal + "\n");
    }
}

TEST_F(QueueTest, KeepsFirstInFirstOutThroughWrapAround) {
    Queue queue(5);
    for (int value = 1; value <= 5; ++value) {
        queue.enqueue(value);
    }
    EXPECT_TRUE(queue.isFull());
    EXPECT_EQ(queue.dequeue(), 1);
    EXPECT_EQ(queue.dequeue(), 2);

    // Slots 0 and 1 are free again; the ring is full once more only if rear wrapped into them.
    queue.enqueue(6);
    queue.enqueue(7);
    EXPECT_TRUE(queue.isFull());

    std::vector<int> drained;
    while (!queue.isEmpty()) {
        drained.push_back(queue.dequeue());
    }
    EXPECT_EQ(drained, (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(takeTrace(),
              "Inserting 1\nInserting 2\nInserting 3\nInserting 4\nInserting 5\n"
              "Removing 1\nRemoving 2\nInserting 6\nInserting 7\n"
              "Removing 3\nRemoving 4\nRemoving 5\nRemoving 6\nRemoving 7\n");
}

// Each round starts wherever the last one left front and rear, so over the rounds the
// run of held values starts at every slot of the ring and crosses its end.
TEST_F(QueueTest, EmptiesAndRefillsWithFrontAndRearTravellingOn) {
    const std::array<int, 6> roundSizes{2, 3, 1, 3, 3, 2};
    Queue queue(3);
    int next = 100;
    for (const int roundSize : roundSizes) {
        SCOPED_TRACE(roundSize);
        std::vector<int> added;
        for (int i = 0; i < roundSize; ++i) {
            added.push_back(next);
            queue.enqueue(next++);
        }
        EXPECT_EQ(queue.isFull(), roundSize == 3);
        std::vector<int> removed;
        while (!queue.isEmpty()) {
            removed.push_back(queue.dequeue());
        }
        EXPECT_EQ(removed, added);
    }
}

TEST_F(QueueTest, SizeCountsHeldValuesAfterEachChange) {
    enum class Step { Enqueue, Dequeue };
    struct Case {
        Step step;
        int size;
        bool empty;
        bool full;
    };
    const std::array<Case, 9> script{{
        {Step::Enqueue, 1, false, false},
        {Step::Enqueue, 2, false, false},
        {Step::Dequeue, 1, false, false},
        {Step::Dequeue, 0, true, false},
        {Step::Enqueue, 1, false, false},
        {Step::Enqueue, 2, false, false},
        {Step::Enqueue, 3, false, true},
        {Step::Dequeue, 2, false, false},
        {Step::Enqueue, 3, false, true},
    }};

    Queue queue(3);
    EXPECT_EQ(queue.size(), 0);
    int index = 0;
    for (const Case& c : script) {
        SCOPED_TRACE(index++);
        if (c.step == Step::Enqueue) {
            queue.enqueue(index);
        } else {
            queue.dequeue();
        }
        EXPECT_EQ(queue.size(), c.size);
        EXPECT_EQ(queue.isEmpty(), c.empty);
        EXPECT_EQ(queue.isFull(), c.full);
    }
}

TEST_F(QueueTest, PeekReturnsTheFrontValueAndChangesNothing) {
    Queue queue(4);
    queue.enqueue(-7);
    queue.enqueue(8);
    takeTrace();

    EXPECT_EQ(queue.peek(), -7);
    EXPECT_EQ(queue.peek(), -7);
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.dequeue(), -7);
    EXPECT_EQ(queue.peek(), 8);
}

TEST_F(QueueTest, NewQueueIsEmptyAndIsFullOnlyAtCapacityZero) {
    struct Case {
        int capacity;
        bool full;
    };
    const std::array<Case, 3> cases{{{0, true}, {1, false}, {5, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        Queue queue(c.capacity);
        EXPECT_EQ(queue.size(), 0);
        EXPECT_TRUE(queue.isEmpty());
        EXPECT_EQ(queue.isFull(), c.full);
    }
    EXPECT_EQ(output.text(), "");
}

TEST_F(QueueTest, NegativeCapacityThrowsBadArrayNewLength) {
    for (const int capacity : {-1, INT_MIN}) {
        SCOPED_TRACE(capacity);
        EXPECT_THROW(Queue{capacity}, std::bad_array_new_length);
    }
}

TEST(QueueAllocationTest, AllocatesOnceAtConstructionAndNeverInAnOperation) {
    DiscardBuffer sink;  // a recording buffer would allocate as its text grows
    const CoutRedirect redirect(&sink);

    // Outcomes are gathered in fixed storage and checked after the windows close, since an
    // assertion may allocate.
    std::size_t constructionAllocations = 0;
    std::size_t operationAllocations = 0;
    std::size_t destructionReleases = 0;
    std::array<int, 7> seen{};
    std::optional<Queue> queue;  // so that destruction can happen inside a window

    const AllocationWindow construction;
    queue.emplace(5);
    constructionAllocations = construction.allocations();

    const AllocationWindow operations;
    for (int value = 1; value <= 5; ++value) {
        queue->enqueue(value);
    }
    seen[0] = queue->dequeue();
    seen[1] = queue->dequeue();
    queue->enqueue(6);  // wraps to slot 0
    seen[2] = queue->peek();
    seen[3] = queue->size();
    seen[4] = queue->isFull() ? 1 : 0;
    seen[5] = queue->isEmpty() ? 1 : 0;
    seen[6] = queue->dequeue();
    operationAllocations = operations.allocations();

    const AllocationWindow destruction;
    queue.reset();
    destructionReleases = destruction.releases();

    EXPECT_EQ(constructionAllocations, 1U);
    EXPECT_EQ(operationAllocations, 0U);
    EXPECT_EQ(destructionReleases, 1U);
    EXPECT_EQ(seen, (std::array<int, 7>{1, 2, 3, 4, 0, 0, 3}));
}

}  // namespace
