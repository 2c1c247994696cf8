// Predictions judged against scripts run on each program's real queue: every ask's right,
// wrong and unreadable answers, the ring's wrap-around and capacity 0, a call that ends the
// process, the chain's main's return and a chain too long to keep whole. Built once a queue,
// with FIFO_SESSION naming the lab's Session and FIFO_SESSION_HEADER its header.
#include FIFO_SESSION_HEADER
#include "replayed.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lab {
namespace {

using Session = FIFO_SESSION;
using State = Session::State;

// The call that ends the process, as a test stands it in: a notice and status 1.
FatalOutcome madeUp(Session& /*session*/, const Call& /*call*/) {
    // The expected answers of the fatal cases are derived from these two values: the text is what
    // Written expects, shown with its line feed escaped as notice\n, and the 1 is the status in
    // "yes 1". Changing either here means changing those cases with it.
    return FatalOutcome{"notice\n", "", 1, {}};
}

// Step `label` of `script`'s run on the real queue, states kept, main's return included.
Step<State> stepOf(const std::string& script, std::size_t label) {
    // The script is run from its first line on each call, so a case shares no queue with another
    // and a step's state depends on nothing but the script and the label.
    std::vector<Step<State>> steps = replayed<Session>(script, true, madeUp);
    // Labels count from 1, the constructor being step 1, so 0 has to be refused before the
    // subtraction below, where it would wrap round to a huge index. A label past the last step is
    // refused too, so that a mistyped case fails with a message rather than reading outside the
    // vector. The scripts' own lines come first: label 5 of a script of five lines is its last
    // line, and label 6, in the chain's cases, is main's return.
    if (label == 0 || label > steps.size()) {
        throw std::logic_error("the script has no step " + std::to_string(label));
    }
    // Returned by value, since the vector the step sits in is gone once this function returns.
    return steps[label - 1];
}

// One answer to one ask about one step, with what the judge must make of it. Readable and right
// are separate verdicts: a readable answer may be wrong, but no case here has an unreadable one
// that is right.
struct JudgeCase {
    // Becomes part of the test's name, so it has to be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    const char* script;
    std::size_t step;  // its label
    Ask ask;
    // The answer as typed, with its stray spaces, capitals and line ends left in, because how
    // these are treated is part of what is tested: Returned takes " 1 " for 1, while Written
    // counts a leading space as a wrong byte.
    const char* answer;
    // Whether the answer has a form the ask accepts, whatever its value. For a ring's state "1 2
    // 2" is readable though wrong, and "1 0" is not readable, being one number short.
    bool readable;
    bool right;
    // The right answer in the one form the judge shows it, lower case and single spaces, whichever
    // accepted form was typed. It is filled in for unreadable answers as well, which are told it
    // too.
    const char* expected;
};

// GoogleTest finds this overload through the type's namespace and prints the case by its name;
// without it a failure would show the struct's raw bytes.
void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

// Replays the case's script up to main's return or the call that ends it, takes the one step asked
// about and hands it to the judge with the answer. The checks are EXPECTs, so a failing case shows
// each verdict that differs and not just the first.
TEST_P(JudgeTest, JudgesTheAnswerAgainstTheRealRun) {
    const JudgeCase& c = GetParam();
    const Judgement judgement = Session::judge(c.ask, stepOf(c.script, c.step), c.answer);
    EXPECT_EQ(judgement.readable, c.readable);
    EXPECT_EQ(judgement.right, c.right);
    EXPECT_EQ(judgement.expected, c.expected);
    // An unreadable answer says what was expected; a readable one has nothing to say.
    EXPECT_EQ(judgement.message.empty(), c.readable) << judgement.message;
}

// GoogleTest appends this to the suite's name in place of a running number, so a case can be
// picked by name and keeps that name when others are added before it.
std::string caseName(const ::testing::TestParamInfo<JudgeCase>& info) { return info.param.name; }

// What every queue shares: the bytes, the Returns cell and the end, on a script of each.
#ifdef FIFO_RING
const char* const wrap = "Queue queue(2)\nenqueue(1)\nenqueue(2)\ndequeue()\nenqueue(3)\n";
// The ring of one is full after step 2, at front 0, rear 0 and one value held, so step 3 is the
// call that ends the process and madeUp supplies its outcome. The state before it, "0 0 1", is
// therefore a readable but wrong answer for step 3, where "ended" is right.
const char* const overflow = "Queue queue(1)\nenqueue(1)\nenqueue(2)\n";
// A ring without slots is full from the start: step 2 still returns, and step 3, the first
// enqueue, already ends the process. That gives slots that are "none" at one step and "ended" at
// the next.
const char* const zero = "Queue queue(0)\nisEmpty()\nenqueue(1)\n";
// On a ring of one that holds nothing, step 2 returns true and step 3 returns false, which covers
// both bool answers with one script.
const char* const flags = "Queue queue(1)\nisEmpty()\nisFull()\n";

// A state is front, rear and the number of values held. The wrap script goes 0 -1 0, then 0 0 1, 0
// 1 2, 1 1 1 after the dequeue, and 1 0 2 at step 5, where rear moves on from slot 1 of 2 back to
// slot 0; "1 2 2" is the answer of someone who forgot the wrap. The dequeue leaves its value
// behind, so the slots are S H at step 4, and H H once step 5 writes over the stale one.
INSTANTIATE_TEST_SUITE_P(
    Ring, JudgeTest,
    ::testing::Values(
        JudgeCase{"StateRightAfterRearWraps", wrap, 5, Ask::State, "1 0 2", true, true, "1 0 2"},
        JudgeCase{"StateRightWithCommas", wrap, 5, Ask::State, " 1, 0,2 \r\n", true, true, "1 0 2"},
        JudgeCase{"StateWrongWhereRearDidNotWrap", wrap, 5, Ask::State, "1 2 2", true, false,
                  "1 0 2"},
        JudgeCase{"StateOfTheConstructor", wrap, 1, Ask::State, "0 -1 0", true, true, "0 -1 0"},
        JudgeCase{"StateWithTwoNumbersIsUnreadable", wrap, 5, Ask::State, "1 0", false, false,
                  "1 0 2"},
        JudgeCase{"StateWithAWordIsUnreadable", wrap, 5, Ask::State, "one 0 2", false, false,
                  "1 0 2"},
        JudgeCase{"StateWithTouchingNumbersIsUnreadable", wrap, 5, Ask::State, "1-0 2", false,
                  false, "1 0 2"},
        // 2^32 + 2 and 2^64 + 2, which a cast or a long long would wrap round to 2.
        JudgeCase{"StateTooLargeForAnIntIsUnreadable", wrap, 5, Ask::State, "1 0 4294967298", false,
                  false, "1 0 2"},
        JudgeCase{"StateTooLargeForALongLongIsUnreadable", wrap, 5, Ask::State,
                  "1 0 18446744073709551618", false, false, "1 0 2"},
        JudgeCase{"StateEndedWhereTheCallReturns", wrap, 5, Ask::State, "ended", true, false,
                  "1 0 2"},
        JudgeCase{"StateOfAFatalCallIsEnded", overflow, 3, Ask::State, "Ended", true, true,
                  "ended"},
        JudgeCase{"StateOfAFatalCallIsNotTheStateBefore", overflow, 3, Ask::State, "0 0 1", true,
                  false, "ended"},

        JudgeCase{"SlotsRightAfterAStaleSlotIsWrittenOver", wrap, 5, Ask::Slots, "H H", true, true,
                  "H H"},
        JudgeCase{"SlotsInAnyCaseWithoutSpaces", wrap, 4, Ask::Slots, "sh", true, true, "S H"},
        JudgeCase{"SlotsWrongWhereAStaleSlotIsCalledNeverWritten", wrap, 4, Ask::Slots, "- H", true,
                  false, "S H"},
        JudgeCase{"SlotsNeverWrittenByTheConstructor", wrap, 1, Ask::Slots, "- -", true, true,
                  "- -"},
        JudgeCase{"SlotsTooFewAreUnreadable", wrap, 4, Ask::Slots, "S", false, false, "S H"},
        JudgeCase{"SlotsTooManyAreUnreadable", wrap, 4, Ask::Slots, "S H H", false, false, "S H"},
        JudgeCase{"SlotsWithAnotherLetterAreUnreadable", wrap, 4, Ask::Slots, "S X", false, false,
                  "S H"},
        JudgeCase{"SlotsOfCapacityZeroAreNone", zero, 2, Ask::Slots, "NONE", true, true, "none"},
        JudgeCase{"SlotsOfCapacityZeroMayBeBlank", zero, 2, Ask::Slots, "", true, true, "none"},
        JudgeCase{"SlotsOfCapacityZeroHaveNoLetters", zero, 2, Ask::Slots, "H", false, false,
                  "none"},
        JudgeCase{"SlotsOfAFatalCallAreEnded", zero, 3, Ask::Slots, "ended", true, true, "ended"},
        JudgeCase{"SlotsOfAFatalCallAreNotNone", zero, 3, Ask::Slots, "none", true, false, "ended"},
        JudgeCase{"SlotsOfAFatalCallCountTheSlotsItFound", overflow, 3, Ask::Slots, "H", true,
                  false, "ended"},
        JudgeCase{"SlotsEndedWhereTheCallReturns", wrap, 4, Ask::Slots, "ended", true, false,
                  "S H"},

        JudgeCase{"WrittenRightWithItsOwnLineEnd", wrap, 2, Ask::Written, "Inserting 1\\n\n", true,
                  true, "Inserting 1\\n"},
        JudgeCase{"WrittenWrongWithoutTheEscapedLineFeed", wrap, 2, Ask::Written, "Inserting 1",
                  true, false, "Inserting 1\\n"},
        JudgeCase{"WrittenComparedExactly", wrap, 2, Ask::Written, " Inserting 1\\n", true, false,
                  "Inserting 1\\n"},
        JudgeCase{"WrittenInQuotesIsUnreadable", wrap, 2, Ask::Written, "\"Inserting 1\\n\"", false,
                  false, "Inserting 1\\n"},
        JudgeCase{"WrittenNothingByTheConstructor", wrap, 1, Ask::Written, "nothing", true, true,
                  "nothing"},
        JudgeCase{"WrittenBlankForNothing", wrap, 1, Ask::Written, "\n", true, true, "nothing"},
        JudgeCase{"WrittenNothingWrongWhereTheCallWrites", wrap, 2, Ask::Written, "nothing", true,
                  false, "Inserting 1\\n"},
        JudgeCase{"WrittenByAFatalCallInItsOwnProcess", overflow, 3, Ask::Written, "notice\\n",
                  true, true, "notice\\n"},

        JudgeCase{"ReturnedTheValueDequeued", wrap, 4, Ask::Returned, " 1 ", true, true, "1"},
        JudgeCase{"ReturnedAnotherValueIsWrong", wrap, 4, Ask::Returned, "2", true, false, "1"},
        JudgeCase{"ReturnedAWordIsUnreadable", wrap, 4, Ask::Returned, "one", false, false, "1"},
        JudgeCase{"ReturnedTrueInAnyCase", flags, 2, Ask::Returned, "TRUE", true, true, "true"},
        JudgeCase{"ReturnedFalse", flags, 3, Ask::Returned, "false", true, true, "false"},
        JudgeCase{"ReturnedABoolAsANumberIsWrong", flags, 2, Ask::Returned, "1", true, false,
                  "true"},
        JudgeCase{"ReturnedNothingByEnqueue", wrap, 2, Ask::Returned, "", true, true, "nothing"},
        JudgeCase{"ReturnedNothingWrongWhereAValueIs", wrap, 4, Ask::Returned, "nothing", true,
                  false, "1"},
        JudgeCase{"ReturnedNeverByAFatalCall", overflow, 3, Ask::Returned, "never", true, true,
                  "never"},
        JudgeCase{"ReturnedNothingWrongForAFatalCall", overflow, 3, Ask::Returned, "nothing", true,
                  false, "never"},
        JudgeCase{"ReturnedNeverWrongWhereTheCallReturns", wrap, 2, Ask::Returned, "never", true,
                  false, "nothing"},

        JudgeCase{"EndedNoWhereTheCallReturns", wrap, 2, Ask::Ended, "No", true, true, "no"},
        JudgeCase{"EndedYesWrongWhereTheCallReturns", wrap, 2, Ask::Ended, "yes 1", true, false,
                  "no"},
        JudgeCase{"EndedYesWithItsStatus", overflow, 3, Ask::Ended, "YES  1", true, true, "yes 1"},
        JudgeCase{"EndedWithAnotherStatusIsWrong", overflow, 3, Ask::Ended, "yes 2", true, false,
                  "yes 1"},
        JudgeCase{"EndedNoWrongForAFatalCall", overflow, 3, Ask::Ended, "no", true, false, "yes 1"},
        JudgeCase{"EndedYesWithoutAStatusIsUnreadable", overflow, 3, Ask::Ended, "yes", false,
                  false, "yes 1"},
        JudgeCase{"EndedAnotherWordIsUnreadable", overflow, 3, Ask::Ended, "maybe", false, false,
                  "yes 1"}),
    caseName);
#else
// Steps 2 to 4 add the nodes, step 5 reads the front value and returns 2, and step 6 is main's
// return, after which the nodes are freed and the state is empty.
const char* const three = "Queue queue\nenQueue(2)\nenQueue(3)\nenQueue(4)\nqueue.front->data\n";
// Thirteen nodes, one more than a chain kept whole: the middle four are never read.
const char* const thirteen =
    "Queue queue\nenQueue(1)\nenQueue(2)\nenQueue(3)\nenQueue(4)\nenQueue(5)\nenQueue(6)\n"
    "enQueue(7)\nenQueue(8)\nenQueue(9)\nenQueue(10)\nenQueue(11)\nenQueue(12)\nenQueue(13)\n";
// How a chain too long to keep whole is shown: its first 8 values, the count of those left out,
// and rear's. For thirteen nodes that is 13 - 8 - 1 = 4 more. The escape is the ellipsis
// character, and the judge's text has to match it exactly.
const char* const elided = "1 2 3 4 5 6 7 8 \u2026 (4 more) 13";

// At step 14 the thirteen nodes are judged on length, first eight values and rear alone, so 90 100
// 110 120 in the places of 9 to 12 still counts as right, while a missing node or another eighth
// value does not. Step 13 has twelve nodes, kept whole, so a wrong value anywhere counts. At
// main's return "yes 0" is accepted beside "no", since the process does end there with status 0,
// yet the expected answer shown remains "no"; one step earlier "yes 0" is wrong.
INSTANTIATE_TEST_SUITE_P(
    Chain, JudgeTest,
    ::testing::Values(
        JudgeCase{"StateFromFrontToRear", three, 4, Ask::State, "2 3 4", true, true, "2 3 4"},
        JudgeCase{"StateWithCommas", three, 4, Ask::State, "2,3, 4", true, true, "2 3 4"},
        JudgeCase{"StateWithArrows", three, 4, Ask::State, "2->3 -> 4", true, true, "2 3 4"},
        JudgeCase{"StateWithUnicodeArrows", three, 4, Ask::State, "2 \u2192 3\u21924", true, true,
                  "2 3 4"},
        JudgeCase{"StateFromRearToFrontIsWrong", three, 4, Ask::State, "4 3 2", true, false,
                  "2 3 4"},
        JudgeCase{"StateANodeShortIsWrong", three, 4, Ask::State, "2 3", true, false, "2 3 4"},
        JudgeCase{"StateWithAWordIsUnreadable", three, 4, Ask::State, "2 3 four", false, false,
                  "2 3 4"},
        JudgeCase{"StateWithTouchingNumbersIsUnreadable", three, 4, Ask::State, "2 3-4", false,
                  false, "2 3 4"},
        JudgeCase{"StateWithBracketsIsUnreadable", three, 4, Ask::State, "[2] [3] [4]", false,
                  false, "2 3 4"},
        JudgeCase{"StateEmptyInAnyCase", three, 1, Ask::State, "Empty", true, true, "empty"},
        JudgeCase{"StateBlankForEmpty", three, 1, Ask::State, " ", true, true, "empty"},
        JudgeCase{"StateEmptyWrongWhereNodesAre", three, 4, Ask::State, "empty", true, false,
                  "2 3 4"},
        JudgeCase{"StateAValueWrongWhereTheChainIsEmpty", three, 1, Ask::State, "2", true, false,
                  "empty"},
        JudgeCase{"StateEmptyAtMainsReturn", three, 6, Ask::State, "empty", true, true, "empty"},
        JudgeCase{"StateTheNodesFreedAtMainsReturnAreWrong", three, 6, Ask::State, "2 3 4", true,
                  false, "empty"},
        JudgeCase{"StateOfAnElidedChainWhole", thirteen, 14, Ask::State,
                  "1 2 3 4 5 6 7 8 9 10 11 12 13", true, true, elided},
        JudgeCase{"StateOfAnElidedChainJudgedOnItsEndsAndLength", thirteen, 14, Ask::State,
                  "1 2 3 4 5 6 7 8 90 100 110 120 13", true, true, elided},
        JudgeCase{"StateOfAnElidedChainANodeShort", thirteen, 14, Ask::State,
                  "1 2 3 4 5 6 7 8 9 10 11 13", true, false, elided},
        JudgeCase{"StateOfAnElidedChainWithAnotherFront", thirteen, 14, Ask::State,
                  "0 2 3 4 5 6 7 8 9 10 11 12 13", true, false, elided},
        JudgeCase{"StateOfAnElidedChainWithAnotherEighthValue", thirteen, 14, Ask::State,
                  "1 2 3 4 5 6 7 0 9 10 11 12 13", true, false, elided},
        JudgeCase{"StateOfAnElidedChainWithAnotherRear", thirteen, 14, Ask::State,
                  "1 2 3 4 5 6 7 8 9 10 11 12 14", true, false, elided},
        JudgeCase{"StateOfTwelveNodesKeptWhole", thirteen, 13, Ask::State,
                  "1 2 3 4 5 6 7 8 9 10 11 0", true, false, "1 2 3 4 5 6 7 8 9 10 11 12"},

        JudgeCase{"WrittenNothingByEnQueue", three, 2, Ask::Written, "", true, true, "nothing"},
        JudgeCase{"WrittenBytesWhereNoneAreWritten", three, 2, Ask::Written, "Inserting 2\\n", true,
                  false, "nothing"},
        JudgeCase{"WrittenEmptyQuotesAreUnreadable", three, 2, Ask::Written, "\"\"", false, false,
                  "nothing"},

        JudgeCase{"ReturnedTheFrontValue", three, 5, Ask::Returned, "2", true, true, "2"},
        JudgeCase{"ReturnedTheRearValueIsWrong", three, 5, Ask::Returned, "4", true, false, "2"},
        JudgeCase{"ReturnedNothingAtMainsReturn", three, 6, Ask::Returned, "nothing", true, true,
                  "nothing"},
        JudgeCase{"ReturnedTwoValuesAreUnreadable", three, 5, Ask::Returned, "2 3", false, false,
                  "2"},

        JudgeCase{"EndedNoByEnQueue", three, 2, Ask::Ended, "no", true, true, "no"},
        JudgeCase{"EndedNoAtMainsReturn", three, 6, Ask::Ended, "no", true, true, "no"},
        JudgeCase{"EndedYesZeroAtMainsReturn", three, 6, Ask::Ended, "yes 0", true, true, "no"},
        JudgeCase{"EndedWithAnotherStatusAtMainsReturn", three, 6, Ask::Ended, "yes 1", true, false,
                  "no"},
        JudgeCase{"EndedYesZeroWrongBeforeMainsReturn", three, 5, Ask::Ended, "yes 0", true, false,
                  "no"}),
    caseName);

// A chain has no slots, so this ask is a mistake of the calling code and not of the learner: it
// throws, where a bad answer would come back as an unreadable judgement.
TEST(ChainQuestionTest, RefusesToAskForSlots) {
    const Step<State> step = stepOf(three, 2);
    // Both entry points have to refuse by themselves, as either can be called without the other.
    // The casts to void drop the results on purpose.
    EXPECT_THROW(static_cast<void>(Session::question(Ask::Slots, step)), std::invalid_argument);
    EXPECT_THROW(static_cast<void>(Session::judge(Ask::Slots, step, "H")), std::invalid_argument);
}
#endif

// The question's whole text for one ask about one step. It is compared word for word, so a change
// to the wording has to be made here as well.
struct QuestionCase {
    const char* name;
    const char* script;
    std::size_t step;
    Ask ask;
    const char* question;
};

void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.name; }

