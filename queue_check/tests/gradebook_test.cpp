// The class's gradebook: the CSV reader on good and broken files, the roster's refusals,
// and Canvas's import file, every byte, for a class with each kind of learner in it.
#include "gradebook.hpp"
#include "failure.hpp"
#include "scratch_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace queue_check {
namespace {

// `text` in a scratch file, named by a path that reads it from its start.
class TextFile {
public:
    // Writes by size rather than up to a terminator, so an empty text gives an empty file and a
    // zero byte inside the text would be kept.
    explicit TextFile(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), file.stream());
        // The reader opens the file by path and sees only what has left the stdio buffer, so
        // without this flush it could find an empty file.
        std::fflush(file.stream());
    }
    // The path names an open descriptor of this process, so it works only while this object lives;
    // keep the TextFile in a variable until the read is done.
    [[nodiscard]] std::string path() const {
        return "/proc/self/fd/" + std::to_string(file.descriptor());
    }

private:
    ScratchFile file;
};

struct GoodCsv {
    // Becomes the last part of the test's name, so it must be unique in its suite and hold only
    // letters, digits and underscores, as googletest requires.
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> lines;
};

// googletest finds this by argument-dependent lookup and shows the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const GoodCsv& csv, std::ostream* out) { *out << csv.name; }

class CsvTest : public ::testing::TestWithParam<GoodCsv> {};

