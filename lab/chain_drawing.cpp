// How the chain is written in a table, drawn for a terminal, and drawn as a picture of
// nodes.
#include "chain_session.hpp"

#include <algorithm>
#include <cstddef>

namespace {

// A row must hold everything drawChainRow puts in it: nodes start 4 below the row's top, are 30
// high, and carry their label's baseline 13 lower, at 47 of these 52.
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

// One width serves the whole picture, so nodes line up from step to step. The search starts at 30
// and 10 is added back as padding: short values give 40, and a value measured at 45 gives 55.
int dataWidthFor(const ChainSession::Steps& steps) {
    int widest = dataWidth - 10;
    for (const auto& step : steps) {
        for (const int value : step.state.values) {
            widest = std::max(widest, Svg::textWidth(std::to_string(value), "value"));
        }
    }
    return widest + 10;
}

void drawChainRow(Svg& svg, int left, int top, int valueWidth, const ChainState& state) {
    const int middle = top + nodeHeight / 2;
    if (state.values.empty()) {
        svg.text(left, top + 20, "front = null, rear = null", "code stale");
        return;
    }
    // The distance between the left edges of neighbouring nodes: with a data cell of 40 it is 40 +
    // 22 + 30 = 92. rowPicture repeats this sum for the picture's width, so the two must change
    // together.
    const int pitch = valueWidth + linkWidth + arrowLength;
    int x = left;
    for (std::size_t index = 0; index < state.values.size(); ++index) {
        svg.box(x, top, valueWidth, nodeHeight, "node");
        svg.box(x + valueWidth, top, linkWidth, nodeHeight, "node");
        svg.text(x + valueWidth / 2, top + 20, std::to_string(state.values[index]), "value");
        const int linkCentre = x + valueWidth + linkWidth / 2;
        svg.circle(linkCentre, middle, 3, "dot");
        // The arrow starts at the dot inside the link cell and stops 2 short of where the next
        // node, or the final null, begins.
        svg.arrow(linkCentre, middle, x + pitch - 2, middle);
        // In a chain of one node the same index is first and last, so its label becomes "front,
        // rear".
        std::string label = index == 0 ? "front" : "";
        if (index + 1 == state.values.size()) {
            label += label.empty() ? "rear" : ", rear";
        }
        if (!label.empty()) {
            svg.text(x + (valueWidth + linkWidth) / 2, top + nodeHeight + 13, label, "mark");
        }
        x += pitch;
    }
    // The loop has already moved x past the last node, so null stands where another node would
    // start.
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
        // Every value brings its own arrow, so the last one leads into the null added after the
        // loop: 1 and 2 give "1 → 2 → null".
        cell += std::to_string(value) + " → ";
    }
    cell += "null";
    if (state.values.size() == 1) {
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
    // Counts visible columns only: the colour codes added to text are left out, so lines wrap at
    // the same places with or without colour.
    std::size_t column = text.size();
    for (const int value : state.values) {
        const std::string node = "[" + std::to_string(value) + "] -> ";
        // The trailing arrow counts towards the limit. After the 12-column prefix, nine one-digit
        // nodes of 7 columns reach 75, and a tenth of any width goes to the next line.
        if (column + node.size() > 76) {
            text += "\n      ";
            // Must equal the number of spaces in the indent just written.
            column = 6;
        }
        text += bold + "[" + std::to_string(value) + "]" + plain + " -> ";
        column += node.size();
    }
    return text + "null\n   rear  -> [" + std::to_string(state.values.back()) + "]\n";
}

std::string ChainSession::rowPicture(const std::string& title, const Script& /*script*/,
                                     const Steps& steps) {
    int stateLeft = 250;
    std::size_t longest = 0;
    for (const auto& step : steps) {
        // Chains start at one shared x, to the right of the longest call: calls are drawn from 40,
        // with a gap of 24 after them. A call 300 wide moves the chains to 364, while short ones
        // leave them at 250.
        stateLeft = std::max(stateLeft, 40 + Svg::textWidth(step.call, "code") + 24);
        longest = std::max(longest, step.state.values.size());
    }
    const int valueWidth = dataWidthFor(steps);
    const int chainWidth = static_cast<int>(longest) * (valueWidth + linkWidth + arrowLength) + 4 +
                           Svg::textWidth("null", "code");
    // The widest of title, rows and note decides; the text for an empty chain is counted too,
    // since it can be wider than a short chain.
    const int width =
        std::max(
            {margin + Svg::textWidth(title, "title"),
             stateLeft + std::max(chainWidth, Svg::textWidth("front = null, rear = null", "code")),
             margin +
                 Svg::textWidth("Each node holds data and link; an arrow is a link.", "note")}) +
        margin;
    const int rows = static_cast<int>(steps.size());
    Svg svg(width, firstRowTop + rows * rowHeight + 8, title);
    svg.text(margin, 24, title, "title");
    svg.text(margin, 49, "Each node holds data and link; an arrow is a link.", "note");
    for (int row = 0; row < rows; ++row) {
        const auto& step = steps[static_cast<std::size_t>(row)];
        drawStepLabel(svg, 40, rowTop(row) + 24, step.label, step.call);
        drawChainRow(svg, stateLeft, rowTop(row) + 4, valueWidth, step.state);
    }
    return svg.document();
}

std::string ChainSession::circlePicture(const std::string& /*title*/, const Steps& /*steps*/) {
    throw LabFailure{2, "chain_fifo_lab: --layout circle: a chain has no ring to draw; use rows"};
}
