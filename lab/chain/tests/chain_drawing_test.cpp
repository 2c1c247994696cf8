#include "chain_session.hpp"
#include "xml_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace lab {
namespace {

// A chain of `length` nodes holding 1, 2, ... from front, read as the session reads it: all
// of it, or only as far as it is drawn.
ChainState chainOf(std::size_t length) {
    ChainState state;
    state.length = length;
    const std::size_t read = length > ChainState::mostDrawn ? ChainState::shownFromFront : length;
    for (std::size_t index = 0; index < read; ++index) {
        state.values.push_back(static_cast<int>(index) + 1);
    }
    state.rearValue = static_cast<int>(length);
    return state;
}

ChainState chainOf(const std::vector<int>& values) {
    ChainState state;
    state.values = values;
    state.length = values.size();
    state.rearValue = values.empty() ? 0 : values.back();
    return state;
}

struct TextCase {
    const char* name;
    ChainState state;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ChainTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ChainTextTest, WrapsBefore76ColumnsAndElidesALongChain) {
    const TextCase& c = GetParam();
    EXPECT_EQ(ChainSession::textState(c.state, false), c.expected);
}

// "   front -> " is 12 columns, and each "[-2147483648] -> " 17: three of them and a 13-column
// node end at column 76 exactly, and a 14-column one would pass it.
const int widest = -2147483647 - 1;

INSTANTIATE_TEST_SUITE_P(
    Wrapping, ChainTextTest,
    ::testing::Values(
        TextCase{
            "NodeEndingAtColumn76StaysOnTheLine", chainOf({widest, widest, widest, 1234567}),
            "   front -> [-2147483648] -> [-2147483648] -> [-2147483648] -> [1234567] -> null\n"
            "   rear  -> [1234567]\n"},
        TextCase{"NodeEndingAtColumn77Wraps", chainOf({widest, widest, widest, 12345678}),
                 "   front -> [-2147483648] -> [-2147483648] -> [-2147483648] -> \n"
                 "      [12345678] -> null\n"
                 "   rear  -> [12345678]\n"},
        TextCase{"ElidedChainShowsHowManyAreLeftOut", chainOf(13),
                 "   front -> [1] -> [2] -> [3] -> [4] -> [5] -> [6] -> [7] -> [8] -> \n"
                 "      ... (4 more) -> [13] -> null\n"
                 "   rear  -> [13]\n"},
        TextCase{"ElidedChainOfAMillion", chainOf(1000000),
                 "   front -> [1] -> [2] -> [3] -> [4] -> [5] -> [6] -> [7] -> [8] -> \n"
                 "      ... (999991 more) -> [1000000] -> null\n"
                 "   rear  -> [1000000]\n"},
        TextCase{"TwelveNodesInFull", chainOf(12),
                 "   front -> [1] -> [2] -> [3] -> [4] -> [5] -> [6] -> [7] -> [8] -> [9] -> \n"
                 "      [10] -> [11] -> [12] -> null\n"
                 "   rear  -> [12]\n"},
        TextCase{"EmptyChain", chainOf(std::vector<int>{}), "   empty: front and rear are null\n"}),
    [](const ::testing::TestParamInfo<TextCase>& shown) { return std::string(shown.param.name); });

struct CellCase {
    const char* name;
    ChainState state;
    std::string expected;
};

void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class ChainCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(ChainCellTest, WritesTheChainAsDrawn) {
    const CellCase& c = GetParam();
    EXPECT_EQ(ChainSession::stateCells(c.state), std::vector<std::string>{c.expected});
}

ChainState withOneLeftOut() {
    ChainState state = chainOf(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8});
    state.length = 9;
    state.rearValue = 9;
    return state;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ChainCellTest,
    ::testing::Values(
        CellCase{"Elided", chainOf(13), "1 → 2 → 3 → 4 → 5 → 6 → 7 → 8 → … (4 more) → 13 → null"},
        CellCase{"ElidedWithNoneBetween", withOneLeftOut(),
                 "1 → 2 → 3 → 4 → 5 → 6 → 7 → 8 → 9 → null"},
        CellCase{"InFull", chainOf(3), "1 → 2 → 3 → null"},
        CellCase{"OneNode", chainOf(1), "1 → null: one node, both `front` and `rear`"},
        CellCase{"Empty", chainOf(0), "empty: `front` and `rear` are null"}),
    [](const ::testing::TestParamInfo<CellCase>& shown) { return std::string(shown.param.name); });

