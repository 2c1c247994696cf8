// The step runner's reports as the checker reads them: what the runner writes reads back
// whole, and any other line, whatever the learner's code put on the descriptor, reads as no
// report, without throwing, overflowing or aborting.
#include "step_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace queue_check {
namespace {

// Each report goes through encodedReport and back through decodedReport, and is then compared
// field by field, so the two functions have to change together.
TEST(StepReportTest, ReadsBackWhatTheRunnerWrites) {
    // The rows cover both ends of a 32-bit int, a ring of no slots (the last number before the
    // colon is 0, and nothing follows it) and states that end in a complaint. A complaint stands
    // in place of the slots, so "ring 7 -9 0 3: bad rear, out of range" has to read back although
    // 7 and -9 lie outside three slots.
    const std::vector<StepReport> reports{
        {ReportKind::Called, "-", 0, 0, ""},
        {ReportKind::Answered, "-", 0, 0, "ring 0 -1 0 3: - - -"},
        {ReportKind::Answered, "-2147483648", 0, 0, "ring 1 0 3 3: 4 -2147483648 2147483647"},
        {ReportKind::Answered, "true", 0, 0, "ring 0 -1 0 0:"},
        {ReportKind::Answered, "-", 0, 0, "ring 7 -9 0 3: bad rear, out of range"},
        {ReportKind::Answered, "-", 0, 0, "ring: destroyed"},
        {ReportKind::Answered, "no node", 1, 0, "chain: bad front, null while rear is not"},
        {ReportKind::Answered, "5", 2, 1, "chain: 1 2 bad link, a cycle"},
        {ReportKind::Answered, "-", 0, 0, "chain: empty"},
        {ReportKind::Answered, "-", 0, 3, "chain: destroyed, 2 left"},
    };
    for (const StepReport& report : reports) {
        std::string line = encodedReport(report);
        // The leading line end lets a report start on a line of its own even after unfinished text
        // on the descriptor.
        ASSERT_EQ(line.front(), '\n');
        ASSERT_EQ(line.back(), '\n');
        // The decoder takes the bare line, so one character is dropped from each end.
        line = line.substr(1, line.size() - 2);
        const auto read = decodedReport(line);
        // An assertion that ends the test here, since the checks below dereference the optional.
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(read->kind, report.kind) << line;
        EXPECT_EQ(read->returned, report.returned) << line;
        // Rows with unequal counts, such as 2 and 1, would show the two swapped on one side of the
        // trip.
        EXPECT_EQ(read->made, report.made) << line;
        EXPECT_EQ(read->freed, report.freed) << line;
        EXPECT_EQ(read->state, report.state) << line;
    }
}

TEST(StepReportTest, ReadsNoReportFromAnyOtherLine) {
    using namespace std::string_literals;
    const std::string answered = "fifo-step-report answered ";
    // Many are near misses of a valid line: 2147483648 is one past the largest int, and with three
    // slots a second number of -2 or 3 is refused while -1 is accepted above. The last needs its s
    // suffix: as a plain literal it would stop at the NUL and become "chain: 1".
    const std::vector<std::string> lines{
        "",
        "ok - 1 0 chain: x",
        "fifo-step-report",
        "fifo-step-report called ",
        "fifo-step-report calledx",
        answered,
        answered + "- 0 0",
        answered + "- 0 0 ",
        answered + "- 0 0 chain: x",
        answered + "2147483648 0 0 chain: empty",
        answered + "1e3 0 0 chain: empty",
        answered + "+1 0 0 chain: empty",
        answered + "- -1 0 chain: empty",
        answered + "- 0 99999999999999999999999 chain: empty",
        answered + "yes 0 0 chain: empty",
        answered + "-  0 0 chain: empty",
        answered + "- 0 0 chain:",
        answered + "- 0 0 chain:  1",
        answered + "- 0 0 chain: 1 x",
        answered + "- 0 0 chain: 1 bad front, lost",
        answered + "- 0 0 chain: destroyed, -1 left",
        answered + "- 0 0 chain: destroyed, 1",
        answered + "- 0 0 ring 0 -1 0 3: - -",
        answered + "- 0 0 ring 0 -1 0 3: - - - -",
        answered + "- 0 0 ring 0 -1 0 3: - x -",
        answered + "- 0 0 ring 0 -1 0 3:  - - -",
        answered + "- 0 0 ring 0 -1 4 3: - - -",
        answered + "- 0 0 ring 3 -1 0 3: - - -",
        answered + "- 0 0 ring -1 -1 0 3: - - -",
        answered + "- 0 0 ring 0 3 0 3: - - -",
        answered + "- 0 0 ring 0 -2 0 3: - - -",
        answered + "- 0 0 ring 0 -1 0 -3:",
        answered + "- 0 0 ring 0 -1 0 65537: -",
        answered + "- 0 0 ring 0 -1 0 99999999999: -",
        answered + "- 0 0 ring 0 -1 -2147483648 2147483647: -",
        answered + "- 0 0 ring 0 -1 0 0: 1",
        answered + "- 0 0 ring 0 -1 0 3: bad rear",
        answered + "- 0 0 ring 0 -1 0: - -",
        answered + "- 0 0 ring: destroyed, 0 left",
        answered + "- 0 0 queue: 1 2",
        "fifo-step-report answered - 0 0 chain: 1\0 2"s,
    };
    for (const std::string& line : lines) {
        // An expectation, not an assertion, so that one line wrongly accepted does not hide those
        // after it.
        EXPECT_FALSE(decodedReport(line)) << line;
    }
}

}  // namespace
}  // namespace queue_check
