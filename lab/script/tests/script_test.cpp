/*
 * Checks the script reader on two small grammars of its own, ring and chain, by reading scripts
 * held as string literals. Bad scripts go through one parameterised test, which takes the thrown
 * ScriptError's message apart into place, quoted text and hint. Good scripts are read with
 * parseScript, or chunk by chunk with parseMore, and their statements are flattened or turned into
 * short strings that compare at a glance. readingOf turns a reading, failed or not, into one text,
 * so that the quick way of reading a plain call line can be held to the token way on fixed and
 * random scripts. The last test measures the bytes and columns of excerpt.
 */
#include "script.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lab {
namespace {

// A queue of the reader's own, so that these tests hold the reader and not either lab's
// table: a ring-like queue with a capacity, and a chain-like one with a field.
// A call of a test queue: only what the reader needs.
CallForm form(const char* name, CallForm::Shape shape, CallForm::Result result) {
    // The three empty strings fill when, source and start by position, as CallForm is an
    // aggregate. A new string field put among them would move the values along without a compile
    // error, so the order here has to follow the struct's.
    return {name, shape, result, "", "", ""};
}

// The grammar is a function-local static, built on the first call and alive until the program
// ends. That lifetime matters: a Call holds a pointer to its CallForm, and Call::text() follows
// that pointer after the reader has gone. The initialiser follows Grammar's field order: program,
// takesCapacity, calls, otherSpellings, folder, constructor, destructor. The last {} gives a
// destructor with an empty start, which means this queue has none.
const Grammar& bounded() {
    static const Grammar grammar{
        "test_lab",
        true,
        {form("push", CallForm::Shape::Value, CallForm::Result::Nothing),
         form("pop", CallForm::Shape::NoValue, CallForm::Result::Int),
         form("count", CallForm::Shape::NoValue, CallForm::Result::Int),
         form("isEmpty", CallForm::Shape::NoValue, CallForm::Result::Bool)},
        {{"Push", "push"}},
        "",
        form("constructor", CallForm::Shape::Value, CallForm::Result::Nothing),
        {}};
    return grammar;
}

// The counterpart without a capacity, which reaches what bounded() cannot: a constructor with no
// argument, and a field read. The field's name holds its arrow, "head->data", as one string, and
// Call::text() puts "queue." before it. There are no other spellings here, so the hint about the
// other queue's spelling is tried on bounded() alone.
const Grammar& linked() {
    static const Grammar grammar{
        "test_lab",
        false,
        {form("add", CallForm::Shape::Value, CallForm::Result::Nothing),
         form("head->data", CallForm::Shape::FieldRead, CallForm::Result::Int)},
        {},
        "",
        form("constructor", CallForm::Shape::NoValue, CallForm::Result::Nothing),
        {}};
    return grammar;
}

// One script that must be refused. The script is a std::string and not a const char*, because one
// row has a NUL byte inside it: that row passes the length 24 (14 for the constructor, 1 for the
// line end, 7 for push(1), the NUL and the last line end), where a plain literal would stop at the
// NUL.
struct BadScript {
    const char* name;
    const Grammar* grammar;
    std::string script;
    const char* where;  // "LINE:COLUMN"
    const char* found;  // what the message quotes from there
    const char* hint;   // the hint, or "" for none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadScript's namespace.
// Without it a failure would print the struct as raw bytes instead of the row's name.
void PrintTo(const BadScript& c, std::ostream* out) { *out << c.name; }

class ScriptErrorTest : public ::testing::TestWithParam<BadScript> {};

// Compares three parts of the error and leaves out the "expected" part of the message, so that
// wording can change without touching the table. An exception of another type is not caught here,
// and GoogleTest reports it as a failure of the row.
TEST_P(ScriptErrorTest, NamesTheLineColumnWhatWasFoundAndAHint) {
    const BadScript& c = GetParam();
    try {
        static_cast<void>(parseScript(c.script, *c.grammar));
        // Without this line a script that the reader wrongly accepts would pass, since the checks
        // are all in the catch block.
        FAIL() << "the script was read without an error";
    } catch (const ScriptError& error) {
        const std::string what = error.what();
        // The message has the form "2:6: expected X, found ')'". The place is what stands before
        // the first ": ", here 2:6; the colon inside it has no space after it and does not end it.
        // The quoted text starts 8 characters past the start of the last ", found ", which is the
        // length of those words with their comma and spaces.
        EXPECT_EQ(what.substr(0, what.find(": ")), c.where) << what;
        EXPECT_EQ(what.substr(what.rfind(", found ") + 8), c.found) << what;
        EXPECT_EQ(error.hint(), c.hint) << what;
    }
}

// Short names for the table's rows. Calling the functions here builds both grammars while the
// program starts, so the pointers hold good before a test body runs.
const Grammar* const ring = &bounded();
const Grammar* const chain = &linked();

// Columns are 1-based and count bytes: in "// caf\xe9" the bad byte is the seventh. A byte order
// mark is not counted, so the bad byte after "Queue queue(1)" is still at 1:15. A script that
// stops too early is reported on the line after its last, as 3:1 for two lines, while an unclosed
// block comment is reported where it opens. A hex escape in a C++ literal takes every hex digit
// that follows, which is why the last row splits its string between \x9b and 31m.
INSTANTIATE_TEST_SUITE_P(
    BadLines, ScriptErrorTest,
    ::testing::Values(
        BadScript{"EmptyScript", ring, "", "1:1", "the end of the script", ""},
        BadScript{"OnlyACommentWithoutAFinalNewline", chain, "// nothing", "2:1",
                  "the end of the script", ""},
        BadScript{"CallBeforeTheConstructor", ring, "push(1)\nQueue queue(2)\n", "1:1", "'push(1)'",
                  ""},
        BadScript{"QueueNamedWithAKeyword", ring, "Queue if(2)\n", "1:7", "'if(2)'",
                  "if is a word that C++ or main already gives a meaning."},
        BadScript{"QueueNamedAsTheStream", chain, "Queue cout;\n", "1:7", "'cout;'",
                  "cout is a word that C++ or main already gives a meaning."},
        BadScript{"UnknownCall", ring, "Queue queue(2)\nqueue.clear();\n", "2:7", "'clear();'", ""},
        BadScript{"NearMissOfCase", ring, "Queue queue(2)\nisempty()\n", "2:1", "'isempty()'",
                  "Did you mean isEmpty()? Names in C++ are case-sensitive."},
        BadScript{"NearMissByEdits", ring, "Queue queue(2)\nqueue.cont();\n", "2:7", "'cont();'",
                  "Did you mean count()? Names in C++ are case-sensitive."},
        BadScript{"TheOtherQueuesSpelling", ring, "Queue queue(2)\nPush(1)\n", "2:1", "'Push(1)'",
                  "Push is the other queue's spelling: this queue's is push."},
        BadScript{"CallOnAnotherName", ring, "Queue queue(2)\nq.pop();\n", "2:1", "'q.pop();'",
                  "The queue is called queue: q is no queue of this script."},
        BadScript{"CallThroughAnArrow", ring, "Queue queue(2)\nqueue->pop();\n", "2:6",
                  "'->pop();'",
                  "queue is a Queue, not a pointer to one: its members are called with a dot, "
                  "as in queue.push(V)."},
        BadScript{"ValueAboveInt", ring, "Queue queue(2)\npush(2147483648)\n", "2:6",
                  "'2147483648'", ""},
        BadScript{"ValueBelowInt", chain, "Queue queue\nadd(-2147483649)\n", "2:5", "'-2147483649'",
                  ""},
        BadScript{"CapacityAboveInt", ring, "Queue queue(99999999999)\n", "1:13", "'99999999999'",
                  ""},
        BadScript{"LeadingZero", ring, "Queue queue(2)\npush(010)\n", "2:6", "'010'", ""},
        BadScript{"DigitSeparator", ring, "Queue queue(1'000)\n", "1:13", "'1'000'", ""},
        BadScript{"HexValue", ring, "Queue queue(2)\npush(0x10)\n", "2:6", "'0x10'", ""},
        BadScript{"ArithmeticInTheCapacity", ring, "Queue queue(5 * 2);\n", "1:15", "'* 2);'",
                  "The lab reads a capacity written as one int literal."},
        BadScript{"ArithmeticInAValue", ring, "Queue queue(2)\npush(1 + 1)\n", "2:8", "'+ 1)'",
                  "The lab reads a value written as one int literal."},
        BadScript{"MissingValue", ring, "Queue queue(2)\npush()\n", "2:6", "')'", ""},
        BadScript{"ValueWhereNoneIsTaken", ring, "Queue queue(2)\npop(1)\n", "2:5", "'1)'", ""},
        BadScript{"TwoCallsOnALineWithoutASemicolon", ring, "Queue queue(2)\npush(1) push(2)\n",
                  "2:9", "'push(2)'", ""},
        BadScript{"EmptyParenthesesOnTheRing", ring, "Queue queue();\n", "1:13", "');'",
                  "N is the ring's capacity: the number of slots, such as Queue queue(5)."},
        BadScript{"EmptyParenthesesOnTheChain", chain, "Queue queue();\n", "1:12", "'();'",
                  "Queue queue() declares a function, not a queue: write Queue queue with no "
                  "parentheses."},
        BadScript{"CapacityGivenToTheChain", chain, "Queue queue(5);\n", "1:13", "'5);'",
                  "The chain takes no capacity: it grows one node at a time. Write Queue queue."},
        BadScript{"SecondConstructor", chain, "Queue queue\nQueue queue\n", "2:1", "'Queue queue'",
                  "A script builds one queue."},
        BadScript{"FieldWithoutData", chain, "Queue queue\nqueue.head->link\n", "2:13", "'link'",
                  ""},
        BadScript{"ALoop", ring, "Queue queue(2)\nfor (int i = 0; i < 2; ++i) push(i);\n", "2:1",
                  "'for (int i = 0; i < 2; ++i) push(i);'",
                  "The lab runs main's statements once each, in order: a for is not read."},
        BadScript{"AnIfOnAnInt", ring, "Queue queue(2)\nif (queue.count()) { pop(); }\n", "2:5",
                  "'queue.count()) { pop(); }'",
                  "An if in a lab script tests a call such as isEmpty()."},
        BadScript{"AnotherClass", ring, "Stack stack(2);\n", "1:1", "'Stack stack(2);'", ""},
        BadScript{"KeepingANothingCall", ring, "Queue queue(2)\nint x = queue.push(1);\n", "2:9",
                  "'queue.push(1);'", "push(V) returns nothing, so there is nothing to keep."},
        BadScript{"PrintingANothingCall", ring, "Queue queue(2)\nstd::cout << queue.push(1);\n",
                  "2:14", "'queue.push(1);'",
                  "push(V) returns nothing, so there is nothing to print."},
        BadScript{"CoutWithoutTheNamespace", ring, "Queue queue(2)\ncout << 1;\n", "2:1",
                  "'cout << 1;'",
                  "cout is std::cout: write std::cout, or put using namespace std; before it."},
        BadScript{"ReturnOtherThanZero", ring, "int main() {\nQueue queue(2);\nreturn 2;\n}\n",
                  "3:8", "'2;'", ""},
        BadScript{"StatementAfterReturn", ring,
                  "int main() {\nQueue queue(2);\nreturn 0;\npop();\n}\n", "4:1", "'pop();'", ""},
        BadScript{"MainNotClosed", ring, "int main() {\nQueue queue(2);\n", "3:1",
                  "the end of the script", ""},
        BadScript{"OtherPreprocessorLine", ring, "#define N 5\nQueue queue(N)\n", "1:1",
                  "'#define N 5'", ""},
        BadScript{"ReportWithAnUnknownEscape", ring,
                  "Queue queue(1)\ncount() // main prints \"a\\q\"\n", "2:26", "'\\q\"'", ""},
        BadScript{"ReportOnALineWithoutACall", ring, "Queue queue(1)\n// main prints \"x\"\n",
                  "2:1", "a line with no call", ""},
        BadScript{"ReportAfterTheConstructor", ring, "Queue queue(1) // main prints \"x\"\n",
                  "1:16", "the constructor", ""},
        BadScript{"EscapeByteInATitle", ring, "// a \x1b[31m title\nQueue queue(1)\n", "1:6",
                  "the byte \\x1b", ""},
        BadScript{"NulInAScript", ring, std::string("Queue queue(1)\npush(1)\0\n", 24), "2:8",
                  "the byte \\x00", ""},
        BadScript{"Latin1ByteInATitle", ring, "// caf\xe9\nQueue queue(1)\n", "1:7",
                  "the byte \\xe9", ""},
        BadScript{"UnclosedBlockComment", ring, "Queue queue(2)\n/* open\npop()\n", "2:1",
                  "the end of the script", ""},
        BadScript{"StringEndingInABackslash", ring, "Queue queue(2)\nstd::cout << \"ab\\\n", "2:14",
                  "'\"ab\\'", ""},
        BadScript{"EscapeOfMoreThanAByte", ring, "Queue queue(2)\nstd::cout << \"\\x100\";\n",
                  "2:15", "'\\x100\";'", ""},
        BadScript{"OctalEscapeOfMoreThanAByte", ring, "Queue queue(2)\nstd::cout << \"\\400\";\n",
                  "2:15", "'\\400\";'", ""},
        BadScript{"UnknownEscape", ring, "Queue queue(2)\nstd::cout << \"\\q\";\n", "2:15",
                  "'\\q\";'", ""},
        BadScript{"StatementAfterMainsClosingBrace", ring,
                  "int main() {\nQueue queue(2);\nreturn 0;\n}\npop();\n", "5:1", "'pop();'", ""},
        BadScript{
            "ReturnInsideAnIf", ring,
            "int main() {\nQueue queue(2);\nif (queue.isEmpty()) { return 0; }\nreturn 0;\n}\n",
            "3:24", "'return 0; }'",
            "The lab reads return 0; as main's last statement only, not inside an if."},
        BadScript{"ReturnOutsideMain", ring, "Queue queue(2)\nreturn 0;\n", "2:1", "'return 0;'",
                  "return belongs inside int main() { ... }."},
        BadScript{"ConstructorWithoutItsSemicolonInMain", ring,
                  "int main() {\nQueue queue(2)\nreturn 0;\n}\n", "2:15", "the end of the line",
                  ""},
        BadScript{"UsingWithoutItsSemicolon", ring, "using namespace std\nQueue queue(2)\n", "1:20",
                  "the end of the line", ""},
        BadScript{"KeptValueWithoutItsSemicolon", ring, "Queue queue(2)\nint n = queue.count()\n",
                  "2:22", "the end of the line", ""},
        BadScript{"TextAfterAReportsString", ring,
                  "Queue queue(1)\ncount() // main prints \"x\" and more\n", "2:28", "'and more'",
                  ""},
        BadScript{"ConstructorInsideAnIf", ring,
                  "Queue queue(1)\nif (queue.isEmpty()) Queue other(2);\n", "2:22",
                  "'Queue other(2);'", "A script builds one queue."},
        BadScript{"NameKeptTwiceInABlock", ring,
                  "Queue queue(1)\nint n = queue.count();\nint n = queue.count();\n", "3:5",
                  "'n = queue.count();'", "C++ declares a name once in a block."},
        BadScript{"NameKeptInABlockUsedAfterIt", ring,
                  "Queue queue(1)\nif (queue.isEmpty()) { int n = queue.count(); }\n"
                  "std::cout << n;\n",
                  "3:14", "'n;'", ""},
        BadScript{"IfOnTheStreamItself", ring, "Queue queue(1)\nif (std::cout) { pop(); }\n", "2:5",
                  "'std::cout) { pop(); }'", ""},
        BadScript{"CharacterOfTwoCharacters", ring, "Queue queue(1)\nstd::cout << 'ab';\n", "2:14",
                  "''ab';'", ""},
        BadScript{"StringThenCharacterSideBySide", ring,
                  "Queue queue(1)\nstd::cout << \"a\" 'b';\n", "2:18", "''b';'", ""},
        BadScript{"WriteCheckWithoutItsStatus", ring,
                  "Queue queue(1)\nif (!std::cout) { std::cerr << \"e\"; return; }\n", "2:43",
                  "'; }'", ""},
        BadScript{"IfBlockNeverClosed", ring, "Queue queue(1)\nif (queue.isEmpty()) {\npop();\n",
                  "4:1", "the end of the script", ""},
        BadScript{"VerticalTabIsASpace", ring, "Queue queue(1)\v\nQueue x(\x01)\n", "2:9",
                  "the byte \\x01", ""},
        BadScript{"BadByteAfterAByteOrderMark", ring, "\xEF\xBB\xBFQueue queue(1)\x02\n", "1:15",
                  "the byte \\x02", ""},
        BadScript{"BadByteAfterALoneCarriageReturn", ring, "Queue queue(1)\rpop()\x02\n", "2:6",
                  "the byte \\x02", ""},
        BadScript{"OverlongUtf8", ring, "// \xC0\x80\nQueue queue(1)\n", "1:4", "the byte \\xc0",
                  ""},
        BadScript{"CodePastTheLastOfUnicode", ring, "// \xF4\x90\x80\x80\nQueue queue(1)\n", "1:4",
                  "the byte \\xf4", ""},
        BadScript{"BidiOverrideInATitle", ring, "// a \xE2\x80\xAE b\nQueue queue(1)\n", "1:6",
                  "the bytes \\xe2\\x80\\xae", ""},
        BadScript{"ValueTooLargeEvenForAPrint", ring,
                  "Queue queue(1)\nstd::cout << 9223372036854775808;\n", "2:14",
                  "'9223372036854775808'", ""},
        BadScript{"NameThreeEditsAwayIsNoNearMiss", ring, "Queue queue(1)\nisEmptyyyy()\n", "2:1",
                  "'isEmptyyyy()'", ""},
        BadScript{"NearMissByTwoEdits", ring, "Queue queue(1)\nisEmpt()\n", "2:1", "'isEmpt()'",
                  "Did you mean isEmpty()? Names in C++ are case-sensitive."},
        BadScript{"EmptyCharacter", ring, "Queue queue(1)\nstd::cout << '';\n", "2:14", "''';'",
                  ""},
        BadScript{"LeadingZeroOfTwoDigits", ring, "Queue queue(2)\npush(08)\n", "2:6", "'08'", ""},
        BadScript{"KeptNameOfAStream", ring,
                  "using namespace std;\nQueue queue(1)\nint endl = queue.count();\n", "3:5",
                  "'endl = queue.count();'",
                  "endl is a word that C++ or main already gives a meaning: choose another."},
        BadScript{"KeptNameOfAKeyword", ring, "Queue queue(1)\nint return = queue.count();\n",
                  "2:5", "'return = queue.count();'",
                  "return is a word that C++ or main already gives a meaning: choose another."},
        BadScript{"LiteralTooLargeForALongLong", ring,
                  "Queue queue(1)\nstd::cout << -9223372036854775808;\n", "2:14",
                  "'-9223372036854775808'", ""},
        BadScript{"C1ControlInATitle", ring,
                  "// \xc2\x9b"
                  "31m\nQueue queue(1)\n",
                  "1:4", "the bytes \\xc2\\x9b", ""}),
    [](const ::testing::TestParamInfo<BadScript>& testInfo) {
        // The row's name becomes the end of the test's name, in place of a bare index. GoogleTest
        // needs these names to be unique and made of letters, digits and underscores, so a new row
        // must keep to that.
        return std::string(testInfo.param.name);
    });

// Every call of a script, in the order written.
std::vector<Call> callsOf(const ParsedScript& script) {
    // The calls are copies, but each keeps its pointer to its form, so text() still works on them
    // as long as the grammar lives.
    std::vector<Call> calls;
    for (const Statement& statement : script.statements) {
        calls.insert(calls.end(), statement.calls.begin(), statement.calls.end());
    }
    return calls;
}

// Every action of a script, in the order written.
std::vector<Action> actionsOf(const ParsedScript& script) {
    // Action::call and Action::target are indexes within one statement, and they lose their
    // meaning once the statements are joined. Use this list for kinds, bytes and beforeNextCall;
    // to follow calls or jumps, walk the statements as kinds() does.
    std::vector<Action> actions;
    for (const Statement& statement : script.statements) {
        actions.insert(actions.end(), statement.actions.begin(), statement.actions.end());
    }
    return actions;
}

// What reading a script gives, every field of every statement, or where and why it stops:
// one text, so that two readings compare whole.
std::string readingOf(const std::string& text, const Grammar& grammar, PlainLines plainLines) {
    // An error becomes part of the result instead of leaving the function, so that two failing
    // readings can be compared too. A good reading starts with "title" and a failed one with
    // "error", so the two can never be equal.
    try {
        const ParsedScript script = parseScript(text, grammar, plainLines);
        std::string shown = "title '" + script.title + "' capacity " +
                            std::to_string(script.capacity) + " at " +
                            std::to_string(script.constructorLine);
        for (const Statement& statement : script.statements) {
            shown += statement.constructs ? "\nconstructs" : "\nstatement";
            for (const Call& call : statement.calls) {
                shown += " " + call.text() + "@" + std::to_string(call.line) + ":" +
                         std::to_string(call.column);
            }
            for (const Action& action : statement.actions) {
                // Enumerators are written as their numbers and a missing variable as the largest
                // std::size_t. Nobody reads these values: they only have to differ when the
                // readings differ.
                shown += " [" + std::to_string(static_cast<int>(action.kind)) + " " +
                         std::to_string(action.call) + " " + std::to_string(action.variable) + " " +
                         std::to_string(static_cast<int>(action.print)) + " '" + action.bytes +
                         "' " + std::to_string(static_cast<int>(action.beforeNextCall)) + "]";
            }
        }
        return shown;
    } catch (const ScriptError& error) {
        // atTheEnd() is part of the text because a session depends on it: two errors with the same
        // message could still disagree on whether more lines may mend the script.
        return "error " + std::string(error.what()) + " / " + error.hint() + " / " +
               std::to_string(static_cast<int>(error.atTheEnd()));
    }
}

// A plain call line is read straight from its bytes; whatever a line says, right or wrong,
// it must be read exactly as the tokens read it.
TEST(ScriptTest, ReadsAPlainCallLineAsTheTokensReadIt) {
    // Many of these scripts are wrong on purpose, and no expected result is written beside them:
    // the test asks only that both ways agree. A mistake that both ways share would pass here, so
    // what is right has to be held by the other tests. The values stand close to limits, such as
    // nine digits beside ten, and 2147483647 beside 2147483648, which no longer fits an int. Blank
    // lines, lone carriage returns and block comments show whether both ways count lines alike.
    const std::vector<std::pair<const Grammar*, std::string>> scripts{
        // A constructor without its ';' has the reader look at the next line's first token,
        // so that line is cut into tokens: the rest are written with it.
        {ring, "Queue queue(3)\npush(7)\npop()\n"},
        {ring, "Queue queue(3);\n  queue.push(-7);\t\n\tqueue.pop();\ncount()"},
        {ring, "Queue queue(3);\npush(0)\npush(-0)\npush(123456789)\npush(-123456789)\n"},
        {ring, "Queue queue(3);\npush(1234567890)\npush(2147483647)\npush(-2147483648)\n"},
        {ring, "Queue queue(3);\npush(2147483648)\n"},
        {ring, "Queue queue(3);\npush(010)\n"},
        {ring, "Queue queue(3);\npush(1'000)\n"},
        {ring, "Queue queue(3);\npush(7u)\n"},
        {ring, "Queue queue(3);\npush(0x7)\n"},
        {ring, "Queue queue(3);\npush()\n"},
        {ring, "Queue queue(3);\npop(1)\n"},
        {ring, "Queue queue(3);\npush(-)\n"},
        {ring, "Queue queue(3);\npop(-)\n"},
        {ring, "Queue queue(3);\npush(--1)\n"},
        {ring, "Queue queue(3);\nPush(1)\n"},
        {ring, "Queue queue(3);\npsh(1)\n"},
        {ring, "Queue queue(3);\npush ( 1 ) ;\n"},
        {ring, "Queue queue(3);\npush(1);;\n"},
        {ring, "Queue queue(3);\npush(1)pop()\n"},
        {ring, "Queue queue(3);\nqueue.push(1) queue.pop()\n"},
        {ring, "Queue queue(3);\npush(1\n)\n"},
        {ring, "Queue queue(3);\nqueue..push(1)\n"},
        {ring, "Queue queue(3);\nqueue.queue.push(1)\n"},
        {ring, "Queue queue(3);\nqueues.push(1)\n"},
        {ring, "Queue queue(3);\nqueux.push(1)\n"},
        {ring, "Queue queue(3);\npush ( 1 )\npop()\n"},
        {ring, "Queue queue(3);\nqueue.\n"},
        {ring, "Queue ring(3)\nring.push(1)\nqueue.push(1)\n"},
        {ring, "Queue q(3)\nq.push(1)\nqueue.pop()\n"},
        {ring, "push(1)\nQueue queue(3)\n"},
        {ring, "\n\npush(1)\n"},
        {ring, "int main() {\nQueue queue(3);\nqueue.push(1);\nreturn 0;\n}\n"},
        {ring, "int main() {\nQueue queue(3);\npush(1);\n}\npush(1)\n"},
        {ring, "Queue queue(3)\r\npush(1)\r\n\r\npop()\rpop()\r\rcount()"},
        {ring, "Queue queue(3);\n/* a\npush(1)\n*/ pop()\npush(2)\n"},
        {ring, "Queue queue(3);\n/* a */ push(1)\n"},
        {ring, "Queue queue(3);\npush(1); /* a\npop()\n*/\n"},
        {ring, "// Title\nQueue queue(3)\npush(1)\n// main prints \"x\"\n"},
        {ring, "Queue queue(3);\npush(1) // main prints \"x\"\npop()\n"},
        {ring, "Queue queue(3);\n\n\n   \npush(1)\n\t\n"},
        {ring, "Queue queue(3);\npush(1)\npush(1)\x01\npop()\n"},
        {ring, "Queue queue(3);\npush(1)\xC3\n"},
        {ring, "Queue queue(3);\nif (isEmpty())\npush(1)\nelse\npop()\n"},
        {ring, "Queue queue(3);\nint count = queue.count();\ncount()\n"},
        {chain, "Queue queue\nadd(1)\nhead->data\nqueue.head->data\n"},
        {chain, "Queue queue\nhead(1)\n"},
        {chain, "Queue queue\nhead->data()\n"},
    };
    // EXPECT_EQ lets the loop go on, so one run lists every script that the two ways read
    // differently. PrintToString writes control bytes as escapes; printed raw, a carriage return
    // or \x01 would not show in the failure.
    for (const auto& [grammar, script] : scripts) {
        EXPECT_EQ(readingOf(script, *grammar, PlainLines::Quickly),
                  readingOf(script, *grammar, PlainLines::AsTokens))
            << testing::PrintToString(script);
    }
}

// The same, for lines made at random from the pieces of calls, right and wrong.
TEST(ScriptTest, ReadsRandomLinesOfCallPiecesAsTheTokensReadThem) {
    // The pieces hold both queue names, a wrong spelling, a number with a leading zero, values of
    // nine and of ten digits, and both line-end characters. A line end drawn in the middle cuts a
    // call in two, so a round can have more than the three lines that the loop below adds.
    const std::vector<std::string> pieces{
        "queue", "ring", "q", ".", "push", "pop", "count", "isEmpty",   "Push",       "(",
        ")",     ";",    "-", "0", "7",    "08",  "42",    "999999999", "1000000000", " ",
        "\t",    "'",    "x", ",", "\n",   "\r",  "int",   "return",    "{",          "}"};
    std::mt19937 random(20261225);  // fixed, so that a failure can be run again
    // The distribution includes both its ends, so the upper one is the last index and not the
    // size. The standard fixes the numbers that mt19937 gives for a seed but not how a
    // distribution uses them, so another standard library may make other scripts from the same
    // seed.
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int round = 0; round < 3000; ++round) {
        // Even rounds name the queue queue and odd rounds name it ring. As both names are among
        // the pieces, a line such as ring.push(7) is right in one half of the rounds and wrong in
        // the other. The constructor ends with its semicolon, so that the line after it is not cut
        // into tokens on its account.
        std::string script = round % 2 == 0 ? "Queue queue(3);\n" : "Queue ring(3);\n";
        for (int line = 0; line < 3; ++line) {
            for (int count = length(random); count > 0; --count) {
                script += pieces[piece(random)];
            }
            script += "\n";
        }
        // ASSERT_EQ stops at the first difference, as thousands of further ones would bury it. The
        // failure prints the whole script, which can then be added to the fixed list above.
        ASSERT_EQ(readingOf(script, *ring, PlainLines::Quickly),
                  readingOf(script, *ring, PlainLines::AsTokens))
            << testing::PrintToString(script);
    }
}

// The words "main prints" make a report only when a string literal follows them.
TEST(ScriptTest, MainPrintsIsAReportOnlyWhenAStringFollowsIt) {
    // Neither comment may throw, either: words after a real report's string are an error, as the
    // row TextAfterAReportsString shows, but here there is no string and so no report to be wrong.
    const ParsedScript script = parseScript(
        "Queue queue(1)\ncount() // main prints are fun\ncount() // main prints 3\n", bounded());
    for (const Action& action : actionsOf(script)) {
        EXPECT_NE(action.kind, Action::Kind::Write);
    }
}

// Titles, values, reports and the optional parts of a pasted line.
TEST(ScriptTest, ReadsLinesPastedFromAMainWithTheirTitleValuesAndReports) {
    const ParsedScript script = parseScript(
        "// A title\n"
        "// on two lines\n"
        "\n"
        "  Queue queue ( 4 ) ;\n"
        "queue.push(-7);   // a comment\n"
        "push( - 2147483648 )\n"
        "queue . pop ( ) ; // main prints \"Removed -7\\n\"\n"
        "\tisEmpty()\n",
        bounded());
    EXPECT_EQ(script.title, "A title on two lines");
    EXPECT_EQ(script.capacity, 4);
    EXPECT_EQ(script.constructorLine, 4);
    std::vector<std::string> shown;
    for (const Call& call : callsOf(script)) {
        shown.push_back(call.text() + "@" + std::to_string(call.line) + ":" +
                        std::to_string(call.column));
    }
    // The column is that of the call's name, not of the line's first character: in "queue . pop"
    // the name starts at 9, and a tab counts as one column, so isEmpty is at 2. In "push( -
    // 2147483648 )" the minus stands apart from its digits, and the digits alone do not fit an
    // int; only the two together give the smallest int.
    EXPECT_EQ(shown, (std::vector<std::string>{"push(-7)@5:7", "push(-2147483648)@6:1", "pop()@7:9",
                                               "isEmpty()@8:2"}));
    const std::vector<Action> actions = actionsOf(script);
    // Four calls and one write make five; the constructor adds no action. The write follows pop(),
    // which is at index 2. Its beforeNextCall is false because isEmpty() belongs to the next
    // statement, and so the bytes belong to pop()'s step.
    ASSERT_EQ(actions.size(), 5U);
    EXPECT_EQ(actions[3].kind, Action::Kind::Write);
    EXPECT_EQ(actions[3].bytes, "Removed -7\n");
    EXPECT_FALSE(actions[3].beforeNextCall);
}

// What a compiler reads as a line end and as a space, the lab reads the same.
TEST(ScriptTest, ReadsAByteOrderMarkCrLfLoneCrAndTabsAsACompilerDoes) {
    const ParsedScript script =
        parseScript("\xEF\xBB\xBF// t\r\nQueue queue(2);\r\n\tpush(1);\rpop();\r\n", bounded());
    EXPECT_EQ(script.title, "t");
    const std::vector<Call> calls = callsOf(script);
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].line, 4);
    EXPECT_EQ(calls[0].column, 2);
}

