#pragma once

// The labs' script language: the statements a queue's main makes, read as C++17 reads them.
// A script is read whole before anything runs, so that a script with a mistake runs nothing.
//
//     // Wrap-around                     <- the first comment before the constructor: the title
//     Queue queue(3);
//     queue.enqueue(1);                  <- "queue." and a ";" at a line's end are optional
//     const int front = queue.peek();
//     std::cout << "The front element is " << front << std::endl;
//     peek()  // main prints "The front element is 1\n"
//
// A script may be a whole main.cpp: #include lines, `using namespace std;`, `int main() {`,
// `return 0;`, the closing brace, an `if` on a call that answers true or false, and the
// write-error check that the programs' mains end with. The comment `// main prints "..."`
// after a call gives, as a C string literal, the bytes that main writes after it; inside a
// whole main.cpp's main it is a comment like any other, since there main's code prints.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lab {

// One call that a queue's script can make: how it is written, what it takes and returns.
struct CallForm {
    enum class Shape {
        NoValue,    // dequeue()
        Value,      // enqueue(V)
        FieldRead,  // front->data, read straight from the queue's public field
    };
    enum class Result { Nothing, Int, Bool };
    std::string name;  // "dequeue", "enqueue", "front->data"
    Shape shape;
    Result result;
    std::string when;    // when the call ends the process or is not made, in words; "" never
    std::string source;  // where its code is: "queue.cpp", or "queue.hpp" for a field
    std::string start;   // the text that starts its definition there: "Queue::enqueue("

    // The call's usage, as a message lists it: "dequeue()", "enqueue(V)", "queue.front->data".
    [[nodiscard]] std::string usage() const;
};

// What one queue's scripts may say. Each lab makes its own from its table of calls.
struct Grammar {
    std::string program;  // the lab's name, which starts every message
    bool takesCapacity;   // Queue queue(N) for the ring, Queue queue for the chain
    std::vector<CallForm> calls;
    // The other queue's spellings of calls, each with this queue's: {"enQueue", "enqueue"}.
    std::vector<std::pair<std::string, std::string>> otherSpellings;
    std::string folder;    // the program's folder, where its queue's files are
    CallForm constructor;  // the constructor, for its source: name "constructor"
    CallForm destructor;   // the destructor, where main's return is a step: name "destructor";
                           // an empty start where it is none

    // The constructor's usage: "Queue queue(N)" or "Queue queue".
    [[nodiscard]] std::string constructorUsage() const;
};

// One call in a script, and where it was written.
struct Call {
    std::size_t member = 0;  // the call's index in Grammar::calls
    const CallForm* form = nullptr;
    int value = 0;  // the V of a call that takes one
    int line = 0;   // 1-based line and column of the call's name
    int column = 0;

    // The call as the tables write it: "enqueue(-5)", "dequeue()", "queue.front->data".
    [[nodiscard]] std::string text() const;
};

// A value that main keeps from a call, such as `const int count = queue.size();`.
struct Variable {
    std::string name;
    bool isBool = false;  // kept as bool: printed as 1 or 0
};

// One thing main does, in the order it does it. A run walks a statement's actions from the
// first; each Call makes one step, and the bytes main writes belong to the step of the call
// they follow, or of the next call in the same statement when one follows.
struct Action {
    enum class Kind {
        Call,        // make calls[call]; keep its value in `variable`, print it as asked
        Write,       // main writes `bytes`
        WriteKept,   // main writes variables[variable]
        JumpUnless,  // go to `target` unless the last call answered true (false if negated)
        Jump,        // go to `target`
    };
    enum class Print { No, AsInt, AsBool };
    Kind kind = Kind::Write;
    std::size_t call = 0;  // into the statement's calls
    std::size_t variable = noVariable;
    Print print = Print::No;
    std::string bytes;
    bool beforeNextCall = false;  // a Write or WriteKept that a call of its statement follows
    bool negated = false;         // a JumpUnless on `!call()`
    std::size_t target = 0;       // into the statement's actions

    static constexpr std::size_t noVariable = static_cast<std::size_t>(-1);
};

