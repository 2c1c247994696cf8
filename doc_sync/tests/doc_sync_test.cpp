// The document checker, and the script that draws the README's sections with the labs, each
// run as the documents test and the docs target run them, but on a README, pictures and
// scenes of the test's own in a scratch folder. Every byte each run writes, its status and
// every file it leaves are compared.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where the build put what these tests run (doc_sync/CMakeLists.txt).
const std::string docSync = FIFO_DOC_SYNC;
// Programs here are started after runIn has changed to a scratch folder, so a relative path with a
// slash would be looked up from there and not from the folder the tests were started in.
const std::string cmakeCommand = FIFO_CMAKE_COMMAND;
// Given to CMake after -P, so the script runs on its own with the -D values of the test and needs
// no configured build tree.
const std::string syncScript = FIFO_SYNC_SCRIPT;

// Relative path to contents, for a whole folder's files.
using Files = std::map<std::string, std::string>;

// A folder that belongs to one test alone, made by mkdtemp under TEST_TMPDIR (the build
// tree's own scratch folder) or else /tmp, and removed with everything in it at the end.
class ScratchFolder {
public:
    // Creates the folder at once or throws, so a test never runs without one. If it throws, the
    // destructor does not run, and there is nothing to remove.
    ScratchFolder() {
        const char* base = std::getenv("TEST_TMPDIR");
        // mkdtemp needs the six X characters at the very end and writes the chosen name over them,
        // which is why the pattern is a modifiable string and is passed through data().
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/doc_sync.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        }
        // The pattern now holds the real name, such as /tmp/doc_sync.Ab12Cd, and no longer the X
        // characters.
        folder = pattern;
    }
    ~ScratchFolder() {
        // The overload with an error code does not throw for a file it cannot remove. An exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Two objects holding the same path would both remove it, the first while the other is still
    // in use, so a folder can be neither copied nor moved.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder(ScratchFolder&&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;

    // The reference is good for as long as this object lives. Tests that keep it under another
    // name must keep the ScratchFolder in the same scope.
    [[nodiscard]] const fs::path& path() const { return folder; }

private:
    fs::path folder;
};

// Returns the bytes just as they are stored, since the comparisons depend on carriage returns and
// final line ends. A file that cannot be opened throws, so it cannot pass for an empty one.
std::string readAll(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // The braces build the returned string from the pair of iterators; a default-made iterator
    // marks the end of the stream. An empty file gives an empty string.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Replaces any earlier contents. The path must have a folder part, which holds for writeFiles
// because it joins each name to a folder.
void writeAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary);
    stream << text;
    // The text may still sit in the stream's buffer, so a full disk might show up only at the
    // flush. A file that failed to open is caught here too, because the stream is then already in
    // a failed state.
    if (!stream.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Folders come into being only through the files in them: a Files map cannot describe an empty
// folder, and leaving out a folder's last file leaves out the folder.
void writeFiles(const fs::path& folder, const Files& files) {
    for (const auto& [name, text] : files) {
        writeAll(folder / name, text);
    }
}

// Every regular file under `folder`, by its path from there; empty for a missing folder.
Files filesUnder(const fs::path& folder) {
    Files files;
    // The recursive iterator would throw on a missing folder; returning an empty map lets a
    // comparison show the missing files instead.
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are walked into but not recorded, so an empty folder left behind by a run makes
        // no difference to a comparison.
        if (entry.is_regular_file()) {
            // The generic form has forward slashes, like the keys written in the tests. As the map
            // sorts its keys, the order in which the file system lists entries does not matter.
            files[fs::relative(entry.path(), folder).generic_string()] = readAll(entry.path());
        }
    }
    return files;
}

// `text` quoted for the shell that std::system runs.
std::string quoted(const std::string& text) {
    // Inside single quotes the shell takes each character as it is, so spaces, dollar signs and
    // parentheses need no care. An empty text becomes '' and is still passed as an argument, which
    // the scene test's empty step needs.
    std::string result = "'";
    for (const char character : text) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        result += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return result + "'";
}

// What one command left behind. The two streams are kept apart so that a test can tell a report on
// standard output from an error message.
struct Outcome {
    int status = -1;  // -1 if the command did not exit normally
    std::string out;
    std::string err;
};

