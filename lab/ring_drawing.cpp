// How the ring is written in a table, drawn for a terminal, and drawn as rows of slots or
// as a circle of them.
#include "ring_session.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lab {

namespace {

constexpr double pi = 3.14159265358979323846;

// How slot `index` is drawn: "held" for a queued value, "old" for a stale one, "unwritten"
// for a slot never written, with "written" added for the slot the step wrote and "staled"
// for the one it left stale; a drawn value's text takes "value stale" for a stale one.
std::string slotStyle(const RingState& state, const RingChange& change, int index) {
    if (!state.slots[static_cast<std::size_t>(index)]) {
        return "unwritten";
    }
    if (index == change.written) {
        return "held written";
    }
    if (index == change.staled) {
        return "old staled";
    }
    return state.held[static_cast<std::size_t>(index)] ? "held" : "old";
}

const char* valueStyle(const RingState& state, int index) {
    return state.held[static_cast<std::size_t>(index)] ? "value" : "value stale";
}

// Row pictures: a title, a legend, the slot indices, then one row a step, with the step's
// number and call on the left and the ring from stateLeft on.
constexpr int rowHeight = 52;
constexpr int firstRowTop = 84;
constexpr int narrowestSlot = 52;
constexpr int slotHeight = 30;
constexpr int margin = 12;

int rowTop(int row) { return firstRowTop + row * rowHeight; }

// Where the ring's drawing starts: past the widest call, drawn from stepX, and a slot's width
// beyond it, where rear = -1 is drawn as a slot outside the ring.
int stateLeftFor(const RingSession::Steps& steps, int stepX, int slotWidth) {
    int widest = 0;
    for (const auto& step : steps) {
        widest = std::max({widest, Svg::textWidth(step.call, "code"),
                           Svg::textWidth(resultNote(step.wrote, step.returned), "note")});
    }
    return std::max(250, stepX + widest + 16 + slotWidth);
}

// Slots as wide as the widest value drawn in them needs, and never narrower than narrowestSlot.
int slotWidthFor(const RingSession::Steps& steps) {
    int widest = 0;
    for (const auto& step : steps) {
        for (int index = 0; index < step.state.capacity; ++index) {
            widest = std::max(widest, Svg::textWidth(step.state.slotText(index), "value"));
        }
    }
    return std::max(narrowestSlot, widest + 12);
}

void drawRingRow(Svg& svg, int left, int top, int slotWidth, const Step<RingState>& step) {
    const RingState& state = step.state;
    const RingChange change = RingSession::changeOf(step.previous(), step);
    const auto slotLeft = [left, slotWidth](int index) { return left + index * slotWidth; };
    const int countLeft = slotLeft(std::max(state.capacity, 3)) + 18;
    svg.text(countLeft, top + 20, "itemCount " + std::to_string(state.itemCount),
             change.countChanged ? "note moved" : "note");
    if (state.capacity == 0) {
        svg.box(left, top, 3 * slotWidth, slotHeight, "nowhere");
        svg.text(left + 3 * slotWidth / 2, top + 20, "no slots", "index");
        svg.text(left + 3 * slotWidth / 2, top + slotHeight + 13,
                 "front = " + std::to_string(state.front) +
                     ", rear = " + std::to_string(state.rear) + ": neither names a slot",
                 "mark");
        return;
    }
    for (int index = 0; index < state.capacity; ++index) {
        const int x = slotLeft(index);
        svg.box(x, top, slotWidth, slotHeight, slotStyle(state, change, index));
        if (state.slots[static_cast<std::size_t>(index)]) {
            svg.text(x + slotWidth / 2, top + 20, state.slotText(index), valueStyle(state, index));
        }
    }
    // front and rear under the slots they name. An index that names no slot (rear is -1 in a
    // new ring) is drawn as a dotted outline where that slot would be, with its value.
    // An index the step moved is drawn in the colour of a change.
    const auto mark = [&](int index, const std::string& label, bool moved) {
        const int x = slotLeft(index);
        const bool inRing = index >= 0 && index < state.capacity;
        if (!inRing) {
            svg.box(x + 3, top + 3, slotWidth - 6, slotHeight - 6, "nowhere");
        }
        svg.text(x + slotWidth / 2, top + slotHeight + 13,
                 inRing ? label : label + " = " + std::to_string(index),
                 moved ? "mark moved" : "mark");
    };
    if (state.front == state.rear) {
        mark(state.front, "front, rear", change.frontMoved || change.rearMoved);
    } else {
        mark(state.front, "front", change.frontMoved);
        mark(state.rear, "rear", change.rearMoved);
    }
}

void drawFatalBox(Svg& svg, int left, int top, int right, const FatalOutcome& outcome) {
    svg.box(left - 4, top, right - left + 4, slotHeight, "fatal");
    svg.text(left + 4, top + 19, escapedBytes(outcome.out), "notice");
    svg.text(right - 8, top + 19, "exit status " + std::to_string(outcome.status), "status");
}

int fatalWidth(const FatalOutcome& outcome) {
    return 8 + Svg::textWidth(escapedBytes(outcome.out), "notice") + 24 +
           Svg::textWidth("exit status " + std::to_string(outcome.status), "status") + 8;
}

constexpr int legendWidth = 656;

void drawLegend(Svg& svg) {
    int x = margin;
    const int legendTop = 36;
    svg.box(x, legendTop, 26, 18, "held");
    svg.text(x + 34, legendTop + 13, "held", "note");
    x += 80;
    svg.box(x, legendTop, 26, 18, "old");
    svg.text(x + 34, legendTop + 13, "(n) stale: removed, never read again", "note");
    x += 262;
    svg.box(x, legendTop, 26, 18, "unwritten");
    svg.text(x + 34, legendTop + 13, "never written", "note");
    x += 130;
    svg.box(x, legendTop, 26, 18, "held written");
    svg.text(x + 34, legendTop + 13, "changed by the step", "note moved");
}

// Circle pictures: one cell a step, four cells a line. The slots sit on a circle, slot 0 at
// the top and the indices rising clockwise, so a wrap is a turn past the top.
constexpr int cellsPerLine = 4;
constexpr int circleTitleHeight = 40;

struct CircleGeometry {
    int slotWidth;
    int radius;
    int cellWidth;
    int cellHeight;
    int labelX;  // drawStepLabel's x, from a cell's left
};

CircleGeometry circleGeometry(const RingSession::Steps& steps) {
    int widestValue = Svg::textWidth("(0)", "value");
    int capacity = 0;
    const int labelX = stepLabelX(steps, 0, 26);
    int widestLabel = 0;
    for (const auto& step : steps) {
        widestLabel = std::max(widestLabel, labelX + Svg::textWidth(step.call, "code"));
        if (step.fatal) {
            widestLabel = std::max(widestLabel, fatalWidth(*step.fatal) + 24);
            continue;
        }
        capacity = step.state.capacity;
        for (int index = 0; index < capacity; ++index) {
            widestValue =
                std::max(widestValue, Svg::textWidth(step.state.slotText(index), "value"));
        }
    }
    const int boxWidth = widestValue + 10;
    const int radius =
        std::max(64, static_cast<int>(std::ceil(capacity * (boxWidth + 8) / (2 * pi))));
    const int reach = radius + boxWidth / 2 + 30;  // to the far side of an index label
    return {boxWidth, radius, std::max(2 * reach + 20, widestLabel + 20), 2 * reach + 58, labelX};
}

std::pair<int, int> onCircle(int centreX, int centreY, double radius, int index, int capacity) {
    const double angle = 2 * pi * index / capacity - pi / 2;
    return {centreX + static_cast<int>(std::lround(radius * std::cos(angle))),
            centreY + static_cast<int>(std::lround(radius * std::sin(angle)))};
}

void drawCircleCell(Svg& svg, int left, int top, const CircleGeometry& geometry,
                    const Step<RingState>& step) {
    drawStepLabel(svg, left + geometry.labelX, top + 18, step.label, step.call);
    const int centreX = left + geometry.cellWidth / 2;
    const int centreY = top + 36 + geometry.radius + geometry.slotWidth / 2 + 22;
    if (step.fatal) {
        drawFatalBox(svg, left + 14, top + 40, left + geometry.cellWidth - 10, *step.fatal);
        return;
    }
    const RingState& state = step.state;
    const RingChange change = RingSession::changeOf(step.previous(), step);
    svg.circle(centreX, centreY, geometry.radius, "track");
    if (state.capacity == 0) {
        svg.text(centreX, centreY + 4, "no slots", "index");
    }
    const int boxHeight = 24;
    for (int index = 0; index < state.capacity; ++index) {
        const auto [x, y] = onCircle(centreX, centreY, geometry.radius, index, state.capacity);
        svg.box(x - geometry.slotWidth / 2, y - boxHeight / 2, geometry.slotWidth, boxHeight,
                slotStyle(state, change, index));
        if (state.slots[static_cast<std::size_t>(index)]) {
            svg.text(x, y + 5, state.slotText(index), valueStyle(state, index));
        }
        const auto [indexX, indexY] =
            onCircle(centreX, centreY, geometry.radius + geometry.slotWidth / 2.0 + 14, index,
                     state.capacity);
        svg.text(indexX, indexY + 4, "[" + std::to_string(index) + "]", "index");
    }
    // front and rear as pointers from the middle to the slots they name, each labelled
    // halfway along; rear's in a colour of its own.
    const auto pointer = [&](int index, const std::string& label, const std::string& style,
                             bool moved) {
        if (index < 0 || index >= state.capacity) {
            return;
        }
        const double reach = geometry.radius - boxHeight / 2.0 - 6;
        const auto [x, y] = onCircle(centreX, centreY, reach, index, state.capacity);
        svg.arrow(centreX, centreY, x, y, style);
        const auto [labelX, labelY] =
            onCircle(centreX, centreY, reach * 0.45, index, state.capacity);
        const std::string mark = style == "pointer" ? "mark" : "mark rearmark";
        svg.text(labelX, labelY + 4, label, moved ? mark + " moved" : mark);
    };
    if (state.front == state.rear) {
        pointer(state.front, "front, rear", "pointer", change.frontMoved || change.rearMoved);
    } else {
        pointer(state.front, "front", "pointer", change.frontMoved);
        pointer(state.rear, "rear", "rearpointer", change.rearMoved);
    }
    svg.text(centreX, top + geometry.cellHeight - 14,
             "front " + std::to_string(state.front) + ", rear " + std::to_string(state.rear) +
                 ", itemCount " + std::to_string(state.itemCount),
             "mark");
}

// The terminal the text format is drawn for.
constexpr std::size_t textColumns = 80;

// A slot's text for a terminal: held values bold and blue, stale ones dim, in colour.
std::string paintedSlot(const RingState& state, int index, bool colour) {
    std::string text = state.slotText(index);
    if (!colour || !state.slots[static_cast<std::size_t>(index)]) {
        return text;
    }
    return (state.held[static_cast<std::size_t>(index)] ? "\033[1;34m" : "\033[2m") + text +
           "\033[0m";
}

std::string slotsOneALine(const RingState& state, bool colour) {
    std::string text;
    for (int index = 0; index < state.capacity; ++index) {
        text += "   [" + std::to_string(index) + "] " + paintedSlot(state, index, colour) +
                (index == state.front ? "  <- front" : "") +
                (index == state.rear ? "  <- rear" : "") + "\n";
    }
    return text;
}

void trimEnd(std::string& line) {
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
}

// The slots as a row of boxes `cell` characters wide, their indices above and F and R below
// for front and rear.
std::string slotsInARow(const RingState& state, bool colour, std::size_t cell) {
    std::string indices = "   ";
    std::string rule = "   +";
    std::string values = "   |";
    std::string marks = "   ";
    for (int index = 0; index < state.capacity; ++index) {
        const std::string label = "[" + std::to_string(index) + "]";
        const std::string slot = state.slotText(index);
        const std::size_t slotLength = slot == "·" ? 1 : slot.size();
        const std::size_t padLeft = (cell - slotLength + 1) / 2;
        indices += " " + label + std::string(cell - label.size(), ' ');
        rule += std::string(cell, '-') + "+";
        values += std::string(padLeft, ' ') + paintedSlot(state, index, colour) +
                  std::string(cell - slotLength - padLeft, ' ') + "|";
        const std::string mark =
            std::string(index == state.front ? "F" : "") + (index == state.rear ? "R" : "");
        marks += " " + mark + std::string(cell - mark.size(), ' ');
    }
    trimEnd(indices);
    trimEnd(marks);
    if (marks.size() > 3) {
        // The key goes on a line of its own where the marks reach too far right for it.
        const std::string key = "   (F front, R rear)";
        marks += marks.size() + key.size() > textColumns ? "\n" + key : key;
    }
    return indices + "\n" + rule + "\n" + values + "\n" + rule + "\n" + marks + "\n";
}

}  // namespace