class QuestionTest : public ::testing::TestWithParam<QuestionCase> {};

// The question is built from the step alone, with no answer involved, so what it may mention is
// limited to what is known before the step is shown.
TEST_P(QuestionTest, NamesTheFormOfTheAnswerForTheStepAsTheLearnerSeesIt) {
    const QuestionCase& c = GetParam();
    EXPECT_EQ(Session::question(c.ask, stepOf(c.script, c.step)), c.question);
}

#ifdef FIFO_RING
// The wording follows the capacity: three slots are "[0] to [2]" with a sample of three letters,
// one slot is "[0]" with a sample of one, and a ring of none is told to answer "none". The case
// with one slot asks about a call that ends the process, and its text does not let on.
INSTANTIATE_TEST_SUITE_P(
    Ring, QuestionTest,
    ::testing::Values(
        QuestionCase{"SlotsOfThreeNameTheirIndices", "Queue queue(3)\n", 1, Ask::Slots,
                     "each slot after it, [0] to [2]: a letter a slot, H held, S stale, - never "
                     "written (\"H S -\"), or \"ended\" if it ends the process"},
        QuestionCase{"SlotsOfOneNameItsIndex", "Queue queue(1)\nenqueue(1)\nenqueue(2)\n", 3,
                     Ask::Slots,
                     "each slot after it, [0]: a letter a slot, H held, S stale, - never written "
                     "(\"H\"), or \"ended\" if it ends the process"},
        QuestionCase{"SlotsOfCapacityZeroAreNone", "Queue queue(0)\n", 1, Ask::Slots,
                     "each slot after it: the ring has none, so \"none\", or \"ended\" if it "
                     "ends the process"}),
    [](const ::testing::TestParamInfo<QuestionCase>& testInfo) { return testInfo.param.name; });