// Runs `command` in `folder` with no input, its output kept in files of a scratch folder of
// its own, so that nothing is added to the folder it runs in.
Outcome runIn(const fs::path& folder, const std::vector<std::string>& command) {
    // Must outlive the two reads at the end, since its destructor removes the files that hold the
    // output.
    const ScratchFolder streams;
    // With && the command does not run if the folder cannot be entered. The redirections belong to
    // the command, so the output files would then not exist and readAll would throw.
    std::string line = "cd " + quoted(folder.string()) + " &&";
    for (const std::string& word : command) {
        line += " " + quoted(word);
    }
    line += " </dev/null >" + quoted((streams.path() / "out").string()) + " 2>" +
            quoted((streams.path() / "err").string());
    // The result is a wait status and not an exit code: a command that exits with 1 typically
    // gives 256 here.
    const int result = std::system(line.c_str());
    Outcome run;
    // The test for -1 comes first because std::system returns it when no child could be started,
    // and the wait macros apply only to a real wait status.
    run.status = result != -1 && WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    run.out = readAll(streams.path() / "out");
    run.err = readAll(streams.path() / "err");
    return run;
}

// Expects `run`, described by `what`, to have written exactly `out` and `err` and to have
// exited with `status`.
void expectRun(const std::string& what, const Outcome& run, int status, const std::string& out,
               const std::string& err) {
    // These are EXPECT and not ASSERT checks, so one failing run shows its output, its errors and
    // its status together. The status comes last because the two texts usually explain it.
    EXPECT_EQ(run.out, out) << what << ": standard output";
    EXPECT_EQ(run.err, err) << what << ": standard error";
    EXPECT_EQ(run.status, status) << what << ": exit status";
}

// `text` with its one occurrence of `target` replaced by `replacement`; a fixture that does
// not hold `target` exactly once is a mistake in the test, which stops it.
std::string replaced(const std::string& text, const std::string& target,
                     const std::string& replacement) {
    // The second search starts one character further on, so an overlapping second occurrence
    // counts too. Without this check a target that is not found would leave the text unchanged,
    // and the case would test something other than what its name says.
    const std::size_t at = text.find(target);
    if (at == std::string::npos || text.find(target, at + 1) != std::string::npos) {
        throw std::logic_error("the fixture does not hold exactly one '" + target + "'");
    }
    return text.substr(0, at) + replacement + text.substr(at + target.size());
}

// One program, "toy", drawn as the code draws it: a section with a picture, and its
// transcript. The README holds both sections as drawn, the transcript first, so that a
// rewrite of it that changes its length moves the section after it.
const std::string drawnWrap =
    "![Rows](pictures/toy-wrap.svg)\n"
    "\n"
    "| Step | front | rear |\n"
    "|---|---|---|\n"
    "| enqueue(1) | 0 | 0 |\n"
    "| enqueue(2) | 0 | 1 |\n";
const std::string drawnPicture = "<svg>\n<text>1</text>\n</svg>\n";
// Built from drawnWrap when the program starts, so it must be defined after it. The numbers at the
// right are the line numbers in the expected messages; a line added here shifts them. The byte
// count in the text is that of the transcript: 12 for "Inserting 1" with its line end and 11 for
// "Removing 1" make 23.
const std::string readme =
    "# Toy\n"                                                                          // 1
    "\n"                                                                               // 2
    "<!-- generated: toy/transcript -->\n"                                             // 3
    "```text\n"                                                                        // 4
    "Inserting 1\n"                                                                    // 5
    "Removing 1\n"                                                                     // 6
    "```\n"                                                                            // 7
    "\n"                                                                               // 8
    "Exactly 23 bytes in 2 lines: every line ends with a single line feed (`\\n`).\n"  // 9
    "<!-- end generated -->\n"                                                         // 10
    "\n"                                                                               // 11
    "Between.\n"                                                                       // 12
    "\n"                                                                               // 13
    "<!-- generated: toy/wrap -->\n" +                                                 // 14
    drawnWrap +                                                                        // 15 to 20
    "<!-- end generated -->\n"                                                         // 21
    "\n"                                                                               // 22
    "End.\n";                                                                          // 23

// The generated folder holds what the code draws, and the other files are the copies compared with
// it. generated/toy/wrap.svg pairs with pictures/toy-wrap.svg, wrap.md with the section toy/wrap,
// and transcript.txt with the section toy/transcript, where it gains a code fence and a sentence
// with its size.
Files inSync() {
    return {
        {"generated/toy/transcript.txt", "Inserting 1\nRemoving 1\n"},
        {"generated/toy/wrap.md", drawnWrap},
        {"generated/toy/wrap.svg", drawnPicture},
        {"pictures/toy-wrap.svg", drawnPicture},
        {"README.md", readme},
    };
}

// inSync() with `changes` made: a file's new text, or nothing for a file removed.
Files inSyncBut(const std::map<std::string, std::optional<std::string>>& changes) {
    // Starts from a fresh copy each time, so no case can affect another. A name that is not in it
    // yet is added, which is how the cases make a picture or a section the other side does not
    // know.
    Files files = inSync();
    for (const auto& [name, text] : changes) {
        // This asks whether a text was given at all, not whether it is empty: an empty string
        // would leave a file with no bytes.
        if (text) {
            files[name] = *text;
        } else {
            // Erasing a name that is not there does nothing, so a misspelt name would leave the
            // set in sync without a complaint.
            files.erase(name);
        }
    }
    return files;
}

