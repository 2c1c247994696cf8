// The run of a script on each program's real queue: the order C++17 gives main's output,
// the values main keeps and prints, and the branch an if takes. Built once a queue, with
// FIFO_SESSION naming the lab's Session and FIFO_SESSION_HEADER its header.
#include FIFO_SESSION_HEADER
#include "lab.hpp"
#include "replayed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace lab {
namespace {

using Session = FIFO_SESSION;
using State = Session::State;

// Each step of `text`'s run on the real queue, as the lab delivers them, main's return
// included.
std::vector<Step<State>> runOf(const std::string& text, bool keepStates,
                               const Run<Session>::MakeFatal& makeFatal) {
    // stepsOf, reasonsOf and measuredSteps all run their script through here. They differ in
    // whether states are kept, which reasonsOf needs for step.previous(), and in what makeFatal
    // does with a call that would end the process.
    return replayed<Session>(text, keepStates, makeFatal);
}

// The call that ends the process, as a test stands it in: a notice and status 1.
FatalOutcome madeUp(Session& /*session*/, const Call& /*call*/) {
    return FatalOutcome{"notice", "", 1, {}};
}

// Each step of `text`'s run as "LABEL CALL | before | wrote | after | returned", main's
// return, which writes nothing, left out.
std::vector<std::string> stepsOf(const std::string& text) {
    std::vector<std::string> steps;
    // States are left off, as the text built here uses the label, the call, the three pieces of
    // output and the returned value, and never step.previous().
    for (const Step<State>& step : runOf(text, false, madeUp)) {
        if (!step.endOfMain) {
            // An empty field still keeps its separators, so expected strings end in "| " when
            // nothing is returned. A before of "x " followed by the separator gives "x  | ", with
            // two spaces.
            steps.push_back(step.label + " " + step.call + " | " + step.before + " | " +
                            step.wrote + " | " + step.after + " | " + step.returned);
        }
    }
    return steps;
}

// One script and the full list of steps it must give, in stepsOf's format. Unlike ReasonCase, a
// step left out of the list makes the case fail.
struct RunCase {
    const char* name;
    const char* script;
    std::vector<std::string> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
// Without it, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, GivesEachStepMainsBytesAroundTheCallsOwnInCpp17Order) {
    EXPECT_EQ(stepsOf(GetParam().script), GetParam().steps);
}

#ifdef FIFO_RING
// Output that main makes after a call, up to the next call's statement, stands in that call's
// after column. So full and empty, printed together after step 4, show as "01" there, and the
// inner n, 7, then the outer n, 1, show as "71". A size of 2 kept as bool prints 1 and kept as int
// prints 2, hence "12". The branch not taken leaves no trace: "no" is in no step. After the fatal
// peek() neither "never" nor the step for size() may appear. The variable q is shown as queue.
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
        // The name becomes part of the test's own name, so GoogleTest needs it to be unique in the
        // suite and made of letters, digits and underscores only.
        return std::string(testInfo.param.name);
    });

// The one test that holds the ring's whole list of calls in a message.
TEST(GrammarTest, NamesEveryCallOfTheRingWhenACallIsUnknown) {
    try {
        static_cast<void>(parseScript("Queue queue(2)\nclear()\n", Session::grammar()));
        // FAIL records the failure and returns from the test, so a script that is wrongly accepted
        // never reaches the checks in the handler.
        FAIL() << "clear() was read";
    } catch (const ScriptError& error) {
        // The whole message is compared, so adding, renaming or reordering a call in the ring's
        // grammar changes this text too. The position 2:1 is the start of clear(), on the line
        // after the constructor.
        EXPECT_STREQ(error.what(),
                     "2:1: expected one of enqueue(V), dequeue(), peek(), size(), "
                     "isEmpty() or isFull(), found 'clear()'");
    }
}
#else
// A field read is a step like a call, and is shown with the queue. prefix even though the script
// names its variable q. In the one cout statement the 4 stands after step 4, while the space that
// follows it stands before step 5, so the bytes between two reads are split between them. The
// wrote column stays empty, as none of these steps prints anything itself.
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
        // The ring's spelling, with a small q, is used on purpose: the chain's name is enQueue, so
        // names are matched with their case, and this near miss is the one that earns a hint.
        static_cast<void>(parseScript("Queue queue\nenqueue(1)\n", Session::grammar()));
        FAIL() << "enqueue(1) was read";
    } catch (const ScriptError& error) {
        EXPECT_STREQ(error.what(),
                     "2:1: expected one of enQueue(V), deQueue(), queue.front->data "
                     "or queue.rear->data, found 'enqueue(1)'");
        // The hint travels apart from what(): the check above compares the full message, and the
        // hint is not in it.
        EXPECT_EQ(error.hint(), "enqueue is the other queue's spelling: this queue's is enQueue.");
    }
}

