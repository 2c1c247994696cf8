/*
 * Checks how script text is read, without running any queue: parseScript turns a text and a
 * grammar into a title, a constructor and a list of calls, or throws a ScriptError that says where
 * and why it stopped. The bad scripts go through one parameterized test that compares the full
 * message, and the good ones are checked field by field. The ring and the chain differ only in the
 * grammar passed in, so the same text can be right for one and wrong for the other. The last test
 * covers callsInSource, which picks the queue's calls out of a whole C++ main.
 */
#include "script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BadScript {
    const char* name;
    const Grammar* grammar;
    const char* script;
    const char* message;  // what() of the ScriptError: "LINE:COLUMN: expected X, found Y"
};

// GoogleTest calls this to name the case in a failure, in place of the struct's raw bytes, which
// would be mostly pointers.
void PrintTo(const BadScript& c, std::ostream* out) { *out << c.name; }

class ScriptErrorTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(ScriptErrorTest, NamesTheLineColumnWhatWasExpectedAndWhatWasFound) {
    const BadScript& c = GetParam();
    try {
        static_cast<void>(parseScript(c.script, *c.grammar));
        FAIL() << "the script was read without an error";
    } catch (const ScriptError& error) {
        // Making a std::string of what() compares the characters; two plain char pointers would be
        // compared as addresses.
        EXPECT_EQ(std::string(error.what()), c.message);
    }
}

// The cases keep the grammars by address, so both functions must return references to objects that
// live until the tests are done.
const Grammar* const ring = &ringGrammar();
const Grammar* const chain = &chainGrammar();

// Columns count from 1 and point at the part that is wrong, which need not be where the found text
// starts: in queue.enqeue(1); the prefix takes six columns, so the error is at 7, though the whole
// call is quoted. A value after "enqueue(" is at 9 and a capacity after "Queue queue(" at 13. The
// int cases lie one step outside the range on each side, 2147483648 and -2147483649. At the end of
// the script the position is where reading stopped: two newlines put it at 3:1.
INSTANTIATE_TEST_SUITE_P(
    BadLines, ScriptErrorTest,
    ::testing::Values(
        BadScript{"EmptyScript", ring, "",
                  "1:1: expected Queue queue(N), found the end of the script"},
        BadScript{"OnlyComments", chain, "// nothing\n\n",
                  "3:1: expected Queue queue, found the end of the script"},
        BadScript{"CallBeforeTheConstructor", ring, "enqueue(1)\nQueue queue(2)\n",
                  "1:1: expected Queue queue(N) first, found 'enqueue(1)'"},
        BadScript{"UnknownCall", ring, "Queue queue(2)\nqueue.enqeue(1);\n",
                  "2:7: expected one of enqueue(V), dequeue(), peek(), size(), isEmpty() or "
                  "isFull(), found 'queue.enqeue(1);'"},
        BadScript{"TheOtherQueuesName", chain, "Queue queue\nenqueue(1)\n",
                  "2:1: expected one of enQueue(V), deQueue(), queue.front->data or "
                  "queue.rear->data, found 'enqueue(1)'"},
        BadScript{"ValueAboveInt", ring, "Queue queue(2)\nenqueue(2147483648)\n",
                  "2:9: expected a value from -2147483648 to 2147483647, found '2147483648'"},
        BadScript{"ValueBelowInt", chain, "Queue queue\nenQueue(-2147483649)\n",
                  "2:9: expected a value from -2147483648 to 2147483647, found '-2147483649'"},
        BadScript{"CapacityAboveInt", ring, "Queue queue(99999999999)\n",
                  "1:13: expected a value from -2147483648 to 2147483647, found '99999999999'"},
        BadScript{"OctalLookingValue", ring, "Queue queue(2)\nenqueue(010)\n",
                  "2:9: expected a decimal value without leading zeros, found '010'"},
        BadScript{"MissingValue", ring, "Queue queue(2)\nenqueue()\n",
                  "2:9: expected a value V (a decimal int), found ')'"},
        BadScript{"ValueWhereNoneIsTaken", ring, "Queue queue(2)\ndequeue(1)\n",
                  "2:9: expected ')': dequeue() takes no value, found '1)'"},
        BadScript{"TextAfterTheCall", ring, "Queue queue(2)\nenqueue(1); enqueue(2);\n",
                  "2:13: expected the end of the line, found 'enqueue(2);'"},
        BadScript{"MissingCapacity", ring, "Queue queue;\n",
                  "1:12: expected '(' and the capacity N after 'Queue queue', found ';'"},
        BadScript{"SecondConstructor", chain, "Queue queue\nQueue queue\n",
                  "2:1: expected one of enQueue(V), deQueue(), queue.front->data or "
                  "queue.rear->data, found a second constructor"},
        BadScript{"FieldWithoutData", chain, "Queue queue\nqueue.front->link\n",
                  "2:14: expected 'data' after '->', found 'link'"},
        BadScript{"ReportWithoutALiteral", ring, "Queue queue(1)\nsize() // main prints 3\n",
                  "2:23: expected a string literal after 'main prints', found '3'"},
        BadScript{"ReportWithAnUnknownEscape", ring,
                  "Queue queue(1)\nsize() // main prints \"a\\q\"\n",
                  "2:25: expected one of the escapes \\n \\r \\t \\\\ \\\", found '\\q'"},
        BadScript{"ReportOnALineWithoutACall", ring, "Queue queue(1)\n// main prints \"x\"\n",
                  "2:1: expected a call before 'main prints', found a line with no call"}),
    [](const ::testing::TestParamInfo<BadScript>& testInfo) {
        return std::string(testInfo.param.name);
    });