// Begins in the middle of a sentence because the count stands before it, as "1 problem" or "2
// problems". It ends a check that found differences; a check that finds none prints nothing.
const std::string checkFooter =
    "between the documents and what the code draws.\n"
    "If the code is right, `cmake --build --preset dev --target docs` writes its versions in "
    "place.\n";
// Uses checkFooter while the program starts, so it must stay below it.
const std::string oneDrift = "1 problem " + checkFooter;

// One run of the checker: the files it starts from, its arguments, and all that it must write. The
// name also becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct CheckerCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program
    Files before;
    int status;
    std::string out;
    std::string err;
    std::optional<Files> after;  // nothing: the files as they were before
};

// GoogleTest finds this by the type's namespace and calls it to describe a parameter. Without it a
// failure would show the raw bytes of the structure.
void PrintTo(const CheckerCase& checkerCase, std::ostream* stream) { *stream << checkerCase.name; }

// The paths are relative because the checker runs inside the scratch folder, and its messages
// repeat them as given. That lets the expected texts hold fixed names even though each scratch
// folder has a new one.
const std::vector<std::string> checkArgs{"check", "generated", "pictures", "README.md", "toy"};
// Differs from checkArgs in its first word alone, so a check case and a write case can start from
// the same files.
const std::vector<std::string> writeArgs{"write", "generated", "pictures", "README.md", "toy"};