// A field read through a null end is refused before it is made.
TEST(ChainRunTest, RefusesToReadThroughANullEnd) {
    // Nothing is enqueued, so front is still null when the second line asks for front->data.
    const ParsedScript script = parseScript("Queue queue\nqueue.front->data\n", Session::grammar());
    // Neither callback matters to this check: the delivered steps are dropped, and the outcome for
    // a fatal call is an empty one.
    lab::Run<Session> run(
        script, false, [](Step<State>&& /*step*/) {},
        [](Session& /*session*/, const Call& /*call*/) { return FatalOutcome{}; });
    // The refusal has to come as RunStopped from runOn itself. Reading through the null pointer
    // would be undefined behaviour, which no test could catch reliably.
    EXPECT_THROW(static_cast<void>(run.runOn(script.statements.at(1))), RunStopped);
}
#endif

// Each step of `text`'s run, states kept, as "LABEL why | changed", main's return included.
std::vector<std::string> reasonsOf(const std::string& text) {
    std::vector<std::string> steps;
    for (const Step<State>& step : runOf(text, true, madeUp)) {
        // The label decides here, not endOfMain as in stepsOf. On the chain main's return carries
        // a number, as in "3 main returns, and ~Queue finds front null", and so it is kept.
        if (!step.label.empty()) {
            // changedText compares the state before the step with the one after it, which is why
            // the run above keeps states. A step that changes nothing gives an empty text, and the
            // line then ends in "| ".
            steps.push_back(step.label + " " + step.why + " | " +
                            Session::changedText(step.previous(), step));
        }
    }
    return steps;
}

struct ReasonCase {
    const char* name;
    const char* script;
    std::vector<std::string> steps;  // the last ones of the run, as reasonsOf gives them
};

void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }

class ReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonTest, SaysWhatTheStepChangedAndWhyFromTheRealStates) {
    const std::vector<std::string> all = reasonsOf(GetParam().script);
    const std::vector<std::string>& expected = GetParam().steps;
    // This must be an ASSERT: with fewer steps than expected, the subtraction below would give an
    // iterator before the beginning of the vector.
    ASSERT_GE(all.size(), expected.size());
    // Only the tail is compared, so a case can leave out the steps that merely set it up. The wrap
    // over a stale slot runs five steps and lists two, so the elements at 3 and 4 are checked. The
    // cast turns the unsigned size into the signed type that iterator arithmetic takes.
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                       all.end()),
              expected);
}