// Each statement's actions, one string each, a statement's first marked with "| ", and
// jumps by their targets within their statement.
std::vector<std::string> kinds(const ParsedScript& script) {
    // The mark is cleared after a statement's first action, so a statement with no actions, such
    // as the constructor, leaves no trace. An action's call is looked up in its own statement, but
    // its variable in the whole script's list. A kept value and literal bytes both show as "write
    // ...", so a kept variable's name should not be mistaken for text.
    std::vector<std::string> shown;
    for (const Statement& statement : script.statements) {
        std::string mark = "| ";
        for (const Action& action : statement.actions) {
            std::string kind;
            switch (action.kind) {
            case Action::Kind::Call:
                kind = "call " + statement.calls[action.call].text() +
                       (action.variable != Action::noVariable ? " kept" : "") +
                       (action.print == Action::Print::AsInt    ? " printed"
                        : action.print == Action::Print::AsBool ? " printed as bool"
                                                                : "");
                break;
            case Action::Kind::Write:
                kind =
                    std::string(action.beforeNextCall ? "before " : "") + "write " + action.bytes;
                break;
            case Action::Kind::WriteKept:
                kind = "write " + script.variables[action.variable].name;
                break;
            case Action::Kind::JumpUnless:
                kind = "unless " + std::to_string(action.target);
                break;
            case Action::Kind::Jump:
                kind = "jump " + std::to_string(action.target);
                break;
            }
            shown.push_back(mark + kind);
            mark.clear();
        }
    }
    return shown;
}