std::vector<CheckerCase> checkerCases() {
    // The check cases and the usage case give no files for afterwards, so a run that alters even
    // one byte fails. In the write cases the expected files are mostly inSync() again. The last
    // one shows that a section without markers does not hold up the rest: toy/wrap is still
    // rewritten, while the status stays 1 because the markers must be added by hand.
    return {
        {"in_sync", checkArgs, inSync(), 0, "", "", std::nullopt},
        {"table_cell_changed", checkArgs,
         inSyncBut(
             {{"README.md", replaced(readme, "| enqueue(2) | 0 | 1 |", "| enqueue(2) | 0 | 2 |")}}),
         1,
         "DRIFT: README.md:20: toy/wrap, table row 2:\n"
         "    the document has: | enqueue(2) | 0 | 2 |\n"
         "    the code draws:   | enqueue(2) | 0 | 1 |\n" +
             oneDrift,
         "", std::nullopt},
        {"table_header_changed", checkArgs,
         inSyncBut({{"README.md",
                     replaced(readme, "| Step | front | rear |", "| Step | front | back |")}}),
         1,
         "DRIFT: README.md:17: toy/wrap, the table's header:\n"
         "    the document has: | Step | front | back |\n"
         "    the code draws:   | Step | front | rear |\n" +
             oneDrift,
         "", std::nullopt},
        {"table_rule_changed", checkArgs,
         inSyncBut({{"README.md", replaced(readme, "|---|---|---|", "|---|---|")}}), 1,
         "DRIFT: README.md:18: toy/wrap, line 4 of the section:\n"
         "    the document has: |---|---|\n"
         "    the code draws:   |---|---|---|\n" +
             oneDrift,
         "", std::nullopt},
        {"transcript_line_changed", checkArgs,
         inSyncBut({{"README.md", replaced(readme, "Removing 1\n", "Removing 2\n")}}), 1,
         "DRIFT: README.md:6: toy/transcript, line 3 of the section:\n"
         "    the document has: Removing 2\n"
         "    the code draws:   Removing 1\n" +
             oneDrift,
         "", std::nullopt},
        {"table_row_missing", checkArgs,
         inSyncBut({{"README.md", replaced(readme, "| enqueue(2) | 0 | 1 |\n", "")}}), 1,
         "DRIFT: README.md:20: toy/wrap, table row 2:\n"
         "    the document has: (nothing)\n"
         "    the code draws:   | enqueue(2) | 0 | 1 |\n" +
             oneDrift,
         "", std::nullopt},
        {"table_row_added", checkArgs,
         inSyncBut({{"README.md", replaced(readme, "| enqueue(2) | 0 | 1 |\n",
                                           "| enqueue(2) | 0 | 1 |\n| enqueue(3) | 0 | 2 |\n")}}),
         1,
         "DRIFT: README.md:21: toy/wrap, table row 3:\n"
         "    the document has: | enqueue(3) | 0 | 2 |\n"
         "    the code draws:   (nothing)\n" +
             oneDrift,
         "", std::nullopt},
        // A line end checked out as CR LF, and a terminal escape, are shown, not sent.
        {"control_bytes_shown_escaped", checkArgs,
         inSyncBut({{"README.md",
                     replaced(readme, "| enqueue(1) | 0 | 0 |\n", "| enqueue(1) | 0 | 0 |\r\n")},
                    {"pictures/toy-wrap.svg", "<svg>\n<text>\x1b[2J\\1</text>\n</svg>\n"}}),
         1,
         "DRIFT: README.md:19: toy/wrap, table row 1:\n"
         "    the document has: | enqueue(1) | 0 | 0 |\\r\n"
         "    the code draws:   | enqueue(1) | 0 | 0 |\n"
         "DRIFT: pictures/toy-wrap.svg:2: the picture differs from what the code draws:\n"
         "    the file has:   <text>\\x1b[2J\\\\1</text>\n"
         "    the code draws: <text>1</text>\n"
         "2 problems " +
             checkFooter,
         "", std::nullopt},
        {"picture_missing", checkArgs, inSyncBut({{"pictures/toy-wrap.svg", std::nullopt}}), 1,
         "DRIFT: pictures/toy-wrap.svg is missing\n" + oneDrift, "", std::nullopt},
        {"picture_stale", checkArgs,
         inSyncBut({{"pictures/toy-wrap.svg", "<svg>\n<text>2</text>\n</svg>\n"}}), 1,
         "DRIFT: pictures/toy-wrap.svg:2: the picture differs from what the code draws:\n"
         "    the file has:   <text>2</text>\n"
         "    the code draws: <text>1</text>\n" +
             oneDrift,
         "", std::nullopt},
        {"picture_cut_short", checkArgs, inSyncBut({{"pictures/toy-wrap.svg", "<svg>\n"}}), 1,
         "DRIFT: pictures/toy-wrap.svg:2: the picture differs from what the code draws:\n"
         "    the file has:   (nothing)\n"
         "    the code draws: <text>1</text>\n" +
             oneDrift,
         "", std::nullopt},
        {"picture_no_longer_drawn", checkArgs, inSyncBut({{"pictures/toy-old.svg", drawnPicture}}),
         1, "DRIFT: pictures/toy-old.svg is no longer drawn by the code\n" + oneDrift, "",
         std::nullopt},
        {"picture_of_no_program", checkArgs, inSyncBut({{"pictures/other-old.svg", drawnPicture}}),
         1,
         "DRIFT: pictures/other-old.svg names no program (expected PROGRAM-PICTURE.svg)\n" +
             oneDrift,
         "", std::nullopt},
        {"section_no_longer_drawn", checkArgs,
         inSyncBut({{"README.md",
                     readme + "<!-- generated: toy/old -->\nold\n<!-- end generated -->\n"}}),
         1, "DRIFT: README.md:24: the section toy/old is no longer drawn by the code\n" + oneDrift,
         "", std::nullopt},
        {"section_of_no_program", checkArgs,
         inSyncBut(
             {{"README.md", readme + "<!-- generated: other/old -->\n<!-- end generated -->\n"}}),
         1,
         "DRIFT: README.md:24: the section other/old names no program (expected "
         "PROGRAM/SECTION, where PROGRAM is toy)\n" +
             oneDrift,
         "", std::nullopt},
        {"section_not_in_the_readme", checkArgs, inSyncBut({{"generated/toy/new.md", "new\n"}}), 1,
         "DRIFT: no section toy/new in README.md: add the two lines '<!-- generated: toy/new "
         "-->' and '<!-- end generated -->' where it belongs\n" +
             oneDrift,
         "", std::nullopt},
        {"section_begins_inside_another", checkArgs,
         inSyncBut({{"README.md", replaced(readme, "Between.\n", "<!-- generated: toy/x -->\n")}}),
         1, "", "doc_sync: README.md:14: a section begins inside toy/x\n", std::nullopt},
        {"usage",
         {"check", "generated"},
         inSync(),
         2,
         "",
         "usage: doc_sync check|write GENERATED PICTURES DOCUMENT PROGRAM...\n"
         "       doc_sync link KIND LAB ASKS SCRIPT\n"
         "       doc_sync scene KIND STEP|last SCRIPT\n",
         std::nullopt},

        {"write_in_sync", writeArgs, inSync(), 0, "", "", std::nullopt},
        // The transcript section grows by a line, so the wrap section after it moves down.
        {"write_rewrites_sections_and_draws_pictures", writeArgs,
         inSyncBut({{"README.md", replaced(replaced(readme, "Removing 1\n", ""),
                                           "| enqueue(2) | 0 | 1 |", "| enqueue(2) | 0 | 2 |")},
                    {"pictures/toy-wrap.svg", "<svg>\n<text>2</text>\n</svg>\n"}}),
         0, "drew pictures/toy-wrap.svg\nrewrote README.md\n", "", inSync()},
        {"write_draws_a_missing_picture_folder", writeArgs,
         inSyncBut({{"pictures/toy-wrap.svg", std::nullopt}}), 0, "drew pictures/toy-wrap.svg\n",
         "", inSync()},
        {"write_removes_a_picture_no_longer_drawn", writeArgs,
         inSyncBut({{"pictures/toy-old.svg", drawnPicture}}), 0, "removed pictures/toy-old.svg\n",
         "", inSync()},
        {"write_says_which_markers_to_add", writeArgs,
         inSyncBut(
             {{"generated/toy/new.md", "new\n"},
              {"README.md", replaced(readme, "| enqueue(2) | 0 | 1 |", "| enqueue(2) | 0 | 2 |")}}),
         1,
         "TO DO: no section toy/new in README.md: add the two lines '<!-- generated: toy/new "
         "-->' and '<!-- end generated -->' where it belongs, then write again\n"
         "rewrote README.md\n"
         "1 problem left for you to mend by hand.\n",
         "", inSyncBut({{"generated/toy/new.md", "new\n"}})},
    };
}