#ifdef FIFO_RING
// The numbers follow the ring's step, (index + 1) % capacity. With rear at -1 and capacity 3 the
// first value goes to (-1 + 1) % 3 = 0; with rear at 1 and capacity 2 the next goes to (1 + 1) % 2
// = 0, over the slot a dequeue left stale. With capacity 1 both indexes stay at 0, so the changed
// text names itemCount and the slot but not front or rear. Capacity 0 is full at once, so enqueue
// ends the process before it would take a remainder by zero. Fatal steps and queries leave the
// changed text empty.
INSTANTIATE_TEST_SUITE_P(
    Ring, ReasonTest,
    ::testing::Values(
        ReasonCase{"TheConstructorLeavesEverySlotUnwritten",
                   "Queue queue(5);\n",
                   {"1 the constructor allocates 5 slots and writes none of them: front is 0 and "
                    "rear -1, so the first value goes to slot [0] | "}},
        ReasonCase{"AFirstValueGoesToSlotZero",
                   "Queue queue(3);\nqueue.enqueue(4);\n",
                   {"2 rear moves from -1 to 0: (-1 + 1) % 3 is 0, and slot [0] takes 4 | "
                    "slot [0] written; rear -1 -> 0; itemCount 0 -> 1"}},
        ReasonCase{"AnEnqueueThatDoesNotWrap",
                   "Queue queue(3);\nqueue.enqueue(4);\nqueue.enqueue(-5);\n",
                   {"3 rear moves from 0 to 1: (0 + 1) % 3 is 1, and slot [1] takes -5 | "
                    "slot [1] written; rear 0 -> 1; itemCount 1 -> 2"}},
        ReasonCase{"AnEnqueueThatWrapsOverAStaleSlot",
                   "Queue queue(2);\nqueue.enqueue(1);\nqueue.enqueue(2);\nqueue.dequeue();\n"
                   "queue.enqueue(3);\n",
                   {"4 front moves from 0 to 1: (0 + 1) % 2 is 1; slot [0] keeps 1, now stale: "
                    "dequeue does not clear it | front 0 -> 1; itemCount 2 -> 1; slot [0] left "
                    "stale",
                    "5 rear moves from 1 to 0: (1 + 1) % 2 wraps to the first slot, and slot [0] "
                    "takes 3 over the stale 1 | slot [0] written; rear 1 -> 0; itemCount 1 -> 2"}},
        ReasonCase{"ADequeueThatWraps",
                   "Queue queue(2);\nqueue.enqueue(1);\nqueue.enqueue(2);\nqueue.dequeue();\n"
                   "queue.dequeue();\n",
                   {"5 front moves from 1 to 0: (1 + 1) % 2 wraps to the first slot; slot [1] "
                    "keeps 2, now stale: dequeue does not clear it | front 1 -> 0; itemCount 1 "
                    "-> 0; slot [1] left stale"}},
        ReasonCase{"CapacityOneWrapsOntoItsOneSlot",
                   "Queue queue(1);\nqueue.enqueue(1);\nqueue.dequeue();\nqueue.enqueue(2);\n",
                   {"1 the constructor allocates 1 slot and writes none of them: front is 0 and "
                    "rear -1, so the first value goes to slot [0] | ",
                    "2 rear moves from -1 to 0: (-1 + 1) % 1 is 0, and slot [0] takes 1 | slot "
                    "[0] written; rear -1 -> 0; itemCount 0 -> 1",
                    "3 front stays at 0: (0 + 1) % 1 wraps to the one slot; slot [0] keeps 1, "
                    "now stale: dequeue does not clear it | itemCount 1 -> 0; slot [0] left stale",
                    "4 rear stays at 0: (0 + 1) % 1 wraps to the one slot, and slot [0] takes 2 "
                    "over the stale 1 | slot [0] written; itemCount 0 -> 1"}},
        ReasonCase{"CapacityZeroIsFullFromTheStart",
                   "Queue queue(0);\nqueue.isFull();\nqueue.enqueue(1);\n",
                   {"1 the constructor allocates an array of no slots: itemCount 0 equals "
                    "capacity 0, so the ring is empty and full at once | ",
                    "2 isFull compares size() with capacity: 0 is 0, so it returns true and "
                    "changes nothing | ",
                    "3 isFull() is true, as itemCount 0 equals capacity 0: enqueue writes the "
                    "overflow notice, and std::exit(1) ends the process | "}},
        ReasonCase{"AnEmptyRingUnderflows",
                   "Queue queue(2);\nqueue.peek();\n",
                   {"2 isEmpty() is true, as itemCount is 0: peek writes the underflow notice, "
                    "and std::exit(1) ends the process | "}},
        ReasonCase{"QueriesChangeNothing",
                   "Queue queue(3);\nqueue.enqueue(8);\nqueue.enqueue(9);\nqueue.peek();\n"
                   "queue.size();\nqueue.isEmpty();\nqueue.isFull();\n",
                   {"4 peek returns 8, the oldest value, from slot [0] at front, and changes "
                    "nothing | ",
                    "5 size returns itemCount, 2, and changes nothing | ",
                    "6 isEmpty compares size() with 0: 2 is not 0, so it returns false and "
                    "changes nothing | ",
                    "7 isFull compares size() with capacity: 2 is not 3, so it returns false and "
                    "changes nothing | "}}),
    [](const ::testing::TestParamInfo<ReasonCase>& testInfo) {
        return std::string(testInfo.param.name);
    });
