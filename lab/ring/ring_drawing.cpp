// How the ring is written in a table, drawn for a terminal, and drawn as rows of slots or
// as a circle of them.
#include "ring_session.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// An exit's notice over its status, for a picture too narrow for them side by side.
constexpr int stackedFatalHeight = 2 * slotHeight;

void drawStackedFatalBox(Svg& svg, int left, int top, int right, const FatalOutcome& outcome) {
    svg.box(left, top, right - left, stackedFatalHeight, "fatal");
    svg.text(left + 8, top + 20, escapedBytes(outcome.out), "notice");
    svg.text(right - 8, top + slotHeight + 20, "exit status " + std::to_string(outcome.status),
             "status");
}

int stackedFatalWidth(const FatalOutcome& outcome) {
    return 16 + std::max(Svg::textWidth(escapedBytes(outcome.out), "notice"),
                         Svg::textWidth("exit status " + std::to_string(outcome.status), "status"));
}

// The three fields, as the circle writes them under the ring.
std::string statusLine(const RingState& state) {
    return "front " + std::to_string(state.front) + ", rear " + std::to_string(state.rear) +
           ", itemCount " + std::to_string(state.itemCount);
}

int fatalWidth(const FatalOutcome& outcome) {
    return 8 + Svg::textWidth(escapedBytes(outcome.out), "notice") + 24 +
           Svg::textWidth("exit status " + std::to_string(outcome.status), "status") + 8;
}

// The legend under a picture's title: a sample of each kind of slot, and round the ring the
// two pointers, laid out along lines no wider than `width` from the left margin.
struct LegendItem {
    const char* sample;  // a box's style, or a pointer's line style
    bool pointer;
    const char* text;
    const char* textStyle;
};

std::vector<LegendItem> legendItems(bool pointers) {
    std::vector<LegendItem> items{{"held", false, "held", "note"},
                                  {"old", false, "(n) stale: removed, never read again", "note"},
                                  {"unwritten", false, "never written", "note"},
                                  {"held written", false, "changed by the step", "note moved"}};
    if (pointers) {
        items.push_back({"pointer", true, "front", "note"});
        items.push_back({"rearpointer", true, "rear", "note"});
    }
    return items;
}

constexpr int legendTop = 36;
constexpr int legendLine = 26;
constexpr int legendGap = 18;

int legendItemWidth(const LegendItem& item) {
    return 34 + Svg::textWidth(item.text, item.textStyle);
}

// How many lines the legend takes in a picture `width` wide.
int legendLines(const std::vector<LegendItem>& items, int width) {
    int lines = 1;
    int x = margin;
    for (const LegendItem& item : items) {
        if (x > margin && x + legendItemWidth(item) > width - margin) {
            ++lines;
            x = margin;
        }
        x += legendItemWidth(item) + legendGap;
    }
    return lines;
}

// The width that fits the whole legend on one line.
int legendWidth(const std::vector<LegendItem>& items) {
    int width = 2 * margin - legendGap;
    for (const LegendItem& item : items) {
        width += legendItemWidth(item) + legendGap;
    }
    return width;
}

void drawLegend(Svg& svg, const std::vector<LegendItem>& items, int width) {
    int x = margin;
    int top = legendTop;
    for (const LegendItem& item : items) {
        if (x > margin && x + legendItemWidth(item) > width - margin) {
            x = margin;
            top += legendLine;
        }
        if (item.pointer) {
            svg.arrow(x, top + 9, x + 26, top + 9, item.sample);
        } else {
            svg.box(x, top, 26, 18, item.sample);
        }
        svg.text(x + 34, top + 13, item.text, item.textStyle);
        x += legendItemWidth(item) + legendGap;
    }
}