// Empty because the parameter is all that the cases share; each test makes its own folder.
class DocSyncTest : public ::testing::TestWithParam<CheckerCase> {};

TEST_P(DocSyncTest, ReportsEachDifferenceAndWritesOnlyWhenAskedTo) {
    const CheckerCase& checkerCase = GetParam();
    const ScratchFolder folder;
    // The files must be in place before the command starts, as it reads them straight away.
    writeFiles(folder.path(), checkerCase.before);
    // The program comes first and the case's arguments follow, which lets the usage case pass too
    // few of them.
    std::vector<std::string> command{docSync};
    command.insert(command.end(), checkerCase.arguments.begin(), checkerCase.arguments.end());
    expectRun("doc_sync", runIn(folder.path(), command), checkerCase.status, checkerCase.out,
              checkerCase.err);
    // Whole sets are compared, names and contents, so a stray new file fails the test as surely as
    // a changed or a missing one.
    EXPECT_EQ(filesUnder(folder.path()),
              checkerCase.after ? *checkerCase.after : checkerCase.before)
        << "the files after the run";
}

// The cases are built while GoogleTest registers its tests, before the first one runs, so a
// mistake that makes replaced() throw shows up then and not inside a single case.
INSTANTIATE_TEST_SUITE_P(Cases, DocSyncTest, ::testing::ValuesIn(checkerCases()),
                         [](const ::testing::TestParamInfo<CheckerCase>& param) {
                             // Replaces the default numbering, so a case can be picked by its
                             // name, as in
                             // Cases/DocSyncTest.ReportsEachDifferenceAndWritesOnlyWhenAskedTo/in_sync.
                             return std::string(param.param.name);
                         });

