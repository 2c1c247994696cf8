// The drawing's building blocks: the one escape for text from outside, a Markdown cell and a
// text fitted to a width, and SVG pictures that refuse anything past their edges.
#include "drawing.hpp"
#include "xml_check.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lab {
namespace {

// The drawing calls themselves are expected to pass quietly; the refusal comes from document().
// Each case uses a new picture, since the first shape past an edge stays recorded.
TEST(SvgTest, RefusesAPictureWithAnythingPastItsEdge) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*draw)(Svg&);
    };
    // In a picture of 100 by 50 the boxes reach 90 + 20 = 110 and 45 + 10 = 55. The note runs from
    // 50 to 326, the centred value from -74 to 174, and the status, which ends at 20, starts at
    // -80. Between them they pass all three anchors and, taken together, the left, right and
    // bottom edges.
    const std::array<Case, 5> cases{{
        {"a box past the right edge", [](Svg& svg) { svg.box(90, 10, 20, 10, "held"); }},
        {"a box past the bottom", [](Svg& svg) { svg.box(10, 45, 20, 10, "held"); }},
        {"a long text from the middle",
         [](Svg& svg) { svg.text(50, 20, "a text far too long for this picture", "note"); }},
        {"a centred text wider than the picture",
         [](Svg& svg) { svg.text(50, 20, "centred but far too wide here", "value"); }},
        {"a right-aligned text past the left edge",
         [](Svg& svg) { svg.text(20, 20, "exit status 1", "status"); }},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Svg svg(100, 50, "small");
        c.draw(svg);
        // The cast drops the result on purpose, because document() is marked nodiscard.
        EXPECT_THROW(static_cast<void>(svg.document()), std::logic_error);
    }
    Svg fits(100, 50, "small");
    // Covers the whole picture exactly, which shows that touching an edge is allowed. The text
    // beside it spans 2 to 33 across and 8 to 24 down.
    fits.box(0, 0, 100, 50, "held");
    fits.text(2, 20, "fits", "note");
    EXPECT_NO_THROW(static_cast<void>(fits.document()));
}

// Checks both ways text gets into the document, the title and a drawn text, by looking for the
// exact entities and for a tag that must not appear.
TEST(SvgTest, EscapesEveryPieceOfTextItDraws) {
    Svg svg(400, 50, "<title> & \"quotes\"");
    // At 28 characters this is about 215 px, well inside the 400; a narrower picture would make
    // document() throw before anything is compared.
    svg.text(2, 20, "<img src=x onerror=alert(1)>", "note");
    const std::string document = svg.document();
    EXPECT_EQ(document.find("<img"), std::string::npos);
    EXPECT_NE(document.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(document.find("<title>&lt;title&gt; &amp; &quot;quotes&quot;</title>"),
              std::string::npos);
}

// One escaping function on one hostile input, and every byte it must give back.
struct EscapeCase {
    const char* name;
    // Takes functions of one string only, so those with more parameters or another type are
    // wrapped below.
    std::string (*escape)(const std::string&);
    std::string input;
    std::string expected;
};

// GoogleTest finds this by its name and the argument's type, and prints the case's name instead of
// a dump of the struct.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

// The alt text and the path follow different rules, so each wrapper varies one and holds the other
// to a plain value that needs no escaping.
std::string imageOfPicture(const std::string& alt) { return markdownImage(alt, "p.svg"); }
std::string imageAt(const std::string& path) { return markdownImage("t", path); }
// The empty second cell makes every such case also check the form of an empty cell, the " |" at
// the end.
std::string oneCell(const std::string& cell) { return tableRow({cell, ""}); }
// Puts the two steps together in the order a page needs them: the span first, then the row, which
// escapes a bar even inside the span.
std::string codeSpanCell(const std::string& text) { return tableRow({codeSpan(text)}); }

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Compares whole strings, so an escape too many fails as much as one too few. The input is shown
// through printable to keep control bytes out of the test's own output.
TEST_P(EscapeTest, GivesBackExactlyTheSafeForm) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(c.escape(c.input), c.expected) << "input: " << printable(c.input);
}