// Circle pictures: one cell a step, four cells a line. The slots sit on a circle, slot 0 at
// the top and the indices rising clockwise, so a wrap is a turn past the top. Each index
// sits against the outside of its slot, and each pointer runs from the middle to the edge of
// its slot, labelled beside its middle on the side away from the other pointer. The radius
// is the least that keeps every slot, index and label clear of the others, and of every
// pointer, wherever front and rear are.
constexpr int cellsPerLine = 4;
constexpr int circleBoxHeight = 24;
constexpr int clearance = 4;   // the least room between two things drawn round the ring
constexpr int labelLine = 14;  // a pointer label's line, from one baseline to the next
constexpr int headReach = 13;  // an arrowhead, 7 strokes of 1.5 px long, and room round its tip

struct Offset {
    double x;
    double y;
};

Offset direction(int index, int capacity) {
    const double angle = 2 * pi * index / capacity - pi / 2;
    return {std::cos(angle), std::sin(angle)};
}

// How far from a box's centre, along `along`, a ray leaves a box of half-width `halfWidth`
// and half-height `halfHeight`.
double exitDistance(Offset along, double halfWidth, double halfHeight) {
    const double acrossX = std::abs(along.x) < 1e-9 ? 1e300 : halfWidth / std::abs(along.x);
    const double acrossY = std::abs(along.y) < 1e-9 ? 1e300 : halfHeight / std::abs(along.y);
    return std::min(acrossX, acrossY);
}

int rounded(double value) { return static_cast<int>(std::lround(value)); }

// One text of a pointer's label: drawn at (x, y) from the centre, in its own style.
struct LabelLine {
    std::string text;
    std::string style;
    int x;
    int y;
};

// Everything drawn round a ring, from its centre: laid out once a picture, for a radius.
class RingLayout {
public:
    RingLayout(int slotCount, int slotWidth, int ringRadius)
        : capacity(slotCount), boxWidth(slotWidth), radius(ringRadius) {}

    [[nodiscard]] int ringRadius() const { return radius; }
    [[nodiscard]] int slotWidth() const { return boxWidth; }

    [[nodiscard]] std::pair<int, int> slotCentre(int index) const {
        const Offset along = direction(index, capacity);
        return {rounded(radius * along.x), rounded(radius * along.y)};
    }

    [[nodiscard]] Extent slotBox(int index) const {
        const auto [x, y] = slotCentre(index);
        return {x - boxWidth / 2, y - circleBoxHeight / 2, x - boxWidth / 2 + boxWidth,
                y + circleBoxHeight / 2};
    }

    // The index's text position, against the outside of its slot.
    [[nodiscard]] std::pair<int, int> indexAt(int index) const {
        const Offset along = direction(index, capacity);
        const Extent label = Svg::textExtent(0, 0, indexText(index), "index");
        const double out =
            exitDistance(along, boxWidth / 2.0 + (label.right - label.left) / 2.0 + clearance,
                         circleBoxHeight / 2.0 + (label.bottom - label.top) / 2.0 + clearance);
        const auto [x, y] = slotCentre(index);
        // The baseline sits below the text's middle by half its drawn height.
        return {x + rounded(out * along.x),
                y + rounded(out * along.y) - (label.top + label.bottom) / 2};
    }

    [[nodiscard]] Extent indexBox(int index) const {
        const auto [x, y] = indexAt(index);
        return Svg::textExtent(x, y, indexText(index), "index");
    }

    static std::string indexText(int index) { return "[" + std::to_string(index) + "]"; }

    // Where the pointer to slot `index` ends: short of the slot's edge, so that its head
    // touches no digit.
    [[nodiscard]] std::pair<int, int> pointerEnd(int index) const {
        const Offset along = direction(index, capacity);
        const double reach =
            radius - exitDistance(along, boxWidth / 2.0, circleBoxHeight / 2.0) - clearance;
        return {rounded(reach * along.x), rounded(reach * along.y)};
    }