std::string RingState::slotText(int index) const {
    const auto& value = slots[static_cast<std::size_t>(index)];
    if (!value) {
        return "·";
    }
    return held[static_cast<std::size_t>(index)] ? std::to_string(*value)
                                                 : "(" + std::to_string(*value) + ")";
}

std::string RingSession::title(const Script& script, const std::string& fallback) {
    return (script.title.empty() ? fallback : script.title) + " (capacity " +
           std::to_string(script.capacity) + ")";
}

std::vector<std::pair<std::string, std::string>> RingSession::stateHeader(const Script& script) {
    // One column for the three fields, and one for the slots, so that the table fits a
    // printed page.
    std::vector<std::pair<std::string, std::string>> header{
        {"`front`, `rear`, `itemCount`", "---"}};
    if (script.capacity > 0) {
        header.emplace_back("Slots [0] to [" + std::to_string(script.capacity - 1) + "]", "---");
    }
    return header;
}

std::vector<std::string> RingSession::stateCells(const RingState& state) {
    std::vector<std::string> cells{std::to_string(state.front) + ", " + std::to_string(state.rear) +
                                   ", " + std::to_string(state.itemCount)};
    if (state.capacity > 0) {
        std::string slots;
        for (int index = 0; index < state.capacity; ++index) {
            slots += (index == 0 ? "" : " ") + state.slotText(index);
        }
        cells.push_back(slots);
    }
    return cells;
}

