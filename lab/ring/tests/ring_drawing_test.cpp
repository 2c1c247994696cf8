/*
 * Checks the ring's drawings against states and steps built by hand, without running a Queue. The
 * terminal text is compared whole, case by case, on both sides of the 80-column limit. The
 * pictures are too large for that, so they are checked as XML and searched for single elements
 * whose coordinates are worked out here. Those numbers repeat the margin, row height and offsets
 * of the drawing code, and have to change along with them.
 */
#include "ring_session.hpp"
#include "xml_check.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace lab {
namespace {

// A ring whose slots hold `values` from slot 0, all held or all stale, front at slot 0.
RingState ringOf(const std::vector<int>& values, bool held, int rear) {
    RingState state;
    state.capacity = static_cast<int>(values.size());
    state.front = 0;
    state.rear = rear;
    // Keeps the count in step with the flags below: a full ring when held, an empty one when every
    // value is stale.
    state.itemCount = held ? state.capacity : 0;
    for (const int value : values) {
        // Stores a value in every slot, so no slot made here counts as never written; runOf()
        // clears them itself when it needs that.
        state.slots.emplace_back(value);
        state.held.push_back(held);
    }
    return state;
}

// The widest line of `text`, in characters ("·" is one).
std::size_t widestLine(const std::string& text) {
    std::size_t widest = 0;
    std::size_t column = 0;
    // Counts the bytes that start a character and skips UTF-8 continuation bytes, those of the
    // form 10xxxxxx. "·" is C2 B7: C2 is counted and B7 is not, which makes one column. The
    // maximum is updated at each character, so a last line without a newline counts too.
    for (const char character : text) {
        if (character == '\n') {
            column = 0;
        } else if ((static_cast<unsigned char>(character) & 0xC0U) != 0x80U) {
            widest = std::max(widest, ++column);
        }
    }
    return widest;
}

struct TextCase {
    const char* name;
    RingState state;
    // The whole text, spaces and final newline included. Trailing spaces are trimmed from the
    // index and mark lines, so none may be added there.
    std::string expected;
};

// GoogleTest finds this by its name and argument type, and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class RingTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RingTextTest, KeepsEveryLineWithin80Columns) {
    const TextCase& c = GetParam();
    // Drawn without colour, because widestLine() would count the characters of the escape
    // sequences as columns.
    const std::string text = RingSession::textState(c.state, false);
    EXPECT_EQ(text, c.expected);
    EXPECT_LE(widestLine(text), 80U);
}

// A row of slots is 4 + capacity × (cell + 1) columns, a cell being its widest slot's text
// and a space each side. No capacity and cell make exactly 80: 79 is the widest row, and 81
// the narrowest one that goes one slot a line.
INSTANTIATE_TEST_SUITE_P(
    Widths, RingTextTest,
    ::testing::Values(
        TextCase{"RowOf79Columns", ringOf(std::vector<int>(5, -214748364), false, 4),
                 "   front 0, rear 4, itemCount 0\n"
                 "    [0]            [1]            [2]            [3]            [4]\n"
                 "   +--------------+--------------+--------------+--------------+--------------+\n"
                 "   | (-214748364) | (-214748364) | (-214748364) | (-214748364) | (-214748364) |\n"
                 "   +--------------+--------------+--------------+--------------+--------------+\n"
                 "    F                                                           R\n"
                 "   (F front, R rear)\n"},
        TextCase{"RowOf81ColumnsGoesOneSlotALine", ringOf(std::vector<int>(7, 12345678), true, 6),
                 "   front 0, rear 6, itemCount 7\n"
                 "   [0] 12345678  <- front\n"
                 "   [1] 12345678\n"
                 "   [2] 12345678\n"
                 "   [3] 12345678\n"
                 "   [4] 12345678\n"
                 "   [5] 12345678\n"
                 "   [6] 12345678  <- rear\n"},
        TextCase{"ElevenFourDigitSlotsMake81Columns", ringOf(std::vector<int>(11, 1000), true, 0),
                 "   front 0, rear 0, itemCount 11\n"
                 "   [0] 1000  <- front  <- rear\n"
                 "   [1] 1000\n"
                 "   [2] 1000\n"
                 "   [3] 1000\n"
                 "   [4] 1000\n"
                 "   [5] 1000\n"
                 "   [6] 1000\n"
                 "   [7] 1000\n"
                 "   [8] 1000\n"
                 "   [9] 1000\n"
                 "   [10] 1000\n"},
        TextCase{"KeyBesideMarksThatLeaveRoom", ringOf(std::vector<int>(12, 7), true, 8),
                 "   front 0, rear 8, itemCount 12\n"
                 "    [0]   [1]   [2]   [3]   [4]   [5]   [6]   [7]   [8]   [9]   [10]  [11]\n"
                 "   +-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+\n"
                 "   |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |\n"
                 "   +-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+\n"
                 "    F                                               R   (F front, R rear)\n"},
        TextCase{"KeyBelowMarksThatReachFarRight", ringOf(std::vector<int>(12, 7), true, 11),
                 "   front 0, rear 11, itemCount 12\n"
                 "    [0]   [1]   [2]   [3]   [4]   [5]   [6]   [7]   [8]   [9]   [10]  [11]\n"
                 "   +-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+\n"
                 "   |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |  7  |\n"
                 "   +-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+-----+\n"
                 "    F                                                                 R\n"
                 "   (F front, R rear)\n"}),
    [](const ::testing::TestParamInfo<TextCase>& shown) { return std::string(shown.param.name); });

