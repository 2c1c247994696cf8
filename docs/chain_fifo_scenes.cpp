// Runs chain_fifo_demo's own Queue through its demonstration script and through the scene
// that the script never reaches, and writes each one's table and picture for the README.
// The chain is read as its user reads it: from front, along link, to rear.

#include "queue.hpp"
#include "scene_support.hpp"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Step {
    std::string call;
    std::function<void(Queue&)> make;
    std::string note{};  // what main does besides the call, for the table; empty for nothing
};

struct Scene {
    std::string name;  // names its files: <name>.md and <name>.svg
    std::string title;
    std::vector<Step> steps;
    bool replaysTheProgram = false;  // its writes must equal the program's transcript
};

Step enQueue(int value) {
    return {"enQueue(" + std::to_string(value) + ")",
            [value](Queue& queue) { queue.enQueue(value); }};
}

Step deQueue() {
    return {"deQueue()", [](Queue& queue) { queue.deQueue(); }};
}

// chain_fifo_demo's main, step by step, with its two report lines written as main writes
// them. The drawing stops if what these steps write differs from the program's expected
// transcript, which the end-to-end tests hold to the real program.
Scene demonstrationScript() {
    return {"script",
            "chain_fifo_demo: the demonstration script",
            {enQueue(10),
             enQueue(20),
             deQueue(),
             deQueue(),
             enQueue(30),
             enQueue(40),
             enQueue(50),
             deQueue(),
             {"queue.front->data",
              [](Queue& queue) { std::cout << "Queue Front : " << queue.front->data << std::endl; },
              "main reports it"},
             {"queue.rear->data",
              [](Queue& queue) { std::cout << "Queue Rear : " << queue.rear->data; },
              "main reports it"}},
            true};
}

std::vector<Scene> scenes() {
    return {demonstrationScript(),
            {"empty",
             "deQueue() on an empty chain, and a fresh start",
             {deQueue(), enQueue(7), deQueue(), deQueue(), enQueue(8)}}};
}

std::vector<int> chainOf(const Queue& queue) {
    std::vector<int> values;
    for (const QNode* node = queue.front; node != nullptr; node = node->link) {
        values.push_back(node->data);
    }
    return values;
}

std::string chainCell(const Queue& queue) {
    const std::vector<int> values = chainOf(queue);
    if (values.empty()) {
        return "empty: `front` and `rear` are null";
    }
    std::string cell;
    for (const int value : values) {
        cell += std::to_string(value) + " → ";
    }
    cell += "null";
    if (values.size() == 1) {
        cell += ": one node, both `front` and `rear`";
    }
    return cell;
}

// A node is a box of two cells, data and link; each link is an arrow to the next node,
// and the newest node's link an arrow to null.
constexpr int dataWidth = 40;
constexpr int linkWidth = 22;
constexpr int nodeHeight = 30;
constexpr int nodePitch = dataWidth + linkWidth + 30;

void drawChainRow(Svg& svg, int row, const Queue& queue) {
    const int top = layout::rowTop(row) + 4;
    const int middle = top + nodeHeight / 2;
    if (queue.front == nullptr) {
        svg.text(layout::stateLeft, top + 20, "front = null, rear = null", "code stale");
        return;
    }
    int x = layout::stateLeft;
    for (const QNode* node = queue.front; node != nullptr; node = node->link) {
        svg.box(x, top, dataWidth, nodeHeight, "node");
        svg.box(x + dataWidth, top, linkWidth, nodeHeight, "node");
        svg.text(x + dataWidth / 2, top + 20, std::to_string(node->data), "value");
        const int linkCentre = x + dataWidth + linkWidth / 2;
        svg.dot(linkCentre, middle);
        svg.arrow(linkCentre, middle, x + nodePitch - 2, middle);
        std::string label;
        if (node == queue.front) {
            label = "front";
        }
        if (node == queue.rear) {
            label += label.empty() ? "rear" : ", rear";
        }
        if (!label.empty()) {
            svg.text(x + (dataWidth + linkWidth) / 2, top + nodeHeight + 13, label, "mark");
        }
        x += nodePitch;
    }
    svg.text(x + 4, middle + 4, "null", "code stale");
}

void drawScene(const Scene& scene, const std::string& folder, const std::string& transcript) {
    const int rows = static_cast<int>(1 + scene.steps.size());
    Svg svg(layout::width, layout::heightFor(rows), scene.title);
    svg.text(12, 24, scene.title, "title");
    svg.text(12, 49, "Each node holds data and link; an arrow is a link.", "note");

    std::string table = tableRow({"Step", "Call", "Writes", "Chain, from `front` to `rear`"}) +
                        "\n" + tableRow({"---:", "---", "---", "---"}) + "\n";
    Queue queue;
    drawStepLabel(svg, 0, "1", "Queue queue");
    drawChainRow(svg, 0, queue);
    table += tableRow({"1", "`Queue queue`", "", chainCell(queue)}) + "\n";

    std::string allWritten;
    int row = 1;
    for (const Step& step : scene.steps) {
        const std::string written = coutOf([&] { step.make(queue); });
        allWritten += written;
        const std::string label = std::to_string(row + 1);
        drawStepLabel(svg, row, label, step.call);
        drawChainRow(svg, row, queue);
        table += tableRow({label, callCell(step.call, step.note), shownBytes(written),
                           chainCell(queue)}) +
                 "\n";
        ++row;
    }
    if (scene.replaysTheProgram) {
        checkReplaysTranscript(scene.name, allWritten, transcript);
    }

    writeScene(folder, "chain_fifo_demo", scene.name, scene.title, table, svg);
}

}  // namespace

int main(int argc, char** argv) {
    SceneProgram program;
    program.draw = [](const std::string& folder, const std::string& transcript,
                      const std::function<FatalOutcome(const std::string&)>& /*outcomeOf*/) {
        writeFile(folder + "/transcript.md", transcriptFragment(transcript));
        for (const Scene& scene : scenes()) {
            drawScene(scene, folder, transcript);
        }
    };
    return runSceneProgram(argc, argv, program);
}