// The bytes a learner's script could smuggle in: ESC, NUL, DEL, the C1 CSI (U+009B, two
// bytes), bytes that are not UTF-8, U+FFFE, and Markdown's and HTML's own punctuation.
const std::string esc = "\x1b[31mred";
// The length is given because a string made from the bare literal would stop at the NUL and hold
// only "a".
const std::string nul{"a\0b", 3};
// Split in two for the reason escapedBytes splits its output: '3' and '1' are hex digits and would
// be read into \x9b.
const std::string csi =
    "\xc2\x9b"
    "31m";
// The '!' cannot continue the character, so the two bytes before it count as bad while it stays
// itself. It is no hex digit either, so the C form needs no break after \xa4.
const std::string cutShort = "\xe0\xa4!";  // the first two bytes of a three-byte character
// U+FFFE, which is valid UTF-8: only the XML form has to escape it.
const std::string nonCharacter = "\xef\xbf\xbe";

INSTANTIATE_TEST_SUITE_P(
    HostileText, EscapeTest,
    ::testing::Values(
        EscapeCase{"CNamesLineEndsQuotesAndBackslash", escapedBytes, "a\nb\r\tc\\\"d",
                   R"(a\nb\r\tc\\\"d)"},
        EscapeCase{"CEscapesEsc", escapedBytes, esc, R"(\x1b[31mred)"},
        EscapeCase{"CBreaksTheLiteralBeforeAHexDigit", escapedBytes, nul, R"(a\x00""b)"},
        EscapeCase{"CEscapesDel", escapedBytes,
                   "\x7f"
                   "7",
                   R"(\x7f""7)"},
        EscapeCase{"CEscapesBothBytesOfAC1Control", escapedBytes, csi, R"(\xc2\x9b""31m)"},
        EscapeCase{"CEscapesAByteThatIsNotUtf8", escapedBytes, "\xffg", R"(\xffg)"},
        EscapeCase{"CEscapesACharacterCutShort", escapedBytes, cutShort, R"(\xe0\xa4!)"},
        EscapeCase{"CEscapesAnOverlongSlash", escapedBytes, "\xc0\xaf", R"(\xc0\xaf)"},
        EscapeCase{"CEscapesASurrogate", escapedBytes, "\xed\xa0\x80", R"(\xed\xa0\x80)"},
        EscapeCase{"CKeepsValidUtf8", escapedBytes, "é → · 漢", "é → · 漢"},
        EscapeCase{"CKeepsU00A0AfterTheC1Range", escapedBytes, "\xc2\xa0", "\xc2\xa0"},
        EscapeCase{"CStopsATrigraph", escapedBytes,
                   "?"
                   "?=",
                   R"(?\?=)"},
        EscapeCase{"TerminalEscapesEsc", printable, esc, R"(\x1b[31mred)"},
        EscapeCase{"TerminalNeverBreaksALiteral", printable, nul, R"(a\x00b)"},
        EscapeCase{"TerminalEscapesC1", printable, csi, R"(\xc2\x9b31m)"},
        EscapeCase{"TerminalEscapesLineEnds", printable, "a\nb\tc\r", R"(a\nb\tc\r)"},
        EscapeCase{"TerminalKeepsBackslashesAndQuotes", printable, "a\\b\"c'", "a\\b\"c'"},
        EscapeCase{"TerminalEscapesBadBytes", printable, "\xff" + cutShort, R"(\xff\xe0\xa4!)"},
        EscapeCase{"TerminalKeepsValidUtf8", printable, "é → ·", "é → ·"},
        EscapeCase{"MarkdownStopsALinkAndATag", markdownText,
                   "x](javascript:alert(1)) <img src=x onerror=alert(1)>",
                   R"(x\](javascript\:alert(1)) &lt;img src=x onerror=alert(1)&gt;)"},
        EscapeCase{"MarkdownStopsEmphasisCodeLinksAndEntities", markdownText,
                   "*a* _b_ `c` [d](e) &amp; # 1.", R"(\*a\* \_b\_ \`c\` \[d\](e) &amp;amp; # 1.)"},
        EscapeCase{"MarkdownStopsAScript", markdownText, "<script>alert(1)</script>",
                   "&lt;script&gt;alert(1)&lt;/script&gt;"},
        EscapeCase{"MarkdownStopsABarAndABackslash", markdownText, "a|b\\c", R"(a\|b\\c)"},
        EscapeCase{"MarkdownStopsAHeading", markdownText, "# 1. x", R"(\# 1. x)"},
        EscapeCase{"MarkdownStopsAnOrderedList", markdownText, "12. x", R"(12\. x)"},
        EscapeCase{"MarkdownStopsAListAfterParenthesis", markdownText, "3) x", R"(3\) x)"},
        EscapeCase{"MarkdownStopsABulletList", markdownText, "- x", R"(\- x)"},
        EscapeCase{"MarkdownStopsACodeBlockIndent", markdownText, "    x", "&#32;&#32;&#32;&#32;x"},
        EscapeCase{"MarkdownStopsAutolinks", markdownText, "http://a.b www.c.d e@f.g",
                   R"(http\://a.b www\.c.d e\@f.g)"},
        EscapeCase{"MarkdownStopsEmojiMathAndStrikethrough", markdownText, ":smile: $x$ ~~s~~",
                   R"(\:smile: \$x\$ \~\~s\~\~)"},
        EscapeCase{"MarkdownKeepsAnUnderscoreInsideAWord", markdownText,
                   "chain_fifo_demo: the demonstration script",
                   "chain_fifo_demo: the demonstration script"},
        EscapeCase{"MarkdownKeepsOrdinaryPunctuation", markdownText,
                   "Underflow: dequeue() on an empty ring (capacity 5), round the ring!",
                   "Underflow: dequeue() on an empty ring (capacity 5), round the ring!"},
        EscapeCase{"MarkdownEscapesControlBytesFirst", markdownText, esc, R"(\\x1b\[31mred)"},
        EscapeCase{"CodeSpanOfPlainText", codeSpan, "enqueue(3)", "`enqueue(3)`"},
        EscapeCase{"CodeSpanFencedPastTheLongestRun", codeSpan, "a`b``c", "```a`b``c```"},
        EscapeCase{"CodeSpanPaddedAtABacktick", codeSpan, "`x", "`` `x ``"},
        EscapeCase{"CodeSpanPaddedAtSpacesBothEnds", codeSpan, " a ", "`  a  `"},
        EscapeCase{"CodeSpanOfSpacesAlone", codeSpan, "  ", "`  `"},
        EscapeCase{"CodeSpanOfNothing", codeSpan, "", ""},
        EscapeCase{"CodeSpanEscapesControlBytes", codeSpan, "x\n" + csi, R"(`x\n\xc2\x9b31m`)"},
        EscapeCase{"BytesSpanOfABacktick", bytesSpan, "`", "`` ` ``"},
        EscapeCase{"BytesSpanOfNul", bytesSpan, nul, R"(`a\x00""b`)"},
        EscapeCase{"ImageAltStopsALink", imageOfPicture, "a](javascript:x) <b>",
                   R"(![a\](javascript\:x) &lt;b&gt;](p.svg))"},
        EscapeCase{"ImagePathPercentEncoded", imageAt, "my pics/a(1)<2>#3?.svg",
                   "![t](my%20pics/a%281%29%3C2%3E%233%3F.svg)"},
        EscapeCase{"ImagePathWithAScheme", imageAt, "javascript:alert(1)",
                   "![t](javascript%3Aalert%281%29)"},
        EscapeCase{"ImagePathOfAnotherHost", imageAt, "//example.com/x.svg",
                   "![t](.///example.com/x.svg)"},
        EscapeCase{"ImagePathWithBytesAndEntities", imageAt, "é&amp;\\\n",
                   "![t](%C3%A9%26amp;%5C%0A)"},
        EscapeCase{"ImagePathOfThePictures", imageAt, "docs/pictures/ring_fifo_demo-wrap.svg",
                   "![t](docs/pictures/ring_fifo_demo-wrap.svg)"},
        EscapeCase{"CellBarEscaped", oneCell, "a|b", R"(| a\|b | |)"},
        EscapeCase{"CellBarAfterABackslashEscaped", oneCell, R"(a\|b)", R"(| a\\|b | |)"},
        EscapeCase{"CellCodeSpanWithABar", codeSpanCell, "a|b", R"(| `a\|b` |)"},
        EscapeCase{"XmlEntities", xmlEscaped, "<script>&\"'", "&lt;script&gt;&amp;&quot;&apos;"},
        EscapeCase{"XmlEscapesWhatXmlForbids", xmlEscaped, nul + "\x1b" + nonCharacter + "\xff",
                   R"(a\x00b\x1b\xef\xbf\xbe\xff)"},
        EscapeCase{"XmlEscapesC1AndLineEnds", xmlEscaped, csi + "\n", R"(\xc2\x9b31m\n)"},
        EscapeCase{"XmlKeepsValidUtf8", xmlEscaped, "é → ·", "é → ·"}),
    [](const ::testing::TestParamInfo<EscapeCase>& shown) {
        // The case's name becomes part of the test's name, so it must be unique in this list and
        // made only of letters, digits and underscores.
        return std::string(shown.param.name);
    });