ChainSession::Steps stepsOf(const std::vector<ChainState>& states) {
    ChainSession::Steps steps;
    for (const ChainState& state : states) {
        Step<ChainState> step;
        step.label = std::to_string(steps.size() + 1);
        step.call = steps.empty() ? "Queue queue" : "enQueue(1)";
        step.state = state;
        steps.push_back(step);
    }
    return steps;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

int pictureWidth(const std::string& document) {
    return std::stoi(document.substr(document.find("width=\"") + 7));
}

TEST(ChainPictureTest, DrawsAnElidedChainWithRearLast) {
    const std::string document =
        ChainSession::rowPicture("long", Script{}, stepsOf({chainOf(0), chainOf(13)}));
    EXPECT_EQ(xml_check::problem(document), "");
    EXPECT_EQ(xml_check::xmllintProblem(document), "");
    EXPECT_EQ(countOf(document, R"(<rect class="node")"), 2U * 9U);
    EXPECT_EQ(countOf(document, ">… (4 more)</text>"), 1U);
    EXPECT_EQ(countOf(document, ">13</text>"), 1U);
    // front under the first node, rear under the last one drawn, after the elision.
    const std::size_t elision = document.find(">… (4 more)</text>");
    EXPECT_LT(document.find(">front</text>"), elision);
    EXPECT_GT(document.find(">rear</text>"), document.find(">13</text>"));
}

// main's return draws every node still held as freed, an elided chain's middle before rear
// as the chain draws it, and says so where there was nothing to free.
// The chain in words, for a reader without the picture: an elided chain's middle counted.
TEST(ChainWordsTest, SaysTheChainFromFrontToRear) {
    EXPECT_EQ(ChainSession::stateInWords(chainOf(0)),
              "the chain is empty: front and rear are null");
    EXPECT_EQ(ChainSession::stateInWords(chainOf(2)), "the chain holds 1, 2 from front to rear");
    EXPECT_EQ(ChainSession::stateInWords(chainOf(13)),
              "the chain holds 1, 2, 3, 4, 5, 6, 7, 8, 4 more, 13 from front to rear");
    // Values read up to rear's neighbour: nothing left out to count.
    EXPECT_EQ(ChainSession::stateInWords(withOneLeftOut()),
              "the chain holds 1, 2, 3, 4, 5, 6, 7, 8, 9 from front to rear");
}

TEST(ChainPictureTest, DrawsMainsReturnFreeingEveryNodeStillHeld) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{13}}) {
        ChainSession::Steps steps = stepsOf({chainOf(0), chainOf(length)});
        Step<ChainState> end;
        end.label = "3";
        end.call = "end of main";
        end.endOfMain = true;
        end.stateBefore = chainOf(length);
        steps.push_back(end);
        const std::string document = ChainSession::rowPicture("end", Script{}, steps);
        EXPECT_EQ(xml_check::problem(document), "");
        const std::size_t row = document.find(">end of main</text>");
        ASSERT_NE(row, std::string::npos);
        const std::string last = document.substr(row);
        if (length == 0) {
            EXPECT_EQ(countOf(last, R"(<rect class="freed")"), 0U);
            EXPECT_EQ(countOf(last, ">front = null: nothing to free</text>"), 1U);
            continue;
        }
        EXPECT_EQ(countOf(last, R"(<rect class="freed")"), 9U);
        EXPECT_EQ(countOf(last, ">freed</text>"), 9U);
        EXPECT_LT(last.find(">8</text>"), last.find(">… (4 more)</text>"));
        EXPECT_LT(last.find(">… (4 more)</text>"), last.find(">13</text>"));
        EXPECT_LT(last.find(">13</text>"), last.find(">all freed by ~Queue</text>"));
    }
}

TEST(ChainPictureTest, DrawsAChainOfAMillionAsWideAsOneOfThirteen) {
    const std::string thirteen = ChainSession::rowPicture("long", Script{}, stepsOf({chainOf(13)}));
    const std::string million =
        ChainSession::rowPicture("long", Script{}, stepsOf({chainOf(1000000)}));
    EXPECT_EQ(countOf(million, "<rect"), countOf(thirteen, "<rect"));
    // Wider only by the digits of "999991" and of "1000000", to which all nine nodes are sized
    // (five digits more each, some 43 pixels), not by a million nodes.
    EXPECT_LT(pictureWidth(million) - pictureWidth(thirteen), 400);
    EXPECT_EQ(xml_check::problem(million), "");
}

TEST(ChainPictureTest, DrawsTenThousandStepsAndAHostileTitle) {
    std::vector<ChainState> states;
    for (std::size_t length = 0; length <= 10000; ++length) {
        states.push_back(chainOf(length));
    }
    std::string title = "\x1b[31m\xc2\x9b\xff\xe0\xa4 <script>alert(1)</script> & `|` ";
    while (title.size() < 1000000) {
        title += "é漢x";
    }
    const std::string document = ChainSession::rowPicture(title, Script{}, stepsOf(states));
    EXPECT_EQ(xml_check::problem(document), "");
    EXPECT_EQ(xml_check::xmllintProblem(document), "");
    EXPECT_NE(document.find(">10001</text>"), std::string::npos);
    EXPECT_NE(document.find(">… (9991 more)</text>"), std::string::npos);
    EXPECT_NE(document.find("<title>" + xmlEscaped(title) + "</title>"), std::string::npos);
    // Nine nodes, the elision and the call make it wider than the widest title, and the
    // title, a megabyte, no wider still: it is cut to the picture.
    const int width = pictureWidth(document);
    EXPECT_LT(width, 2000);
    EXPECT_NE(document.find(R"(<text class="title" x="12" y="24">)" +
                            xmlEscaped(fittedText(title, "title", width - 2 * 12)) + "</text>"),
              std::string::npos);
}

}  // namespace
}  // namespace lab
