/*
 * Turns scenes into Markdown fragments and SVG pictures, and gives a scene program its command
 * line. runSceneProgram picks a mode from the arguments; in draw mode it hands the program's draw
 * callback the transcript and a reader for fatal-call outcomes. Shapes gather in an Svg's stream
 * in call order, and document() wraps them with title, styles and arrowhead, so a picture must be
 * fully drawn before writeScene saves it. Failures are thrown as std::runtime_error and become
 * exit status 1 when they reach runSceneProgram.
 */
#include "scene_support.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Works in one pass over the input, so the ampersand of an entity just added is not escaped again:
// "a<b" gives "a&lt;b". Text that is already escaped would be escaped twice.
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
        default:
            escaped += character;
        }
    }
    return escaped;
}

}  // namespace

std::string escapedBytes(const std::string& bytes) {
    std::string escaped;
    for (const char character : bytes) {
        if (character == '\n') {
            escaped += "\\n";
        } else if (character == '\r') {
            escaped += "\\r";
        } else {
            escaped += character;
        }
    }
    return escaped;
}

// The empty case comes first because two bare backticks would not form a code span; tableRow then
// shows the "" as a blank cell.
std::string shownBytes(const std::string& bytes) {
    return bytes.empty() ? "" : "`" + escapedBytes(bytes) + "`";
}

std::string tableRow(const std::vector<std::string>& cells) {
    std::string row = "|";
    for (const std::string& cell : cells) {
        // An empty cell adds one space, not two, so {"a", ""} gives "| a | |".
        row += cell.empty() ? " |" : " " + cell + " |";
    }
    return row;
}

std::string callCell(const std::string& call, const std::string& note) {
    // The parentheses are needed: + binds tighter than ?:, so without them the whole concatenation
    // would become the condition.
    return "`" + call + "`" + (note.empty() ? "" : ", " + note);
}

Svg::Svg(int pictureWidth, int pictureHeight, const std::string& pictureTitle)
    : width(pictureWidth), height(pictureHeight), title(pictureTitle) {}

void Svg::box(int x, int y, int boxWidth, int boxHeight, const std::string& style) {
    // The style has an effect only through a matching rule in document()'s style block, as "held"
    // has through rect.held.
    shapes << "  <rect class=\"" << style << "\" x=\"" << x << "\" y=\"" << y << "\" width=\""
           << boxWidth << "\" height=\"" << boxHeight << "\"/>\n";
}

void Svg::text(int x, int y, const std::string& content, const std::string& style) {
    // y is the text's baseline, not its top. Content is escaped here, so callers pass it raw.
    shapes << "  <text class=\"" << style << "\" x=\"" << x << "\" y=\"" << y << "\">"
           << xmlEscaped(content) << "</text>\n";
}

void Svg::arrow(int x1, int y1, int x2, int y2) {
    // The marker named head is defined in document(), with its reference point at the arrowhead's
    // tip, so the tip lands exactly on (x2, y2).
    shapes << "  <line class=\"link\" x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\"" << x2
           << "\" y2=\"" << y2 << "\" marker-end=\"url(#head)\"/>\n";
}

void Svg::dot(int x, int y) {
    shapes << "  <circle class=\"dot\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"3\"/>\n";
}

std::string Svg::document() const {
    std::ostringstream svg;
    // The white background goes in just before the shapes, since SVG paints in document order and
    // a later background would cover them. Reading shapes.str() leaves the stream as it was, so
    // more shapes can be added and document() called again.
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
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
           "    .mark { font-size: 11px; fill: #0550ae; text-anchor: middle; }\n"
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
           "    circle.dot { fill: #1f2328; }\n"
           "  </style>\n"
           "  <defs>\n"
           "    <marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
           "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\">\n"
           "      <path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#1f2328\"/>\n"
           "    </marker>\n"
           "  </defs>\n"
           "  <rect x=\"0\" y=\"0\" width=\""
        << width << "\" height=\"" << height << "\" fill=\"#ffffff\"/>\n"
        << shapes.str() << "</svg>\n";
    return svg.str();
}