// A whole main.cpp, as a learner writes one: renamed queue, using namespace std, three
// operands to a line, an if on a call, the write check and the closing brace.
TEST(ScriptTest, ReadsAWholeMainWithItsPrintsBranchesAndWriteCheck) {
    const ParsedScript script = parseScript(
        "#include \"queue.hpp\"\n"
        "#include <iostream>\n"
        "using namespace std;\n"
        "// Mine\n"
        "int main() {\n"
        "    Queue q{3};\n"
        "    q.push(4);\n"
        "    cout << \"x \" << q.pop() << '\\n';\n"
        "    const auto empty = q.isEmpty();\n"
        "    cout << empty << endl;\n"
        "    if (!q.isEmpty()) {\n"
        "        cout << \"not\";\n"
        "    } else {\n"
        "        cout << \"empty\" \" at last\";  /* two literals */\n"
        "    }\n"
        "    cout.flush();\n"
        "    if (!cout) {\n"
        "        cerr << \"mine: write error\\n\";\n"
        "        return 1;\n"
        "    }\n"
        "    return 0;\n"
        "}\n",
        bounded());
    EXPECT_EQ(script.title, "Mine");
    EXPECT_EQ(script.capacity, 3);
    // In the if, isEmpty() is action 0, "unless 4" goes to the else branch, and "jump 5" ends the
    // first branch. The statement has five actions, 0 to 4, so target 5 is one past the last and
    // means its end. "write empty" is the variable called empty, while "write empty at last" is
    // two literals joined into one write. The flush and the write check add nothing to the list.
    EXPECT_EQ(kinds(script),
              (std::vector<std::string>{"| call push(4)", "| before write x ", "call pop() printed",
                                        "write \n", "| call isEmpty() kept", "| write empty",
                                        "write \n", "| call isEmpty()", "unless 4", "write not",
                                        "jump 5", "write empty at last"}));
    ASSERT_EQ(script.variables.size(), 1U);
    // The variable is declared with auto, so its type comes from the call: isEmpty returns a bool.
    EXPECT_TRUE(script.variables[0].isBool);
}

