// Runs ring_fifo_demo's own Queue through its demonstration script and through the scenes
// that the script never reaches, and writes each one's table and picture for the README.
// The state after every step is read through RingProbe, the ring's one test-only door.

#include "queue.hpp"
#include "ring_probe.hpp"
#include "scene_support.hpp"

#include <cstddef>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// One call of a scene, made on the real queue. It returns what the call returned, as the
// table shows it, or "" for nothing.
struct Step {
    std::string call;
    std::function<std::string(Queue&, RingProbe&)> make;
    std::string note{};  // what main does besides the call, for the table; empty for nothing
};

// A call that ends the process. A scene may have several, each made instead of the others
// in a run of its own once the scene's steps are done.
struct Ending {
    std::string call;
    std::function<void(Queue&, RingProbe&)> make;
};

struct Scene {
    std::string name;  // names its files: <name>.md and <name>.svg
    std::string title;
    int capacity;
    std::vector<Step> steps;
    std::vector<Ending> endings;
    bool replaysTheProgram = false;  // its writes must equal the program's transcript
};

Step enqueue(int value) {
    return {"enqueue(" + std::to_string(value) + ")", [value](Queue& /*queue*/, RingProbe& probe) {
                probe.enqueue(value);
                return std::string();
            }};
}

Step dequeue() {
    return {"dequeue()",
            [](Queue& queue, RingProbe& /*probe*/) { return std::to_string(queue.dequeue()); }};
}

std::string shownBool(bool value) { return value ? "`true`" : "`false`"; }

Step isEmpty() {
    return {"isEmpty()",
            [](Queue& queue, RingProbe& /*probe*/) { return shownBool(queue.isEmpty()); }};
}

Step isFull() {
    return {"isFull()",
            [](Queue& queue, RingProbe& /*probe*/) { return shownBool(queue.isFull()); }};
}

// ring_fifo_demo's main, step by step, with its three report lines written as main writes
// them. The drawing stops if what these steps write differs from the program's expected
// transcript, which the end-to-end tests hold to the real program.
Scene demonstrationScript() {
    return {"script",
            "ring_fifo_demo: the demonstration script, capacity 5",
            5,
            {enqueue(1),
             enqueue(2),
             enqueue(3),
             {"peek()",
              [](Queue& queue, RingProbe& /*probe*/) {
                  const int frontValue = queue.peek();
                  std::cout << "The front element is " << frontValue << std::endl;
                  return std::to_string(frontValue);
              },
              "main reports it"},
             {"dequeue()",
              [](Queue& queue, RingProbe& /*probe*/) { return std::to_string(queue.dequeue()); },
              "its value unused"},
             enqueue(4),
             {"size()",
              [](Queue& queue, RingProbe& /*probe*/) {
                  const int count = queue.size();
                  std::cout << "The queue size is " << count << std::endl;
                  return std::to_string(count);
              },
              "main reports it"},
             dequeue(),
             dequeue(),
             dequeue(),
             {"isEmpty()",
              [](Queue& queue, RingProbe& /*probe*/) {
                  const bool empty = queue.isEmpty();
                  if (empty) {
                      std::cout << "The queue is empty\n";
                  } else {
                      std::cout << "The queue is not empty\n";
                  }
                  return shownBool(empty);
              },
              "main reports it"}},
            {},
            true};
}

std::vector<Scene> scenes() {
    return {
        demonstrationScript(),
        {"wrap",
         "Wrap-around: rear passes slot 4 and goes on at slots 0 and 1",
         5,
         {enqueue(1), enqueue(2), enqueue(3), enqueue(4), enqueue(5), dequeue(), dequeue(),
          enqueue(6), enqueue(7), dequeue(), dequeue(), dequeue(), dequeue(), dequeue()},
         {}},
        {"overflow",
         "Overflow: a sixth value for five slots ends the process",
         5,
         {enqueue(1), enqueue(2), enqueue(3), enqueue(4), enqueue(5), isFull()},
         {{"enqueue(6)", [](Queue& /*queue*/, RingProbe& probe) { probe.enqueue(6); }}}},
        {"underflow",
         "Underflow: dequeue() or peek() on an empty ring ends the process",
         5,
         {enqueue(1), dequeue(), isEmpty()},
         {{"dequeue()", [](Queue& queue, RingProbe& /*probe*/) { queue.dequeue(); }},
          {"peek()", [](Queue& queue, RingProbe& /*probe*/) { static_cast<void>(queue.peek()); }}}},
        {"capacity-zero",
         "Capacity 0: empty and full from the start, and no division",
         0,
         {isEmpty(), isFull()},
         {{"enqueue(1)", [](Queue& /*queue*/, RingProbe& probe) { probe.enqueue(1); }},
          {"dequeue()", [](Queue& queue, RingProbe& /*probe*/) { queue.dequeue(); }},
          {"peek()", [](Queue& queue, RingProbe& /*probe*/) { static_cast<void>(queue.peek()); }}}},
    };
}

// A fatal call's name: its scene's, then its place among the scene's endings.
std::string fatalCallName(const Scene& scene, std::size_t ending) {
    return scene.name + "-" + std::to_string(ending + 1);
}