TEST(ScriptTest, ReadsLinesPastedFromAMainWithTheirTitleValuesAndReports) {
    const Script script = parseScript(
        "// A title\n"
        "\n"
        "  Queue queue ( 4 ) ;\n"
        "queue.enqueue(-7);   // a comment\n"
        "enqueue( - 2147483648 )\n"
        "queue . peek ( ) ; // main prints \"The front element is -7\\n\"\n"
        "\tisFull()\n",
        ringGrammar());
    EXPECT_EQ(script.title, "A title");
    EXPECT_EQ(script.capacity, 4);
    // Title and blank lines count, so positions match the text as it was pasted.
    EXPECT_EQ(script.constructorLine, 3);
    std::vector<std::string> shown;
    for (const Call& call : script.calls) {
        shown.push_back(call.shown() + "@" + std::to_string(call.line) + ":" +
                        std::to_string(call.column) + "|" + call.report);
    }
    // The column is that of the call's name after any prefix: in "queue . peek" it is 9, and a tab
    // counts as one column. Spaces inside a call are dropped, so "- 2147483648" becomes the lowest
    // int, which can only be read with its sign, as the digits alone are above the range. The
    // report has its escape already turned into a real newline, and is empty for an ordinary
    // comment.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"enqueue(-7)@4:7|", "enqueue(-2147483648)@5:1|",
                                        "peek()@6:9|The front element is -7\n", "isFull()@7:2|"}));
}

TEST(ScriptTest, ReadsTheChainsFieldReadsWithOrWithoutThePrefix) {
    const Script script =
        parseScript("Queue queue;\nenQueue(0)\nqueue.front->data;\nrear -> data\n", chainGrammar());
    // The constructor is not among the calls, so three lines after it give three, and the field
    // reads are at 1 and 2.
    ASSERT_EQ(script.calls.size(), 3U);
    EXPECT_EQ(script.calls[1].shown(), "queue.front->data");
    // The short form "rear -> data" is shown in the same full spelling as the prefixed one.
    EXPECT_EQ(script.calls[2].shown(), "queue.rear->data");
}

// The check of a demonstration scene against its main.cpp rests on this reading.
TEST(ScriptTest, FindsAMainsCallsInOrderButNotInItsStringsOrComments) {
    const std::string source =
        "int main() {\n"
        "    Queue queue(5);  // queue.dequeue() in a comment\n"
        "    queue.enqueue(1);\n"
        "    const int frontValue = queue.peek();\n"
        "    std::cout << \"queue.size() in a string\" << frontValue;\n"
        "    /* queue.isFull() */ if (queue.isEmpty()) {}\n"
        "    myqueue.dequeue();\n"
        "    queue.clear();\n"
        "}\n";
    std::vector<std::string> found;
    for (const SourceCall& call : callsInSource(source, ringGrammar())) {
        found.push_back(call.shown + "@" + std::to_string(call.line));
    }
    // The constructor is listed here, unlike in Script::calls. The calls in the comments and the
    // string are passed over, and myqueue.dequeue() is not taken for one on queue. The unknown
    // queue.clear is still reported, without parentheses, so a call outside the grammar shows up
    // as a difference instead of vanishing.
    EXPECT_EQ(found, (std::vector<std::string>{"Queue queue(5)@2", "enqueue(1)@3", "peek()@4",
                                               "isEmpty()@6", "queue.clear@8"}));
}

}  // namespace