// What C++ writes for each escape, and a string that operator<< ends at its NUL.
TEST(ScriptTest, ReadsEveryEscapeAsCppDoes) {
    // The backslashes are doubled so that the script itself holds the escapes and the reader has
    // to decode them. An octal escape ends at the first character that is not an octal digit, so
    // \1a is the byte 1 and then the letter a. A NUL written as a character is one byte of output,
    // while a string literal stops at its NUL, so cd is not written.
    const ParsedScript script = parseScript(
        "Queue queue(1)\n"
        "std::cout << \"\\n\\t\\r\\\\\\\"\\'\\?\\a\\b\\f\\v|\\012|\\x41|\\1a\" << '\\0'"
        " << \"ab\\0cd\";\n",
        bounded());
    std::string written;
    for (const Action& action : actionsOf(script)) {
        written += action.bytes;
    }
    // The NUL is added as a string of length 1, since a std::string made from a literal would end
    // before it.
    EXPECT_EQ(written,
              std::string("\n\t\r\\\"'?\a\b\f\v|\n|A|\001a") + std::string(1, '\0') + "ab");
}

// An empty statement, int main(void), an if without braces and the write check with
// std::endl are C++ that the lab reads; a name kept in both branches of an if is two names.
TEST(ScriptTest, ReadsTheCppThatAMainMayHold) {
    const ParsedScript script = parseScript(
        "int main(void) {\n"
        "    Queue queue(1);;\n"
        "    if (queue.isEmpty()) { const auto n = queue.count(); std::cout << n; }\n"
        "    else { const int n = queue.pop(); std::cout << n; };\n"
        "    if (queue.isEmpty()) std::cout << 2147483648 << std::flush;\n"
        "    std::cout.flush();\n"
        "    if (!std::cout) {\n"
        "        std::cerr << \"write error\" << std::endl;\n"
        "        return 1;\n"
        "    }\n"
        "    return 0;\n"
        "}\n",
        bounded());
    // The first if has seven actions, so "jump 7" leaves it from the first branch, and "unless 5"
    // goes to the else. The second has no else and needs no jump: "unless 3" goes straight to its
    // end. 2147483648 is accepted here because it is only printed; as the value of a call it would
    // be refused for not fitting an int.
    EXPECT_EQ(kinds(script),
              (std::vector<std::string>{"| call isEmpty()", "unless 5", "call count() kept",
                                        "write n", "jump 7", "call pop() kept", "write n",
                                        "| call isEmpty()", "unless 3", "write 2147483648"}));
    // Both variables are called n, each in its own branch, and the writes tell them apart by
    // index. The first is declared with auto from count(), which returns an int, so it is not a
    // bool.
    ASSERT_EQ(script.variables.size(), 2U);
    EXPECT_FALSE(script.variables[0].isBool);
}

