// The run of a script on each program's real queue: the order C++17 gives main's output,
// the values main keeps and prints, and the branch an if takes. Built once a queue, with
// FIFO_SESSION naming the lab's Session and FIFO_SESSION_HEADER its header.
#include FIFO_SESSION_HEADER

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lab {
namespace {

using Session = FIFO_SESSION;
using State = Session::State;

// Each step of `text`'s run as "LABEL CALL | before | wrote | after | returned".
std::vector<std::string> stepsOf(const std::string& text) {
    const ParsedScript script = parseScript(text, Session::grammar());
    std::vector<std::string> steps;
    Run<Session> run(
        script, false,
        [&steps](Step<State>&& step) {
            steps.push_back(step.label + " " + step.call + " | " + step.before + " | " +
                            step.wrote + " | " + step.after + " | " + step.returned);
        },
        [](Session& /*session*/, const Call& /*call*/) {
            return FatalOutcome{"notice", "", 1};
        });
    for (const Statement& statement : script.statements) {
        if (!statement.constructs && !run.runOn(statement)) {
            break;
        }
    }
    run.flush();
    return steps;
}

struct RunCase {
    const char* name;
    const char* script;
    std::vector<std::string> steps;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, GivesEachStepMainsBytesAroundTheCallsOwnInCpp17Order) {
    EXPECT_EQ(stepsOf(GetParam().script), GetParam().steps);
}

#ifdef FIFO_RING
INSTANTIATE_TEST_SUITE_P(
    Ring, RunTest,
    ::testing::Values(
        RunCase{"MainWritesBeforeTheCallThatItsStatementMakes",
                "Queue q(2);\nq.enqueue(1);\nstd::cout << \"x \" << q.dequeue() << '\\n';\n",
                {"1 Queue queue(2) |  |  |  | ", "2 enqueue(1) |  | Inserting 1\n |  | ",
                 "3 dequeue() | x  | Removing 1\n | 1\n | 1"}},
        RunCase{"ABoolPrintsAsOneOrZero",
                "Queue queue(1);\nstd::cout << queue.isEmpty();\nbool full = queue.isFull();\n"
                "int empty = queue.isEmpty();\nstd::cout << full << empty;\n",
                {"1 Queue queue(1) |  |  |  | ", "2 isEmpty() |  |  | 1 | true",
                 "3 isFull() |  |  |  | false", "4 isEmpty() |  |  | 01 | true"}},
        RunCase{"AnIfTakesTheBranchTheRealCallAnswers",
                "Queue queue(1);\nif (queue.isEmpty()) {\n  std::cout << \"yes\";\n"
                "  queue.enqueue(5);\n} else {\n  std::cout << \"no\";\n}\n"
                "if (!queue.isEmpty()) std::cout << \"held\";\n",
                {"1 Queue queue(1) |  |  |  | ", "2 isEmpty() |  |  | yes | true",
                 "3 enqueue(5) |  | Inserting 5\n |  | ", "4 isEmpty() |  |  | held | false"}},
        RunCase{"AValueKeptAsBoolIsTrueOrFalse",
                "Queue queue(2);\nqueue.enqueue(4);\nqueue.enqueue(5);\nbool any = queue.size();\n"
                "int count = queue.size();\nstd::cout << any << count << std::flush;\n",
                {"1 Queue queue(2) |  |  |  | ", "2 enqueue(4) |  | Inserting 4\n |  | ",
                 "3 enqueue(5) |  | Inserting 5\n |  | ", "4 size() |  |  |  | 2",
                 "5 size() |  |  | 12 | 2"}},
        RunCase{
            "AnInnerNameHidesTheOuterOne",
            "Queue queue(2);\nqueue.enqueue(7);\nint n = queue.size();\n"
            "if (queue.isFull()) { } else { int n = queue.peek(); std::cout << n; }\n"
            "std::cout << n;\n",
            {"1 Queue queue(2) |  |  |  | ", "2 enqueue(7) |  | Inserting 7\n |  | ",
             "3 size() |  |  |  | 1", "4 isFull() |  |  |  | false", "5 peek() |  |  | 71 | 7"}},
        RunCase{"MainWritesBeforeItBuildsTheQueue",
                "std::cout << \"start\\n\";\nQueue queue(1);\nstd::cout << \"built\\n\";\n",
                {"1 Queue queue(1) | start\n |  | built\n | "}},
        RunCase{
            "TheCallThatEndsTheProcessIsTheLastStep",
            "Queue queue(0);\nstd::cout << \"a\" << queue.peek() << \"never\";\nqueue.size();\n",
            {"1 Queue queue(0) |  |  |  | ", "2 peek() | a | notice |  | "}}),
    [](const ::testing::TestParamInfo<RunCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

// The one test that holds the ring's whole list of calls in a message.
TEST(GrammarTest, NamesEveryCallOfTheRingWhenACallIsUnknown) {
    try {
        static_cast<void>(parseScript("Queue queue(2)\nclear()\n", Session::grammar()));
        FAIL() << "clear() was read";
    } catch (const ScriptError& error) {
        EXPECT_STREQ(error.what(),
                     "2:1: expected one of enqueue(V), dequeue(), peek(), size(), "
                     "isEmpty() or isFull(), found 'clear()'");
    }
}
#else
INSTANTIATE_TEST_SUITE_P(Chain, RunTest,
                         ::testing::Values(RunCase{
                             "MainPrintsTheFieldItReads",
                             "Queue q;\nq.enQueue(4);\nq.enQueue(5);\n"
                             "std::cout << \"ends \" << q.front->data << ' ' << q.rear->data;\n",
                             {"1 Queue queue |  |  |  | ", "2 enQueue(4) |  |  |  | ",
                              "3 enQueue(5) |  |  |  | ", "4 queue.front->data | ends  |  | 4 | 4",
                              "5 queue.rear->data |   |  | 5 | 5"}}),
                         [](const ::testing::TestParamInfo<RunCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(GrammarTest, NamesEveryCallOfTheChainWhenACallIsUnknown) {
    try {
        static_cast<void>(parseScript("Queue queue\nenqueue(1)\n", Session::grammar()));
        FAIL() << "enqueue(1) was read";
    } catch (const ScriptError& error) {
        EXPECT_STREQ(error.what(),
                     "2:1: expected one of enQueue(V), deQueue(), queue.front->data "
                     "or queue.rear->data, found 'enqueue(1)'");
        EXPECT_EQ(error.hint(), "enqueue is the other queue's spelling: this queue's is enQueue.");
    }
}

// A field read through a null end is refused before it is made.
TEST(ChainRunTest, RefusesToReadThroughANullEnd) {
    const ParsedScript script = parseScript("Queue queue\nqueue.front->data\n", Session::grammar());
    lab::Run<Session> run(
        script, false, [](Step<State>&& /*step*/) {},
        [](Session& /*session*/, const Call& /*call*/) { return FatalOutcome{}; });
    EXPECT_THROW(static_cast<void>(run.runOn(script.statements.at(1))), RunStopped);
}
#endif

}  // namespace
}  // namespace lab
