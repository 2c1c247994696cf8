// The lines a step ran, as the labs' text and Markdown formats write them, and as a child or
// an instance that ended the process reports them.
#include "lab.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lab {
namespace {

struct LinesCase {
    const char* name;
    std::vector<int> lines;
    const char* source;
    const char* text;  // linesText
    const char* cell;  // linesCell
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class LinesTest : public ::testing::TestWithParam<LinesCase> {};

// The lines a step ran: neighbours joined into ranges, each line shown with its number and
// escaped, for the text format and a Markdown cell.
TEST_P(LinesTest, ShowsTheLinesRunWithTheirNumbers) {
    EXPECT_EQ(linesText(GetParam().lines, GetParam().source), GetParam().text);
    EXPECT_EQ(linesCell(GetParam().lines), GetParam().cell);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LinesTest,
    ::testing::Values(
        LinesCase{"None", {}, "a\n", "   ran     no line of queue.cpp\n", "none"},
        LinesCase{"One", {2}, "a\nb\nc\n", "   ran     queue.cpp line 2\n     2 | b\n", "2"},
        LinesCase{"NeighboursJoined",
                  {1, 2, 3, 5, 7, 8},
                  "a\nb\nc\nd\ne\nf\ng\nh",
                  "   ran     queue.cpp lines 1-3, 5, 7-8\n     1 | a\n     2 | b\n     3 | c\n"
                  "     5 | e\n     7 | g\n     8 | h\n",
                  "1–3, 5, 7–8"},
        LinesCase{"ControlBytesEscaped",
                  {1},
                  "x\x1b[31m\n",
                  "   ran     queue.cpp line 1\n     1 | x\\x1b[31m\n",
                  "1"},
        LinesCase{"ALinePastTheSourceShowsNoText",
                  {9},
                  "a\n",
                  "   ran     queue.cpp line 9\n     9 | \n",
                  "9"}),
    [](const ::testing::TestParamInfo<LinesCase>& shown) { return std::string(shown.param.name); });

// What a child or an instance that ended the process reports of the lines its call ran.
TEST(LinesReportTest, ReadsEachNumberAndDropsOneCutShort) {
    EXPECT_EQ(reportedLines(""), std::vector<int>{});
    EXPECT_EQ(reportedLines("12 13 40 "), (std::vector<int>{12, 13, 40}));
    EXPECT_EQ(reportedLines("12 13 4"), (std::vector<int>{12, 13}));
}

}  // namespace
}  // namespace lab
