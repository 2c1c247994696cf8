#pragma once

// What the two scene programs share: they run a program's own Queue through the README's
// scenes, and write each scene's table (Markdown) and picture (SVG). Nothing here knows
// either queue; the two queues are never linked into one program.

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// The bytes as C writes them in a literal: each line feed as \n, each carriage return as \r.
std::string escapedBytes(const std::string& bytes);

// escapedBytes as a Markdown code span, inside backticks; an empty string gives "".
std::string shownBytes(const std::string& bytes);

// Joins cells into one Markdown table row: "| a | b |".
std::string tableRow(const std::vector<std::string>& cells);

// A table's Call cell: the call as code, then what main does besides, if anything.
std::string callCell(const std::string& call, const std::string& note);

// Runs `calls` with std::cout pointed at a buffer, and returns what they wrote through it.
template <typename Calls>
std::string coutOf(Calls&& calls) {
    std::ostringstream text;
    std::streambuf* const saved = std::cout.rdbuf(text.rdbuf());
    try {
        calls();
    } catch (...) {
        std::cout.rdbuf(saved);
        throw;
    }
    std::cout.rdbuf(saved);
    return text.str();
}

// A picture under construction: shapes in the order drawn, later ones on top.
class Svg {
public:
    Svg(int width, int height, const std::string& title);

    void box(int x, int y, int width, int height, const std::string& style);
    void text(int x, int y, const std::string& content, const std::string& style);
    void arrow(int x1, int y1, int x2, int y2);
    void dot(int x, int y);

    // The finished document, with the shared styles and an arrowhead defined once.
    [[nodiscard]] std::string document() const;

private:
    int width;
    int height;
    std::string title;
    std::ostringstream shapes;
};

// The layout shared by both queues' pictures: a title, a legend line, then one row per
// step with its number and call on the left and the queue's state to the right.
namespace layout {
constexpr int width = 640;
constexpr int rowHeight = 52;
constexpr int firstRowTop = 84;
constexpr int stateLeft = 250;  // where each row's drawing of the queue begins

constexpr int heightFor(int rows) { return firstRowTop + rows * rowHeight + 8; }
constexpr int rowTop(int row) { return firstRowTop + row * rowHeight; }
}  // namespace layout

// Draws the step number and call at the left of row `row`.
void drawStepLabel(Svg& svg, int row, const std::string& step, const std::string& call);

// What one fatal call did, made for real in a child process by the docs build.
struct FatalOutcome {
    std::string out;     // every byte it wrote to standard output
    std::string err;     // every byte it wrote to standard error
    std::string status;  // its exit status, as the build saw it
};

// What a scene program offers to the docs build.
struct SceneProgram {
    // The fatal calls, each a name the build passes back to makeFatalCall in a process of
    // its own.
    std::vector<std::string> fatalCalls;
    // Sets up the named call's scene with its trace dropped, then makes the call, which
    // ends the process.
    std::function<void(const std::string& name)> makeFatalCall;
    // Writes every scene's <scene>.md and <scene>.svg into the folder, given the program's
    // expected transcript and the outcome of each fatal call.
    std::function<void(const std::string& folder, const std::string& transcript,
                       const std::function<FatalOutcome(const std::string&)>& outcomeOf)>
        draw;
};

// The command line of a scene program:
//   --fatal-calls               lists the fatal calls, one a line
//   --make-fatal-call NAME      makes one (the process ends inside it)
//   --draw FOLDER TRANSCRIPT    writes the tables and pictures, reading each fatal call's
//                               outcome from FOLDER/NAME.stdout, .stderr and .status
// Returns the process's exit status; a failure is explained on standard error.
int runSceneProgram(int argc, char** argv, const SceneProgram& program);

// Writes `text` to `path`, replacing it; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& text);

// The whole of the file at `path`; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);

// Writes one scene's files into `folder`: <scene>.svg, the picture, and <scene>.md, the
// picture's link (to where the docs build commits it, docs/pictures/<program>-<scene>.svg)
// followed by `body`, the scene's table and notes.
void writeScene(const std::string& folder, const std::string& program, const std::string& scene,
                const std::string& title, const std::string& body, const Svg& svg);

// The fragment that shows a transcript: a code block of its lines, and a line that gives
// its exact byte count and says how its last line ends.
std::string transcriptFragment(const std::string& transcript);

// Throws std::runtime_error naming the scene when the concatenated writes of a scene that
// replays a program's script differ from that program's transcript.
void checkReplaysTranscript(const std::string& scene, const std::string& written,
                            const std::string& transcript);
