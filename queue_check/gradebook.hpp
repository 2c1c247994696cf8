#pragma once

// A class's scores in one table a learning platform imports: --roster's CSV, which maps
// each submission's folder to the learner's ids on the platform, read and checked, and the
// scores of summary.csv written in Canvas's gradebook import format.

#include <cstddef>
#include <string>
#include <vector>

namespace queue_check {

// The rows of a CSV file as RFC 4180 reads them: fields split at commas, a quoted field
// holding commas, quotes doubled and line ends; each row with its first line's number.
struct CsvRow {
    std::size_t line = 0;
    std::vector<std::string> fields;
};

// Throws LabFailure{2} naming `path` and the line of the first mistake (a quote left open,
// a byte after a closing quote).
std::vector<CsvRow> csvRows(const std::string& program, const std::string& path,
                            const std::string& text);

// One learner of the roster: the folder their queue.cpp is under, and what Canvas matches
// and shows. Invariant: folder and id are never empty, and no two rows share either.
struct RosterEntry {
    std::string folder;  // as the files checked name it, without a leading "./" or a last "/"
    std::string student;
    std::string id;  // Canvas's user ID, which its import matches rows by
    std::string sisUserId;
    std::string sisLoginId;
    std::string section;
};

// The roster in `path`: a header naming the columns folder and ID, and any of Student,
// SIS User ID, SIS Login ID and Section, in any order, then a row a learner. Throws
// LabFailure{2} naming the file and line: a missing column, a row of another length, an empty
// folder or ID, one named twice, a control byte.
std::vector<RosterEntry> readRoster(const std::string& program, const std::string& path);

// A row of summary.csv, as writeResults writes it: the file, and its score and most, empty
// where it could not be checked.
struct Scored {
    std::string file;
    std::string score;
    std::string most;
};

// Canvas's gradebook import CSV: Student, ID, SIS User ID, SIS Login ID, Section, then one
// column for the assignment, named `column`, with a "Points Possible" row first. A learner's
// score is that of the file under their folder; empty (Canvas leaves the grade as it is)
// where they have none or it could not be checked. Every field is quoted, and a text field
// that a spreadsheet would read as a formula starts with an apostrophe. `notes` gets a
// line for each learner without a file, each file without a learner and each folder
// holding several files.
std::string gradebookCsv(const std::vector<RosterEntry>& roster, const std::vector<Scored>& scored,
                         const std::string& column, std::string& notes);

// Reads the roster and `summary` (a summary.csv), and writes their gradebook to `gradebook`,
// its notes on standard error; LabFailure{2} or {4} naming the file where one cannot be read
// or written.
void writeGradebook(const std::string& program, const std::string& roster,
                    const std::string& summary, const std::string& gradebook);

}  // namespace queue_check
