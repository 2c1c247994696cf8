/*
 * Turns text from outside into forms for C literals, terminals, Markdown, XML and JSON, and builds
 * SVG pictures out of simple shapes. escapedFor is the shared step: the Markdown text and XML
 * functions work on its output, while jsonString does its own escaping. An Svg writes each shape
 * into one stream as it is drawn, and reach() remembers the first that passes an edge; document()
 * then throws for that shape or wraps the stream in a title, styles and arrowheads. A shape or
 * description given after document() is missing from the string it returned. Text widths are
 * estimates from fontOf, whose sizes have to agree with the stylesheet in document().
 */
#include "drawing.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace lab {

namespace {

// Where the text goes: a C string literal, a terminal or message, or XML.
enum class Reader { C, Terminal, Xml };

// Whether a piece is written as the \xNN escapes of its bytes instead of as itself: a control
// character (C0, DEL, C1: a terminal acts on them), a bad byte, and in XML the two characters
// XML 1.0 forbids that are valid UTF-8.
bool hexEscaped(const Piece& piece, Reader reader) {
    // U+FFFE arrives as the valid bytes EF BF BE: a C or terminal reader gets them unchanged, XML
    // gets \xef\xbf\xbe. The test of `valid` comes first so that a bad byte is never let through
    // by its code.
    const bool forbiddenInXmlAlone =
        piece.valid && (piece.code == 0xFFFEU || piece.code == 0xFFFFU);
    return isUnsafe(piece) && (reader == Reader::Xml || !forbiddenInXmlAlone);
}

bool isHexDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

bool isAsciiAlnum(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z') ||
           (character >= 'A' && character <= 'Z');
}

// Serves two notations: prefix '\\' adds an x and gives \x1b, prefix '%' gives %1B, with the case
// of the digits left to the caller's table. The byte must be unsigned, since a negative char
// shifted right would index before the table.
void appendHexByte(std::string& text, char prefix, unsigned char byte, const char* digits) {
    text += prefix;
    if (prefix == '\\') {
        text += 'x';
    }
    text += digits[byte >> 4U];
    text += digits[byte & 0xFU];
}

// The named escape of a tab or line end, which every reader gets; nullptr for another byte.
const char* namedEscape(char character) {
    switch (character) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

// The one escaping that escapedBytes, printable and xmlEscaped share (before XML's entities).
std::string escapedFor(const std::string& text, Reader reader) {
    std::string shown;
    shown.reserve(text.size());
    bool afterHex = false;  // the last thing written is a \xNN, which a hex digit would extend
    // Walks by whole pieces, so `at` is at a piece's first byte each time round. Comparing that
    // one byte with ASCII characters is enough, because no byte of a multi-byte UTF-8 character is
    // in the ASCII range.
    for (std::size_t at = 0; at < text.size();) {
        const Piece piece = pieceAt(text, at);
        const char character = text[at];
        // Has to come before the hexEscaped test: a line feed is a control character too, and
        // would otherwise come out as \x0a instead of \n.
        if (const char* name = namedEscape(character)) {
            shown += name;
            afterHex = false;
        } else if (reader == Reader::C && (character == '\\' || character == '"')) {
            shown += '\\';
            shown += character;
            afterHex = false;
        } else if (reader == Reader::C && character == '?' && at > 0 && text[at - 1] == '?') {
            shown += "\\?";
            afterHex = false;
        } else if (hexEscaped(piece, reader)) {
            // Escapes every byte of the piece, so the two-byte control U+009B comes out as
            // \xc2\x9b and not as one number.
            for (std::size_t index = 0; index < piece.size; ++index) {
                appendHexByte(shown, '\\', static_cast<unsigned char>(text[at + index]),
                              "0123456789abcdef");
            }
            afterHex = true;
        } else {
            if (reader == Reader::C && afterHex && isHexDigit(character)) {
                // Closes the C literal and opens another: NUL then 'b' gives \x00""b, where \x00b
                // would be read as one longer escape. A second \xNN needs no break, since its
                // backslash already ends the first.
                shown += "\"\"";
            }
            shown.append(text, at, piece.size);
            afterHex = false;
        }
        at += piece.size;
    }
    return shown;
}

// Goes over the text once and writes to a new string, so the '&' of an entity it has just made is
// not escaped again. Working byte by byte is enough, as the five characters are ASCII.
std::string entitiesFor(const std::string& shown) {
    std::string escaped;
    escaped.reserve(shown.size());
    for (const char character : shown) {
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

// Text for a message, cut after `most` characters: a picture's title may be a megabyte.
std::string shortened(const std::string& text, std::size_t most) {
    // Escapes before it counts, so the limit holds for what is shown: an ESC byte uses up four of
    // the `most` characters.
    const std::string shown = escapedFor(text, Reader::Terminal);
    std::size_t at = 0;
    for (std::size_t count = 0; at < shown.size() && count < most; ++count) {
        at += pieceAt(shown, at).size;
    }
    // Only a text with something left over gets the "…"; one of exactly `most` characters comes
    // back whole.
    return at < shown.size() ? shown.substr(0, at) + "…" : shown;
}

// Whether the space-separated classes of `style` include `name`; it allocates nothing, since
// a picture asks it for every text it draws.
bool hasClass(const std::string& style, const char* name) {
    // A match counts only as a whole word: in "rearmark", "mark" is found at 4, but the character
    // before it is 'r', so the search goes on from 5.
    const std::size_t length = std::char_traits<char>::length(name);
    for (std::size_t at = style.find(name); at != std::string::npos;
         at = style.find(name, at + 1)) {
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

// The sizes repeat those of the stylesheet in document(); change both together, or the edge check
// and fittedText will measure another size than the one drawn. Classes that set no size of their
// own, such as step or index, fall to the 12 px default, and "value stale" is measured as value.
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

// Mirrors the text-anchor rules in document()'s stylesheet. A class anchored differently there
// would be drawn to one side of x and checked on the other.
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

std::string escapedBytes(const std::string& bytes) { return escapedFor(bytes, Reader::C); }

std::string printable(const std::string& text) { return escapedFor(text, Reader::Terminal); }

std::string markdownText(const std::string& text) {
    const std::string shown = printable(text);
    // Answers false past the end, so the callers may ask about at + 1 on the last character.
    const auto alnumAt = [&shown](std::size_t at) {
        return at < shown.size() && isAsciiAlnum(shown[at]);
    };
    // For an empty text or one of spaces alone the search gives npos, which the min turns into the
    // size; every space then counts as leading and becomes &#32;.
    const std::size_t first = std::min(shown.find_first_not_of(' '), shown.size());
    std::size_t digitsEnd = first;  // past "12" of a "12." that would start a list
    // For "12. x" first is 0 and digitsEnd is 2, which is where the dot gets its backslash. In "#
    // 1. x" no digit stands at first, so digitsEnd equals first and the later dot is left alone.
    while (digitsEnd < shown.size() && shown[digitsEnd] >= '0' && shown[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    std::string escaped;
    escaped.reserve(shown.size());
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const char character = shown[at];
        bool backslash = false;
        switch (character) {
        case '&':
            // An entity replaces the character, hence `continue`: a `break` would go on to append
            // the bare '&' after it.
            escaped += "&amp;";
            continue;
        case '<':
            escaped += "&lt;";
            continue;
        case '>':
            escaped += "&gt;";
            continue;
        case ' ':
            // Leading spaces would indent a paragraph into a code block.
            if (at < first) {
                escaped += "&#32;";
                continue;
            }
            break;
        // This also doubles the backslashes printable has just written, so an ESC becomes \\x1b
        // here and the reader sees \x1b.
        case '\\':
        case '`':
        case '*':
        case '[':
        case ']':
        case '~':
        case '$':
        case '|':
        case '@':
            backslash = true;
            break;
        // A neighbour outside ASCII does not count as part of a word, so é_b gets a backslash;
        // Markdown drops it when it renders the text.
        case '_':
            // Inside a word an underscore can neither open nor close emphasis.
            backslash = !(at > 0 && alnumAt(at - 1) && alnumAt(at + 1));
            break;
        // These matter only as the first character after any leading spaces, where they could
        // begin a heading, a list or an underline; "a - b" stays as it is.
        case '#':
        case '+':
        case '-':
        case '=':
            backslash = at == first;
            break;
        case '.':
        case ')':
            backslash =
                (at == digitsEnd && digitsEnd > first) ||
                (character == '.' && at >= 3 && (at == 3 || !isAsciiAlnum(shown[at - 4])) &&
                 (shown.compare(at - 3, 3, "www") == 0 || shown.compare(at - 3, 3, "WWW") == 0));
            break;
        // A colon before a space, as in "Underflow: dequeue()", or at the very end stays plain.
        case ':':
            // "http://" starts an autolink, ":smile:" an emoji, and "mailto:" a mail link.
            backslash = alnumAt(at + 1) ||
                        (at + 1 < shown.size() &&
                         std::string_view("/_+-").find(shown[at + 1]) != std::string_view::npos);
            break;
        default:
            break;
        }
        // Only the cases that chose a backslash, or none, get here; the entities have already gone
        // on to the next character.
        if (backslash) {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

std::string codeSpan(const std::string& text) {
    const std::string shown = printable(text);
    // An empty text has to leave here: front() and back() below need a character, and two fences
    // with nothing between them are no code span.
    if (shown.empty()) {
        return "";
    }
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char character : shown) {
        // Any other character sets the run back to 0. In "a`b``c" the longest run is 2, so the
        // fence is three backticks and neither inner run can close it.
        run = character == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    // CommonMark strips one space from each end of a span unless it is all spaces, so only a mixed
    // text needs the extra pair: " a " is padded, "  " is not.
    const bool allSpaces = shown.find_first_not_of(' ') == std::string::npos;
    const bool padded = shown.front() == '`' || shown.back() == '`' ||
                        (!allSpaces && shown.front() == ' ' && shown.back() == ' ');
    const std::string pad = padded ? " " : "";
    return fence + pad + shown + pad + fence;
}

// The second escaping, inside codeSpan, changes nothing: no byte that printable would escape is
// left after escapedBytes.
std::string bytesSpan(const std::string& bytes) { return codeSpan(escapedBytes(bytes)); }

std::string markdownImage(const std::string& alt, const std::string& path) {
    // '%' is not in the list, so the path must be given unencoded: "%20" would come out as %2520.
    static constexpr std::string_view kept = "-._~/!$'*+,;=@";
    std::string destination = path.compare(0, 2, "//") == 0 ? "./" : "";
    // Goes byte by byte, so é, two bytes in UTF-8, becomes %C3%A9.
    for (const char character : path) {
        if (isAsciiAlnum(character) || kept.find(character) != std::string_view::npos) {
            destination += character;
        } else {
            appendHexByte(destination, '%', static_cast<unsigned char>(character),
                          "0123456789ABCDEF");
        }
    }
    return "![" + markdownText(alt) + "](" + destination + ")";
}

std::string tableRow(const std::vector<std::string>& cells) {
    std::string row = "|";
    for (const std::string& cell : cells) {
        // A bar would end the cell, even inside a code span, unless escaped; GitHub's tables
        // take any bar after a backslash as part of the cell, and drop that one backslash.
        std::string escaped;
        escaped.reserve(cell.size());
        for (const char character : cell) {
            if (character == '\n' || character == '\r') {
                // The cell goes into the message through shortened, so its line end appears there
                // as \n or \r and a long cell is cut.
                throw std::logic_error("a table cell holds a line end, which would end its row: " +
                                       shortened(cell, 80));
            }
            if (character == '|') {
                escaped += '\\';
            }
            escaped += character;
        }
        // Each cell brings its own closing bar: {"a", ""} gives "| a | |", and no cells at all
        // give a lone "|".
        row += cell.empty() ? " |" : " " + escaped + " |";
    }
    return row;
}

std::string xmlEscaped(const std::string& text) {
    return entitiesFor(escapedFor(text, Reader::Xml));
}

std::string fittedText(const std::string& text, const std::string& style, int width) {
    // Returns the text unescaped, since Svg::text escapes what it draws.
    if (Svg::textWidth(text, style) <= width) {
        return text;
    }
    // The most characters that fit with the "…" after them, found in columns since a width
    // is a whole number of pixels rounded from them.
    int room = 0;
    // Tries one character more each time and stops at the first that is too wide. For a title 102
    // px wide, 9 and the "…" make 10 × 10.2 = 102 and fit, a tenth would make 112, so room is 9.
    while (Svg::textWidth(std::string(static_cast<std::size_t>(room) + 1, 'x') + "…", style) <=
           width) {
        ++room;
    }
    // A room of 0 has two meanings: only the "…" fits, or not even that. A title's "…" is 10 px,
    // so a width of 10 gives "…" and a width of 9 gives "".
    if (room == 0 && Svg::textWidth("…", style) > width) {
        return "";
    }
    std::string kept;
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Piece piece = pieceAt(text, at);
        // Escaping one piece alone gives the same as escaping the whole text, since only the C
        // form looks at neighbours. Entities are left out because each is drawn as one character.
        const std::string shown = escapedFor(text.substr(at, piece.size), Reader::Xml);
        const int more = columnsOf(shown);
        if (columns + more > room) {
            break;
        }
        // Keeps the escaped form, so that a cut never falls inside a \xNN. Drawing the result
        // later does not escape it twice, as the XML form leaves a backslash alone.
        kept += shown;
        columns += more;
        at += piece.size;
    }
    return kept + "…";
}

Svg::Svg(int pictureWidth, int pictureHeight, std::string pictureTitle)
    : width(pictureWidth), height(pictureHeight), title(std::move(pictureTitle)) {}

// Only takes note; document() does the refusing, so a drawing call never throws for a shape that
// is too big. Coordinates equal to 0, width or height are still inside, and later shapes past an
// edge do not replace the first.
void Svg::reach(int left, int top, int right, int bottom, const char* what,
                const std::string& detail) {
    // The message is made only for a shape that is past an edge: a picture has thousands.
    if (pastTheEdge.empty() && (left < 0 || top < 0 || right > width || bottom > height)) {
        pastTheEdge = std::string(what) + " '" + shortened(detail, 80) + "' reaches (" +
                      std::to_string(left) + ", " + std::to_string(top) + ")-(" +
                      std::to_string(right) + ", " + std::to_string(bottom) + ") in a picture of " +
                      std::to_string(width) + " by " + std::to_string(height);
    }
}

// The style is written into the attribute just as given, here and in the other shapes, so it has
// to be plain class names from document()'s stylesheet.
void Svg::box(int x, int y, int boxWidth, int boxHeight, const std::string& style) {
    reach(x, y, x + boxWidth, y + boxHeight, "a box of style", style);
    shapes << "  <rect class=\"" << style << "\" x=\"" << x << "\" y=\"" << y << "\" width=\""
           << boxWidth << "\" height=\"" << boxHeight << "\"/>\n";
}

// Measures columns after the \xNN escapes but before the entities, because "&lt;" is drawn as a
// single character. A note takes 12 × 0.64 = 7.68 px a column, so an ESC, drawn as four
// characters, is 30.72 px and rounds to 31.
int Svg::textWidth(const std::string& content, const std::string& style) {
    const Font font = fontOf(style);
    return static_cast<int>(
        std::lround(columnsOf(escapedFor(content, Reader::Xml)) * font.size * font.advance));
}

// Here y is the baseline, so most of the extent lies above it. "exit status 1" as a status is 13 ×
// 7.68, about 100 px, and ends at x: drawn at x = 20 it starts at -80.
Extent Svg::textExtent(int x, int y, const std::string& content, const std::string& style) {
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
    // The sizes in fontOf are whole numbers, so the cast loses nothing; the third below the
    // baseline is 4 px for 12 and 5 for 15.
    const int ascent = static_cast<int>(fontOf(style).size);
    return {left, y - ascent, left + extent, y + ascent / 3};
}

void Svg::text(int x, int y, const std::string& content, const std::string& style) {
    const Extent covered = textExtent(x, y, content, style);
    reach(covered.left, covered.top, covered.right, covered.bottom, "the text", content);
    shapes << "  <text class=\"" << style << "\" x=\"" << x << "\" y=\"" << y << "\">"
           << xmlEscaped(content) << "</text>\n";
}

void Svg::arrow(int x1, int y1, int x2, int y2, const std::string& style) {
    // An arrow may point left or up, so its ends are sorted before the check; the line itself
    // keeps their order, since the head goes on the second.
    reach(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
          "an arrow of style", style);
    // The head's id is made from the style: link gives "head", pointer gives "pointerhead". An
    // arrow's style must therefore be one single class with an entry in document()'s list of
    // heads, or it is drawn without one.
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
    // Checked before anything is built, so a picture with a shape past its edge yields no partial
    // document. The title is not checked, as it is not drawn.
    if (!pastTheEdge.empty()) {
        throw std::logic_error("the picture '" + shortened(title, 80) +
                               "' would cut something off: " + pastTheEdge);
    }
    std::ostringstream svg;
    // The viewBox has the same size as the picture, which makes one unit of every shape's
    // coordinates one pixel.
    svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << width << R"(" height=")"
        << height << R"(" viewBox="0 0 )" << width << ' ' << height << "\">\n"
        << "  <title>" << xmlEscaped(title) << "</title>\n"
        << (description.empty() ? "" : "  <desc>" + xmlEscaped(description) + "</desc>\n")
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
           "    .moved { font-weight: bold; fill: #9a6700; }\n"
           "    rect.written, rect.added { stroke: #bf8700; stroke-width: 3; }\n"
           "    rect.staled { stroke: #bf8700; stroke-width: 2; stroke-dasharray: 4 2; }\n"
           "    rect.freed { fill: #ffffff; stroke: #cf222e; stroke-width: 1.5; "
           "stroke-dasharray: 4 3; }\n"
           "    circle.dot { fill: #1f2328; }\n"
           "    circle.track { fill: none; stroke: #d0d7de; stroke-width: 1; }\n"
           // What the step changed fades in as the picture arrives, unless the reader has
           // asked for less motion.
           "    @keyframes arrive { from { opacity: 0.15; } }\n"
           "    @media (prefers-reduced-motion: no-preference) {\n"
           "      .written, .staled, .added, .freed, .moved { animation: arrive 0.3s "
           "ease-out; }\n"
           "    }\n"
           "  </style>\n"
           "  <defs>\n";
    // An arrowhead for each style of arrow, in the colour of its line.
    const std::array<std::pair<const char*, const char*>, 3> heads{
        {{"head", "#1f2328"}, {"pointerhead", "#0969da"}, {"rearpointerhead", "#8250df"}}};
    // The refX of 10 puts the tip, not the middle, on the line's end, so the head stays within the
    // arrow's length. Marker sizes count in line widths: 7 on a line of 1.5 is 10.5 px.
    for (const auto& [id, colour] : heads) {
        svg << "    <marker id=\"" << id
            << R"(" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="7" markerHeight="7" )"
               "orient=\"auto\">\n"
               "      <path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\""
            << colour << "\"/>\n    </marker>\n";
    }
    // The white background must come before the shapes, since SVG paints in document order and it
    // would cover them.
    svg << "  </defs>\n"
           "  <rect x=\"0\" y=\"0\" width=\""
        << width << "\" height=\"" << height << "\" fill=\"#ffffff\"/>\n"
        << shapes.str() << "</svg>\n";
    return svg.str();
}

std::string resultNote(const std::string& wrote, const std::string& returned) {
    std::string note = wrote.empty() ? "" : "writes \"" + escapedBytes(wrote) + "\"";
    if (!returned.empty()) {
        note += (note.empty() ? "returns " : ", returns ") + returned;
    }
    return note;
}

PlacedNote placedResultNote(const std::string& wrote, const std::string& returned, int x, int left,
                            int width) {
    const std::string note = resultNote(wrote, returned);
    // Lays the note out from one starting x and measures it. A note with only one half cannot be
    // split, so it stays on one line however wide it is.
    const auto placed = [&](int from) {
        PlacedNote lines{from, {}, 0};
        if (note.empty()) {
            return lines;
        }
        const bool oneLine = Svg::textWidth(note, "note") <= width - from - left || wrote.empty() ||
                             returned.empty();
        lines.lines =
            oneLine ? std::vector<std::string>{note}
                    : std::vector<std::string>{resultNote(wrote, ""), resultNote("", returned)};
        for (const std::string& line : lines.lines) {
            lines.width = std::max(lines.width, Svg::textWidth(line, "note"));
        }
        return lines;
    };
    PlacedNote under = placed(x);
    // In a picture 200 wide with x = 120 and left = 12, "returns 1" is 69 px: 120 + 69 + 12 = 201
    // is one too many, so it moves to x = 12. That second layout is returned without another
    // check.
    return under.x + under.width + left <= width ? under : placed(left);
}

void drawStepLabel(Svg& svg, int x, int baseline, const std::string& step,
                   const std::string& call) {
    // A step's text is anchored at its end, so the number grows leftwards from x - 10; stepLabelX
    // adds the same 10, and the two must change together.
    svg.text(x - 10, baseline, step, "step");
    svg.text(x, baseline, call, "code");
}

// The bare word stands for no bytes; a call that wrote the word itself shows it in quotes.
std::string quotedBytes(const std::string& bytes) {
    return bytes.empty() ? "nothing" : "\"" + escapedBytes(bytes) + "\"";
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (const char character : text) {
        // Unsigned, because a byte of 0x80 or more is negative where char is signed and would pass
        // for a control byte below.
        const auto code = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            quoted += '\\';
            quoted += character;
        } else if (code < 0x20) {
            static constexpr std::string_view hex = "0123456789abcdef";
            quoted += "\\u00";
            quoted += hex.at(code >> 4U);
            quoted += hex.at(code & 0xFU);
        } else {
            quoted += character;
        }
    }
    return quoted + "\"";
}

}  // namespace lab