// Inside a whole main.cpp's main, `// main prints` is a comment: there main's code prints.
TEST(ScriptTest, ReadsMainPrintsAsAPlainCommentInsideMain) {
    const ParsedScript inMain =
        parseScript("int main() {\nQueue queue(1);\ncount(); // main prints \"x\"\n}\n", bounded());
    for (const Action& action : actionsOf(inMain)) {
        EXPECT_NE(action.kind, Action::Kind::Write);
    }
    // The same comment outside main is a report, and it adds a Write after the call, which makes
    // two actions.
    const ParsedScript script =
        parseScript("Queue queue(1)\ncount() // main prints \"a\\0b\"\n", bounded());
    const std::vector<Action> actions = actionsOf(script);
    ASSERT_EQ(actions.size(), 2U);
    EXPECT_EQ(actions[1].bytes, "a");  // a C string ends at its NUL
}

// A session's chunk sees the values kept outside any block before it, and no other.
TEST(ScriptTest, CarriesOnlyTheOutermostKeptValuesFromChunkToChunk) {
    Script script;
    static_cast<void>(parseMore(script,
                                "Queue queue(1)\nint n = queue.count();\n"
                                "if (queue.isEmpty()) { int inner = queue.count(); }\n",
                                1, bounded(), true));
    EXPECT_NO_THROW(static_cast<void>(parseMore(script, "std::cout << n;\n", 4, bounded())));
    // The name inner was kept inside the if's block, so it is out of scope here even though the
    // script has read its declaration.
    EXPECT_THROW(static_cast<void>(parseMore(script, "std::cout << inner;\n", 5, bounded())),
                 ScriptError);
}