    // The label of the pointer to `index`, its lines one under the other, beside the
    // pointer's middle; on the side away from the pointer to `other`, where there is one
    // (-1 for none).
    [[nodiscard]] std::vector<LabelLine> pointerLabel(
        int index, int other, const std::vector<std::pair<std::string, std::string>>& lines) const {
        const Offset along = direction(index, capacity);
        const Offset across{-along.y, along.x};
        int widest = 0;
        for (const auto& [text, style] : lines) {
            widest = std::max(widest, Svg::textWidth(text, style));
        }
        const double halfWidth = widest / 2.0;
        const double halfHeight = labelLine * static_cast<double>(lines.size()) / 2.0;
        double side = 1;
        if (other >= 0 && other != index) {
            const Offset away = direction(other, capacity);
            side = across.x * away.x + across.y * away.y > 0 ? -1 : 1;
        }
        const auto [endX, endY] = pointerEnd(index);
        const double apart =
            halfWidth * std::abs(across.x) + halfHeight * std::abs(across.y) + clearance;
        const double middleX = endX / 2.0 + side * apart * across.x;
        const double middleY = endY / 2.0 + side * apart * across.y;
        std::vector<LabelLine> drawn;
        int baseline = rounded(middleY - halfHeight) + labelLine - 3;
        for (const auto& [text, style] : lines) {
            drawn.push_back({text, style, rounded(middleX), baseline});
            baseline += labelLine;
        }
        return drawn;
    }

