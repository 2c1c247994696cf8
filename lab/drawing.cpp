/*
 * Builds SVG pictures as text, and escapes strings for C literals, Markdown cells and XML. Each
 * shape drawn on an Svg first has its extent worked out and passed to reach(), which keeps a
 * message about the first one past an edge, and is then appended to a shared stream. document()
 * throws if there is such a message; otherwise it wraps the stream in the header, styles and
 * arrowheads. fontOf() and anchorOf() repeat in C++ what the style sheet in document() says, so
 * the two must change together or extents are checked against the wrong font or place.
 */
#include "drawing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// Going byte by byte cannot split a character: the five replaced here are ASCII, and every byte of
// a longer UTF-8 character is 0x80 or above.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char character : text) {
        switch (character) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

// Characters, not bytes: "·" and "→" are two and three bytes of UTF-8 but one character.
int characterCount(const std::string& text) {
    int count = 0;
    for (const char character : text) {
        // A continuation byte has the form 10xxxxxx, so only the bytes that start a character are
        // counted: "→" is E2 86 92, and E2 alone adds one.
        if ((static_cast<unsigned char>(character) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

// Whether the space-separated classes of `style` include `name`; it allocates nothing, since
// a picture asks it for every text it draws.
bool hasClass(const std::string& style, const char* name) {
    const std::size_t length = std::char_traits<char>::length(name);
    // A hit inside a longer word is passed over and the search goes on one byte later. Looking for
    // "mark" in "rearmark" hits at 4, after an 'r', so that style does not have the class.
    for (std::size_t at = style.find(name); at != std::string::npos;
         at = style.find(name, at + 1)) {
        // The tests for the two ends of the string come first, so neither index below goes outside
        // it.
        const bool starts = at == 0 || style[at - 1] == ' ';
        const bool ends = at + length == style.size() || style[at + length] == ' ';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

// Each text class's font size and face, as the document's styles set them, and how far a
// character of it reaches on average, with room to spare (DejaVu's are narrower).
struct Font {
    double size;
    double advance;  // in ems
};

// The first class that matches decides, so "value stale" is measured as "value", at 14 pixels.
// Classes that set no size in the style sheet, such as step, note and status, fall through to the
// last line, which matches the 12 pixels of its general text rule.
Font fontOf(const std::string& style) {
    if (hasClass(style, "title")) {
        return {15, 0.68};
    }
    if (hasClass(style, "value")) {
        return {14, 0.61};
    }
    if (hasClass(style, "code")) {
        return {13, 0.61};
    }
    if (hasClass(style, "notice")) {
        return {12, 0.61};
    }
    if (hasClass(style, "mark")) {
        return {11, 0.64};
    }
    return {12, 0.64};
}

enum class Anchor { Start, Middle, End };

// Follows text-anchor in the style sheet: Middle and End mean that the x given to text() is the
// text's centre or its right end, and not its left.
Anchor anchorOf(const std::string& style) {
    if (hasClass(style, "value") || hasClass(style, "index") || hasClass(style, "mark")) {
        return Anchor::Middle;
    }
    if (hasClass(style, "step") || hasClass(style, "status")) {
        return Anchor::End;
    }
    return Anchor::Start;
}

}  // namespace

// The backslash is escaped as well, so that a real newline (shown as \n) and a backslash followed
// by an n (shown as \\n) stay distinct. Bytes not listed pass through as they are.
std::string escapedBytes(const std::string& bytes) {
    std::string escaped;
    for (const char character : bytes) {
        switch (character) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

std::string shownBytes(const std::string& bytes) {
    return bytes.empty() ? "" : "`" + escapedBytes(bytes) + "`";
}

// Each cell brings its own closing bar, so the row needs only the first one: "a", "" and "x|y"
// give "| a | | x\|y |". No newline is added; that is left to the caller.
std::string tableRow(const std::vector<std::string>& cells) {
    std::string row = "|";
    for (const std::string& cell : cells) {
        // A bar would end the cell, even inside a code span, unless escaped.
        std::string escaped;
        for (const char character : cell) {
            escaped += character == '|' ? std::string("\\|") : std::string(1, character);
        }
        row += cell.empty() ? " |" : " " + escaped + " |";
    }
    return row;
}

// The size is fixed here, so the bounds that reach() tests are the ones document() writes out.
Svg::Svg(int pictureWidth, int pictureHeight, std::string pictureTitle)
    : width(pictureWidth), height(pictureHeight), title(std::move(pictureTitle)) {}

// Touching an edge is allowed: in a picture 100 wide, a right side at 100 passes and 101 does not.
// Nothing is thrown here; drawing goes on, and document() reports the message.
void Svg::reach(int left, int top, int right, int bottom, const char* what,
                const std::string& detail) {
    // The message is made only for a shape that is past an edge: a picture has thousands.
    if (pastTheEdge.empty() && (left < 0 || top < 0 || right > width || bottom > height)) {
        pastTheEdge = std::string(what) + " '" + detail + "' reaches (" + std::to_string(left) +
                      ", " + std::to_string(top) + ")-(" + std::to_string(right) + ", " +
                      std::to_string(bottom) + ") in a picture of " + std::to_string(width) +
                      " by " + std::to_string(height);
    }
}

void Svg::box(int x, int y, int boxWidth, int boxHeight, const std::string& style) {
    reach(x, y, x + boxWidth, y + boxHeight, "a box of style", style);
    shapes << "  <rect class=\"" << style << "\" x=\"" << x << "\" y=\"" << y << "\" width=\""
           << boxWidth << "\" height=\"" << boxHeight << "\"/>\n";
}

// An estimate from averages, not a measurement: ten characters of "code" give 10 * 13 * 0.61 =
// 79.3, rounded to 79.
int Svg::textWidth(const std::string& content, const std::string& style) {
    const Font font = fontOf(style);
    return static_cast<int>(std::lround(characterCount(content) * font.size * font.advance));
}

void Svg::text(int x, int y, const std::string& content, const std::string& style) {
    const int extent = textWidth(content, style);
    int left = x;
    switch (anchorOf(style)) {
    case Anchor::Start:
        break;
    case Anchor::Middle:
        left = x - extent / 2;
        break;
    case Anchor::End:
        left = x - extent;
        break;
    }
    // y is the baseline, so the text is taken to reach a full font size above it and a third
    // below: "code" at y = 100 spans 87 to 104.
    const int ascent = static_cast<int>(fontOf(style).size);
    reach(left, y - ascent, left + extent, y + ascent / 3, "the text", content);
    shapes << "  <text class=\"" << style << "\" x=\"" << x << "\" y=\"" << y << "\">"
           << xmlEscaped(content) << "</text>\n";
}

void Svg::arrow(int x1, int y1, int x2, int y2, const std::string& style) {
    // An arrow may point left or up, so its ends are sorted to give the corners reach() expects.
    reach(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
          "an arrow of style", style);
    // The arrowhead's id is the style with "head" added, except that "link" uses plain "head". A
    // new arrow style therefore needs its own entry in the heads of document().
    shapes << "  <line class=\"" << style << "\" x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\""
           << x2 << "\" y2=\"" << y2 << "\" marker-end=\"url(#"
           << (style == "link" ? "head" : style + "head") << ")\"/>\n";
}

void Svg::circle(int x, int y, int radius, const std::string& style) {
    reach(x - radius, y - radius, x + radius, y + radius, "a circle of style", style);
    shapes << "  <circle class=\"" << style << "\" cx=\"" << x << "\" cy=\"" << y << "\" r=\""
           << radius << "\"/>\n";
}

std::string Svg::document() const {
    if (!pastTheEdge.empty()) {
        throw std::logic_error("the picture '" + title +
                               "' would cut something off: " + pastTheEdge);
    }
    std::ostringstream svg;
    // The viewBox has the same size as the picture, so one unit in the shapes' coordinates is one
    // pixel.
    svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << width << R"(" height=")"
        << height << R"(" viewBox="0 0 )" << width << ' ' << height << "\">\n"
        << "  <title>" << xmlEscaped(title) << "</title>\n"
        << "  <style>\n"
           "    text { font-family: 'DejaVu Sans', Verdana, sans-serif; font-size: 12px; "
           "fill: #1f2328; }\n"
           "    .title { font-size: 15px; font-weight: bold; }\n"
           "    .code { font-family: 'DejaVu Sans Mono', Menlo, Consolas, monospace; "
           "font-size: 13px; }\n"
           "    .value { font-family: 'DejaVu Sans Mono', Menlo, Consolas, monospace; "
           "font-size: 14px; text-anchor: middle; }\n"
           "    .step { fill: #57606a; text-anchor: end; }\n"
           "    .index { fill: #57606a; text-anchor: middle; }\n"
           "    .mark { font-size: 11px; fill: #0550ae; text-anchor: middle; paint-order: stroke; "
           "stroke: #ffffff; stroke-width: 3px; }\n"
           "    .note { fill: #57606a; }\n"
           "    .stale { fill: #8c959f; }\n"
           "    .notice { font-family: 'DejaVu Sans Mono', Menlo, Consolas, monospace; "
           "font-size: 12px; fill: #82071e; }\n"
           "    .status { font-weight: bold; fill: #82071e; text-anchor: end; }\n"
           "    rect.held { fill: #ddf4ff; stroke: #0969da; stroke-width: 1.5; }\n"
           "    rect.old { fill: #f6f8fa; stroke: #8c959f; stroke-width: 1; }\n"
           "    rect.unwritten { fill: #ffffff; stroke: #8c959f; stroke-width: 1; "
           "stroke-dasharray: 3 3; }\n"
           "    rect.nowhere { fill: none; stroke: #0969da; stroke-width: 1; "
           "stroke-dasharray: 2 4; }\n"
           "    rect.node { fill: #ddf4ff; stroke: #0969da; stroke-width: 1.5; }\n"
           "    rect.fatal { fill: #ffebe9; stroke: #cf222e; stroke-width: 1.5; }\n"
           "    line.link { stroke: #1f2328; stroke-width: 1.5; }\n"
           "    line.pointer { stroke: #0969da; stroke-width: 1.5; }\n"
           "    line.rearpointer { stroke: #8250df; stroke-width: 1.5; }\n"
           "    .rearmark { fill: #8250df; }\n"
           "    circle.dot { fill: #1f2328; }\n"
           "    circle.track { fill: none; stroke: #d0d7de; stroke-width: 1; }\n"
           "  </style>\n"
           "  <defs>\n";
    // An arrowhead for each style of arrow, in the colour of its line.
    const std::array<std::pair<const char*, const char*>, 3> heads{
        {{"head", "#1f2328"}, {"pointerhead", "#0969da"}, {"rearpointerhead", "#8250df"}}};
    // Each head has its own fill because an SVG marker does not inherit the colour of the line
    // that uses it. refX and refY put the tip of the path, (10, 5), exactly on the line's end.
    for (const auto& [id, colour] : heads) {
        svg << "    <marker id=\"" << id
            << R"(" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="7" markerHeight="7" )"
               "orient=\"auto\">\n"
               "      <path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\""
            << colour << "\"/>\n    </marker>\n";
    }
    // SVG paints in document order, so the white background must come before the shapes or it
    // would cover them.
    svg << "  </defs>\n"
           "  <rect x=\"0\" y=\"0\" width=\""
        << width << "\" height=\"" << height << "\" fill=\"#ffffff\"/>\n"
        << shapes.str() << "</svg>\n";
    return svg.str();
}

void drawStepLabel(Svg& svg, int x, int baseline, const std::string& step,
                   const std::string& call) {
    // "step" is anchored at its end and "code" at its start, so the two grow away from the gap of
    // 10 pixels between them.
    svg.text(x - 10, baseline, step, "step");
    svg.text(x, baseline, call, "code");
}
