// How the chain is written in a table, drawn for a terminal, and drawn as a picture of
// nodes.
#include "chain_session.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace lab {

namespace {

constexpr int rowHeight = 52;
constexpr int firstRowTop = 70;
constexpr int margin = 12;

// A node is a box of two cells, data and link; each link is an arrow to the next node, and
// the newest node's link an arrow to null.
constexpr int dataWidth = 40;
constexpr int linkWidth = 22;
constexpr int nodeHeight = 30;
constexpr int arrowLength = 30;

int rowTop(int row) { return firstRowTop + row * rowHeight; }

// What stands for the nodes an elided chain leaves out between its last value drawn and
// rear, `dots` and their count; "" where it leaves none, a chain not elided among them.
std::string elision(const ChainState& state, const char* dots) {
    if (!state.elided() || state.length - state.values.size() == 1) {
        return "";
    }
    return std::string(dots) + " (" + std::to_string(state.length - state.values.size() - 1) +
           " more)";
}

// The values drawn as nodes, from front: rear's after the first ones of an elided chain.
std::vector<int> drawnValues(const ChainState& state) {
    std::vector<int> drawn = state.values;
    if (state.elided()) {
        drawn.push_back(state.rearValue);
    }
    return drawn;
}

int dataWidthFor(const ChainSession::Steps& steps) {
    int widest = dataWidth - 10;
    for (const auto& step : steps) {
        // The nodes a step freed are drawn too, from the state before it.
        for (const ChainState* state : {&step.state, &step.stateBefore}) {
            for (const int value : drawnValues(*state)) {
                widest = std::max(widest, Svg::textWidth(std::to_string(value), "value"));
            }
        }
    }
    return widest + 10;
}

// The elision's text in a row, and the room it takes with its arrow on to rear's node.
constexpr int elisionGap = 8;

int elisionWidth(const std::string& text) {
    return 4 + Svg::textWidth(text, "note") + elisionGap + arrowLength;
}

// How wide a row's chain is drawn, to the end of "null".
int chainWidthOf(const ChainState& state, int valueWidth) {
    const std::string elided = elision(state, "…");
    return static_cast<int>(drawnValues(state).size()) * (valueWidth + linkWidth + arrowLength) +
           (elided.empty() ? 0 : elisionWidth(elided)) + 4 + Svg::textWidth("null", "code");
}

// What main's return says after the nodes it freed.
std::string freedNote(const ChainState& before) {
    return before.length == 0 ? "front = null: nothing to free" : "all freed by ~Queue";
}

// How wide a step's row is drawn: the chain, after the node it freed, or, at main's end,
// the nodes the destructor freed and the note after them.
int rowWidthOf(const Step<ChainState>& step, int valueWidth) {
    const int pitch = valueWidth + linkWidth + arrowLength;
    if (step.endOfMain) {
        const std::string elided = elision(step.stateBefore, "…");
        return static_cast<int>(drawnValues(step.stateBefore).size()) * pitch +
               (elided.empty() ? 0 : Svg::textWidth(elided, "note") + elisionGap) +
               Svg::textWidth(freedNote(step.stateBefore), "note");
    }
    const ChainChange change = ChainSession::changeOf(step.previous(), step);
    return (change.freed ? pitch : 0) +
           std::max(chainWidthOf(step.state, valueWidth),
                    Svg::textWidth("front = null, rear = null", "code"));
}

// A node the step freed, drawn where it was as a dashed outline holding its old value, with
// "freed" under it; returns the x after it.
int drawFreedNode(Svg& svg, int x, int top, int valueWidth, const std::string& value) {
    svg.box(x, top, valueWidth + linkWidth, nodeHeight, "freed");
    svg.text(x + valueWidth / 2, top + 20, value, "value stale");
    svg.text(x + (valueWidth + linkWidth) / 2, top + nodeHeight + 13, "freed", "mark moved");
    return x + valueWidth + linkWidth + arrowLength;
}

// main's return: every node still held, freed by the destructor in order from front, an
// elided chain's middle where the chain draws it, before rear.
void drawFreedChain(Svg& svg, int left, int top, int valueWidth, const ChainState& before) {
    const std::vector<int> drawn = drawnValues(before);
    const std::string elided = elision(before, "…");
    int x = left;
    for (std::size_t index = 0; index < drawn.size(); ++index) {
        if (!elided.empty() && index == before.values.size()) {
            svg.text(x, top + 20, elided, "note");
            x += Svg::textWidth(elided, "note") + elisionGap;
        }
        x = drawFreedNode(svg, x, top, valueWidth, std::to_string(drawn[index]));
    }
    svg.text(x, top + 20, freedNote(before), "note");
}

void drawChainRow(Svg& svg, int left, int top, int valueWidth, const Step<ChainState>& step) {
    if (step.endOfMain) {
        drawFreedChain(svg, left, top, valueWidth, step.stateBefore);
        return;
    }
    const ChainChange change = ChainSession::changeOf(step.previous(), step);
    if (change.freed) {
        left = drawFreedNode(svg, left, top, valueWidth, std::to_string(*change.freed));
    }
    const ChainState& state = step.state;
    const int middle = top + nodeHeight / 2;
    if (state.values.empty()) {
        svg.text(left, top + 20, "front = null, rear = null", "code stale");
        return;
    }
    const int pitch = valueWidth + linkWidth + arrowLength;
    const std::vector<int> drawn = drawnValues(state);
    const std::string elided = elision(state, "…");
    int x = left;
    for (std::size_t index = 0; index < drawn.size(); ++index) {
        if (!elided.empty() && index == state.values.size()) {
            svg.text(x + 4, middle + 4, elided, "note");
            const int arrowStart = x + 4 + Svg::textWidth(elided, "note") + elisionGap;
            svg.arrow(arrowStart, middle, x + elisionWidth(elided) - 2, middle);
            x += elisionWidth(elided);
        }
        // The node an enQueue made, rear now, is drawn in the colour of a change.
        const char* style = change.added && index + 1 == drawn.size() ? "node added" : "node";
        svg.box(x, top, valueWidth, nodeHeight, style);
        svg.box(x + valueWidth, top, linkWidth, nodeHeight, style);
        svg.text(x + valueWidth / 2, top + 20, std::to_string(drawn[index]), "value");
        const int linkCentre = x + valueWidth + linkWidth / 2;
        svg.circle(linkCentre, middle, 3, "dot");
        svg.arrow(linkCentre, middle, x + pitch - 2, middle);
        std::string label = index == 0 ? "front" : "";
        if (index + 1 == drawn.size()) {
            label += label.empty() ? "rear" : ", rear";
        }
        if (!label.empty()) {
            svg.text(x + (valueWidth + linkWidth) / 2, top + nodeHeight + 13, label, "mark");
        }
        x += pitch;
    }
    svg.text(x + 4, middle + 4, "null", "code stale");
}

}  // namespace