void drawStepLabel(Svg& svg, int row, const std::string& step, const std::string& call) {
    // Row 0 has its baseline at 84 + 24 = 108, and row 1 at 136 + 24 = 160.
    const int baseline = layout::rowTop(row) + 24;
    // The "step" style anchors text at its end, so the number finishes at x = 30 while the call
    // starts at 40, and the gap stays the same however long the number is.
    svg.text(30, baseline, step, "step");
    svg.text(40, baseline, call, "code");
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes what is still buffered, so the one test after it catches a failed open,
    // write or flush.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFile(const std::string& path) {
    // Binary mode stops line ends being translated, which the byte counts and exact comparisons
    // made on transcripts depend on.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeScene(const std::string& folder, const std::string& program, const std::string& scene,
                const std::string& title, const std::string& body, const Svg& svg) {
    const std::string picture = "docs/pictures/" + program + "-" + scene + ".svg";
    // The folder must already exist, as opening a stream does not create directories. The Markdown
    // goes first, so a failure on the picture leaves the new .md in place.
    writeFile(folder + "/" + scene + ".md", "![" + title + "](" + picture + ")\n\n" + body);
    writeFile(folder + "/" + scene + ".svg", svg.document());
}

std::string transcriptFragment(const std::string& transcript) {
    // Counts line feeds, plus one for a last line without one: "a\nb\n" and "a\nb" both give 2,
    // and an empty transcript gives 0.
    const auto lines = std::count(transcript.begin(), transcript.end(), '\n') +
                       (transcript.empty() || transcript.back() == '\n' ? 0 : 1);
    std::string fragment = "```text\n" + transcript;
    // The closing fence must start on a line of its own. The line feed added here is not in the
    // byte count, which comes from the transcript itself.
    if (!transcript.empty() && transcript.back() != '\n') {
        fragment += '\n';
    }
    fragment += "```\n\n";
    fragment += "Exactly " + std::to_string(transcript.size()) + " bytes in " +
                std::to_string(lines) + (lines == 1 ? " line" : " lines") + ": ";
    if (!transcript.empty() && transcript.back() == '\n') {
        fragment += "every line ends with a single line feed (`\\n`).\n";
    } else if (lines == 1) {
        fragment += "it has no line end at all.\n";
    } else {
        fragment +=
            "each line but the last ends with a single line feed (`\\n`); the last has "
            "no line end at all.\n";
    }
    return fragment;
}

void checkReplaysTranscript(const std::string& scene, const std::string& written,
                            const std::string& transcript) {
    if (written != transcript) {
        throw std::runtime_error("the scene '" + scene +
                                 "' no longer writes the program's transcript: its copy of "
                                 "main's script differs from main.cpp");
    }
}

int runSceneProgram(int argc, char** argv, const SceneProgram& program) {
    // Needs argc to be at least 1, because the range starts after the program's name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && args[0] == "--fatal-calls") {
            for (const std::string& name : program.fatalCalls) {
                std::cout << name << '\n';
            }
            return 0;
        }
        if (args.size() == 2 && args[0] == "--make-fatal-call") {
            // Checked before the call, so makeFatalCall receives only names from the program's own
            // list.
            if (std::find(program.fatalCalls.begin(), program.fatalCalls.end(), args[1]) ==
                program.fatalCalls.end()) {
                throw std::runtime_error("no fatal call named " + args[1]);
            }
            program.makeFatalCall(args[1]);
            std::cout << "returned";  // the call should have ended the process
            return 0;
        }
        if (args.size() == 3 && args[0] == "--draw") {
            const std::string& folder = args[1];
            // Files are read when draw asks for a name, not before. The lambda holds folder by
            // reference, which is valid for as long as args lives, so draw must not keep it after
            // returning.
            const auto outcomeOf = [&folder](const std::string& name) {
                const std::string stem = folder + "/" + name;
                std::string status = readFile(stem + ".status");
                // Trims trailing blanks and line ends: "134\n" becomes "134". When nothing else is
                // there, npos + 1 wraps to 0 and the whole string is erased. The two output
                // streams keep their exact bytes.
                status.erase(status.find_last_not_of(" \n\r") + 1);
                return FatalOutcome{readFile(stem + ".stdout"), readFile(stem + ".stderr"), status};
            };
            program.draw(folder, readFile(args[2]), outcomeOf);
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    // Reached when no mode matches both the option and its number of arguments; status 2 tells
    // this apart from a failure's 1.
    std::cerr << "usage: " << argv[0]
              << " --fatal-calls | --make-fatal-call NAME | --draw FOLDER TRANSCRIPT\n";
    return 2;
}