// The question is put before the step is shown: a call that ends the process is asked as
// one that returns is, or the question would give the answer away.
TEST(RingQuestionTest, AsksAFatalCallAsItAsksOneThatReturns) {
    // Both scripts are the same up to step 3, so the two questions start from the same full ring
    // of one. They part only in the call itself, size() returning and enqueue(2) ending the
    // process, so a difference in the text could come from nothing but that step.
    const Step<State> returns = stepOf("Queue queue(1)\nenqueue(1)\nsize()\n", 3);
    const Step<State> ends = stepOf("Queue queue(1)\nenqueue(1)\nenqueue(2)\n", 3);
    // Were the second enqueue to return, the loop below would compare two returning calls and pass
    // without proving anything, so the test stops here instead.
    ASSERT_TRUE(ends.fatal);
    for (const Ask ask : {Ask::State, Ask::Slots, Ask::Written, Ask::Returned, Ask::Ended}) {
        // The ask's name is added to a failure because the loop runs this one line for five asks.
        EXPECT_EQ(Session::question(ask, returns), Session::question(ask, ends)) << askName(ask);
    }
}

// A list of asks as given, for the ring or for the chain, with either the asks it is read as or
// the refusal it gets. Exactly one of the last two fields is filled: an accepted list has an empty
// message, and a refused one has no asks.
struct AsksCase {
    const char* name;
    const char* list;
    bool ring;
    std::vector<Ask> asks;  // none where the list is refused
    const char* message;    // the refusal's
};

