// Holds the committed documents and pictures to what the code produces now.
//
// usage: doc_sync check|write PROGRAM GENERATED PICTURES DOCUMENT...
//
// GENERATED is a folder of one program's fragments (<section>.md) and pictures
// (<picture>.svg), as its scene program drew them. In the documents, each fragment sits
// between two marker lines:
//
//     <!-- generated: PROGRAM/SECTION -->
//     ...
//     <!-- end generated -->
//
// and each picture is committed as PICTURES/PROGRAM-<picture>.svg. `check` reports every
// difference, naming the document and line, the section and its table row, or the
// picture, and exits 1 if there is any. `write` puts the code's versions in place.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Pairs freshly generated text and pictures with their committed copies, then either reports what
// differs or overwrites it. All documents are loaded and their marked sections indexed by line
// before any output is compared. Each fragment then takes its section out of that index, so what
// remains at the end has no fragment behind it. Section edits collect in memory and reach the disk
// in one pass at the end, while pictures are written or removed on the spot. Reported differences
// go through one counter that decides the exit status; malformed markers and failed file access
// throw instead and end the run in main.
const std::string beginMarker = "<!-- generated: ";
// The leading space here and the trailing one in beginMarker are part of the match, so a section
// name is cut out without spaces around it.
const std::string markerClose = " -->";
const std::string endMarker = "<!-- end generated -->";
// Only printed as advice after differences; nothing here runs it.
const std::string docsCommand = "cmake --build --preset dev --target docs";

// Binary mode keeps the bytes as stored, so comparisons see line endings exactly as they are on
// disk.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the test flushes the buffer, so a failure that shows only at the last write
    // is still caught.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The lines of `text`, without their line feeds; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    // A final line feed adds no empty line: "a\n" and "a" both give one line, and empty text gives
    // none. Only line feeds split, so a carriage return stays in its line.
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// One marked section of a document: its lines between the two markers.
struct Section {
    std::size_t beginLine;  // the index of the begin marker's line
    std::size_t endLine;    // the index of the end marker's line
};

// The sections of `program` in a document, by name; throws on a broken or repeated marker.
std::map<std::string, Section> sectionsOf(const std::string& document,
                                          const std::vector<std::string>& lines,
                                          const std::string& program) {
    std::map<std::string, Section> sections;
    // The section being read: its full PROGRAM/SECTION name and the index of its begin marker.
    // Sections cannot nest, so one slot is enough.
    std::optional<std::pair<std::string, std::size_t>> open;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        const std::string where = document + ":" + std::to_string(index + 1) + ": ";
        // rfind with position 0 tests for a prefix, so a begin marker counts only at the very
        // start of a line.
        if (line.rfind(beginMarker, 0) == 0) {
            if (open) {
                throw std::runtime_error(where + "a section begins inside " + open->first);
            }
            const std::size_t close = line.rfind(markerClose);
            // In "<!-- generated: -->" the closing text is found at 15, sharing its space with the
            // 16-character begin marker. Without the second test the length computed below would
            // wrap around.
            if (close == std::string::npos || close < beginMarker.size()) {
                throw std::runtime_error(where + "a begin marker without its closing '-->'");
            }
            open.emplace(line.substr(beginMarker.size(), close - beginMarker.size()), index);
        } else if (line == endMarker) {
            if (!open) {
                throw std::runtime_error(where + "an end marker with no section open");
            }
            const std::string prefix = program + "/";
            // Sections of other programs are checked for matching markers too, but not recorded,
            // so one document can serve several programs.
            if (open->first.rfind(prefix, 0) == 0) {
                const std::string name = open->first.substr(prefix.size());
                if (!sections.emplace(name, Section{open->second, index}).second) {
                    throw std::runtime_error(where + "the section " + open->first +
                                             " appears twice");
                }
            }
            open.reset();
        }
    }
    if (open) {
        throw std::runtime_error(document + ": the section " + open->first + " has no end");
    }
    return sections;
}

// Names line `offset` of a section for a reader: its table row where it is one.
std::string describeLine(const std::vector<std::string>& lines, std::size_t offset) {
    std::size_t tableLine = 0;
    for (std::size_t index = 0; index <= offset && index < lines.size(); ++index) {
        if (lines[index].rfind('|', 0) == 0) {
            ++tableLine;
        } else {
            tableLine = 0;
        }
    }
    if (tableLine == 1) {
        return "the table's header";
    }
    if (tableLine > 2) {
        return "table row " + std::to_string(tableLine - 2);
    }
    return "line " + std::to_string(offset + 1) + " of the section";
}

// The sections hold indices into lines, so whoever adds or removes lines must move them as well,
// as replaceSection does.
struct Document {
    fs::path path;
    std::vector<std::string> lines;
    std::map<std::string, Section> sections;
    bool changed = false;
};