// The title is the first block of comment lines before the constructor, and only that.
TEST(ScriptTest, TakesTheFirstBlockOfCommentLinesAsTheTitle) {
    // The blank line ends the block, so "later" is no part of the title. In the second script one
    // comment shares its line with code and the other comes after the constructor, so the title
    // stays empty. In the third, no space stands between prints and the quote, so the words are no
    // report and are kept as the title.
    EXPECT_EQ(parseScript("// one\n// two\n\n// later\nQueue queue(1)\n", bounded()).title,
              "one two");
    EXPECT_EQ(parseScript("#include <x>\nQueue queue(1) // not alone\n// after\n", bounded()).title,
              "");
    EXPECT_EQ(parseScript("// main prints\"x\"\nQueue queue(1)\n", bounded()).title,
              "main prints\"x\"");
}

// The chain's forms are checked only for being read, as it has no capacity to compare. Queue
// queue() is missing from the second list because C++ takes it as a function declaration; the
// error table holds its refusal.
TEST(ScriptTest, BuildsTheQueueInEachOfItsForms) {
    for (const char* text : {"Queue queue(5);", "Queue queue{5};", "Queue queue = Queue(5);"}) {
        EXPECT_EQ(parseScript(text, bounded()).capacity, 5) << text;
    }
    for (const char* text : {"Queue queue;", "Queue queue{};", "Queue queue = Queue();"}) {
        EXPECT_NO_THROW(static_cast<void>(parseScript(text, linked()))) << text;
    }
}