#else
// Main's return is the last numbered step of each case, because the real destructor does work
// there. Its count is what the script enqueued less what it dequeued: 10, 20 and 30 go in, 10
// comes out, and 2 nodes are freed. Taking out the last node must make both ends null again, and
// the next case step shows why: 8 then becomes both front and rear, just as 7 did, rather than
// being linked after a freed node.
INSTANTIATE_TEST_SUITE_P(
    Chain, ReasonTest,
    ::testing::Values(
        ReasonCase{"AnEmptyChainEndsWithNothingToFree",
                   "Queue queue;\nqueue.deQueue();\n",
                   {"1 the queue starts empty: front and rear are both null | ",
                    "2 front is null, so deQueue returns at once and changes nothing | ",
                    "3 main returns, and ~Queue finds front null: there is nothing to free | "}},
        ReasonCase{"ANodeOnAnEmptyChainIsBothEnds",
                   "Queue queue;\nqueue.enQueue(7);\nqueue.deQueue();\nqueue.enQueue(8);\n",
                   {"2 new QNode(7) becomes both front and rear: the chain was empty | node 7 "
                    "added at rear",
                    "3 the last node, 7, is freed, so front and rear are null again | node 7 freed",
                    "4 new QNode(8) becomes both front and rear: the chain was empty | node 8 "
                    "added at rear",
                    "5 main returns, and ~Queue calls deQueue until front is null: it frees the "
                    "one node still held | 1 node freed"}},
        // Each expected step is cut over lines to fit; none is missing a comma.
        // NOLINTBEGIN(bugprone-suspicious-missing-comma)
        ReasonCase{"ALongerChainMovesItsEnds",
                   "Queue queue;\nqueue.enQueue(10);\nqueue.enQueue(20);\nqueue.enQueue(30);\n"
                   "queue.deQueue();\nqueue.front->data;\nqueue.rear->data;\n",
                   {"3 new QNode(20) is linked after rear's 10, and rear moves on to it | node 20 "
                    "added at rear",
                    "4 new QNode(30) is linked after rear's 20, and rear moves on to it | node 30 "
                    "added at rear",
                    "5 the front node, 10, is freed, and front moves on to 20 | node 10 freed",
                    "6 front->data is 20, the oldest value; nothing changes | ",
                    "7 rear->data is 30, the newest value; nothing changes | ",
                    "8 main returns, and ~Queue calls deQueue until front is null: it frees the "
                    "2 nodes still held | 2 nodes freed"}}),
    // NOLINTEND(bugprone-suspicious-missing-comma)
    [](const ::testing::TestParamInfo<ReasonCase>& testInfo) {
        return std::string(testInfo.param.name);
    });
#endif