// The scenes of one program, "toy", drawn by sync.cmake with a stand-in lab that writes its
// arguments, one a line: so each output shows exactly how the script asked for it, and the
// sections are assembled from those. exercise-1.script has no line end after its last line,
// exercise-2.script has one; each must show its script in a code block whose closing fence
// has a line of its own, with no blank line added.
TEST(DocSyncScriptTest, WritesEachSceneThenChecksWhatItWrote) {
    const ScratchFolder folder;
    const fs::path& top = folder.path();
    // Just what the toy lab prints when asked for the transcript of script.script, so the expected
    // transcript file agrees with it. Its lines are 9, 11 and 30 bytes long with their line ends,
    // which gives the 50 bytes in 3 lines expected in the README below.
    const std::string transcript = "--format\ntranscript\ndocs/scenes/toy/script.script\n";
    // The README starts with marker pairs that have nothing between them, so all the text found
    // there later was put in by the write run. The lab's printf repeats its format for each
    // argument, which gives one line per argument.
    writeFiles(top,
               {
                   {"toy_fifo_lab", "#!/bin/sh\nprintf '%s\\n' \"$@\"\n"},
                   {"docs/scenes/toy/script.script", "// The run\nenqueue(1)\n"},
                   {"docs/scenes/toy/wrap.script", "// Round\nenqueue(2)\n"},
                   {"docs/scenes/toy/exercise-1.script", "// One\n\n// predict: state\nenqueue(3)"},
                   {"docs/scenes/toy/exercise-2.script",
                    "// Two\n\n// predict: written,ended\nenqueue(4)\n"},
                   {"toy/tests/expected_transcript.txt", transcript},
                   {"README.md",
                    "<!-- generated: toy/calls -->\n<!-- end generated -->\n"
                    "<!-- generated: toy/exercise-1 -->\n<!-- end generated -->\n"
                    "<!-- generated: toy/exercise-2 -->\n<!-- end generated -->\n"
                    "<!-- generated: toy/script -->\n<!-- end generated -->\n"
                    "<!-- generated: toy/transcript -->\n<!-- end generated -->\n"
                    "<!-- generated: toy/wrap -->\n<!-- end generated -->\n"},
               });
    // A file written through a stream is not executable. Adding the one permission keeps those it
    // already has, and the shell needs the read permission to run the script.
    fs::permissions(top / "toy_fifo_lab", fs::perms::owner_exec, fs::perm_options::add);
    // Both modes run through this, so they differ in MODE alone. The -D values must come before -P
    // for the script to see them. The work folder lies outside docs/pictures, so nothing drawn
    // there can be mistaken for a finished picture.
    const auto syncRun = [&](const std::string& mode) {
        return runIn(top, {cmakeCommand, "-DMODE=" + mode, "-DPROGRAMS=toy",
                           "-DLABS=" + (top / "toy_fifo_lab").string(), "-DCIRCLES=toy/wrap",
                           "-DSTAGE_STEPS=toy/wrap=2", "-DSYNC=" + docSync,
                           "-DWORK=" + (top / "work").string(), "-DSOURCE_DIR=" + top.string(),
                           "-P", syncScript});
    };

    // SOURCE_DIR is a full path, so the messages name full paths, while the lab is still given
    // paths relative to the top. The expected lines are in order of file name, where
    // toy-wrap-circle.svg comes before toy-wrap.svg because a hyphen sorts before a full stop.
    const std::string pictures = (top / "docs/pictures").string();
    expectRun("sync.cmake, MODE=write", syncRun("write"), 0,
              "drew " + pictures + "/toy-exercise-1.svg\n" + "drew " + pictures +
                  "/toy-exercise-2.svg\n" + "drew " + pictures + "/toy-script.svg\n" + "drew " +
                  pictures + "/toy-wrap-circle.svg\n" + "drew " + pictures + "/toy-wrap.svg\n" +
                  "rewrote " + (top / "README.md").string() + "\n",
              "");
    // The lines starting with two hyphens are the lab's own arguments, standing where its drawing
    // would be. The predict line of an exercise appears three times: in the shown script, encoded
    // in the link, and as the value of ask. In exercise-2 its comma becomes %2C inside the script
    // but stays a plain comma in ask. Only toy/wrap has a step in its link and a second picture,
    // from STAGE_STEPS and CIRCLES.
    EXPECT_EQ(readAll(top / "README.md"),
              "<!-- generated: toy/calls -->\n"
              "--calls\nmarkdown\n"
              "<!-- end generated -->\n"
              "<!-- generated: toy/exercise-1 -->\n"
              "```cpp\n"
              "// One\n"
              "\n"
              "// predict: state\n"
              "enqueue(3)\n"
              "```\n"
              "\n"
              "Predict it step by step: add "
              "`#toy=%2F%2F%20One%0A%0A%2F%2F%20predict%3A%20state%0Aenqueue(3)&mode=predict&"
              "ask=state` to the playground's address, or run `./build/demos/lab/toy_fifo_lab "
              "--predict --ask "
              "state docs/scenes/toy/exercise-1.script`.\n"
              "\n"
              "<details>\n"
              "<summary>Answer, drawn by <code>toy_fifo_lab</code></summary>\n"
              "\n"
              "--format\nmarkdown\n--picture\ndocs/pictures/toy-exercise-1.svg\n"
              "docs/scenes/toy/exercise-1.script\n"
              "\n"
              "</details>\n"
              "<!-- end generated -->\n"
              "<!-- generated: toy/exercise-2 -->\n"
              "```cpp\n"
              "// Two\n"
              "\n"
              "// predict: written,ended\n"
              "enqueue(4)\n"
              "```\n"
              "\n"
              "Predict it step by step: add "
              "`#toy=%2F%2F%20Two%0A%0A%2F%2F%20predict%3A%20written%2Cended%0Aenqueue(4)&mode="
              "predict&ask=written,ended` to the playground's address, or run "
              "`./build/demos/lab/toy_fifo_lab "
              "--predict --ask written,ended docs/scenes/toy/exercise-2.script`.\n"
              "\n"
              "<details>\n"
              "<summary>Answer, drawn by <code>toy_fifo_lab</code></summary>\n"
              "\n"
              "--format\nmarkdown\n--picture\ndocs/pictures/toy-exercise-2.svg\n"
              "docs/scenes/toy/exercise-2.script\n"
              "\n"
              "</details>\n"
              "<!-- end generated -->\n"
              "<!-- generated: toy/script -->\n"
              "--format\nmarkdown\n--picture\ndocs/pictures/toy-script.svg\n"
              "docs/scenes/toy/script.script\n"
              "\n"
              "Step through it in the playground: add `#toy=%2F%2F%20The%20run%0Aenqueue(1)` "
              "to the playground's address.\n"
              "<!-- end generated -->\n"
              "<!-- generated: toy/transcript -->\n"
              "```text\n"
              "--format\ntranscript\ndocs/scenes/toy/script.script\n"
              "```\n"
              "\n"
              "Exactly 50 bytes in 3 lines: every line ends with a single line feed (`\\n`).\n"
              "<!-- end generated -->\n"
              "<!-- generated: toy/wrap -->\n"
              "--format\nmarkdown\n--picture\ndocs/pictures/toy-wrap.svg\n"
              "--picture\ndocs/pictures/toy-wrap-circle.svg\n"
              "docs/scenes/toy/wrap.script\n"
              "\n"
              "Step through it in the playground: add `#toy=%2F%2F%20Round%0Aenqueue(2)&step=2` "
              "to the playground's address.\n"
              "<!-- end generated -->\n");
    // Each picture is named after the program and its scene, and its contents show the call that
    // drew it. The circle asks for one more option, --layout circle, on the same script. A picture
    // too many would fail here as well.
    EXPECT_EQ(filesUnder(top / "docs/pictures"),
              (Files{
                  {"toy-exercise-1.svg", "--format\nsvg\ndocs/scenes/toy/exercise-1.script\n"},
                  {"toy-exercise-2.svg", "--format\nsvg\ndocs/scenes/toy/exercise-2.script\n"},
                  {"toy-script.svg", "--format\nsvg\ndocs/scenes/toy/script.script\n"},
                  {"toy-wrap-circle.svg",
                   "--format\nsvg\n--layout\ncircle\ndocs/scenes/toy/wrap.script\n"},
                  {"toy-wrap.svg", "--format\nsvg\ndocs/scenes/toy/wrap.script\n"},
              }));

    // Must follow the write, whose files it reads. Silence and status 0 show that what write
    // leaves is exactly what check accepts; otherwise the two modes could disagree for ever.
    expectRun("sync.cmake, MODE=check, after the write", syncRun("check"), 0, "", "");
}