// A message shows the line with a caret under the column, cut to fit 80 columns.
TEST(ScriptTest, ExcerptPutsACaretUnderTheColumnOfALineCutToFit) {
    EXPECT_EQ(excerpt("Queue queue(2)\npush()\n", 2, 6),
              "    2 | push()\n"
              "      |      ^");
    // The prefix "    1 | " takes 8 columns and leaves 72. The caret starts at 100, past half of
    // that, so 65 letters go from the left and "…" with 35 letters stays before the b. The rest is
    // then cut to 71 columns and a closing "…", which fills the 80 exactly.
    const std::string longLine = std::string(100, 'a') + "b" + std::string(100, 'c');
    const std::string shown = excerpt(longLine, 1, 101);
    const std::string first = shown.substr(0, shown.find('\n'));
    const std::string second = shown.substr(shown.find('\n') + 1);
    // Counts characters by skipping UTF-8 continuation bytes, whose top two bits are 10, so that
    // "…" counts once and not three times. This equals columns here because each character in
    // these lines is one column wide. The cast keeps the mask independent of whether char is
    // signed.
    const auto columns = [](const std::string& text) {
        std::size_t count = 0;
        for (const char character : text) {
            count += (static_cast<unsigned char>(character) & 0xC0U) != 0x80U ? 1 : 0;
        }
        return count;
    };
    EXPECT_LE(columns(first), 80U);
    // The caret's line is plain ASCII, so its byte offset is its column. The b comes after a "…",
    // so the text before it has to be counted in columns: 8 for the prefix and 36 for what is left
    // of the line, 44 in all.
    EXPECT_EQ(second.find('^'), columns(first.substr(0, first.find('b'))));
    EXPECT_EQ(excerpt("x", 2, 1), "");
    // A tab is one column, as the column number counts it.
    EXPECT_EQ(excerpt("\t\tpush()\n", 1, 8),
              "    1 |   push()\n"
              "      |        ^");
    // Cut from the left, the caret stays under its character, and the line starts with "…".
    const std::string left = excerpt(std::string(100, 'a') + "bc", 1, 102);
    EXPECT_EQ(left.substr(0, 13), "    1 | …aa");
    // With c at column 102, 66 letters are dropped, and "…", 34 letters a and the b stay before
    // it. In bytes c is at 8 + 3 + 34 + 1 = 46, and the caret is at 44, two fewer.
    EXPECT_EQ(left.substr(left.find('\n') + 1).find('^'),
              left.substr(0, left.find('\n')).find('c') - 2);  // "…" is 3 bytes, 1 column
}

}  // namespace
}  // namespace lab
