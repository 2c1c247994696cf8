#pragma once

// What the labs draw with, for either queue: bytes shown as C writes them, Markdown table
// rows, and SVG pictures that check their own edges. Nothing here knows either queue.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace lab {

// Every text that reaches a terminal, a Markdown page or a picture from outside (a script's
// title, what a call wrote) passes through one of the functions below first. They share one
// escape for a byte that must not be shown as it is: \xNN, two lower-case hex digits, the
// form C and the lab's messages use.

// The bytes as C writes them in a string literal: \n, \r, \t, \\ and \" by name, the second
// '?' of "??" as \? (no trigraph), and every other control byte, DEL, both bytes of a C1
// control (U+0080..U+009F) and each byte that is not part of valid UTF-8 as \xNN; where a hex
// digit follows a \xNN the literal is broken there ("\xff""a"), since C would read the digit
// into the escape. Valid UTF-8 stays as it is.
std::string escapedBytes(const std::string& bytes);

// What a step wrote, as the text format and the playground show it: the bytes in double
// quotes, escaped as C writes them, or "nothing".
std::string quotedBytes(const std::string& bytes);

// `text` as a JSON string: quotes, backslashes and control bytes escaped.
std::string jsonString(const std::string& text);

// Text for a terminal or a message: unchanged but for control bytes, DEL, C1 controls and
// bytes that are not part of valid UTF-8, escaped as escapedBytes escapes them (\n, \xNN,
// never a literal break); a backslash or a quote stays as it is.
std::string printable(const std::string& text);

// Plain text for a Markdown line, table cell or image description, which GitHub and any
// CommonMark renderer show literally: printable's escapes, then a backslash before each
// character that could start a code span, emphasis, a link, a heading or a list (` * [ ] ~ $
// \, an _ not inside a word, a # + - = or "1." at the start) or an autolink (@, "://",
// "www."), leading spaces as &#32;, and < > & | as entities, so that no HTML tag, entity or
// table cell can be made from it either. Not for a raw HTML block, where a backslash shows.
std::string markdownText(const std::string& text);

// A Markdown code span showing printable(text) literally: a fence of one backtick more than
// the longest run inside, and a space inside each end when the text starts or ends with a
// backtick, or with a space at both ends (which CommonMark would strip); "" for empty text.
std::string codeSpan(const std::string& text);

// escapedBytes as a Markdown code span, codeSpan(escapedBytes(bytes)); "" for no bytes.
std::string bytesSpan(const std::string& bytes);

// A Markdown image, ![alt](path), for any alt text (through markdownText) and any relative
// path: each byte of the path outside A-Z a-z 0-9 - . _ ~ / ! $ ' * + , ; = @ percent-encoded
// (so a space, a parenthesis, <>, # or : cannot end or redirect it), and "./" before a path
// that starts with "//", which would name another host.
std::string markdownImage(const std::string& alt, const std::string& path);

// Joins cells into one Markdown table row: "| a | b |"; an empty cell stays empty, and a
// bar inside a cell is escaped. Throws std::logic_error for a cell holding a line feed or a
// carriage return (which would end the row) or a bar after an odd run of backslashes (which
// GitHub's tables cannot show); markdownText, codeSpan and bytesSpan never make one.
std::string tableRow(const std::vector<std::string>& cells);

// Text for XML character data or an attribute value: printable's escapes, the characters XML
// 1.0 forbids (U+FFFE, U+FFFF) as \xNN too, and & < > " ' as entities.
std::string xmlEscaped(const std::string& text);

// The rectangle a shape covers, in a picture's pixels, edges included.
struct Extent {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // Whether the two share any area; extents that only touch along an edge do not.
    [[nodiscard]] bool overlaps(const Extent& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    // `pixels` wider on every side; a negative count narrows it.
    [[nodiscard]] Extent grown(int pixels) const {
        return {left - pixels, top - pixels, right + pixels, bottom + pixels};
    }
};

// A picture under construction: shapes in the order drawn, later ones on top. Each shape's
// extent is worked out as it is drawn (a text's from its length and font), so that a
// picture that would cut anything off at its edge is refused instead of written.
class Svg {
public:
    Svg(int width, int height, std::string title);

