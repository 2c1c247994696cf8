#pragma once

// The labs' script language: the calls a main makes, one a line, written as the README's
// tables write them. A script is read whole before anything runs, so that a script with a
// mistake runs nothing at all.
//
//     // Wrap-around                     <- the first comment before Queue queue: the title
//     Queue queue(3);
//     queue.enqueue(1);                  <- "queue." and ";" are optional, spaces are free
//     peek()  // main prints "The front element is 1\n"
//
// The comment `// main prints "..."` after a call gives the bytes that main writes after
// it, as a C string literal; any other comment is ignored.

#include <stdexcept>
#include <string>
#include <vector>

// One call of a queue's script: how it is written and whether it takes a value.
struct CallForm {
    enum class Shape {
        NoValue,    // dequeue()
        Value,      // enqueue(V)
        FieldRead,  // front->data, read straight from the queue's public field
    };
    std::string name;  // "dequeue", "enqueue", "front->data"
    Shape shape;

    // As a message lists it: "dequeue()", "enqueue(V)", "queue.front->data".
    [[nodiscard]] std::string shown() const;
};

// What one queue's scripts may say.
struct Grammar {
    std::string program;  // the lab's name, which starts every message
    bool takesCapacity;   // Queue queue(N) for the ring, Queue queue for the chain
    std::vector<CallForm> calls;

    // "Queue queue(N)" or "Queue queue".
    [[nodiscard]] std::string constructorShown() const;
};

// The ring's calls, for ring_fifo_lab, and the chain's, for chain_fifo_lab.
const Grammar& ringGrammar();
const Grammar& chainGrammar();

// One call in a script, and where it was written.
struct Call {
    const CallForm* form = nullptr;  // one of the grammar's
    int value = 0;                   // the V of a call that takes one
    int line = 0;                    // 1-based line and column of the call's name
    int column = 0;
    std::string report;  // the bytes main prints after it; empty for nothing

    // As the tables write it: "enqueue(-5)", "dequeue()", "queue.front->data".
    [[nodiscard]] std::string shown() const;
};

struct Script {
    std::string title;  // the first comment before the constructor; empty if there is none
    int capacity = 0;   // the N of Queue queue(N); 0 where the queue takes none
    int constructorLine = 0;
    std::vector<Call> calls;
};

// A mistake in a script, at a 1-based line and column. what() is "LINE:COLUMN: expected X,
// found Y".
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, int column, const std::string& expected, const std::string& found);
    [[nodiscard]] int line() const { return where.first; }
    [[nodiscard]] int column() const { return where.second; }

private:
    std::pair<int, int> where;
};

// Reads a whole script; throws ScriptError at its first mistake, a missing constructor
// (an empty script included) among them.
Script parseScript(const std::string& text, const Grammar& grammar);

// One line read on its own, for a session typed line by line.
struct ScriptLine {
    enum class Kind { Nothing, Constructor, Call };
    Kind kind = Kind::Nothing;
    int capacity = 0;     // for a constructor that takes one
    Call call;            // for a call
    std::string comment;  // the line's comment, without its slashes; empty if none
};

// Reads line `lineNumber` of a session in which the constructor has (`constructed`) or has
// not yet been seen; throws ScriptError, where a blank or comment line gives Nothing.
ScriptLine parseScriptLine(const std::string& line, int lineNumber, const Grammar& grammar,
                           bool constructed);

// A call found in C++ source, such as a main.cpp: `Queue queue(5)` or `queue.enqueue(1)`.
struct SourceCall {
    std::string shown;  // as Call::shown() writes it, or the constructor as the script does
    int line;
};

// Every constructor and queue call in `source`, in the order written, skipping comments
// and string literals; a `queue.` that names no call of the grammar is returned as written.
std::vector<SourceCall> callsInSource(const std::string& source, const Grammar& grammar);

// The constructor as a script writes it: "Queue queue(5)" or "Queue queue".
std::string constructorShown(const Grammar& grammar, int capacity);