void PrintTo(const AsksCase& c, std::ostream* out) { *out << c.name; }

class AsksTest : public ::testing::TestWithParam<AsksCase> {};

// One body serves both outcomes. If the list is read, the asks are compared in order, and a case
// that expected a refusal fails on its message not being empty. If it is refused, the status and
// message are compared, and a case that expected asks fails because it has some. An exception of
// another type is not caught here and fails the test.
TEST_P(AsksTest, ReadsEachAskOnceInTheOrderGivenOrNamesTheWordRefused) {
    const AsksCase& c = GetParam();
    try {
        EXPECT_EQ(asksFrom(c.list, c.ring), c.asks);
        EXPECT_STREQ("", c.message) << "the list was not refused";
    } catch (const LabFailure& failure) {
        EXPECT_EQ(failure.status, 2);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_TRUE(c.asks.empty());
    }
}

// Words are matched exactly, unlike answers: a capital or a space makes another word, and the
// refusal quotes it as it was read, with an escape byte spelled out as \x1b so that it cannot act
// on a terminal. An empty list has a message of its own, while the comma at the end of "state,"
// leaves an empty word, quoted as ''. For the chain, slots is missing from the words offered, and
// naming it outright gets its own reason rather than being called unknown.
INSTANTIATE_TEST_SUITE_P(
    Lists, AsksTest,
    ::testing::Values(
        AsksCase{"One", "state", true, {Ask::State}, ""},
        AsksCase{"EveryAskOfTheRing",
                 "state,slots,written,returned,ended",
                 true,
                 {Ask::State, Ask::Slots, Ask::Written, Ask::Returned, Ask::Ended},
                 ""},
        AsksCase{"InTheOrderGiven", "ended,state", true, {Ask::Ended, Ask::State}, ""},
        AsksCase{"TheChainsWithoutSlots", "written,state", false, {Ask::Written, Ask::State}, ""},
        AsksCase{"NoneIsRefused",
                 "",
                 true,
                 {},
                 "no ask named: expected one or more of state, slots, written, returned or "
                 "ended, separated by commas"},
        AsksCase{"AnUnknownWord",
                 "state,slot",
                 true,
                 {},
                 "'slot' is not an ask: expected state, slots, written, returned or ended"},
        AsksCase{"ACapitalIsAnotherWord",
                 "State",
                 true,
                 {},
                 "'State' is not an ask: expected state, slots, written, returned or ended"},
        AsksCase{"AnEmptyWordAfterAComma",
                 "state,",
                 true,
                 {},
                 "'' is not an ask: expected state, slots, written, returned or ended"},
        AsksCase{"AWordWithSpaces",
                 "state, slots",
                 true,
                 {},
                 "' slots' is not an ask: expected state, slots, written, returned or ended"},
        AsksCase{"AnEscapeShownEscaped",
                 "\x1b[2J",
                 true,
                 {},
                 "'\\x1b[2J' is not an ask: expected state, slots, written, returned or ended"},
        AsksCase{"TheChainsListHasNoSlots",
                 "slot",
                 false,
                 {},
                 "'slot' is not an ask: expected state, written, returned or ended"},
        AsksCase{"AWordTwice", "state,written,state", true, {}, "'state' is asked twice"},
        AsksCase{"SlotsOfTheChain",
                 "state,slots",
                 false,
                 {},
                 "'slots' is the ring's alone: the chain has no slots"}),
    [](const ::testing::TestParamInfo<AsksCase>& testInfo) { return testInfo.param.name; });
