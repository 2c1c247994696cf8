// Holds the README and its pictures to what the labs draw from the programs' real queues.
//
// usage: doc_sync check|write GENERATED PICTURES DOCUMENT PROGRAM...
//        doc_sync link KIND LAB ASKS SCRIPT
//
// GENERATED holds a folder for each PROGRAM, with that program's sections (<section>.md),
// pictures (<picture>.svg) and transcript (transcript.txt, the program's bytes). In the
// document, each section sits between two marker lines:
//
//     <!-- generated: PROGRAM/SECTION -->
//     ...
//     <!-- end generated -->
//
// and each picture is committed as PICTURES/PROGRAM-<picture>.svg. `check` reports every
// difference, naming the document's line, the section and its table row, or the picture and
// its line, and exits 1 if there is any. `write` puts the code's versions in place, and says
// what it cannot do itself: add a section's marker lines to the document.
//
// `link` writes the sentence that goes under an exercise's script: the fragment that opens
// the script in the playground in predict mode ("#KIND=", the script, "&mode=predict&ask=
// ASKS"), and the lab command that predicts it in a terminal. `scene` writes the sentence
// under a scene's table: the fragment that opens it in the playground, at STEP ("&step=").

#include "files.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

using lab::readFile;
using lab::writeFile;

namespace {

const std::string beginMarker = "<!-- generated: ";
const std::string markerClose = " -->";
const std::string endMarker = "<!-- end generated -->";
const std::string docsCommand = "cmake --build --preset dev --target docs";

// The lines of `text`, without their line feeds; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The section that shows a transcript: a code block of its lines, and a line that gives its
// exact byte count and says how its last line ends.
std::string transcriptSection(const std::string& transcript) {
    const auto lines = std::count(transcript.begin(), transcript.end(), '\n') +
                       (transcript.empty() || transcript.back() == '\n' ? 0 : 1);
    const bool endsWithLineFeed = !transcript.empty() && transcript.back() == '\n';
    std::string section = "```text\n" + transcript + (endsWithLineFeed ? "" : "\n") + "```\n\n";
    section += "Exactly " + std::to_string(transcript.size()) + " bytes in " +
               std::to_string(lines) + (lines == 1 ? " line" : " lines") + ": ";
    if (endsWithLineFeed) {
        section += "every line ends with a single line feed (`\\n`).\n";
    } else if (lines == 1) {
        section += "it has no line end at all.\n";
    } else {
        section +=
            "each line but the last ends with a single line feed (`\\n`); the last has no line "
            "end at all.\n";
    }
    return section;
}

// `line` as a message shows it: a backslash doubled, a tab or carriage return as \t or \r,
// and any other control byte as \xHH, so that a stray byte is seen and never reaches the
// terminal raw.
std::string shown(const std::string& line) {
    static const char* const digits = "0123456789abcdef";
    std::string text;
    for (const char character : line) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '\\') {
            text += "\\\\";
        } else if (character == '\t') {
            text += "\\t";
        } else if (character == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            text += std::string("\\x") + digits[byte >> 4U] + digits[byte & 0xfU];
        } else {
            text += character;
        }
    }
    return text;
}

// `text` percent-encoded as JavaScript's encodeURIComponent encodes it: every byte but
// A-Z a-z 0-9 - _ . ! ~ * ' ( ) as %XX with upper-case hex digits. Valid UTF-8 gives what
// encodeURIComponent gives for the characters it holds; any other byte is encoded as it is.
std::string uriComponent(const std::string& text) {
    static const char* const digits = "0123456789ABCDEF";
    static const std::string unreserved = "-_.!~*'()";
    std::string encoded;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        const bool letterOrDigit = (character >= 'A' && character <= 'Z') ||
                                   (character >= 'a' && character <= 'z') ||
                                   (character >= '0' && character <= '9');
        if (letterOrDigit || unreserved.find(character) != std::string::npos) {
            encoded += character;
        } else {
            encoded += std::string("%") + digits[byte >> 4U] + digits[byte & 0xfU];
        }
    }
    return encoded;
}