TEST(DrawingTest, RefusesATableCellThatWouldEndItsRow) {
    // The list holds C strings, so each turn makes a std::string of its own. Both line ends are
    // tried, since either one alone ends a row.
    for (const std::string cell : {"a\nb", "a\rb"}) {
        SCOPED_TRACE(printable(cell));
        // The bad cell comes second, so the check has to reach past the first cell.
        EXPECT_THROW(static_cast<void>(tableRow({"x", cell})), std::logic_error);
    }
}

// A title cut to fit: at a whole character or escape, with "…", as wide as allowed at most.
struct FitCase {
    const char* name;
    std::string text;
    int width;
    // Holds the text with its "…" and with any \xNN spelt out, as fittedText returns it when it
    // cuts.
    std::string expected;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FitTest : public ::testing::TestWithParam<FitCase> {};

// Besides the exact result it checks two rules on each case: the width is never exceeded, and what
// is kept is the beginning of what would have been drawn.
TEST_P(FitTest, CutsAtAWholeCharacterWithinTheWidth) {
    const FitCase& c = GetParam();
    // The style is fixed to title, so every width in the cases below is reckoned at 10.2 px a
    // column.
    const std::string fitted = fittedText(c.text, "title", c.width);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_LE(Svg::textWidth(fitted, "title"), c.width);
    // One character more would not have fitted.
    if (fitted != c.text && fitted.size() > 3) {
        // The "…" is three bytes in UTF-8, which is what the 3 takes off; the size test above
        // leaves out the results "…" and "", where nothing was kept.
        const std::string kept = fitted.substr(0, fitted.size() - 3);
        // Compared with the escaped text, because a cut title holds \x1b spelt out. This works
        // while no case contains a character that XML writes as an entity, since fittedText leaves
        // those bare.
        const std::string shown = xmlEscaped(c.text);
        EXPECT_EQ(shown.compare(0, kept.size(), kept), 0) << "not a prefix of what is drawn";
    }
}

// A title character is 15 px × 0.68 = 10.2 px wide on average: 9 of them and "…" are 102 px.
INSTANTIATE_TEST_SUITE_P(
    Titles, FitTest,
    ::testing::Values(FitCase{"FitsUnchanged", "abcdefghi", 92, "abcdefghi"},
                      FitCase{"CutByOne", "abcdefghij", 92, "abcdefgh…"},
                      FitCase{"CutExactlyAtTheWidth", std::string(20, 'x'), 102,
                              std::string(9, 'x') + "…"},
                      FitCase{"NeverInsideUtf8", "éééééééééééé", 61, "ééééé…"},
                      FitCase{"WideCharactersCountTwice", "漢漢漢漢漢漢", 61, "漢漢…"},
                      FitCase{"NeverInsideAnEscape", "\x1b\x1b\x1b\x1b", 61, R"(\x1b…)"},
                      FitCase{"OnlyTheEllipsis", "abc", 10, "…"},
                      FitCase{"NothingFits", "abc", 9, ""}),
    [](const ::testing::TestParamInfo<FitCase>& shown) { return std::string(shown.param.name); });

// Sends one string with every kind of trouble through the title and two texts, then has the whole
// document parsed instead of looking only for known fragments.
TEST(SvgTest, DrawsHostileTextAsWellFormedXml) {
    // The "]]>" at the end is there because XML does not allow it as it stands in character data;
    // its '>' has to become an entity.
    const std::string hostile = "\x1b[31m" + nul + "\x7f\xc2\x9b\xff\xe0\xa4 `|` [x](y) " +
                                nonCharacter + " <script>alert(1)</script> &amp; ]]>";
    // Wide enough for the text to fit from either side, since an edge passed would throw before
    // the XML was looked at.
    Svg svg(4000, 100, hostile);
    svg.text(2, 40, hostile, "note");
    // Anchored at its end, so this one runs leftwards from 3990.
    svg.text(3990, 80, hostile, "status");
    const std::string document = svg.document();
    // An empty string means no problem was found, and comparing with it puts the checker's own
    // words into a failure. The second check asks the same of the same document.
    EXPECT_EQ(xml_check::problem(document), "");
    EXPECT_EQ(xml_check::xmllintProblem(document), "");
    EXPECT_EQ(document.find("<script"), std::string::npos);
    EXPECT_NE(document.find("<title>" + xmlEscaped(hostile) + "</title>"), std::string::npos);
}

TEST(SvgTest, MeasuresTextAsItIsDrawn) {
    // "\x1b" is drawn as four characters, and a wide character takes two characters' room.
    EXPECT_EQ(Svg::textWidth("\x1b", "note"), Svg::textWidth("abcd", "note"));
    // Both come to two columns, 15.36 px, which rounds to 15.
    EXPECT_EQ(Svg::textWidth("漢", "note"), Svg::textWidth("ab", "note"));
    // Seven bytes in UTF-8 but three columns: the width must follow characters, not bytes.
    EXPECT_EQ(Svg::textWidth("é→·", "note"), Svg::textWidth("abc", "note"));
}

// The message may end up on a terminal, so both the title and the text past the edge must have
// their control bytes spelt out, and a long title must be cut.
TEST(SvgTest, NamesAShapePastTheEdgeInPrintableText) {
    Svg svg(50, 50, "\x1b]0;title\x07" + std::string(1000, 't'));
    // The escape counts as four characters, so the text has 20 columns, about 154 px, in a picture
    // 50 wide.
    svg.text(2, 20, "\x1b[2J far too long", "note");
    try {
        static_cast<void>(svg.document());
        // Reached only if document() returns; without it the test would pass with nothing checked.
        FAIL() << "a picture with text past its edge was written";
    } catch (const std::logic_error& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find('\x1b'), std::string::npos);
        EXPECT_EQ(message.find('\x07'), std::string::npos);
        EXPECT_NE(message.find(R"(\x1b[2J far too long)"), std::string::npos);
        // Title and text are each cut to 80 characters, which with the fixed words and the
        // coordinates stays far below 400; the title alone has over 1,000.
        EXPECT_LT(message.size(), 400U) << "the whole title went into the message";
    }
}

TEST(DrawingTest, PlacesStepNumbersClearOfTheEdge) {
    // stepLabelX is a template that asks only for a range of things with a `label`, so this small
    // struct can stand for a step.
    struct Labelled {
        std::string label;
    };
    const std::vector<Labelled> shortRun{{"1"}, {"99"}};
    // "99" is 15 px wide, and 12 + 15 + 10 = 37 is below the least x, so 40 wins.
    EXPECT_EQ(stepLabelX(shortRun, 12, 40), 40);
    // The widest label is in the middle, so taking the last or the first one would give a wrong x.
    const std::vector<Labelled> longRun{{"1"}, {"10000"}, {"999"}};
    const int x = stepLabelX(longRun, 12, 40);
    // "10000" is 38 px wide, which makes x = 60.
    EXPECT_EQ(x, 12 + Svg::textWidth("10000", "step") + 10);
    Svg svg(x + 200, 50, "steps");
    // The number ends at x - 10 = 50 and starts at 12, just the margin asked for, and the call
    // ends near 131 of 260; document() would throw if either passed an edge.
    drawStepLabel(svg, x, 30, "10000", "dequeue()");
    EXPECT_NO_THROW(static_cast<void>(svg.document()));
}

}  // namespace
}  // namespace lab