// The line of queue.cpp, as this build compiled it, that holds `text`; 0 for none. (Unused
// in a ring's test where no child can be forked.)
[[maybe_unused]] int lineHolding(const std::string& text) {
    const std::string& source = measured::source();
    // The first match wins, so a text that stands in the source more than once gives the line of
    // its first place. Callers need a text that is unique, or whose first place is the one they
    // mean.
    const std::size_t at = source.find(text);
    return at == std::string::npos
               ? 0
               : static_cast<int>(std::count(
                     source.begin(), source.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
                     1;
}

[[maybe_unused]] bool ran(const std::vector<int>& lines, const std::string& text) {
    const int line = lineHolding(text);
    EXPECT_NE(line, 0) << "queue.cpp holds no '" << text << "'";
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each step of `text`'s run, states kept and the call that ends the process made for real in
// a process of its own, as the lab makes it.
[[maybe_unused]] std::vector<Step<State>> measuredSteps(const std::string& text) {
    // The lambda holds text by reference, which is enough because the run is over before runOf
    // returns. The script goes along with the session and the call, as fatalCallMade takes all
    // three.
    return runOf(text, true, [&text](Session& session, const Call& call) {
        return fatalCallMade(session, call, text);
    });
}

#if defined(FIFO_RING) && !defined(_WIN32)
// The lines come from the calls as they ran: a call that ends the process reports its own
// from the process that made it, and the text format shows each with its number.
TEST(RingLinesTest, EachStepHasTheLinesItsCallRanTheFatalOneFromItsOwnProcess) {
    // Not each build can measure lines. The test is then skipped with the reason given, rather
    // than failed or passed without a check.
    if (!measured::measures()) {
        GTEST_SKIP() << measured::whyNot();
    }
    // Capacity 1 makes the second enqueue overflow, so the run has three steps and no more: the
    // constructor, an enqueue that fits and one that ends the process.
    const std::vector<Step<State>> steps =
        measuredSteps("Queue queue(1)\nenqueue(5)\nenqueue(6)\n");
    // The checks below index the vector, so a wrong count has to stop the test here.
    ASSERT_EQ(steps.size(), 3U);
    EXPECT_TRUE(ran(steps[0].lines, "return new int[static_cast<std::size_t>(count)];"));
    EXPECT_TRUE(ran(steps[1].lines, "rear = (rear + 1) % capacity;"));
    // The enqueue that fits must not report the overflow branch. This shows that the lines are
    // those the call ran and not the whole body of the function.
    EXPECT_FALSE(ran(steps[1].lines, "endRun(overflowNotice);"));
    ASSERT_TRUE(steps[2].fatal);
    EXPECT_TRUE(ran(steps[2].lines, "endRun(overflowNotice);"));
    EXPECT_TRUE(ran(steps[2].lines, "std::exit(1);"));
    // The overflow path leaves through std::exit before rear moves or a slot is written, so
    // neither line may be listed for the fatal call.
    EXPECT_FALSE(ran(steps[2].lines, "rear = (rear + 1) % capacity;"));
    EXPECT_FALSE(ran(steps[2].lines, "arr[rear] = value;"));

    // The constructor's line is longer than a terminal: it goes on under itself, whole.
    const std::string built = textStep<Session>(steps[0], false, true);
    std::istringstream shown(built);
    for (std::string line; std::getline(shown, line);) {
        // The limit holds for each line of the step's text, not only for the source lines in it,
        // and a failure prints the line that is too long.
        EXPECT_LE(line.size(), 80U) << line;
    }
    // The part carried over gets a gutter with no number: seven spaces put its bar under the one
    // above, which follows a six-wide number and a space. The search starts at the bar, so the
    // number itself is not checked here.
    EXPECT_NE(built.find(" | Queue::Queue(int slotCount) : arr(allocateSlots(slotCount)),\n"
                         "       | capacity(slotCount) {}\n"),
              std::string::npos)
        << built;

    const std::string text = textStep<Session>(steps[1], false, true);
    const int line = lineHolding("rear = (rear + 1) % capacity;");
    const std::string number = std::to_string(line);
    EXPECT_NE(text.find("\n   ran     queue.cpp lines "), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + std::string(6 - number.size(), ' ') + number +
                        " |     rear = (rear + 1) % capacity;\n"),
              std::string::npos)
        << text;
}
#elif defined(FIFO_CHAIN)
// main's return runs the real destructor, measured as a step of its own.
TEST(ChainLinesTest, MainsReturnRunsTheDestructorAndDeQueueForEachNode) {
    if (!measured::measures()) {
        GTEST_SKIP() << measured::whyNot();
    }
    const std::vector<Step<State>> steps = measuredSteps("Queue queue\nqueue.enQueue(1);\n");
    // The third step is main's return, which the script does not write out: only the constructor
    // and one enQueue are in it.
    ASSERT_EQ(steps.size(), 3U);
    EXPECT_TRUE(steps[2].endOfMain);
    EXPECT_TRUE(ran(steps[2].lines, "while (front != nullptr) {"));
    // One node is held, so the deQueue that the destructor calls removes the last one and takes
    // the branch that clears rear as well.
    EXPECT_TRUE(ran(steps[2].lines, "rear = nullptr;"));
    EXPECT_TRUE(ran(steps[2].lines, "delete removed;"));
    // The first node becomes both ends, so there is no older rear to link it after, and this line
    // belongs only to an enqueue on a chain that already holds a node.
    EXPECT_FALSE(ran(steps[1].lines, "rear->link = node;"));
    // The page's measure of main's return, on a chain of the same shape, gives the same lines.
    EXPECT_EQ(ChainSession::linesOfTheEnd(1), steps[2].lines);
}
#endif

}  // namespace
}  // namespace lab