// Made for a single run: a second call would append to the documents already loaded and go on
// counting from the old problems.
class Sync {
public:
    Sync(bool write, std::string programName, fs::path generatedFolder, fs::path pictureFolder)
        : writing(write),
          program(std::move(programName)),
          generated(std::move(generatedFolder)),
          pictures(std::move(pictureFolder)) {}

    // Returns 1 if any problem was counted, in write mode too: a fragment without exactly one
    // home, or a section without a fragment, has to be settled by hand in the document.
    int run(const std::vector<std::string>& documentPaths) {
        for (const std::string& path : documentPaths) {
            // Parsing every document first means a broken marker throws before any file has been
            // changed.
            Document document{path, linesOf(readText(path)), {}};
            document.sections = sectionsOf(path, document.lines, program);
            documents.push_back(std::move(document));
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(generated)) {
            files.push_back(entry.path());
        }
        // Directory order is unspecified; sorting keeps the reports in the same order from run to
        // run.
        std::sort(files.begin(), files.end());
        std::set<std::string> drawn;
        for (const fs::path& file : files) {
            if (file.extension() == ".md") {
                syncSection(file.stem().string(), linesOf(readText(file)));
            } else if (file.extension() == ".svg") {
                drawn.insert(file.stem().string());
                syncPicture(file);
            }
        }
        // Must follow the loop, because syncSection takes out each section it pairs with a
        // fragment. Any earlier, sections still waiting for theirs would be reported.
        reportStaleSections();
        removeStalePictures(drawn);
        for (const Document& document : documents) {
            if (writing && document.changed) {
                std::string text;
                for (const std::string& line : document.lines) {
                    // Each line gets a line feed, so a rewritten document ends with one even if it
                    // had none before.
                    text += line + "\n";
                }
                writeText(document.path, text);
                std::cout << "rewrote " << document.path.string() << '\n';
            }
        }
        if (problems > 0) {
            std::cout << problems << (problems == 1 ? " difference" : " differences")
                      << " between the documents and what the code produces.\nIf the code "
                         "is right, `"
                      << docsCommand << "` writes its versions in place.\n";
            return 1;
        }
        return 0;
    }

private:
    void problem(const std::string& text) {
        std::cout << "DRIFT: " << text << '\n';
        ++problems;
    }

    // Looks through all documents, since a section must have exactly one home. A repeat within one
    // document has already thrown in sectionsOf; a repeat across documents is found here.
    void syncSection(const std::string& name, const std::vector<std::string>& expected) {
        const std::string full = program + "/" + name;
        Document* home = nullptr;
        for (Document& document : documents) {
            if (document.sections.count(name) != 0) {
                if (home != nullptr) {
                    problem("the section " + full + " is in both " + home->path.string() + " and " +
                            document.path.string());
                    return;
                }
                home = &document;
            }
        }
        if (home == nullptr) {
            problem("no document has the section " + full + " (between '" + beginMarker + full +
                    markerClose + "' and '" + endMarker + "')");
            return;
        }
        // Copied because the erase on the next line destroys the map's entry.
        const Section section = home->sections.at(name);
        home->sections.erase(name);
        const std::vector<std::string> found(
            home->lines.begin() + static_cast<std::ptrdiff_t>(section.beginLine + 1),
            home->lines.begin() + static_cast<std::ptrdiff_t>(section.endLine));
        if (found == expected) {
            return;
        }
        if (writing) {
            replaceSection(*home, section, expected);
            return;
        }
        // Lines are paired by position up to the longer side's end, so one inserted line can make
        // those after it differ too.
        const std::size_t common = std::max(found.size(), expected.size());
        for (std::size_t offset = 0; offset < common; ++offset) {
            const std::string* had = offset < found.size() ? &found[offset] : nullptr;
            const std::string* want = offset < expected.size() ? &expected[offset] : nullptr;
            if (had != nullptr && want != nullptr && *had == *want) {
                continue;
            }
            const std::size_t line = section.beginLine + 2 + std::min(offset, found.size());
            problem(home->path.string() + ":" + std::to_string(line) + ": " + full + ", " +
                    describeLine(want != nullptr ? expected : found, offset) +
                    ":\n    the document has: " + (had != nullptr ? *had : "(nothing)") +
                    "\n    the code produces: " + (want != nullptr ? *want : "(nothing)"));
        }
    }

