#include "queue.hpp"

#include "alloc_counter.hpp"
#include "cout_redirect.hpp"
#include "descriptor_capture.hpp"
#include "ring_probe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace {

// A copy or a move would leave two queues owning one array, each releasing it.
static_assert(!std::is_copy_constructible_v<Queue> && !std::is_copy_assignable_v<Queue>,
              "a Queue must not be copyable");
static_assert(!std::is_move_constructible_v<Queue> && !std::is_move_assignable_v<Queue>,
              "a Queue must not be movable");

// Every test makes its calls inside traceOf, which sees the process's real descriptors.
class QueueTest : public ::testing::Test {
protected:
    // Makes `calls` with standard output and standard error captured, and returns what
    // reached standard output. Standard error must stay empty, and every byte on standard
    // output must have been flushed by the time the calls return.
    template <typename Calls>
    static std::string traceOf(Calls&& calls) {
        DescriptorCapture capture;
        calls();
        const std::string flushed = capture.flushedOut();
        const Written written = capture.take();
        EXPECT_EQ(written.err, "") << "a queue operation wrote to standard error";
        EXPECT_EQ(flushed, written.out) << "trace text written but not flushed";
        return written.out;
    }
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
        EXPECT_EQ(traceOf([&] { queue.enqueue(c.value); }),
                  std::string("Inserting ") + c.decimal + "\n");
        int removed = 0;
        EXPECT_EQ(traceOf([&] { removed = queue.dequeue(); }),
                  std::string("Removing ") + c.decimal + "\n");
        EXPECT_EQ(removed, c.value);
    }
}

TEST_F(QueueTest, KeepsFirstInFirstOutThroughWrapAround) {
    Queue queue(5);
    RingProbe probe(queue);
    std::vector<int> rearAfterRefill;
    std::vector<int> drained;
    const std::string trace = traceOf([&] {
        for (int value = 1; value <= 5; ++value) {
            probe.enqueue(value);
        }
        queue.dequeue();
        queue.dequeue();
        // Slots 0 and 1 are free again, and rear moves on from slot 4 into them.
        for (const int value : {6, 7}) {
            probe.enqueue(value);
            rearAfterRefill.push_back(probe.rear());
        }
        while (!queue.isEmpty()) {
            drained.push_back(queue.dequeue());
        }
    });

    EXPECT_EQ(rearAfterRefill, (std::vector<int>{0, 1}));
    // isFull() compares the count alone; it is this order that shows the values wrapped.
    EXPECT_EQ(drained, (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(trace,
              "Inserting 1\nInserting 2\nInserting 3\nInserting 4\nInserting 5\n"
              "Removing 1\nRemoving 2\nInserting 6\nInserting 7\n"
              "Removing 3\nRemoving 4\nRemoving 5\nRemoving 6\nRemoving 7\n");
}

// Each round starts wherever the last one left front, and the sizes are chosen so that
// the rounds start at slots 0, 0, 1, 1, 2 and 2: a full ring from every slot, and runs that
// cross the ring's end. A ring that reset front and rear on emptying would start every
// round at slot 0.
TEST_F(QueueTest, EmptiesAndRefillsWithFrontAndRearTravellingOn) {
    struct Round {
        int size;
        int startSlot;
    };
    const std::array<Round, 6> rounds{{{3, 0}, {1, 0}, {3, 1}, {1, 1}, {3, 2}, {2, 2}}};
    Queue queue(3);
    RingProbe probe(queue);
    int next = 100;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.startSlot);
        EXPECT_EQ(probe.front(), round.startSlot);
        EXPECT_EQ((probe.rear() + 1) % 3, round.startSlot) << "rear is not just before front";
        std::vector<int> added;
        std::vector<int> removed;
        bool full = false;
        traceOf([&] {
            for (int i = 0; i < round.size; ++i) {
                added.push_back(next);
                probe.enqueue(next++);
            }
            full = queue.isFull();
            while (!queue.isEmpty()) {
                removed.push_back(queue.dequeue());
            }
        });
        EXPECT_EQ(full, round.size == 3);
        EXPECT_EQ(removed, added);
    }
}

// The lab draws a slot as held or stale from holds(), so it must follow front and itemCount
// round the ring's end: the runs here start at slots 0, 2, 1 and 3, and the last one wraps
// from slot 3 to slot 0.
class RingProbeTest : public QueueTest {};

TEST_F(RingProbeTest, HoldsExactlyTheItemCountSlotsFromFront) {
    struct Step {
        int enqueues;
        int dequeues;
        std::array<bool, 4> held;
    };
    const std::array<Step, 7> steps{{
        {0, 0, {false, false, false, false}},
        {3, 0, {true, true, true, false}},
        {0, 2, {false, false, true, false}},
        {3, 0, {true, true, true, true}},
        {0, 3, {false, true, false, false}},
        {2, 2, {false, false, false, true}},
        {1, 0, {true, false, false, true}},
    }};
    Queue queue(4);
    RingProbe probe(queue);
    int next = 1;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        traceOf([&] {
            for (int i = 0; i < step.enqueues; ++i) {
                probe.enqueue(next++);
            }
            for (int i = 0; i < step.dequeues; ++i) {
                queue.dequeue();
            }
        });
        const std::array<bool, 4> held{probe.holds(0), probe.holds(1), probe.holds(2),
                                       probe.holds(3)};
        EXPECT_EQ(held, step.held);
        EXPECT_FALSE(probe.holds(-1));
        EXPECT_FALSE(probe.holds(4));
    }
}