// An exercise that does not say what it asks stops the drawing, naming the file.
TEST(DocSyncScriptTest, RefusesAnExerciseWithoutItsPredictLine) {
    // The scene has a title and a call but no predict line, and the README is empty, so the error
    // has to come from the scene and not from a section.
    const ScratchFolder folder;
    const fs::path& top = folder.path();
    writeFiles(top, {
                        {"toy_fifo_lab", "#!/bin/sh\nprintf '%s\\n' \"$@\"\n"},
                        {"docs/scenes/toy/exercise-1.script", "// One\nenqueue(3)\n"},
                        {"README.md", ""},
                    });
    // The lab is made executable here too, so that a lab that cannot be started is not what stops
    // the run.
    fs::permissions(top / "toy_fifo_lab", fs::perms::owner_exec, fs::perm_options::add);
    // Run in check mode, with no circles and no step list, since neither bears on an exercise.
    const Outcome run =
        runIn(top, {cmakeCommand, "-DMODE=check", "-DPROGRAMS=toy",
                    "-DLABS=" + (top / "toy_fifo_lab").string(), "-DCIRCLES=", "-DSYNC=" + docSync,
                    "-DWORK=" + (top / "work").string(), "-DSOURCE_DIR=" + top.string(), "-P",
                    syncScript});
    // The status is compared exactly but the message only in part, which leaves CMake free to put
    // its own text around it. The whole of the error output is printed if the part is not found.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("docs/scenes/toy/exercise-1.script has no '// predict: ASKS' line"),
              std::string::npos)
        << run.err;
    // The refusal must come before the exercise's section is written, or a later step could pick
    // up a page that asks nothing.
    EXPECT_FALSE(fs::exists(top / "work/toy/exercise-1.md"));
}

// The script is a std::string because one case holds a NUL byte, at which a plain C string would
// end. The fragment is plain ASCII, so a literal is enough.
struct LinkCase {
    const char* name;
    std::string script;    // the scene file's bytes
    const char* fragment;  // what follows "#toy=" in the link
};

// Shows the case's name in a failure, and so keeps the control bytes in some scripts out of that
// description.
void PrintTo(const LinkCase& linkCase, std::ostream* stream) { *stream << linkCase.name; }

// Carries the parameter and nothing else, like DocSyncTest.
class DocSyncLinkTest : public ::testing::TestWithParam<LinkCase> {};