    // Swaps the lines between the markers and leaves the markers themselves in place.
    void replaceSection(Document& document, const Section& section,
                        const std::vector<std::string>& expected) {
        const auto first =
            document.lines.begin() + static_cast<std::ptrdiff_t>(section.beginLine + 1);
        const auto last = document.lines.begin() + static_cast<std::ptrdiff_t>(section.endLine);
        // Taken before the erase, which invalidates both iterators. It is signed because a section
        // may shrink: two lines replaced by five give 3, five replaced by two give -3.
        const auto shift = static_cast<std::ptrdiff_t>(expected.size()) - (last - first);
        document.lines.erase(first, last);
        document.lines.insert(
            document.lines.begin() + static_cast<std::ptrdiff_t>(section.beginLine + 1),
            expected.begin(), expected.end());
        // Later fragments and the stale report still use these indices. As sections never nest,
        // one that begins later lies wholly below the edit: with a shift of 3, markers at 20 and
        // 24 move to 23 and 27.
        for (auto& [name, other] : document.sections) {
            if (other.beginLine > section.beginLine) {
                other.beginLine =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(other.beginLine) + shift);
                other.endLine =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(other.endLine) + shift);
            }
        }
        document.changed = true;
    }

    fs::path committedPicture(const std::string& stem) const {
        return pictures / (program + "-" + stem + ".svg");
    }

    // Equality is judged on the whole bytes; splitting into lines serves only to locate the first
    // difference.
    void syncPicture(const fs::path& drawnFile) {
        const fs::path committed = committedPicture(drawnFile.stem().string());
        const std::string drawn = readText(drawnFile);
        if (!fs::exists(committed)) {
            if (writing) {
                fs::create_directories(pictures);
                writeText(committed, drawn);
                std::cout << "drew " << committed.string() << '\n';
            } else {
                problem(committed.string() + " is missing");
            }
            return;
        }
        const std::string had = readText(committed);
        if (had == drawn) {
            return;
        }
        if (writing) {
            writeText(committed, drawn);
            std::cout << "drew " << committed.string() << '\n';
            return;
        }
        const std::vector<std::string> hadLines = linesOf(had);
        const std::vector<std::string> drawnLines = linesOf(drawn);
        // Stops at the first differing line or at the end of the shorter side, which is then shown
        // as "(nothing)".
        std::size_t line = 0;
        while (line < hadLines.size() && line < drawnLines.size() &&
               hadLines[line] == drawnLines[line]) {
            ++line;
        }
        problem(committed.string() + ":" + std::to_string(line + 1) +
                ": the picture differs from what the code draws:\n    the file has: " +
                (line < hadLines.size() ? hadLines[line] : "(nothing)") + "\n    the code draws: " +
                (line < drawnLines.size() ? drawnLines[line] : "(nothing)"));
    }

    // Reports in both modes and leaves the section's text in the document.
    void reportStaleSections() {
        for (const Document& document : documents) {
            for (const auto& [name, section] : document.sections) {
                problem(document.path.string() + ":" + std::to_string(section.beginLine + 1) +
                        ": the section " + program + "/" + name +
                        " is no longer produced by the code");
            }
        }
    }

    void removeStalePictures(const std::set<std::string>& drawn) {
        // Iterating a folder that does not exist would throw, and without one there is nothing
        // stale.
        if (!fs::exists(pictures)) {
            return;
        }
        const std::string prefix = program + "-";
        for (const auto& entry : fs::directory_iterator(pictures)) {
            const std::string stem = entry.path().stem().string();
            // The prefix test must come before substr, which throws when the stem is shorter than
            // the prefix. For program "demo", demo-wrap.svg is looked up in drawn as "wrap".
            if (entry.path().extension() != ".svg" || stem.rfind(prefix, 0) != 0 ||
                drawn.count(stem.substr(prefix.size())) != 0) {
                continue;
            }
            if (writing) {
                fs::remove(entry.path());
                std::cout << "removed " << entry.path().string() << '\n';
            } else {
                problem(entry.path().string() + " is no longer drawn by the code");
            }
        }
    }

    // When false, no file is written, created or removed.
    bool writing;
    std::string program;
    fs::path generated;
    fs::path pictures;
    // Filled completely before syncSection runs, which keeps a pointer to an element while it
    // works.
    std::vector<Document> documents;
    int problems = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Five is the minimum: the mode, the three names after it and at least one document. Wrong
    // usage exits with 2, while differences and errors both exit with 1.
    if (args.size() < 5 || (args[0] != "check" && args[0] != "write")) {
        std::cerr << "usage: doc_sync check|write PROGRAM GENERATED PICTURES DOCUMENT...\n";
        return 2;
    }
    try {
        Sync sync(args[0] == "write", args[1], args[2], args[3]);
        return sync.run({args.begin() + 4, args.end()});
    } catch (const std::exception& error) {
        std::cerr << "doc_sync: " << error.what() << '\n';
        return 1;
    }
}