// One statement of main, read on its own: an if holds its branches' statements too.
struct Statement {
    std::vector<Call> calls;  // in the order written
    std::vector<Action> actions;
    bool constructs = false;  // the constructor: the queue is built here
};

// What a script says beyond its statements, learnt as they are read.
struct Script {
    std::string title;        // the first block of comment lines before the constructor, joined
    int capacity = 0;         // the N of Queue queue(N); 0 where the queue takes none
    int constructorLine = 0;  // 0 until the constructor is read
    std::vector<Variable> variables;
    std::string beforeConstructor;     // what main writes before it builds the queue
    std::string queueName = "queue";   // as the constructor names it
    bool usingStd = false;             // after `using namespace std;`
    bool inMain = false;               // between int main() { and its closing brace
    std::vector<std::size_t> inScope;  // the variables kept outside any block, by index
    bool mainClosed = false;
};

// A script read whole, every statement held: for the tests, which look at what was read.
struct ParsedScript : Script {
    std::vector<Statement> statements;
};

// A mistake in a script, at a 1-based line and column. what() is "LINE:COLUMN: expected X,
// found Y", and hint() a sentence more for a likely slip, or empty.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, int column, const std::string& expected, const std::string& found,
                std::string hint = "");
    [[nodiscard]] int line() const { return where.first; }
    [[nodiscard]] int column() const { return where.second; }
    [[nodiscard]] const std::string& hint() const { return extra; }
    // Whether the script ended before the statement did, so that more lines may mend it.
    [[nodiscard]] bool atTheEnd() const { return unfinished; }
    void markUnfinished() { unfinished = true; }

private:
    std::pair<int, int> where;
    std::string extra;
    bool unfinished = false;
};

// How a reader reads a line that is plainly one call, such as `queue.enqueue(7);`: straight
// from its bytes, or cut into tokens as every other line is. Both read every line the same;
// the tests read scripts both ways to hold them so.
enum class PlainLines { Quickly, AsTokens };

// Reads a script a statement at a time, holding only the statement being read, so that a
// script of any length is read in memory that its own bytes bound. Throws ScriptError at the
// first mistake, from the call to next() that reaches it.
class ScriptReader {
public:
    // Reads `text`, which must stay alive, into `script`, which holds what any earlier text
    // taught: its line 1 is line `firstLine` of the script; `whole` where the text must build
    // the queue, and `moreMayFollow` where text may come after it, as a session's next line,
    // so that an if at its end waits for an else.
    ScriptReader(std::string_view text, const Grammar& grammar, Script& script, int firstLine,
                 bool whole, bool moreMayFollow = false,
                 PlainLines plainLines = PlainLines::Quickly);
    ~ScriptReader();
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;
    ScriptReader(ScriptReader&&) = delete;
    ScriptReader& operator=(ScriptReader&&) = delete;

    // The next statement that does something (the constructor, or one with actions) into
    // `into`; false at the end of the text, once what the text leaves open is checked.
    bool next(Statement& into);

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

// Reads a whole script; throws ScriptError at its first mistake, a missing constructor
// (an empty script included) among them.
ParsedScript parseScript(const std::string& text, const Grammar& grammar,
                         PlainLines plainLines = PlainLines::Quickly);

// Reads more statements of a session typed a chunk at a time, whose earlier chunks ended on
// lines before `firstLine` and taught `script`; throws ScriptError and leaves `script` as it
// was. A statement that may go on past the chunk (an if that may have an else) is refused as
// unfinished (ScriptError::atTheEnd) unless the chunk is the `last`.
std::vector<Statement> parseMore(Script& script, const std::string& text, int firstLine,
                                 const Grammar& grammar, bool last = false);

// Line `line` of `text` (1-based), as a message shows it, numbered `shownNumber` (`line`
// when 0): cut to fit 80 columns around `column`, with a caret under it on a second line;
// "" when the text has no such line.
std::string excerpt(const std::string& text, int line, int column, int shownNumber = 0);

// The constructor as the tables write it: "Queue queue(5)" or "Queue queue".
std::string constructorText(const Grammar& grammar, int capacity);

}  // namespace lab