// The step label of ending `ending` of `scene`: the step after the last, lettered when the
// scene has several endings, since each is made instead of the others.
std::string endingLabel(const Scene& scene, std::size_t ending) {
    std::string label = std::to_string(scene.steps.size() + 2);
    if (scene.endings.size() > 1) {
        label += static_cast<char>('a' + ending);
    }
    return label;
}

std::string constructorCall(const Scene& scene) {
    return "Queue queue(" + std::to_string(scene.capacity) + ")";
}

// The state of the ring as one table row's cells, after the step cells.
std::vector<std::string> stateCells(const RingProbe& probe) {
    std::vector<std::string> cells{std::to_string(probe.front()), std::to_string(probe.rear()),
                                   std::to_string(probe.itemCount())};
    for (int index = 0; index < probe.capacity(); ++index) {
        const auto value = probe.slot(index);
        if (!value) {
            cells.emplace_back("·");
        } else if (probe.holds(index)) {
            cells.push_back(std::to_string(*value));
        } else {
            cells.push_back("(" + std::to_string(*value) + ")");
        }
    }
    return cells;
}

// Slot boxes are this wide and tall; the marks under them name the indices that point there.
constexpr int slotWidth = 52;
constexpr int slotHeight = 30;

int slotLeft(int index) { return layout::stateLeft + index * slotWidth; }

void drawRingRow(Svg& svg, int row, const RingProbe& probe) {
    const int top = layout::rowTop(row) + 4;
    const int countLeft = slotLeft(probe.capacity() > 0 ? probe.capacity() : 3) + 18;
    svg.text(countLeft, top + 20, "itemCount " + std::to_string(probe.itemCount()), "note");
    if (probe.capacity() == 0) {
        svg.box(layout::stateLeft, top, 3 * slotWidth, slotHeight, "nowhere");
        svg.text(layout::stateLeft + 3 * slotWidth / 2, top + 20, "no slots", "index");
        svg.text(layout::stateLeft + 3 * slotWidth / 2, top + slotHeight + 13,
                 "front = " + std::to_string(probe.front()) +
                     ", rear = " + std::to_string(probe.rear()) + ": neither names a slot",
                 "mark");
        return;
    }
    for (int index = 0; index < probe.capacity(); ++index) {
        const auto value = probe.slot(index);
        const int x = slotLeft(index);
        if (!value) {
            svg.box(x, top, slotWidth, slotHeight, "unwritten");
        } else if (probe.holds(index)) {
            svg.box(x, top, slotWidth, slotHeight, "held");
            svg.text(x + slotWidth / 2, top + 20, std::to_string(*value), "value");
        } else {
            svg.box(x, top, slotWidth, slotHeight, "old");
            svg.text(x + slotWidth / 2, top + 20, "(" + std::to_string(*value) + ")",
                     "value stale");
        }
    }

    // front and rear under the slots they name. An index that names no slot (rear is -1 in
    // a new ring) is drawn as a dotted outline where that slot would be, with its value.
    const auto mark = [&](int index, const std::string& label) {
        const int x = slotLeft(index);
        const bool inRing = index >= 0 && index < probe.capacity();
        if (!inRing) {
            svg.box(x + 3, top + 3, slotWidth - 6, slotHeight - 6, "nowhere");
        }
        const std::string text = inRing ? label : label + " = " + std::to_string(index);
        return std::pair<int, std::string>{x, text};
    };
    if (probe.front() == probe.rear()) {
        const auto [x, text] = mark(probe.front(), "front, rear");
        svg.text(x + slotWidth / 2, top + slotHeight + 13, text, "mark");
    } else {
        for (const auto& [index, label] :
             {std::pair<int, std::string>{probe.front(), "front"}, {probe.rear(), "rear"}}) {
            const auto [x, text] = mark(index, label);
            svg.text(x + slotWidth / 2, top + slotHeight + 13, text, "mark");
        }
    }
}

void drawFatalRow(Svg& svg, int row, const FatalOutcome& outcome) {
    const int top = layout::rowTop(row) + 4;
    svg.box(layout::stateLeft - 4, top, layout::width - layout::stateLeft - 8, slotHeight, "fatal");
    svg.text(layout::stateLeft + 4, top + 19, escapedBytes(outcome.out), "notice");
    svg.text(layout::width - 20, top + 19, "exit status " + outcome.status, "status");
}

void drawHeader(Svg& svg, const Scene& scene) {
    svg.text(12, 24, scene.title, "title");
    if (scene.capacity == 0) {
        return;  // no slots, so nothing for a legend of slots to explain
    }
    int x = 12;
    const int legendTop = 36;
    svg.box(x, legendTop, 26, 18, "held");
    svg.text(x + 34, legendTop + 13, "held", "note");
    x += 80;
    svg.box(x, legendTop, 26, 18, "old");
    svg.text(x + 34, legendTop + 13, "(n) stale: removed, never read again", "note");
    x += 262;
    svg.box(x, legendTop, 26, 18, "unwritten");
    svg.text(x + 34, legendTop + 13, "never written", "note");
    for (int index = 0; index < scene.capacity; ++index) {
        svg.text(slotLeft(index) + slotWidth / 2, layout::firstRowTop - 6,
                 "[" + std::to_string(index) + "]", "index");
    }
}