std::string ChainSession::title(const Script& script, const std::string& fallback) {
    return script.title.empty() ? fallback : script.title;
}

std::vector<std::pair<std::string, std::string>> ChainSession::stateHeader(
    const Script& /*script*/) {
    return {{"Chain, from `front` to `rear`", "---"}};
}

std::vector<std::string> ChainSession::stateCells(const ChainState& state) {
    if (state.values.empty()) {
        return {"empty: `front` and `rear` are null"};
    }
    std::string cell;
    for (const int value : state.values) {
        cell += std::to_string(value) + " → ";
    }
    if (state.elided()) {
        const std::string elided = elision(state, "…");
        cell += (elided.empty() ? "" : elided + " → ") + std::to_string(state.rearValue) + " → ";
    }
    cell += "null";
    if (state.length == 1) {
        cell += ": one node, both `front` and `rear`";
    }
    return {cell};
}

std::string ChainSession::textState(const ChainState& state, bool colour) {
    if (state.values.empty()) {
        return "   empty: front and rear are null\n";
    }
    const std::string bold = colour ? "\033[1;34m" : "";
    const std::string plain = colour ? "\033[0m" : "";
    std::string text = "   front -> ";
    std::size_t column = text.size();
    // Each piece goes on the line it fits, 76 columns leaving room for the "null" at the end.
    const auto add = [&](const std::string& shown, const std::string& painted) {
        if (column + shown.size() > 76) {
            text += "\n      ";
            column = 6;
        }
        text += painted;
        column += shown.size();
    };
    const std::vector<int> drawn = drawnValues(state);
    const std::string elided = elision(state, "...");
    for (std::size_t index = 0; index < drawn.size(); ++index) {
        if (!elided.empty() && index == state.values.size()) {
            add(elided + " -> ", elided + " -> ");
        }
        const std::string value = std::to_string(drawn[index]);
        add("[" + value + "] -> ", bold + "[" + value + "]" + plain + " -> ");
    }
    return text + "null\n   rear  -> [" + std::to_string(drawn.back()) + "]\n";
}

