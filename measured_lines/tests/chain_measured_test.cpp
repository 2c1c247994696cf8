// The lines of the chain's queue.cpp that each call runs, as the labs measure them, against
// the lines named by the text they hold. Which lines count: each line whose code ran, so a
// function's opening line whenever the function is entered (its prologue is there), and every
// statement line run, the node's constructor included; never a line that holds a closing
// brace alone, whatever code the compiler puts there, nor a line with no code. The default
// member initialisers of queue.hpp run in the constructors but are not queue.cpp's.
//
// Built three times: on queue.cpp itself; on a copy with a blank line first (FIFO_LINE_SHIFT
// 1), whose every line must be measured one further down; and on a copy whose enQueue runs
// one more statement for the value 42 alone (FIFO_FORTY_TWO).

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "measured_lines.hpp"
#include "queue.hpp"
#include "source_lines.hpp"

namespace {

using measured_test::Run;

const Run node{"QNode::QNode(int value)", {}};
const char* const enQueueOpening = "void Queue::enQueue(int value) {";
const std::vector<std::string> allocating{"auto* node = new QNode(value);", "if (rear == nullptr)"};

// Makes `queue` a chain (none where `built` is false) holding 1 .. filled.
void makeChain(std::optional<Queue>& queue, bool built, int filled) {
    if (built) {
        queue.emplace();
        for (int value = 1; value <= filled; ++value) {
            queue->enQueue(value);
        }
    }
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

#ifndef FIFO_FORTY_TWO

const char* const deQueueOpening = "void Queue::deQueue() {";
const std::vector<std::string> unlinking{"if (front == nullptr)", "const QNode* removed = front;",
                                         "front = front->link;", "if (front == nullptr)"};
const Run deQueueLast{deQueueOpening, joined(unlinking, {"rear = nullptr;", "delete removed;"})};
const Run deQueueLonger{deQueueOpening, joined(unlinking, {"delete removed;"})};
const char* const destructorOpening = "Queue::~Queue() {";

using Call = void (*)(std::optional<Queue>&);

void construct(std::optional<Queue>& queue) { queue.emplace(); }
void enQueue(std::optional<Queue>& queue) { queue->enQueue(7); }
void deQueue(std::optional<Queue>& queue) { queue->deQueue(); }
void readFront(std::optional<Queue>& queue) { static_cast<void>(queue->front->data); }
void readRear(std::optional<Queue>& queue) { static_cast<void>(queue->rear->data); }
void destroy(std::optional<Queue>& queue) { queue.reset(); }
void nothing(std::optional<Queue>& /*queue*/) {}

// A chain (none before the call where `built` is false) holding `filled` nodes, one call on
// it, and what that call runs.
struct Case {
    const char* name;
    bool built;
    int filled;
    Call call;
    std::vector<Run> ran;
};

// GoogleTest names and prints each case by its name, not by its bytes.
void PrintTo(const Case& one, std::ostream* out) { *out << one.name; }

std::string nameOf(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class ChainMeasuredLinesTest : public testing::TestWithParam<Case> {};

TEST_P(ChainMeasuredLinesTest, CallRunsExactlyTheLinesOfItsBranch) {
    const Case& one = GetParam();
    std::optional<Queue> queue;
    makeChain(queue, one.built, one.filled);
    measured::start();
    one.call(queue);
    EXPECT_EQ(measured::lines(),
              measured_test::linesNamed(measured_test::readFile(FIFO_QUEUE_SOURCE), one.ran,
                                        FIFO_LINE_SHIFT));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ChainMeasuredLinesTest,
    testing::Values(
        Case{"constructor_runs_none_of_queue_cpp", false, 0, construct, {}},
        Case{"enQueue_on_an_empty_chain",
             true,
             0,
             enQueue,
             {{enQueueOpening, joined(allocating, {"front = node;", "rear = node;", "return;"})},
              node}},
        Case{"enQueue_on_a_chain_holding_nodes",
             true,
             2,
             enQueue,
             {{enQueueOpening, joined(allocating, {"rear->link = node;", "rear = node;"})}, node}},
        Case{"deQueue_on_an_empty_chain",
             true,
             0,
             deQueue,
             {{deQueueOpening, {"if (front == nullptr)", "return;"}}}},
        Case{"deQueue_of_the_last_node", true, 1, deQueue, {deQueueLast}},
        Case{"deQueue_on_a_longer_chain", true, 3, deQueue, {deQueueLonger}},
        Case{"destructor_of_two_nodes",
             true,
             2,
             destroy,
             {{destructorOpening, {"while (front != nullptr)", "deQueue();"}},
              deQueueLast,
              deQueueLonger}},
        Case{"destructor_of_an_empty_chain",
             true,
             0,
             destroy,
             {{destructorOpening, {"while (front != nullptr)"}}}},
        Case{"front_read_in_queue_hpp_runs_none_of_queue_cpp", true, 2, readFront, {}},
        Case{"rear_read_in_queue_hpp_runs_none_of_queue_cpp", true, 2, readRear, {}},
        Case{"nothing_since_start", true, 2, nothing, {}}),
    nameOf);

// Every row of the table of calls has a case above, named after it, of its lines.
TEST(ChainMeasuredTableTest, EveryCallOfTheTableHasACase) {
    const std::vector<std::string> rows{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
#COMMAND,
#include "chain_calls.def"
    };
    EXPECT_EQ(measured_test::rowsWithoutACase(rows, {"Calls/ChainMeasuredLinesTest"}),
              std::vector<std::string>{});
}

#else

// The copy's add starts with "if (value == 42)", whose body only 42 runs.
using measured_test::FortyTwoCase;

class ChainFortyTwoTest : public testing::TestWithParam<FortyTwoCase> {};

TEST_P(ChainFortyTwoTest, StatementForFortyTwoIsMarkedForFortyTwoAlone) {
    const FortyTwoCase& one = GetParam();
    std::vector<std::string> statements{"if (value == 42) {"};
    if (one.bodyRuns) {
        statements.emplace_back("fortyTwos = fortyTwos + 1;");
    }
    statements = joined(statements, joined(allocating, {"rear->link = node;", "rear = node;"}));
    std::optional<Queue> queue;
    makeChain(queue, true, 1);
    measured::start();
    queue->enQueue(one.value);
    EXPECT_EQ(measured::lines(),
              measured_test::linesNamed(measured_test::readFile(FIFO_COMPILED_SOURCE),
                                        {{enQueueOpening, statements}, node}));
}

INSTANTIATE_TEST_SUITE_P(Values, ChainFortyTwoTest,
                         testing::ValuesIn(measured_test::fortyTwoCases()),
                         measured_test::valueName);

#endif

TEST(ChainMeasuredSourceTest, SourceIsTheFileCompiledAndMeasured) {
    EXPECT_TRUE(measured::measures());
    EXPECT_EQ(measured::whyNot(), "");
    EXPECT_EQ(measured::source(), measured_test::readFile(FIFO_COMPILED_SOURCE));
}

}  // namespace