// Each fragment as JavaScript's encodeURIComponent gives it for the lines the page holds.
TEST_P(DocSyncLinkTest, EncodesTheLinesThePageHoldsAsEncodeUriComponentDoes) {
    // The kind, the lab and the questions stay the same in all cases, so only the encoded script
    // varies. The comma in "state,ended" is expected unencoded in both the link and the command.
    const LinkCase& linkCase = GetParam();
    const ScratchFolder folder;
    writeFiles(folder.path(), {{"scene.script", linkCase.script}});
    expectRun("doc_sync link",
              runIn(folder.path(),
                    {docSync, "link", "toy", "toy_fifo_lab", "state,ended", "scene.script"}),
              0,
              std::string("Predict it step by step: add `#toy=") + linkCase.fragment +
                  "&mode=predict&ask=state,ended` to the playground's address, or run "
                  "`toy_fifo_lab --predict --ask state,ended scene.script`.\n",
              "");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DocSyncLinkTest,
    ::testing::Values(LinkCase{"non_ascii", "// \u00e9 \u2192 \u00fc \U0001F600\n",
                               "%2F%2F%20%C3%A9%20%E2%86%92%20%C3%BC%20%F0%9F%98%80"},
                      LinkCase{"ampersand_hash_percent_space_and_line_end",
                               "// a & b # c % d\nenqueue(1);\n",
                               "%2F%2F%20a%20%26%20b%20%23%20c%20%25%20d%0Aenqueue(1)%3B"},
                      LinkCase{"crlf_line_ends", "a\r\nb\r\n", "a%0Ab"},
                      LinkCase{"carriage_returns_alone", "a\rb", "a%0Ab"},
                      LinkCase{"no_line_end_after_the_last", "a\nb", "a%0Ab"},
                      LinkCase{"a_blank_line_kept", "a\n\nb\n", "a%0A%0Ab"},
                      LinkCase{"unreserved_marks_kept", "-_.!~*'()\n", "-_.!~*'()"},
                      LinkCase{"other_marks_encoded", "[]{}<>\"`^|\\+=?/@$\t\n",
                               "%5B%5D%7B%7D%3C%3E%22%60%5E%7C%5C%2B%3D%3F%2F%40%24%09"},
                      LinkCase{"a_nul_byte", std::string("a\0b\n", 4), "a%00b"}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// A plain TEST may share this name, because the suite with parameters is registered as
// Scripts/DocSyncLinkTest.
TEST(DocSyncLinkTest, NamesAScriptItCannotRead) {
    const ScratchFolder folder;
    // Nothing was written to the folder, so the script named here does not exist.
    const Outcome run =
        runIn(folder.path(), {docSync, "link", "toy", "toy_fifo_lab", "state", "missing.script"});
    EXPECT_EQ(run.status, 1);
    // Standard output must stay empty, so that half a sentence cannot end up in a page. The error
    // is matched in two parts, the program's name and the file's, and the wording between them is
    // left open.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("doc_sync: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.script"), std::string::npos) << run.err;
}

// A scene's link opens at the step named, or at the last call; any other step is refused,
// naming it, with nothing written.
TEST(DocSyncSceneTest, OpensTheScriptAtTheStepNamedAndRefusesAnyOther) {
    // The fragment shows what the encoding keeps and changes: the parentheses stay, a space
    // becomes %20, a semicolon %3B and the inner line end %0A, and the final line end is gone.
    const ScratchFolder folder;
    writeFiles(folder.path(), {{"scene.script", "Queue queue(2);\nenqueue(1);\n"}});
    const std::string fragment = "#toy=Queue%20queue(2)%3B%0Aenqueue(1)%3B";
    // The sentence around the link is the same for both runs, so they can differ only in the link
    // itself.
    const auto sentence = [](const std::string& link) {
        return "Step through it in the playground: add `" + link +
               "` to the playground's address.\n";
    };
    expectRun("doc_sync scene 2",
              runIn(folder.path(), {docSync, "scene", "toy", "2", "scene.script"}), 0,
              sentence(fragment + "&step=2"), "");
    // With "last" the link has no step at all, so it is the bare fragment.
    expectRun("doc_sync scene last",
              runIn(folder.path(), {docSync, "scene", "toy", "last", "scene.script"}), 0,
              sentence(fragment), "");
    // Each of these fails for its own reason: zero, a leading zero, a letter after the digit, a
    // sign, and no text at all. A lenient number parser would take "02" and "2a" as 2. The empty
    // one reaches the program as a real argument thanks to quoted().
    for (const std::string step : {"0", "02", "2a", "-1", ""}) {
        const Outcome run = runIn(folder.path(), {docSync, "scene", "toy", step, "scene.script"});
        // The step is added to each check because the loop would otherwise not show which value
        // failed.
        EXPECT_EQ(run.status, 1) << step;
        EXPECT_EQ(run.out, "") << step;
        EXPECT_EQ(run.err, "doc_sync: the step '" + step + "' is not a step's number, nor 'last'\n")
            << step;
    }
}

}  // namespace