// The script's lines as the page holds them from its link: split at each line end (\n,
// \r\n or \r), a last empty line dropped, and joined again with \n.
std::string pageLines(const std::string& script) {
    std::vector<std::string> lines{""};
    for (std::size_t at = 0; at < script.size(); ++at) {
        if (script[at] == '\r' || script[at] == '\n') {
            if (script[at] == '\r' && at + 1 < script.size() && script[at + 1] == '\n') {
                ++at;
            }
            lines.emplace_back();
        } else {
            lines.back() += script[at];
        }
    }
    if (lines.back().empty()) {
        lines.pop_back();
    }
    std::string joined;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        joined += (index == 0 ? "" : "\n") + lines[index];
    }
    return joined;
}

// The sentence under an exercise's script, for the playground and for the lab alike.
std::string predictLink(const std::string& kind, const std::string& lab, const std::string& asks,
                        const std::string& scriptPath) {
    const std::string fragment = "#" + kind + "=" + uriComponent(pageLines(readFile(scriptPath))) +
                                 "&mode=predict&ask=" + asks;
    return "Predict it step by step: add `" + fragment + "` to the playground's address, or run `" +
           lab + " --predict --ask " + asks + " " + scriptPath + "`.\n";
}

// The sentence under a scene's table, which opens its script in the playground at step
// `step`, or at its last call for "last".
std::string sceneLink(const std::string& kind, const std::string& step,
                      const std::string& scriptPath) {
    if (step != "last" &&
        (step.empty() || step.find_first_not_of("0123456789") != std::string::npos ||
         step[0] == '0')) {
        throw std::invalid_argument("the step '" + step + "' is not a step's number, nor 'last'");
    }
    const std::string fragment = "#" + kind + "=" + uriComponent(pageLines(readFile(scriptPath))) +
                                 (step == "last" ? "" : "&step=" + step);
    return "Step through it in the playground: add `" + fragment +
           "` to the playground's address.\n";
}

// A marked section of the document: the indices of its two marker lines.
struct Section {
    std::size_t beginLine;
    std::size_t endLine;
};

// Names line `offset` of a section for a reader: its table row where it is one.
std::string describeLine(const std::vector<std::string>& lines, std::size_t offset) {
    std::size_t tableLine = 0;
    for (std::size_t index = 0; index <= offset && index < lines.size(); ++index) {
        tableLine = lines[index].rfind('|', 0) == 0 ? tableLine + 1 : 0;
    }
    if (tableLine == 1) {
        return "the table's header";
    }
    if (tableLine > 2) {
        return "table row " + std::to_string(tableLine - 2);
    }
    return "line " + std::to_string(offset + 1) + " of the section";
}

class Sync {
public:
    Sync(bool write, fs::path generatedFolder, fs::path pictureFolder, fs::path documentPath,
         std::vector<std::string> programNames)
        : writing(write),
          generated(std::move(generatedFolder)),
          pictures(std::move(pictureFolder)),
          document(std::move(documentPath)),
          programs(std::move(programNames)),
          lines(linesOf(readFile(document.string()))) {
        findSections();
    }

    int run() {
        for (const std::string& program : programs) {
            syncProgram(program);
        }
        for (const auto& [name, section] : sections) {
            problem(where(section.beginLine) + "the section " + shown(name) +
                    " is no longer drawn by the code");
        }
        removeStalePictures();
        if (writing && changed) {
            std::string text;
            for (const std::string& line : lines) {
                text += line + "\n";
            }
            writeFile(document.string(), text);
            std::cout << "rewrote " << document.string() << '\n';
        }
        if (problems == 0) {
            return 0;
        }
        std::cout << problems << (problems == 1 ? " problem" : " problems");
        if (writing) {
            std::cout << " left for you to mend by hand.\n";
        } else {
            std::cout << " between the documents and what the code draws.\nIf the code is "
                         "right, `"
                      << docsCommand << "` writes its versions in place.\n";
        }
        return 1;
    }

private:
    [[nodiscard]] std::string where(std::size_t line) const {
        return document.string() + ":" + std::to_string(line + 1) + ": ";
    }

