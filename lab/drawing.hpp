#pragma once

// What the labs draw with, for either queue: bytes shown as C writes them, Markdown table
// rows, and SVG pictures that check their own edges. Nothing here knows either queue.

#include <sstream>
#include <string>
#include <vector>

// The bytes as C writes them in a literal: \n, \r, \t, \\ and \" escaped.
std::string escapedBytes(const std::string& bytes);

// escapedBytes as a Markdown code span, inside backticks; an empty string gives "".
std::string shownBytes(const std::string& bytes);

// Joins cells into one Markdown table row: "| a | b |"; an empty cell stays empty, and a
// bar inside a cell is escaped.
std::string tableRow(const std::vector<std::string>& cells);

// A picture under construction: shapes in the order drawn, later ones on top. Each shape's
// extent is worked out as it is drawn (a text's from its length and font), so that a
// picture that would cut anything off at its edge is refused instead of written.
class Svg {
public:
    Svg(int width, int height, std::string title);

    // `style` is one of the classes the document defines (held, old, node, fatal, ...).
    void box(int x, int y, int width, int height, const std::string& style);
    // `style` names the text's font and anchor: title, code, value, step, index, mark, note,
    // stale, notice, status; "value stale" and the like combine them.
    void text(int x, int y, const std::string& content, const std::string& style);
    void arrow(int x1, int y1, int x2, int y2, const std::string& style = "link");
    void circle(int x, int y, int radius, const std::string& style);

    // How wide `content` is drawn in `style`, in pixels, as text() reckons it.
    [[nodiscard]] static int textWidth(const std::string& content, const std::string& style);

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
    std::ostringstream shapes;
    std::string pastTheEdge;  // the first shape drawn past an edge; empty while none is
};

// Draws a step's number, right-aligned at x - 10, and its call from x, on one baseline.
void drawStepLabel(Svg& svg, int x, int baseline, const std::string& step, const std::string& call);