    // Whether every slot and index is clear of the others, and every pointer's label of
    // them, of the other pointer and of its head, for each place front and rear can be.
    [[nodiscard]] bool clear() const {
        std::vector<Extent> fixed;
        for (int index = 0; index < capacity; ++index) {
            fixed.push_back(slotBox(index));
            fixed.push_back(indexBox(index));
        }
        for (std::size_t first = 0; first < fixed.size(); ++first) {
            for (std::size_t second = first + 1; second < fixed.size(); ++second) {
                if (fixed[first]
                        .grown(clearance / 2)
                        .overlaps(fixed[second].grown(clearance / 2))) {
                    return false;
                }
            }
        }
        for (int front = 0; front < capacity; ++front) {
            for (int rear = -1; rear < capacity; ++rear) {
                if (!pointersClear(front, rear, fixed)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The pointers and their labels for front and rear, as drawCircleCell draws them.
    struct Pointer {
        int index;
        std::string style;
        std::vector<LabelLine> label;
    };

    [[nodiscard]] std::vector<Pointer> pointers(int front, int rear, bool frontMoved,
                                                bool rearMoved) const {
        const auto marked = [](const char* style, bool moved) {
            return std::string(style) + (moved ? " moved" : "");
        };
        const bool frontShown = front >= 0 && front < capacity;
        const bool rearShown = rear >= 0 && rear < capacity;
        std::vector<Pointer> shown;
        if (frontShown && front == rear) {
            shown.push_back({front, "pointer",
                             pointerLabel(front, -1,
                                          {{"front", marked("mark", frontMoved)},
                                           {"rear", marked("mark rearmark", rearMoved)}})});
            return shown;
        }
        if (frontShown) {
            shown.push_back({front, "pointer",
                             pointerLabel(front, rearShown ? rear : -1,
                                          {{"front", marked("mark", frontMoved)}})});
        }
        if (rearShown) {
            shown.push_back({rear, "rearpointer",
                             pointerLabel(rear, frontShown ? front : -1,
                                          {{"rear", marked("mark rearmark", rearMoved)}})});
        }
        return shown;
    }

private:
    [[nodiscard]] bool pointersClear(int front, int rear, const std::vector<Extent>& fixed) const {
        const std::vector<Pointer> drawn = pointers(front, rear, false, false);
        std::vector<Extent> labels;
        for (const Pointer& pointer : drawn) {
            for (const LabelLine& line : pointer.label) {
                labels.push_back(Svg::textExtent(line.x, line.y, line.text, line.style));
            }
        }
        for (std::size_t first = 0; first < labels.size(); ++first) {
            for (const Extent& other : fixed) {
                if (labels[first].grown(clearance / 2).overlaps(other.grown(clearance / 2))) {
                    return false;
                }
            }
            for (std::size_t second = first + 1; second < labels.size(); ++second) {
                if (labels[first].overlaps(labels[second])) {
                    return false;
                }
            }
            for (const Pointer& pointer : drawn) {
                const auto [endX, endY] = pointerEnd(pointer.index);
                // A head reaches about its length round the pointer's end.
                const Extent head{endX - headReach, endY - headReach, endX + headReach,
                                  endY + headReach};
                if (segmentCrosses(endX, endY, labels[first].grown(clearance / 2)) ||
                    head.overlaps(labels[first])) {
                    return false;
                }
            }
        }
        return true;
    }

    // Whether the segment from the centre to (x, y) passes through `box`, by halves: a
    // pointer is at most a few hundred pixels long.
    static bool segmentCrosses(int x, int y, const Extent& box) {
        const double length = std::hypot(x, y);
        const int samples = std::max(2, static_cast<int>(length));
        for (int sample = 0; sample <= samples; ++sample) {
            const double along = static_cast<double>(sample) / samples;
            const double pointX = x * along;
            const double pointY = y * along;
            if (pointX > box.left && pointX < box.right && pointY > box.top &&
                pointY < box.bottom) {
                return true;
            }
        }
        return false;
    }

    // The ring's slots, each boxWidth wide, centred on a circle of this radius.
    int capacity;
    int boxWidth;
    int radius;
};

// The least radius that keeps everything round a ring of `capacity` clear (RingLayout::clear),
// from a circle on which the slots would just touch.
RingLayout layoutFor(int capacity, int boxWidth) {
    int radius = std::max(40, static_cast<int>(capacity * (boxWidth + 8) / (2 * pi)));
    RingLayout layout(capacity, boxWidth, radius);
    while (!layout.clear()) {
        radius += 2;
        layout = RingLayout(capacity, boxWidth, radius);
    }
    return layout;
}

struct CircleGeometry {
    RingLayout layout{0, 0, 0};
    Extent reach;  // everything drawn round the ring, from its centre
    int cellWidth = 0;
    int cellHeight = 0;
    int labelX = 0;   // drawStepLabel's x, from a cell's left
    int centreX = 0;  // the ring's centre, from a cell's top left
    int centreY = 0;
};

constexpr int circleTop = 30;  // from a cell's top to the top of its ring

CircleGeometry circleGeometry(const RingSession::Steps& steps) {
    int widestValue = Svg::textWidth("(0)", "value");
    int capacity = 0;
    const int labelX = stepLabelX(steps, 0, 26);
    int widestLabel = 0;
    int widestStatus = 0;
    for (const auto& step : steps) {
        widestLabel = std::max(widestLabel, labelX + Svg::textWidth(step.call, "code"));
        if (step.fatal) {
            widestLabel = std::max(widestLabel, fatalWidth(*step.fatal) + 24);
            continue;
        }
        capacity = step.state.capacity;
        widestStatus = std::max(widestStatus, Svg::textWidth(statusLine(step.state), "mark"));
        for (int index = 0; index < capacity; ++index) {
            widestValue =
                std::max(widestValue, Svg::textWidth(step.state.slotText(index), "value"));
        }
    }
    RingLayout layout = layoutFor(capacity, widestValue + 10);
    const int radius = layout.ringRadius();
    Extent reach{-radius, -radius, radius, radius};
    for (int index = 0; index < capacity; ++index) {
        for (const Extent& drawn : {layout.slotBox(index), layout.indexBox(index)}) {
            reach = {std::min(reach.left, drawn.left), std::min(reach.top, drawn.top),
                     std::max(reach.right, drawn.right), std::max(reach.bottom, drawn.bottom)};
        }
    }
    const int across = reach.right - reach.left;
    const int cellWidth = std::max({across + 24, widestLabel + 20, widestStatus + 24});
    const int centreX = (cellWidth - across) / 2 - reach.left;
    const int centreY = circleTop - reach.top;
    // The state under the ring, a line below its lowest index.
    const int cellHeight = centreY + reach.bottom + 22 + 12;
    return {layout, reach, cellWidth, cellHeight, labelX, centreX, centreY};
}

void drawCircleCell(Svg& svg, int left, int top, const CircleGeometry& geometry,
                    const Step<RingState>& step) {
    drawStepLabel(svg, left + geometry.labelX, top + 18, step.label, step.call);
    if (step.fatal) {
        drawFatalBox(svg, left + 14, top + 40, left + geometry.cellWidth - 10, *step.fatal);
        return;
    }
    const int centreX = left + geometry.centreX;
    const int centreY = top + geometry.centreY;
    const RingLayout& layout = geometry.layout;
    const RingState& state = step.state;
    const RingChange change = RingSession::changeOf(step.previous(), step);
    svg.circle(centreX, centreY, layout.ringRadius(), "track");
    if (state.capacity == 0) {
        svg.text(centreX, centreY + 4, "no slots", "index");
    }
    for (int index = 0; index < state.capacity; ++index) {
        const Extent slot = layout.slotBox(index);
        svg.box(centreX + slot.left, centreY + slot.top, slot.right - slot.left,
                slot.bottom - slot.top, slotStyle(state, change, index));
        const auto [x, y] = layout.slotCentre(index);
        if (state.slots[static_cast<std::size_t>(index)]) {
            svg.text(centreX + x, centreY + y + 5, state.slotText(index), valueStyle(state, index));
        }
        const auto [indexX, indexY] = layout.indexAt(index);
        svg.text(centreX + indexX, centreY + indexY, RingLayout::indexText(index), "index");
    }
    for (const auto& pointer :
         layout.pointers(state.front, state.rear, change.frontMoved, change.rearMoved)) {
        const auto [endX, endY] = layout.pointerEnd(pointer.index);
        svg.arrow(centreX, centreY, centreX + endX, centreY + endY, pointer.style);
        for (const LabelLine& line : pointer.label) {
            svg.text(centreX + line.x, centreY + line.y, line.text, line.style);
        }
    }
    svg.text(centreX, centreY + geometry.reach.bottom + 22, statusLine(state), "mark");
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
                         script.capacity > 0 ? legendWidth(legendItems(false)) : 0);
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
        drawLegend(svg, legendItems(false), width);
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
    const std::vector<LegendItem> legend = legendItems(true);
    int widestItem = 0;
    for (const LegendItem& item : legend) {
        widestItem = std::max(widestItem, legendItemWidth(item));
    }
    const int width = std::max({2 * margin + columns * geometry.cellWidth,
                                2 * margin + std::min(Svg::textWidth(title, "title"), widestTitle),
                                2 * margin + widestItem});
    const int cellsTop = legendTop + legendLines(legend, width) * legendLine;
    Svg svg(width, cellsTop + lines * geometry.cellHeight + margin, title);
    svg.describe(stepsInWords<RingSession>(steps));
    svg.text(margin, 24, fittedText(title, "title", width - 2 * margin), "title");
    drawLegend(svg, legend, width);
    for (int cell = 0; cell < cells; ++cell) {
        drawCircleCell(svg, margin + (cell % cellsPerLine) * geometry.cellWidth,
                       cellsTop + (cell / cellsPerLine) * geometry.cellHeight, geometry,
                       steps[static_cast<std::size_t>(cell)]);
    }
    return svg.document();
}

namespace {

// A step's slots wrapped into lines: each line's indices over its slots, and front and rear
// under them on the lines that have them.
constexpr int wrappedIndexLine = 14;

class WrappedSlots {
public:
    // Lines from `top`, each from `left` and at most `right` across, of slots `slotWidth`
    // wide; `outside` where an index names no slot and is drawn left of the first line.
    WrappedSlots(const RingState& ring, int boxWidth, int top, int left, int right, bool outside)
        : state(ring),
          slotWidth(boxWidth),
          lineLeft(left),
          perLine(std::max(1, (right - left) / boxWidth)) {
        const int lines = std::max(1, (state.capacity + perLine - 1) / perLine);
        lineTops.push_back(top);
        for (int line = 0; line < lines; ++line) {
            const bool marked =
                names(state.front, line) || names(state.rear, line) || (line == 0 && outside);
            lineTops.push_back(lineTops.back() + wrappedIndexLine + slotHeight + (marked ? 22 : 8));
        }
    }

    // Where the lines end, below the last.
    [[nodiscard]] int bottom() const { return lineTops.back(); }

    void draw(Svg& svg, const RingChange& change) const {
        for (int index = 0; index < state.capacity; ++index) {
            const int x = slotLeft(index);
            const int top = slotTop(index);
            svg.text(x + slotWidth / 2, top - 4, "[" + std::to_string(index) + "]", "index");
            svg.box(x, top, slotWidth, slotHeight, slotStyle(state, change, index));
            if (state.slots[static_cast<std::size_t>(index)]) {
                svg.text(x + slotWidth / 2, top + 20, state.slotText(index),
                         valueStyle(state, index));
            }
        }
        if (state.front == state.rear) {
            mark(svg, state.front, "front, rear", change.frontMoved || change.rearMoved);
        } else {
            mark(svg, state.front, "front", change.frontMoved);
            mark(svg, state.rear, "rear", change.rearMoved);
        }
    }

private:
    [[nodiscard]] bool names(int index, int line) const {
        return index >= 0 && index / perLine == line;
    }
    [[nodiscard]] int slotLeft(int index) const { return lineLeft + (index % perLine) * slotWidth; }
    [[nodiscard]] int slotTop(int index) const {
        return lineTops[static_cast<std::size_t>(index / perLine)] + wrappedIndexLine;
    }

    // front or rear under the slot it names; one that names no slot as a dotted outline
    // left of slot 0, with its value.
    void mark(Svg& svg, int index, const std::string& label, bool moved) const {
        const bool inRing = index >= 0 && index < state.capacity;
        const int x = inRing ? slotLeft(index) : lineLeft - slotWidth;
        const int top = inRing ? slotTop(index) : slotTop(0);
        if (!inRing) {
            svg.box(x + 3, top + 3, slotWidth - 6, slotHeight - 6, "nowhere");
        }
        svg.text(x + slotWidth / 2, top + slotHeight + 13,
                 inRing ? label : label + " = " + std::to_string(index),
                 moved ? "mark moved" : "mark");
    }

    // perLine slots a line, each line's top in lineTops, and one more for the end.
    const RingState& state;
    int slotWidth;
    int lineLeft;
    int perLine;
    std::vector<int> lineTops;
};

// The legend of a wrapped picture: only the kinds of slot drawn, so that a phone's first
// screen holds the slots.
std::vector<LegendItem> legendOfKindsDrawn(const RingState& state, const RingChange& change) {
    std::vector<LegendItem> legend;
    for (const LegendItem& item : legendItems(false)) {
        const std::string sample = item.sample;
        bool drawn = false;
        for (int index = 0; index < state.capacity; ++index) {
            const auto at = static_cast<std::size_t>(index);
            drawn = drawn || (sample == "held" && state.held[at]) ||
                    (sample == "old" && state.slots[at] && !state.held[at]) ||
                    (sample == "unwritten" && !state.slots[at]) ||
                    (sample == "held written" && index == change.written);
        }
        if (drawn) {
            legend.push_back(item);
        }
    }
    return legend;
}

std::string noSlotsText(const RingState& state) {
    return "front = " + std::to_string(state.front) + ", rear = " + std::to_string(state.rear) +
           ": neither names a slot";
}

// The least width a wrapped picture of `step` needs, whatever it is asked for.
int leastWrappedWidth(const Step<RingState>& step, int lineLeft, int slotWidth, int overhang,
                      const std::vector<LegendItem>& legend) {
    int least = std::max(
        lineLeft + slotWidth + overhang + margin,
        2 * margin + Svg::textWidth("itemCount " + std::to_string(step.state.itemCount), "note"));
    if (step.fatal) {
        least = std::max(least, 2 * margin + stackedFatalWidth(*step.fatal));
    } else if (step.state.capacity == 0) {
        least = std::max(least, 2 * margin + Svg::textWidth(noSlotsText(step.state), "mark"));
    }
    for (const LegendItem& item : legend) {
        least = std::max(least, 2 * margin + legendItemWidth(item));
    }
    return least;
}

}  // namespace

std::string RingSession::wrappedPicture(const std::string& title, const Step<RingState>& step,
                                        int width) {
    const Steps steps{step};
    const RingState& state = step.state;
    const RingChange change = RingSession::changeOf(step.previous(), step);
    const int slotWidth = slotWidthFor(steps);
    const int stepX = stepLabelX(steps, margin, 40);
    // rear = -1 is drawn as a slot outside the ring, left of slot 0: room for it on every
    // line keeps the lines' slots under one another.
    const bool outside = !step.fatal && state.capacity > 0 && (state.rear < 0 || state.front < 0);
    const int lineLeft = margin + (outside ? slotWidth : 0);
    // "front, rear" under a slot reaches past it on both sides.
    const int overhang = std::max(0, (Svg::textWidth("front, rear", "mark") - slotWidth) / 2 + 1);
    const std::vector<LegendItem> legend =
        step.fatal ? std::vector<LegendItem>{} : legendOfKindsDrawn(state, change);
    width = std::max({width, stepX + Svg::textWidth(step.call, "code") + margin,
                      leastWrappedWidth(step, lineLeft, slotWidth, overhang, legend)});
    const PlacedNote note = placedResultNote(step.wrote, step.returned, stepX, margin, width);
    width = std::max(width, note.x + note.width + margin);
    const int callTop =
        legend.empty() ? legendTop : legendTop + legendLines(legend, width) * legendLine;
    const int slotsTop = callTop + 30 + 16 * static_cast<int>(note.lines.size());
    const WrappedSlots slots(state, slotWidth, slotsTop, lineLeft, width - margin - overhang,
                             outside);
    Svg svg(width, step.fatal ? slotsTop + stackedFatalHeight + margin : slots.bottom() + 24,
            title);
    svg.describe(stepsInWords<RingSession>(steps));
    svg.text(margin, 24, fittedText(title, "title", width - 2 * margin), "title");
    drawLegend(svg, legend, width);
    drawStepLabel(svg, stepX, callTop + 16, step.label, step.call);
    for (std::size_t line = 0; line < note.lines.size(); ++line) {
        svg.text(note.x, callTop + 34 + 16 * static_cast<int>(line), note.lines[line], "note");
    }
    if (step.fatal) {
        drawStackedFatalBox(svg, margin, slotsTop, width - margin, *step.fatal);
        return svg.document();
    }
    if (state.capacity == 0) {
        const int top = slotsTop + wrappedIndexLine;
        svg.box(margin, top, 3 * slotWidth, slotHeight, "nowhere");
        svg.text(margin + 3 * slotWidth / 2, top + 20, "no slots", "index");
        svg.text(width / 2, top + slotHeight + 13, noSlotsText(state), "mark");
    } else {
        slots.draw(svg, change);
    }
    svg.text(margin, slots.bottom() + 12, "itemCount " + std::to_string(state.itemCount),
             change.countChanged ? "note moved" : "note");
    return svg.document();
}

}  // namespace lab
