#pragma once

// What the measurement's tests share: the lines of queue.cpp named by the text they hold, so
// that no test writes a line number down, and the lines a call measures in a process of its
// own, for the calls that end the process.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace measured_test {

// The bytes of the file at `path`; "" and a failed test where it cannot be read.
std::string readFile(const std::string& path);

// A function of queue.cpp and the statements of it that a call runs, each named by text that
// its line holds. The function's line is the first that holds `opening`; each statement's is
// the first that holds it after the line found before, so a text that recurs (a second
// "rear = node;") names the one after the statement listed before it.
struct Run {
    std::string opening;
    std::vector<std::string> statements;
};

// The lines that `runs` name in `text`, ascending and each once, every one moved down by
// `shift`; a text that is not found fails the test, naming it.
std::vector<int> linesNamed(const std::string& text, const std::vector<Run>& runs, int shift = 0);

// How a child process that made one call ended, and the lines it measured from just before
// the call until it exited (std::exit's handlers report them to the parent through a pipe).
struct ChildLines {
    bool exited = false;  // by exit, not by a signal
    int status = -1;      // the exit status, where it exited
    std::vector<int> lines;
};

// Forks a child, with standard output sent to /dev/null, that makes `call` and then exits
// with status 0 should the call return; fails the test where no child can be made.
ChildLines measureInChild(const std::function<void()>& call);

// A value given to the copy of queue.cpp whose add starts with "if (value == 42)", and
// whether that if's body runs for it.
struct FortyTwoCase {
    int value;
    bool bodyRuns;
};

void PrintTo(const FortyTwoCase& one, std::ostream* out);

// A case's name for the test's: "42", "minus_42".
std::string valueName(const testing::TestParamInfo<FortyTwoCase>& info);

// The rows of a table of calls that no case of the value-parameterised suites `suites`
// ("Calls/RingMeasuredLinesTest") is named after: a case named "enqueue_with_room" or
// "enqueue" is the row enqueue's.
std::vector<std::string> rowsWithoutACase(const std::vector<std::string>& rows,
                                          const std::vector<std::string>& suites);

// 42, whose body runs, and the values around it and of the other sign, whose body does not.
std::vector<FortyTwoCase> fortyTwoCases();

}  // namespace measured_test