#else
// Whether the sentence on long chains is added depends on the nodes there before the step, since
// one step adds at most one: from 12 the chain may reach 13, past what is kept whole, and from 11
// it reaches 12 at most. Asking by the length after the step would tell the learner something
// about the result. The sample "2 3 4" is fixed text, the same for both scripts.
INSTANTIATE_TEST_SUITE_P(
    Chain, QuestionTest,
    ::testing::Values(
        QuestionCase{"StateOfAShortChain", three, 4, Ask::State,
                     "the values from front to rear after it, separated by spaces, commas or -> "
                     "(\"2 3 4\"), or \"empty\""},
        // Twelve nodes before the step: the chain after it may be too long to keep whole.
        QuestionCase{"StateOfAChainThatMayGrowTooLongSaysHowItIsJudged", thirteen, 14, Ask::State,
                     "the values from front to rear after it, separated by spaces, commas or -> "
                     "(\"2 3 4\"), or \"empty\"; a chain of more than 12 nodes is judged on its "
                     "length, its first 8 values and rear's"},
        QuestionCase{"StateOfElevenNodesGrowingToTwelve", thirteen, 13, Ask::State,
                     "the values from front to rear after it, separated by spaces, commas or -> "
                     "(\"2 3 4\"), or \"empty\""}),
    [](const ::testing::TestParamInfo<QuestionCase>& testInfo) { return testInfo.param.name; });
#endif

}  // namespace
}  // namespace lab