// A run of `count` steps after the constructor on a ring of three, enqueue and dequeue in
// turn, as the lab would record it.
RingSession::Steps runOf(int count) {
    RingSession::Steps steps;
    RingState state = ringOf({0, 0, 0}, false, -1);
    // Turns the three stale zeros from ringOf() into slots never written; the held flags are
    // already false. With rear at -1 this is the ring just after its constructor.
    state.slots.assign(3, std::nullopt);
    // Step 1 is the constructor, so `count` calls make count + 1 steps: runOf(10000) ends with the
    // step labelled 10001. Even numbers enqueue and odd ones dequeue.
    for (int number = 1; number <= count + 1; ++number) {
        Step<RingState> step;
        step.label = std::to_string(number);
        step.call = number == 1 ? "Queue queue(3)" : number % 2 == 0 ? "enqueue(1)" : "dequeue()";
        if (number > 1) {
            // Integer division gives an enqueue and the dequeue after it the same slot: steps 2
            // and 3 use slot 0, 4 and 5 slot 1, 6 and 7 slot 2, and step 8 wraps to slot 0.
            const int slot = (number / 2 - 1) % 3;
            state.slots[static_cast<std::size_t>(slot)] = 1;
            state.held[static_cast<std::size_t>(slot)] = number % 2 == 0;
            state.rear = slot;
            // A dequeue moves front one past the slot it emptied, which is where the next enqueue
            // writes. After step 7 that is (2 + 1) % 3 = 0, and step 8 writes slot 0.
            state.front = number % 2 == 0 ? slot : (slot + 1) % 3;
            state.itemCount = number % 2 == 0 ? 1 : 0;
        }
        step.state = state;
        steps.push_back(step);
    }
    return steps;
}

Script ringScript() {
    Script script;
    // Must match the ring in runOf(): rowPicture() takes the index labels and the width from the
    // script, but the slots from the steps.
    script.capacity = 3;
    return script;
}

// The width="N" of a picture's <svg> element.
int pictureWidth(const std::string& document) {
    // Takes the first width in the document, so the <svg> element's has to come before any other
    // element's. Adding 7 skips the text width=" itself, and stoi stops at the closing quote.
    const std::size_t at = document.find("width=\"");
    return std::stoi(document.substr(at + 7));
}

TEST(RingPictureTest, DrawsTenThousandSteps) {
    const RingSession::Steps steps = runOf(10000);
    const std::string rows = RingSession::rowPicture("a long run", ringScript(), steps);
    const std::string circles = RingSession::circlePicture("a long run", steps);
    // Loops over pointers, so that neither of these very long documents is copied.
    for (const std::string* document : {&rows, &circles}) {
        EXPECT_EQ(xml_check::problem(*document), "");
        EXPECT_NE(document->find(">10001</text>"), std::string::npos);
    }
    EXPECT_EQ(xml_check::xmllintProblem(rows), "");
    // The step numbers' column grows with them, and the calls and slots move over with it.
    EXPECT_NE(
        rows.find(R"(<text class="step" x=")" +
                  std::to_string(12 + Svg::textWidth("10001", "step")) + R"(" y="520108">10001<)"),
        std::string::npos);
}

TEST(RingPictureTest, FitsAHostileTitleOfAMegabyte) {
    // Mixes an escape character, a control character encoded in two bytes, a byte that is never
    // valid in UTF-8, a sequence cut short, and characters that have a meaning in XML.
    const std::string hostile = "\x1b[31m\xc2\x9b\xff\xe0\xa4 <script>alert(1)</script> & `|` ";
    std::string title = hostile;
    while (title.size() < 1000000) {
        // Adds characters of two, three and one bytes, so that a cut at a fixed number of bytes
        // could fall inside one.
        title += "é漢x";
    }
    // Three calls and the constructor make four steps, just enough to fill one line of circles.
    const RingSession::Steps steps = runOf(3);
    const std::string rows = RingSession::rowPicture(title, ringScript(), steps);
    const std::string circles = RingSession::circlePicture(title, steps);
    for (const std::string* document : {&rows, &circles}) {
        EXPECT_EQ(xml_check::problem(*document), "");
        EXPECT_EQ(xml_check::xmllintProblem(*document), "");
        // The <title> element keeps the title at full length; only the drawn heading below is
        // shortened.
        EXPECT_NE(document->find("<title>" + xmlEscaped(title) + "</title>"), std::string::npos);
        const int width = pictureWidth(*document);
        // The heading is fitted first and escaped afterwards, so the width is measured on the
        // characters shown and no entity is cut in half. Twice 12 leaves a margin on each side.
        const std::string drawn = R"(<text class="title" x="12" y="24">)" +
                                  xmlEscaped(fittedText(title, "title", width - 2 * 12)) +
                                  "</text>";
        EXPECT_NE(document->find(drawn), std::string::npos);
    }
    // The rows are narrower than the widest title, which sets their width; four circles a
    // line are wider, and set it themselves.
    EXPECT_EQ(pictureWidth(rows), 2 * 12 + widestTitle);
    // The same steps under a one-letter title come out equally wide, which shows that the circles
    // set the width and not the title.
    EXPECT_EQ(pictureWidth(circles), pictureWidth(RingSession::circlePicture("t", steps)));
}

}  // namespace
}  // namespace lab