std::string ChainSession::rowPicture(const std::string& title, const Script& /*script*/,
                                     const Steps& steps) {
    const int stepX = stepLabelX(steps, margin, 40);
    const int valueWidth = dataWidthFor(steps);
    int stateLeft = 250;
    int chainWidth = 0;
    for (const auto& step : steps) {
        stateLeft =
            std::max({stateLeft, stepX + Svg::textWidth(step.call, "code") + 24,
                      stepX + Svg::textWidth(resultNote(step.wrote, step.returned), "note") + 24});
        chainWidth = std::max(chainWidth, rowWidthOf(step, valueWidth));
    }
    const int width =
        std::max({margin + std::min(Svg::textWidth(title, "title"), widestTitle),
                  stateLeft + chainWidth,
                  margin + Svg::textWidth("Each node holds data and link; an arrow is a link.",
                                          "note")}) +
        margin;
    const int rows = static_cast<int>(steps.size());
    Svg svg(width, firstRowTop + rows * rowHeight + 8, title);
    svg.describe(stepsInWords<ChainSession>(steps));
    svg.text(margin, 24, fittedText(title, "title", width - 2 * margin), "title");
    svg.text(margin, 49, "Each node holds data and link; an arrow is a link.", "note");
    for (int row = 0; row < rows; ++row) {
        const auto& step = steps[static_cast<std::size_t>(row)];
        drawStepLabel(svg, stepX, rowTop(row) + 24, step.label, step.call);
        const std::string result = resultNote(step.wrote, step.returned);
        if (!result.empty()) {
            svg.text(stepX, rowTop(row) + 40, result, "note");
        }
        drawChainRow(svg, stateLeft, rowTop(row) + 4, valueWidth, step);
    }
    return svg.document();
}

std::string ChainSession::circlePicture(const std::string& /*title*/, const Steps& /*steps*/) {
    throw LabFailure{2, "chain_fifo_lab: --layout circle: a chain has no ring to draw; use rows"};
}

namespace {

// One thing a wrapped chain draws along its lines: a node, a freed node, the elision, null,
// or a note; `width` the room it takes, its link's arrow on to the next included.
enum class ChainPart { Node, Freed, Elision, Null, Note };

struct PlacedPart {
    ChainPart part;
    std::string text;  // the node's value, or the elision's, null's or the note's text
    int width;
    bool last = false;  // a node: the chain's rear
};

std::vector<PlacedPart> partsOf(const Step<ChainState>& step, int valueWidth) {
    const int pitch = valueWidth + linkWidth + arrowLength;
    std::vector<PlacedPart> parts;
    const ChainState& state = step.endOfMain ? step.stateBefore : step.state;
    const std::vector<int> drawn = drawnValues(state);
    const std::string elided = elision(state, "…");
    if (!step.endOfMain) {
        const ChainChange change = ChainSession::changeOf(step.previous(), step);
        if (change.freed) {
            parts.push_back({ChainPart::Freed, std::to_string(*change.freed), pitch});
        }
        if (state.values.empty()) {
            const std::string empty = "front = null, rear = null";
            parts.push_back({ChainPart::Note, empty, Svg::textWidth(empty, "code")});
            return parts;
        }
    }
    for (std::size_t index = 0; index < drawn.size(); ++index) {
        if (!elided.empty() && index == state.values.size()) {
            parts.push_back({ChainPart::Elision, elided,
                             step.endOfMain ? Svg::textWidth(elided, "note") + elisionGap
                                            : elisionWidth(elided)});
        }
        parts.push_back({step.endOfMain ? ChainPart::Freed : ChainPart::Node,
                         std::to_string(drawn[index]), pitch, index + 1 == drawn.size()});
    }
    if (step.endOfMain) {
        parts.push_back(
            {ChainPart::Note, freedNote(state), Svg::textWidth(freedNote(state), "note")});
    } else {
        parts.push_back({ChainPart::Null, "null", 4 + Svg::textWidth("null", "code")});
    }
    return parts;
}

constexpr int wrappedLineHeight = nodeHeight + 24;

// Draws `part` at `left` on the line from `top`; `first` where it is front's node.
void drawPart(Svg& svg, const PlacedPart& part, int left, int top, int valueWidth, bool added,
              bool first, bool endOfMain) {
    const int middle = top + nodeHeight / 2;
    switch (part.part) {
    case ChainPart::Freed:
        static_cast<void>(drawFreedNode(svg, left, top, valueWidth, part.text));
        return;
    case ChainPart::Elision:
        svg.text(left + 4, middle + 4, part.text, "note");
        if (!endOfMain) {
            svg.arrow(left + 4 + Svg::textWidth(part.text, "note") + elisionGap, middle,
                      left + part.width - 2, middle);
        }
        return;
    case ChainPart::Null:
        svg.text(left + 4, middle + 4, part.text, "code stale");
        return;
    case ChainPart::Note:
        svg.text(left, top + 20, part.text, endOfMain ? "note" : "code stale");
        return;
    case ChainPart::Node:
        break;
    }
    // The node an enQueue made, rear now, is drawn in the colour of a change.
    const char* style = added && part.last ? "node added" : "node";
    svg.box(left, top, valueWidth, nodeHeight, style);
    svg.box(left + valueWidth, top, linkWidth, nodeHeight, style);
    svg.text(left + valueWidth / 2, top + 20, part.text, "value");
    const int linkCentre = left + valueWidth + linkWidth / 2;
    svg.circle(linkCentre, middle, 3, "dot");
    svg.arrow(linkCentre, middle, left + valueWidth + linkWidth + arrowLength - 2, middle);
    const std::string label = std::string(first ? "front" : "") + (first && part.last ? ", " : "") +
                              (part.last ? "rear" : "");
    if (!label.empty()) {
        svg.text(left + (valueWidth + linkWidth) / 2, top + nodeHeight + 13, label, "mark");
    }
}

// Each part's line and x, along lines that start at `margin`, the first, and at `lineLeft`,
// and reach at most `right`.
std::vector<std::pair<int, int>> placesOf(const std::vector<PlacedPart>& parts, int lineLeft,
                                          int right) {
    std::vector<std::pair<int, int>> places;
    int line = 0;
    int x = margin;
    for (const PlacedPart& part : parts) {
        if (x > lineLeft && x + part.width > right) {
            ++line;
            x = lineLeft;
        }
        places.emplace_back(line, x);
        x += part.width;
    }
    return places;
}

// The key under the title, in two lines where one is wider than `width` leaves it.
std::vector<std::string> keyLines(int width) {
    const std::string key = "Each node holds data and link; an arrow is a link.";
    if (2 * margin + Svg::textWidth(key, "note") <= width) {
        return {key};
    }
    return {"Each node holds data and link;", "an arrow is a link."};
}

}  // namespace