std::string RingSession::textState(const RingState& state, bool colour) {
    const std::string info = "front " + std::to_string(state.front) + ", rear " +
                             std::to_string(state.rear) + ", itemCount " +
                             std::to_string(state.itemCount);
    if (state.capacity == 0) {
        return "   no slots; " + info + "\n";
    }
    std::size_t cell = 5;  // room for a stale one-digit value, "(1)", and a space each side
    for (int index = 0; index < state.capacity; ++index) {
        cell = std::max(cell, state.slotText(index).size() + 2);
    }
    const std::size_t drawnWidth = 3 + static_cast<std::size_t>(state.capacity) * (cell + 1) + 1;
    // Values too wide for a row of slots on a terminal go one slot a line instead.
    return "   " + info + "\n" +
           (drawnWidth > textColumns ? slotsOneALine(state, colour)
                                     : slotsInARow(state, colour, cell));
}

std::string RingSession::rowPicture(const std::string& title, const Script& script,
                                    const Steps& steps) {
    const int slotWidth = slotWidthFor(steps);
    const int stepX = stepLabelX(steps, margin, 40);
    const int stateLeft = stateLeftFor(steps, stepX, slotWidth);
    int width = std::max(margin + std::min(Svg::textWidth(title, "title"), widestTitle),
                         script.capacity > 0 ? margin + legendWidth : 0);
    for (const auto& step : steps) {
        if (step.fatal) {
            width = std::max(width, stateLeft + fatalWidth(*step.fatal));
        } else {
            const int count =
                Svg::textWidth("itemCount " + std::to_string(step.state.itemCount), "note");
            width =
                std::max(width, stateLeft + std::max(script.capacity, 3) * slotWidth + 18 + count);
        }
    }
    width += margin;
    const int rows = static_cast<int>(steps.size());
    Svg svg(width, firstRowTop + rows * rowHeight + 8, title);
    svg.describe(stepsInWords<RingSession>(steps));
    svg.text(margin, 24, fittedText(title, "title", width - 2 * margin), "title");
    if (script.capacity > 0) {
        drawLegend(svg);
        for (int index = 0; index < script.capacity; ++index) {
            svg.text(stateLeft + index * slotWidth + slotWidth / 2, firstRowTop - 6,
                     "[" + std::to_string(index) + "]", "index");
        }
    }
    for (int row = 0; row < rows; ++row) {
        const auto& step = steps[static_cast<std::size_t>(row)];
        drawStepLabel(svg, stepX, rowTop(row) + 24, step.label, step.call);
        if (step.fatal) {
            drawFatalBox(svg, stateLeft, rowTop(row) + 4, width - margin, *step.fatal);
        } else {
            const std::string result = resultNote(step.wrote, step.returned);
            if (!result.empty()) {
                svg.text(stepX, rowTop(row) + 40, result, "note");
            }
            drawRingRow(svg, stateLeft, rowTop(row) + 4, slotWidth, step);
        }
    }
    return svg.document();
}

std::string RingSession::circlePicture(const std::string& title, const Steps& steps) {
    const CircleGeometry geometry = circleGeometry(steps);
    const int cells = static_cast<int>(steps.size());
    const int columns = std::min(cells, cellsPerLine);
    const int lines = (cells + cellsPerLine - 1) / cellsPerLine;
    const int width = std::max(2 * margin + columns * geometry.cellWidth,
                               2 * margin + std::min(Svg::textWidth(title, "title"), widestTitle));
    Svg svg(width, circleTitleHeight + lines * geometry.cellHeight + margin, title);
    svg.describe(stepsInWords<RingSession>(steps));
    svg.text(margin, 24, fittedText(title, "title", width - 2 * margin), "title");
    for (int cell = 0; cell < cells; ++cell) {
        drawCircleCell(svg, margin + (cell % cellsPerLine) * geometry.cellWidth,
                       circleTitleHeight + (cell / cellsPerLine) * geometry.cellHeight, geometry,
                       steps[static_cast<std::size_t>(cell)]);
    }
    return svg.document();
}

}  // namespace lab