TEST_P(CsvTest, ReadsFieldsAsRfc4180Does) {
    const std::vector<CsvRow> rows = csvRows("lab", "roster.csv", GetParam().text);
    // Stops the test on a wrong row count, since the loop below would otherwise index past the end
    // of the expected rows.
    ASSERT_EQ(rows.size(), GetParam().rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].fields, GetParam().rows[index]) << "row " << index;
        EXPECT_EQ(rows[index].line, GetParam().lines[index]) << "row " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvTest,
    ::testing::Values(
        GoodCsv{"Plain", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        GoodCsv{"NoLastLineEnd", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        GoodCsv{"CrLf", "a,b\r\nc,\r\n", {{"a", "b"}, {"c", ""}}, {1, 2}},
        GoodCsv{"QuotedCommaAndQuote", "\"Smith, \"\"Al\"\"\",1\n", {{"Smith, \"Al\"", "1"}}, {1}},
        GoodCsv{
            "LineEndInQuotes", "\"two\nlines\",x\nnext\n", {{"two\nlines", "x"}, {"next"}}, {1, 3}},
        GoodCsv{"EmptyFields", ",,\n", {{"", "", ""}}, {1}}),
    [](const auto& shown) { return std::string(shown.param.name); });

struct BadFile {
    const char* name;
    std::string text;
    std::string message;  // the whole of it
};

void PrintTo(const BadFile& file, std::ostream* out) { *out << file.name; }

class BadCsvTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadCsvTest, NamesTheLineOfTheMistake) {
    try {
        csvRows("lab", "roster.csv", GetParam().text);
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below, and googletest reports it as a failure.
        FAIL() << "read";
    } catch (const lab::LabFailure& failure) {
        EXPECT_EQ(failure.status, 2);
        EXPECT_EQ(failure.message, GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadCsvTest,
    ::testing::Values(BadFile{"QuoteNeverClosed", "a\n\"b,\nc\n",
                              "lab: roster.csv:2: a quoted field is never closed"},
                      BadFile{"ByteAfterClosingQuote", "a\n\"b\"c\n",
                              "lab: roster.csv:2: a byte after a field's closing quote"},
                      BadFile{"QuoteInsideAField", "a\nb\"c\n",
                              "lab: roster.csv:2: a quote inside a field that is not quoted"}),
    [](const auto& shown) { return std::string(shown.param.name); });

class BadRosterTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadRosterTest, IsRefusedNamingTheLine) {
    const TextFile roster(GetParam().text);
    try {
        readRoster("lab", roster.path());
        FAIL() << "read";
    } catch (const lab::LabFailure& failure) {
        EXPECT_EQ(failure.status, 2);
        // Here the expected text starts at the line number, because the path before it holds a
        // descriptor number known only at run time.
        EXPECT_EQ(failure.message, "lab: " + roster.path() + ":" + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rosters, BadRosterTest,
    ::testing::Values(
        BadFile{"Empty", "",
                "1: the roster is empty: its first line names the columns folder and ID, and "
                "any of Student, SIS User ID, SIS Login ID, Section"},
        BadFile{"NoIdColumn", "folder,Student\nalice,Alice\n", "1: the roster has no column ID"},
        BadFile{"NoFolderColumn", "ID\n1\n", "1: the roster has no column folder"},
        BadFile{"UnknownColumn", "folder,ID,Grade\n",
                "1: no roster column is named 'Grade': they are folder, Student, ID, SIS User "
                "ID, SIS Login ID, Section"},
        BadFile{"ColumnTwice", "folder,ID,ID\n", "1: the column ID is named twice"},
        BadFile{"RowTooShort", "folder,ID\nalice,1\nbob\n",
                "3: 1 fields, where the header names 2"},
        BadFile{"EmptyId", "folder,ID\nalice,\n", "2: a learner with no folder or no ID"},
        BadFile{"FolderOnlyADot", "folder,ID\n./,1\n", "2: a learner with no folder or no ID"},
        BadFile{"FolderTwice", "folder,ID\nalice,1\n./alice/,2\n",
                "3: the folder 'alice' is named twice"},
        BadFile{"IdTwice", "folder,ID\nalice,1\nbob,1\n", "3: the ID '1' is named twice"},
        BadFile{"ControlByte", "folder,ID,Student\nalice,1,\"A\x1b[31m\"\n",
                "2: a control byte in 'A\\x1b[31m'"}),
    [](const auto& shown) { return std::string(shown.param.name); });

// The header alone decides which field is which. "./alice/" loses its leading "./" and its last
// slash, while the slash and the space inside "grace/second try" stay.
TEST(RosterTest, ReadsColumnsInAnyOrderAndFoldersAsTheFilesNameThem) {
    const TextFile roster(
        "Section,ID,folder,Student\nA,101,./alice/,\"Smith, Alice\"\nB,102,grace/second "
        "try,Grace\n");
    const std::vector<RosterEntry> read = readRoster("lab", roster.path());
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read[0].folder, "alice");
    EXPECT_EQ(read[0].id, "101");
    EXPECT_EQ(read[0].student, "Smith, Alice");
    EXPECT_EQ(read[0].section, "A");
    // The header has no SIS User ID column, and an optional column left out reads as an empty
    // string.
    EXPECT_EQ(read[0].sisUserId, "");
    EXPECT_EQ(read[1].folder, "grace/second try");
}

TEST(GradebookTest, WritesCanvasImportWithEveryFieldEscaped) {
    // Values are given by position: folder, student, ID, SIS user ID, SIS login ID, section.
    const std::vector<RosterEntry> roster{
        {"alice", "Smith, Alice", "101", "s101", "asmith", "A"},
        {"bob", "=HYPERLINK(\"x\")", "102", "", "", "-B"},  // no file: an empty grade
        {"carol", "Carol \"CJ\"", "103", "", "", ""},       // could not be checked
        {"erin", "Erin", "104", "", "", ""},                // two files: left empty
        {"grace", "Grace", "105", "", "", ""},              // a deeper folder
    };
    // Paths come with and without a leading "./", and both must match a roster folder. "alicea"
    // begins with "alice" but is another folder, so a bare prefix comparison would wrongly give
    // alice a second file.
    const std::vector<Scored> scored{
        {"./alice/queue.cpp", "85.0", "100.0"}, {"./carol/queue.cpp", "", ""},
        {"./dave/queue.cpp", "10.0", "100.0"},  {"./erin/a/queue.cpp", "1.0", "100.0"},
        {"./erin/b/queue.cpp", "2.0", "100.0"}, {"grace/second try/queue.cpp", "100.0", "100.0"},
        {"./alicea/queue.cpp", "7.0", "100.0"},
    };
    std::string notes;
    // Every field is quoted and inner quotes are doubled. A field starting with = or - gets an
    // apostrophe in front, so a spreadsheet shows it as text instead of working it out as a
    // formula. Rows keep the roster's order, and the learners without a usable grade still have
    // theirs.
    EXPECT_EQ(gradebookCsv(roster, scored, "queue.cpp", notes),
              "\"Student\",\"ID\",\"SIS User ID\",\"SIS Login ID\",\"Section\",\"queue.cpp\"\n"
              "\"Points Possible\",\"\",\"\",\"\",\"\",\"100.0\"\n"
              "\"Smith, Alice\",\"101\",\"s101\",\"asmith\",\"A\",\"85.0\"\n"
              "\"'=HYPERLINK(\"\"x\"\")\",\"102\",\"\",\"\",\"'-B\",\"\"\n"
              "\"Carol \"\"CJ\"\"\",\"103\",\"\",\"\",\"\",\"\"\n"
              "\"Erin\",\"104\",\"\",\"\",\"\",\"\"\n"
              "\"Grace\",\"105\",\"\",\"\",\"\",\"100.0\"\n");
    // Notes on learners come first, in roster order, then those on files outside the roster, in
    // the order scored. Carol's grade is empty too but gets no note, since exactly one file was
    // found for her.
    EXPECT_EQ(notes,
              "no submission under bob/: the gradebook leaves 102's grade empty\n"
              "erin/ holds 2 queue.cpp files: the gradebook leaves 104's grade empty\n"
              "./dave/queue.cpp: under no roster folder, so not in the gradebook\n"
              "./alicea/queue.cpp: under no roster folder, so not in the gradebook\n");
}

}  // namespace
}  // namespace queue_check