std::string ChainSession::wrappedPicture(const std::string& title, const Step<ChainState>& step,
                                         int width) {
    const Steps steps{step};
    const int valueWidth = dataWidthFor(steps);
    const int stepX = stepLabelX(steps, margin, 40);
    const std::vector<PlacedPart> parts = partsOf(step, valueWidth);
    // Every line after the first starts with the arrow in from the line before.
    const int lineLeft = margin + arrowLength;
    // "front, rear" under a node reaches past it on both sides.
    const int overhang =
        std::max(0, (Svg::textWidth("front, rear", "mark") - valueWidth - linkWidth) / 2 + 1);
    int widestPart = 0;
    for (const PlacedPart& part : parts) {
        widestPart = std::max(widestPart, part.width);
    }
    width = std::max({width, stepX + Svg::textWidth(step.call, "code") + margin,
                      lineLeft + widestPart + overhang + margin});
    const std::vector<std::string> key = keyLines(width);
    for (const std::string& line : key) {
        width = std::max(width, 2 * margin + Svg::textWidth(line, "note"));
    }
    const PlacedNote note = placedResultNote(step.wrote, step.returned, stepX, margin, width);
    width = std::max(width, note.x + note.width + margin);
    const std::vector<std::pair<int, int>> places =
        placesOf(parts, lineLeft, width - margin - overhang);
    const int lines = places.empty() ? 1 : places.back().first + 1;
    const int keyTop = 49;
    const int callTop = keyTop + static_cast<int>(key.size()) * 18;
    const int nodesTop = callTop + 18 + 16 * static_cast<int>(note.lines.size());
    Svg svg(width, nodesTop + lines * wrappedLineHeight + 8, title);
    svg.describe(stepsInWords<ChainSession>(steps));
    svg.text(margin, 24, fittedText(title, "title", width - 2 * margin), "title");
    for (std::size_t line = 0; line < key.size(); ++line) {
        svg.text(margin, keyTop + static_cast<int>(line) * 18, key[line], "note");
    }
    drawStepLabel(svg, stepX, callTop + 18, step.label, step.call);
    for (std::size_t line = 0; line < note.lines.size(); ++line) {
        svg.text(note.x, callTop + 34 + 16 * static_cast<int>(line), note.lines[line], "note");
    }
    const bool added = !step.endOfMain && ChainSession::changeOf(step.previous(), step).added;
    bool first = true;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto [line, left] = places[index];
        const int top = nodesTop + line * wrappedLineHeight + 4;
        // A line's first node is linked from the end of the line before, from the left; a
        // freed node links nothing.
        if (line > 0 && left == lineLeft && parts[index - 1].part != ChainPart::Freed) {
            svg.arrow(margin, top + nodeHeight / 2, lineLeft - 2, top + nodeHeight / 2);
        }
        drawPart(svg, parts[index], left, top, valueWidth, added,
                 first && parts[index].part == ChainPart::Node, step.endOfMain);
        first = first && parts[index].part != ChainPart::Node;
    }
    return svg.document();
}

}  // namespace lab