    void problem(const std::string& text) {
        std::cout << (writing ? "TO DO: " : "DRIFT: ") << text << '\n';
        ++problems;
    }

    [[nodiscard]] bool isProgram(const std::string& name) const {
        return std::find(programs.begin(), programs.end(), name) != programs.end();
    }

    // The programs' names for a message, "a or b"; the one name when there is one.
    [[nodiscard]] std::string programList() const {
        std::string list;
        for (const std::string& program : programs) {
            list += (list.empty() ? "" : " or ") + program;
        }
        return list;
    }

    // Every marked section, by its full name; a broken marker stops the run, and a section
    // whose prefix names no program is reported.
    void findSections() {
        std::optional<std::pair<std::string, std::size_t>> open;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const std::string& line = lines[index];
            if (line.rfind(beginMarker, 0) == 0) {
                if (open) {
                    throw std::runtime_error(where(index) + "a section begins inside " +
                                             shown(open->first));
                }
                const std::size_t close = line.rfind(markerClose);
                if (close == std::string::npos || close < beginMarker.size()) {
                    throw std::runtime_error(where(index) +
                                             "a begin marker without its closing '-->'");
                }
                open.emplace(line.substr(beginMarker.size(), close - beginMarker.size()), index);
            } else if (line == endMarker) {
                if (!open) {
                    throw std::runtime_error(where(index) + "an end marker with no section open");
                }
                const std::string& name = open->first;
                const std::string prefix = name.substr(0, name.find('/'));
                if (name.find('/') == std::string::npos || !isProgram(prefix)) {
                    problem(where(open->second) + "the section " + shown(name) +
                            " names no program (expected PROGRAM/SECTION, where PROGRAM is " +
                            programList() + ")");
                } else if (!sections.emplace(name, Section{open->second, index}).second) {
                    throw std::runtime_error(where(index) + "the section " + shown(name) +
                                             " appears twice");
                }
                open.reset();
            }
        }
        if (open) {
            throw std::runtime_error(document.string() + ": the section " + shown(open->first) +
                                     " has no end");
        }
    }

    void syncProgram(const std::string& program) {
        const fs::path folder = generated / program;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string stem = file.stem().string();
            if (file.extension() == ".md") {
                syncSection(program + "/" + stem, linesOf(readFile(file.string())));
            } else if (file.extension() == ".txt") {
                syncSection(program + "/" + stem,
                            linesOf(transcriptSection(readFile(file.string()))));
            } else if (file.extension() == ".svg") {
                drawn.insert(program + "-" + stem);
                syncPicture(pictures / (program + "-" + stem + ".svg"), readFile(file.string()));
            }
        }
    }

    void syncSection(const std::string& name, const std::vector<std::string>& expected) {
        const auto found = sections.find(name);
        if (found == sections.end()) {
            problem("no section " + name + " in " + document.string() + ": add the two lines '" +
                    beginMarker + name + markerClose + "' and '" + endMarker +
                    "' where it belongs" + (writing ? ", then write again" : ""));
            return;
        }
        const Section section = found->second;
        sections.erase(found);
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(section.beginLine + 1);
        const auto last = lines.begin() + static_cast<std::ptrdiff_t>(section.endLine);
        const std::vector<std::string> had(first, last);
        if (had == expected) {
            return;
        }
        if (writing) {
            replaceSection(section, expected);
            return;
        }
        for (std::size_t offset = 0; offset < std::max(had.size(), expected.size()); ++offset) {
            const std::string* was = offset < had.size() ? &had[offset] : nullptr;
            const std::string* want = offset < expected.size() ? &expected[offset] : nullptr;
            if (was != nullptr && want != nullptr && *was == *want) {
                continue;
            }
            problem(where(section.beginLine + 1 + std::min(offset, had.size())) + name + ", " +
                    describeLine(want != nullptr ? expected : had, offset) +
                    ":\n    the document has: " + (was != nullptr ? shown(*was) : "(nothing)") +
                    "\n    the code draws:   " + (want != nullptr ? shown(*want) : "(nothing)"));
        }
    }

    void replaceSection(const Section& section, const std::vector<std::string>& expected) {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(section.beginLine + 1);
        const auto last = lines.begin() + static_cast<std::ptrdiff_t>(section.endLine);
        const auto shift = static_cast<std::ptrdiff_t>(expected.size()) - (last - first);
        lines.insert(lines.erase(first, last), expected.begin(), expected.end());
        for (auto& [name, other] : sections) {
            if (other.beginLine > section.beginLine) {
                other.beginLine =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(other.beginLine) + shift);
                other.endLine =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(other.endLine) + shift);
            }
        }
        changed = true;
    }

    void syncPicture(const fs::path& committed, const std::string& picture) {
        const bool exists = fs::exists(committed);
        const std::string had = exists ? readFile(committed.string()) : "";
        if (exists && had == picture) {
            return;
        }
        if (writing) {
            fs::create_directories(pictures);
            writeFile(committed.string(), picture);
            std::cout << "drew " << committed.string() << '\n';
            return;
        }
        if (!exists) {
            problem(committed.string() + " is missing");
            return;
        }
        const std::vector<std::string> hadLines = linesOf(had);
        const std::vector<std::string> drawnLines = linesOf(picture);
        std::size_t line = 0;
        while (line < hadLines.size() && line < drawnLines.size() &&
               hadLines[line] == drawnLines[line]) {
            ++line;
        }
        problem(committed.string() + ":" + std::to_string(line + 1) +
                ": the picture differs from what the code draws:\n    the file has:   " +
                (line < hadLines.size() ? shown(hadLines[line]) : "(nothing)") +
                "\n    the code draws: " +
                (line < drawnLines.size() ? shown(drawnLines[line]) : "(nothing)"));
    }

    // A committed picture that no program draws: one of a program's that the code no longer
    // draws, or one whose prefix names no program at all.
    void removeStalePictures() {
        if (!fs::exists(pictures)) {
            return;
        }
        for (const auto& entry : fs::directory_iterator(pictures)) {
            const std::string stem = entry.path().stem().string();
            if (entry.path().extension() != ".svg" || drawn.count(stem) != 0) {
                continue;
            }
            const bool ownedByAProgram = std::any_of(
                programs.begin(), programs.end(),
                [&](const std::string& program) { return stem.rfind(program + "-", 0) == 0; });
            if (!ownedByAProgram) {
                problem(shown(entry.path().string()) +
                        " names no program (expected PROGRAM-PICTURE.svg)");
            } else if (writing) {
                fs::remove(entry.path());
                std::cout << "removed " << shown(entry.path().string()) << '\n';
            } else {
                problem(shown(entry.path().string()) + " is no longer drawn by the code");
            }
        }
    }

    bool writing;
    fs::path generated;
    fs::path pictures;
    fs::path document;
    std::vector<std::string> programs;
    std::vector<std::string> lines;
    std::map<std::string, Section> sections;  // those not yet matched, by full name
    std::set<std::string> drawn;              // the pictures drawn, as PROGRAM-PICTURE
    bool changed = false;
    int problems = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "link") {
        try {
            std::cout << predictLink(args[1], args[2], args[3], args[4]);
            return 0;
        } catch (const std::exception& error) {
            std::cerr << "doc_sync: " << shown(error.what()) << '\n';
            return 1;
        }
    }
    if (args.size() == 4 && args[0] == "scene") {
        try {
            std::cout << sceneLink(args[1], args[2], args[3]);
            return 0;
        } catch (const std::exception& error) {
            std::cerr << "doc_sync: " << shown(error.what()) << '\n';
            return 1;
        }
    }
    if (args.size() < 5 || (args[0] != "check" && args[0] != "write")) {
        std::cerr << "usage: doc_sync check|write GENERATED PICTURES DOCUMENT PROGRAM...\n"
                     "       doc_sync link KIND LAB ASKS SCRIPT\n"
                     "       doc_sync scene KIND STEP|last SCRIPT\n";
        return 2;
    }
    try {
        Sync sync(args[0] == "write", args[1], args[2], args[3], {args.begin() + 4, args.end()});
        return sync.run();
    } catch (const std::exception& error) {
        std::cerr << "doc_sync: " << error.what() << '\n';
        return 1;
    }
}