void checkFatal(const Scene& scene, const Ending& ending, const FatalOutcome& outcome) {
    if (!outcome.err.empty()) {
        throw std::runtime_error(scene.name + ": " + ending.call +
                                 " wrote to standard error: " + outcome.err);
    }
}

void drawScene(const Scene& scene, const std::string& folder, const std::string& transcript,
               const std::function<FatalOutcome(const std::string&)>& outcomeOf) {
    const int rows = static_cast<int>(1 + scene.steps.size() + scene.endings.size());
    Svg svg(layout::width, layout::heightFor(rows), scene.title);
    drawHeader(svg, scene);

    std::vector<std::string> header{"Step",    "Call",   "Writes",     "Returns",
                                    "`front`", "`rear`", "`itemCount`"};
    std::vector<std::string> alignment{"---:", "---", "---", "---", "---:", "---:", "---:"};
    for (int index = 0; index < scene.capacity; ++index) {
        header.push_back("[" + std::to_string(index) + "]");
        alignment.emplace_back(":---:");
    }
    std::string table = tableRow(header) + "\n" + tableRow(alignment) + "\n";
    const auto addRow = [&table](std::vector<std::string> cells,
                                 const std::vector<std::string>& state) {
        cells.insert(cells.end(), state.begin(), state.end());
        table += tableRow(cells) + "\n";
    };

    Queue queue(scene.capacity);
    RingProbe probe(queue);
    drawStepLabel(svg, 0, "1", constructorCall(scene));
    drawRingRow(svg, 0, probe);
    addRow({"1", "`" + constructorCall(scene) + "`", "", ""}, stateCells(probe));

    std::string allWritten;
    int row = 1;
    for (const Step& step : scene.steps) {
        std::string returned;
        const std::string written = coutOf([&] { returned = step.make(queue, probe); });
        allWritten += written;
        const std::string label = std::to_string(row + 1);
        drawStepLabel(svg, row, label, step.call);
        drawRingRow(svg, row, probe);
        addRow({label, callCell(step.call, step.note), shownBytes(written), returned},
               stateCells(probe));
        ++row;
    }

    std::string notices;
    for (std::size_t ending = 0; ending < scene.endings.size(); ++ending) {
        const Ending& call = scene.endings[ending];
        const FatalOutcome outcome = outcomeOf(fatalCallName(scene, ending));
        checkFatal(scene, call, outcome);
        const std::string label = endingLabel(scene, ending);
        drawStepLabel(svg, row, label, call.call);
        drawFatalRow(svg, row, outcome);
        std::vector<std::string> ended(static_cast<std::size_t>(3 + scene.capacity), "—");
        addRow({label, "`" + call.call + "`", shownBytes(outcome.out),
                "never: exit status " + outcome.status},
               ended);
        notices += "- `" + call.call + "` wrote exactly " + shownBytes(outcome.out) + " (" +
                   std::to_string(outcome.out.size()) +
                   " bytes) to standard output, nothing to standard error, and the process "
                   "exited with status " +
                   outcome.status + ".\n";
        ++row;
    }
    if (scene.replaysTheProgram) {
        checkReplaysTranscript(scene.name, allWritten, transcript);
    }

    std::string body = table;
    if (!notices.empty()) {
        body += "\nEach fatal call was made for real, in a child process of its own:\n\n" + notices;
    }
    writeScene(folder, "ring_fifo_demo", scene.name, scene.title, body, svg);
}

// Rebuilds the named call's scene with its trace dropped, then makes the call with standard
// output as the process found it, so that all it writes is the call's own.
void makeFatalCall(const std::string& name) {
    for (const Scene& scene : scenes()) {
        for (std::size_t ending = 0; ending < scene.endings.size(); ++ending) {
            if (fatalCallName(scene, ending) != name) {
                continue;
            }
            Queue queue(scene.capacity);
            RingProbe probe(queue);
            static_cast<void>(coutOf([&] {
                for (const Step& step : scene.steps) {
                    static_cast<void>(step.make(queue, probe));
                }
            }));
            std::cout.flush();
            scene.endings[ending].make(queue, probe);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    SceneProgram program;
    for (const Scene& scene : scenes()) {
        for (std::size_t ending = 0; ending < scene.endings.size(); ++ending) {
            program.fatalCalls.push_back(fatalCallName(scene, ending));
        }
    }
    program.makeFatalCall = makeFatalCall;
    program.draw = [](const std::string& folder, const std::string& transcript,
                      const std::function<FatalOutcome(const std::string&)>& outcomeOf) {
        writeFile(folder + "/transcript.md", transcriptFragment(transcript));
        for (const Scene& scene : scenes()) {
            drawScene(scene, folder, transcript, outcomeOf);
        }
    };
    return runSceneProgram(argc, argv, program);
}
