// The lines of the ring's queue.cpp that each call runs, as the labs measure them, against the
// lines named by the text they hold. Which lines count: each line whose code ran, so a
// function's opening line whenever the function is entered (its prologue is there), and every
// statement line run, helpers reached included; never a line that holds a closing brace
// alone, whatever code the compiler puts there, nor a line with no code (a comment, or the
// brace that closes an if).
//
// Built three times: on queue.cpp itself; on a copy with a blank line first (FIFO_LINE_SHIFT
// 1), whose every line must be measured one further down; and on a copy whose enqueue runs
// one more statement for the value 42 alone (FIFO_FORTY_TWO).

#include <gtest/gtest.h>

#include <iostream>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "measured_lines.hpp"
#include "queue.hpp"
#include "source_lines.hpp"

namespace {

using measured_test::Run;

// The queue's trace lines go here rather than into the test's output.
class QuietCout {
public:
    QuietCout() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietCout() { std::cout.rdbuf(saved); }
    QuietCout(const QuietCout&) = delete;
    QuietCout& operator=(const QuietCout&) = delete;
    QuietCout(QuietCout&&) = delete;
    QuietCout& operator=(QuietCout&&) = delete;

private:
    std::ostringstream sink;
    std::streambuf* saved;
};

const Run size{"int Queue::size()", {}};
const Run isFull{"bool Queue::isFull()", {}};
const std::vector<std::string> enqueueStatements{"if (isFull())", "std::cout << \"Inserting \"",
                                                 "rear = (rear + 1) % capacity;",
                                                 "arr[rear] = value;", "++itemCount;"};
const char* const enqueueOpening = "void Queue::enqueue(int value) {";

// Makes `queue` a ring of `capacity` slots (none where `capacity` is negative) holding
// 1 .. filled.
void makeRing(std::optional<Queue>& queue, int capacity, int filled) {
    if (capacity >= 0) {
        queue.emplace(capacity);
        for (int value = 1; value <= filled; ++value) {
            queue->enqueue(value);
        }
    }
}

#ifndef FIFO_FORTY_TWO

const Run constructor{"Queue::Queue(int slotCount)", {}};
const Run allocating{"int* allocateSlots(int count) {", {"if (count < 0 ||", "return new int["}};
const Run refusing{"int* allocateSlots(int count) {",
                   {"if (count < 0 ||", "throw std::bad_array_new_length();"}};
const Run destructor{"Queue::~Queue()", {}};
const Run isEmpty{"bool Queue::isEmpty()", {}};
const Run endingTheRun{"void endRun(const char* notice) {",
                       {"std::cout << notice;", "std::exit(1);"}};

using Call = void (*)(std::optional<Queue>&);

void construct(std::optional<Queue>& queue) { queue.emplace(3); }
void constructNegative(std::optional<Queue>& queue) {
    EXPECT_THROW(queue.emplace(-1), std::bad_array_new_length);
}
void enqueue(std::optional<Queue>& queue) { queue->enqueue(7); }
void enqueueRoundTheEnd(std::optional<Queue>& queue) {
    static_cast<void>(queue->dequeue());
    measured::start();  // the two enqueues alone: the second lands in slot 0 again
    queue->enqueue(7);
    queue->enqueue(8);
}
void dequeue(std::optional<Queue>& queue) { static_cast<void>(queue->dequeue()); }
void peek(std::optional<Queue>& queue) { static_cast<void>(queue->peek()); }
void askSize(std::optional<Queue>& queue) { static_cast<void>(queue->size()); }
void askIsEmpty(std::optional<Queue>& queue) { static_cast<void>(queue->isEmpty()); }
void askIsFull(std::optional<Queue>& queue) { static_cast<void>(queue->isFull()); }
void destroy(std::optional<Queue>& queue) { queue.reset(); }
void nothing(std::optional<Queue>& /*queue*/) {}

// A ring of `capacity` slots (none before the call where `capacity` is negative) holding
// `filled` values, one call on it, and what that call runs.
struct Case {
    const char* name;
    int capacity;
    int filled;
    Call call;
    std::vector<Run> ran;
};

// GoogleTest names and prints each case by its name, not by its bytes.
void PrintTo(const Case& one, std::ostream* out) { *out << one.name; }

std::string nameOf(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The lines the case names in queue.cpp, where this build's copy has them.
std::vector<int> expected(const std::vector<Run>& ran) {
    return measured_test::linesNamed(measured_test::readFile(FIFO_QUEUE_SOURCE), ran,
                                     FIFO_LINE_SHIFT);
}

class RingMeasuredLinesTest : public testing::TestWithParam<Case> {};

TEST_P(RingMeasuredLinesTest, CallRunsExactlyTheLinesOfItsBranch) {
    const Case& one = GetParam();
    const QuietCout quiet;
    std::optional<Queue> queue;
    makeRing(queue, one.capacity, one.filled);
    measured::start();
    one.call(queue);
    EXPECT_EQ(measured::lines(), expected(one.ran));
}

const Run dequeueHolding{
    "int Queue::dequeue() {",
    {"if (isEmpty())", "const int value = arr[front];", "std::cout << \"Removing \"",
     "front = (front + 1) % capacity;", "--itemCount;", "return value;"}};
const Run peekHolding{"int Queue::peek() {", {"if (isEmpty())", "return arr[front];"}};

INSTANTIATE_TEST_SUITE_P(
    Calls, RingMeasuredLinesTest,
    testing::Values(Case{"constructor", -1, 0, construct, {constructor, allocating}},
                    Case{"constructor_refusing_a_negative_capacity",
                         -1,
                         0,
                         constructNegative,
                         {constructor, refusing}},
                    Case{"enqueue_with_room",
                         3,
                         1,
                         enqueue,
                         {{enqueueOpening, enqueueStatements}, isFull, size}},
                    Case{"enqueue_round_past_the_last_slot",
                         2,
                         1,
                         enqueueRoundTheEnd,
                         {{enqueueOpening, enqueueStatements}, isFull, size}},
                    Case{"dequeue_holding_values", 2, 2, dequeue, {dequeueHolding, isEmpty, size}},
                    Case{"peek_holding_values", 2, 1, peek, {peekHolding, isEmpty, size}},
                    Case{"size", 2, 1, askSize, {size}},
                    Case{"isEmpty_on_a_new_ring", 2, 0, askIsEmpty, {isEmpty, size}},
                    Case{"isFull_on_a_full_ring", 1, 1, askIsFull, {isFull, size}},
                    Case{"destructor", 2, 2, destroy, {destructor}},
                    Case{"nothing_since_start", 2, 2, nothing, {}}),
    nameOf);

// The calls that end the process, each made in a child that reports the lines it measured
// as it exits.
class RingMeasuredLinesDeathTest : public testing::TestWithParam<Case> {};

TEST_P(RingMeasuredLinesDeathTest, CallRunsItsLinesUpToTheExit) {
    const Case& one = GetParam();
    const measured_test::ChildLines child = measured_test::measureInChild([&one] {
        std::optional<Queue> queue;
        makeRing(queue, one.capacity, one.filled);
        measured::start();
        one.call(queue);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.lines, expected(one.ran));
}

const Run overflowing{enqueueOpening, {"if (isFull())", "endRun(overflowNotice);"}};
const Run dequeueEmpty{"int Queue::dequeue() {", {"if (isEmpty())", "endRun(underflowNotice);"}};
const Run peekEmpty{"int Queue::peek() {", {"if (isEmpty())", "endRun(underflowNotice);"}};

INSTANTIATE_TEST_SUITE_P(
    Calls, RingMeasuredLinesDeathTest,
    testing::Values(
        Case{"enqueue_on_a_full_ring", 2, 2, enqueue, {overflowing, isFull, size, endingTheRun}},
        Case{"enqueue_on_capacity_zero", 0, 0, enqueue, {overflowing, isFull, size, endingTheRun}},
        Case{
            "dequeue_on_an_empty_ring", 2, 0, dequeue, {dequeueEmpty, isEmpty, size, endingTheRun}},
        Case{"peek_on_an_empty_ring", 2, 0, peek, {peekEmpty, isEmpty, size, endingTheRun}}),
    nameOf);

// Every row of the table of calls has a case above, named after it, of its lines.
TEST(RingMeasuredTableTest, EveryCallOfTheTableHasACase) {
    const std::vector<std::string> rows{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE) #NAME,
#include "ring_calls.def"
    };
    EXPECT_EQ(measured_test::rowsWithoutACase(
                  rows, {"Calls/RingMeasuredLinesTest", "Calls/RingMeasuredLinesDeathTest"}),
              std::vector<std::string>{});
}

#else

// The copy's add starts with "if (value == 42)", whose body only 42 runs.
using measured_test::FortyTwoCase;

class RingFortyTwoTest : public testing::TestWithParam<FortyTwoCase> {};

TEST_P(RingFortyTwoTest, StatementForFortyTwoIsMarkedForFortyTwoAlone) {
    const FortyTwoCase& one = GetParam();
    std::vector<std::string> statements{"if (value == 42) {"};
    if (one.bodyRuns) {
        statements.emplace_back("fortyTwos = fortyTwos + 1;");
    }
    statements.insert(statements.end(), enqueueStatements.begin(), enqueueStatements.end());
    const QuietCout quiet;
    std::optional<Queue> queue;
    makeRing(queue, 2, 1);
    measured::start();
    queue->enqueue(one.value);
    EXPECT_EQ(measured::lines(),
              measured_test::linesNamed(measured_test::readFile(FIFO_COMPILED_SOURCE),
                                        {{enqueueOpening, statements}, isFull, size}));
}

INSTANTIATE_TEST_SUITE_P(Values, RingFortyTwoTest,
                         testing::ValuesIn(measured_test::fortyTwoCases()),
                         measured_test::valueName);

#endif

TEST(RingMeasuredSourceTest, SourceIsTheFileCompiledAndMeasured) {
    EXPECT_TRUE(measured::measures());
    EXPECT_EQ(measured::whyNot(), "");
    EXPECT_EQ(measured::source(), measured_test::readFile(FIFO_COMPILED_SOURCE));
}

}  // namespace
