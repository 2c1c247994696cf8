/*
 * Turns expectations written as pieces of source text into line numbers, and gathers what the
 * measurement reports when the measured call ends its process. For the latter, a forked child runs
 * the call and its exit handler sends the lines through a pipe, which the parent drains before it
 * collects the exit status. The rest supplies the cases for the value 42 and checks a table's rows
 * against the names of the tests registered with GoogleTest.
 */
#include "source_lines.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "measured_lines.hpp"

namespace measured_test {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

namespace {

// The number of the first line at or after line `from` that holds `text`; 0 where none does.
int lineHolding(const std::vector<std::string>& lines, const std::string& text, int from) {
    // Lines count from 1 and indices from 0, so `from` must be at least 1; one past the last line
    // finds nothing.
    for (auto index = static_cast<std::size_t>(from - 1); index < lines.size(); ++index) {
        if (lines[index].find(text) != std::string::npos) {
            return static_cast<int>(index) + 1;
        }
    }
    return 0;
}

// The child's end of the pipe to its parent, for std::exit's handler, which takes no argument.
int reportDescriptor = -1;  // NOLINT(*-avoid-non-const-global-variables)

// std::exit's handler in the child: the lines measured, each followed by a space.
void reportLines() {
    std::string report;
    for (const int line : measured::lines()) {
        report += std::to_string(line) + " ";
    }
    // A pipe may take only part of the report at once, so each round goes on from the first byte
    // not yet written.
    std::size_t written = 0;
    while (written < report.size()) {
        const ssize_t count =
            write(reportDescriptor, report.data() + written, report.size() - written);
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace

std::vector<int> linesNamed(const std::string& text, const std::vector<Run>& runs, int shift) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    std::vector<int> named;
    for (const Run& run : runs) {
        int at = lineHolding(lines, run.opening, 1);
        if (at == 0) {
            ADD_FAILURE() << "no line holds \"" << run.opening << "\"";
            continue;
        }
        named.push_back(at + shift);
        for (const std::string& statement : run.statements) {
            at = lineHolding(lines, statement, at + 1);
            if (at == 0) {
                ADD_FAILURE() << "no line after \"" << run.opening << "\" holds \"" << statement
                              << "\"";
                break;
            }
            named.push_back(at + shift);
        }
    }
    // Runs may share lines, as two runs of one function do; the result takes the ascending,
    // duplicate-free form of measured::lines().
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return named;
}

ChildLines measureInChild(const std::function<void()>& call) {
    // What the parent has buffered would be written twice, once by each process.
    std::cout.flush();
    std::fflush(nullptr);
    std::array<int, 2> ends{-1, -1};
    if (pipe(ends.data()) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return {};
    }
    if (child == 0) {
        close(ends[0]);
        const int discard =
            open("/dev/null", O_WRONLY);  // NOLINT(*-pro-type-vararg): as POSIX has it
        if (discard < 0 || dup2(discard, STDOUT_FILENO) < 0) {
            _exit(99);
        }
        reportDescriptor = ends[1];
        // Registered before the call, so the report is sent even when the call itself ends the
        // process through std::exit.
        if (std::atexit(reportLines) != 0) {
            _exit(98);
        }
        // The fork copied the parent's marks too.
        measured::start();
        call();
        std::exit(0);
    }
    // While the parent held this end open, read would never see the end of the report. Reading
    // comes before waitpid because a child blocked on a full pipe could not exit.
    close(ends[1]);
    std::string report;
    std::array<char, 256> buffer{};
    for (;;) {
        const ssize_t count = read(ends[0], buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        report.append(buffer.data(), static_cast<std::size_t>(count));
    }
    close(ends[0]);
    int how = 0;
    while (waitpid(child, &how, 0) < 0 && errno == EINTR) {
    }
    ChildLines result;
    result.exited = WIFEXITED(how);
    result.status = result.exited ? WEXITSTATUS(how) : -1;
    std::istringstream numbers(report);
    for (int line = 0; numbers >> line;) {
        result.lines.push_back(line);
    }
    return result;
}

void PrintTo(const FortyTwoCase& one, std::ostream* out) { *out << one.value; }

std::string valueName(const testing::TestParamInfo<FortyTwoCase>& info) {
    const int value = info.param.value;
    // GoogleTest allows no minus sign in a test name, so -42 becomes "minus_42".
    return (value < 0 ? "minus_" : "") + std::to_string(value < 0 ? -value : value);
}

std::vector<FortyTwoCase> fortyTwoCases() {
    return {{42, true}, {41, false}, {43, false}, {-42, false}, {0, false}};
}

std::vector<std::string> rowsWithoutACase(const std::vector<std::string>& rows,
                                          const std::vector<std::string>& suites) {
    std::vector<std::string> cases;
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (int suite = 0; suite < tests.total_test_suite_count(); ++suite) {
        const testing::TestSuite& one = *tests.GetTestSuite(suite);
        if (std::find(suites.begin(), suites.end(), one.name()) == suites.end()) {
            continue;
        }
        for (int test = 0; test < one.total_test_count(); ++test) {
            const std::string name = one.GetTestInfo(test)->name();  // "Test/case"
            // Without a slash, find gives npos, and npos + 1 wraps to 0, which keeps the whole
            // name.
            cases.push_back(name.substr(name.find('/') + 1));
        }
    }
    std::vector<std::string> without;
    for (const std::string& row : rows) {
        // A row is covered by its own name or by that name followed by an underscore: "size" by
        // "size", "enqueue" by "enqueue_with_room".
        const bool named = std::any_of(cases.begin(), cases.end(), [&row](const std::string& name) {
            return name.compare(0, row.size(), row) == 0 &&
                   (name.size() == row.size() || name[row.size()] == '_');
        });
        if (!named) {
            without.push_back(row);
        }
    }
    return without;
}

}  // namespace measured_test