// A ring of nearly INT_MAX slots cannot be allocated here, so these ask inRun, which holds()
// answers with, directly. In the first six, index - first + slots exceeds INT_MAX; the last
// four are the edges where it does not: the run's own first slot, an index one past the
// ring, and runs that wrap past its last slot.
TEST(RingProbeRunTest, CountsEachSlotOnceInARingOfNearlyIntMaxSlots) {
    struct Case {
        int index;
        int first;
        int count;
        int slots;
        bool inRun;
    };
    constexpr int half = 0x40000000;  // 2^30: one slot more and the sum overflows
    const std::array<Case, 10> cases{{
        {INT_MAX - 1, 0, 1, INT_MAX, false},
        {INT_MAX - 1, 0, INT_MAX, INT_MAX, true},
        {INT_MAX - 1, 0, INT_MAX - 1, INT_MAX, false},
        {INT_MAX - 1, 1, INT_MAX - 1, INT_MAX, true},
        {half, 0, half, half + 1, false},
        {half, 0, half + 1, half + 1, true},
        {INT_MAX - 1, INT_MAX - 1, 1, INT_MAX, true},
        {INT_MAX, 0, INT_MAX, INT_MAX, false},
        {0, INT_MAX - 1, 2, INT_MAX, true},
        {INT_MAX - 2, INT_MAX - 1, INT_MAX - 1, INT_MAX, false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " from " + std::to_string(c.first) + " for " +
                     std::to_string(c.count) + " of " + std::to_string(c.slots));
        EXPECT_EQ(RingProbe::inRun(c.index, c.first, c.count, c.slots), c.inRun);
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
        traceOf([&] {
            if (c.step == Step::Enqueue) {
                queue.enqueue(index);
            } else {
                queue.dequeue();
            }
        });
        EXPECT_EQ(queue.size(), c.size);
        EXPECT_EQ(queue.isEmpty(), c.empty);
        EXPECT_EQ(queue.isFull(), c.full);
    }
}

TEST_F(QueueTest, PeekReturnsTheFrontValueAndChangesNothing) {
    Queue queue(4);
    traceOf([&] {
        queue.enqueue(-7);
        queue.enqueue(8);
    });

    std::array<int, 2> peeked{};
    int size = 0;
    bool empty = true;
    bool full = true;
    EXPECT_EQ(traceOf([&] {
                  peeked[0] = queue.peek();
                  peeked[1] = queue.peek();
                  size = queue.size();
                  empty = queue.isEmpty();
                  full = queue.isFull();
              }),
              "")
        << "peek and the queries write nothing";
    EXPECT_EQ(peeked, (std::array<int, 2>{-7, -7}));
    EXPECT_EQ(size, 2);
    EXPECT_FALSE(empty);
    EXPECT_FALSE(full);
    int removed = 0;
    traceOf([&] { removed = queue.dequeue(); });
    EXPECT_EQ(removed, -7);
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
        std::optional<Queue> queue;
        EXPECT_EQ(traceOf([&] { queue.emplace(c.capacity); }), "");
        RingProbe probe(*queue);
        EXPECT_EQ(probe.front(), 0);
        EXPECT_EQ(probe.rear(), -1);
        EXPECT_EQ(queue->size(), 0);
        EXPECT_TRUE(queue->isEmpty());
        EXPECT_EQ(queue->isFull(), c.full);
    }
}

TEST_F(QueueTest, NegativeCapacityThrowsBadArrayNewLength) {
    for (const int capacity : {-1, INT_MIN}) {
        SCOPED_TRACE(capacity);
        EXPECT_THROW(Queue{capacity}, std::bad_array_new_length);
    }
}

// Where std::size_t has 32 bits, an array of more than SIZE_MAX / 4 ints has no size in
// bytes; g++ would refuse it itself, clang++ would ask operator new[] for SIZE_MAX instead.
TEST_F(QueueTest, CapacityWhoseBytesDoNotFitSizeTThrowsBadArrayNewLength) {
    if (sizeof(std::size_t) > 4) {
        GTEST_SKIP() << "std::size_t has " << 8 * sizeof(std::size_t)
                     << " bits here: the byte size of every int capacity fits it";
    }
    for (const int capacity : {0x40000000, INT_MAX}) {
        SCOPED_TRACE(capacity);
        const AllocationWindow window;
        EXPECT_THROW(Queue{capacity}, std::bad_array_new_length);
        EXPECT_EQ(window.allocations(), 0U) << "the length was checked after allocating";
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

// A failed allocation must reach the caller as std::bad_alloc, whether the array is asked
// for with plain new (which throws) or with a nothrow new whose null result is unchecked.
TEST(QueueAllocationTest, FailedArrayAllocationThrowsBadAllocAndAllocatesNothingElse) {
    const char* thrown = "nothing";
    std::size_t allocations = 0;
    std::size_t releases = 0;
    {
        const AllocationWindow window;
        const AllocationFailure failure;
        try {
            const Queue queue(5);
        } catch (const std::bad_alloc& error) {
            thrown = typeid(error) == typeid(std::bad_alloc) ? "std::bad_alloc" : error.what();
        }
        allocations = window.allocations();
        releases = window.releases();
    }
    EXPECT_STREQ(thrown, "std::bad_alloc");
    EXPECT_EQ(allocations, 1U) << "only the failed array allocation";
    EXPECT_EQ(releases, 0U);
}

}  // namespace