    // What the picture shows, in words, for a reader without it: its <desc>, after its
    // <title>; none until it is given.
    void describe(std::string text) { description = std::move(text); }

    // `style` is one of the classes the document defines (held, old, node, fatal, ...).
    void box(int x, int y, int width, int height, const std::string& style);
    // `style` names the text's font and anchor: title, code, value, step, index, mark, note,
    // stale, notice, status; "value stale" and the like combine them. `content` is drawn
    // through xmlEscaped.
    void text(int x, int y, const std::string& content, const std::string& style);
    void arrow(int x1, int y1, int x2, int y2, const std::string& style = "link");
    void circle(int x, int y, int radius, const std::string& style);

    // How wide `content` is drawn in `style`, in pixels, as text() reckons it: with its
    // escapes (xmlEscaped) spelt out, and a wide character (CJK, an emoji) as two.
    [[nodiscard]] static int textWidth(const std::string& content, const std::string& style);

    // What text(x, y, content, style) covers: textWidth across from its anchor, and from a
    // font size above the baseline to a third of one below it, room for any descender.
    [[nodiscard]] static Extent textExtent(int x, int y, const std::string& content,
                                           const std::string& style);

    // The finished document, with the shared styles and an arrowhead defined once; throws
    // std::logic_error naming the first shape that reaches past an edge.
    [[nodiscard]] std::string document() const;

private:
    // Notes the first shape past an edge; `what` names it, "the text" or "a box", and
    // `detail` says which (its text or its style).
    void reach(int left, int top, int right, int bottom, const char* what,
               const std::string& detail);

    int width;
    int height;
    std::string title;
    std::string description;  // the <desc>; empty for none
    std::ostringstream shapes;
    std::string pastTheEdge;  // the first shape drawn past an edge; empty while none is
};

// The widest a title makes a picture, in pixels: a longer one is cut (fittedText) and shown
// whole only in the document's <title>.
constexpr int widestTitle = 960;

// `text` as Svg::text would draw it, cut after a whole character or escape and ended with "…"
// so that it is at most `width` pixels wide in `style`; `text` itself when it fits, and ""
// when not even "…" does.
std::string fittedText(const std::string& text, const std::string& style, int width);

// What a call wrote and returned, as a picture notes it under the call: `writes
// "Inserting 1\n"`, `returns 1`, both, or "" for neither.
std::string resultNote(const std::string& wrote, const std::string& returned);

// What a call wrote and returned, as a picture `width` wide notes it under its call, drawn
// from `x` and kept `left` from the right edge: resultNote on one line where it fits, what it
// wrote and what it returned on a line each where they fit, and from `left` where only that
// fits; as wide as its widest line, which can still be wider than the room.
struct PlacedNote {
    int x = 0;
    std::vector<std::string> lines;  // none for a call that wrote and returned nothing
    int width = 0;
};
PlacedNote placedResultNote(const std::string& wrote, const std::string& returned, int x, int left,
                            int width);

// Draws a step's number, right-aligned at x - 10, and its call from x, on one baseline.
void drawStepLabel(Svg& svg, int x, int baseline, const std::string& step, const std::string& call);

// The x for drawStepLabel that leaves every step's number at least `left` from the picture's
// edge, and never less than `least`: a run of 1,000 steps or more has wider numbers.
template <typename Steps>
int stepLabelX(const Steps& steps, int left, int least) {
    int widest = 0;
    for (const auto& step : steps) {
        widest = std::max(widest, Svg::textWidth(step.label, "step"));
    }
    return std::max(least, left + widest + 10);
}

}  // namespace lab
