// The roster read and the gradebook written: see gradebook.hpp.
#include "gradebook.hpp"

#include "drawing.hpp"
#include "failure.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <sstream>

namespace queue_check {

namespace {

// Joins a roster of learners with a summary of scores and writes one gradebook CSV. writeGradebook
// drives it: readRoster checks the roster, csvRows splits the summary, gradebookCsv matches files
// to learners by folder, and the output file is opened only after that. Both inputs go through the
// same CSV reader, whose cursor counts lines so that each row carries the line its errors are
// reported at. The first mistake in either input throws LabFailure and ends the work. Learners or
// files that merely find no match are collected as notes instead, and printed after the gradebook
// is written.
[[noreturn]] void wrongIn(const std::string& program, const std::string& path, std::size_t line,
                          const std::string& what) {
    throw lab::LabFailure{lab::statusBadInput, program + ": " + lab::printable(path) + ":" +
                                                   std::to_string(line) + ": " + what};
}

// Reads the file byte for byte, so "\r\n" reaches csvRows unchanged. An empty file comes back as
// an empty string, not a failure: inserting nothing marks `text` as failed, while the test looks
// at `file`, which a failed open marks.
std::string textOf(const std::string& program, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
        throw lab::LabFailure{lab::statusBadInput,
                              program + ": cannot read " + lab::printable(path)};
    }
    return text.str();
}

// A field for a spreadsheet and an import alike: always quoted, each quote doubled, and a
// text that a spreadsheet would take for a formula (=, +, -, @, a tab or a carriage return
// first) kept as text by an apostrophe.
std::string quoted(const std::string& text, bool mayBeFormula) {
    std::string field = "\"";
    // The apostrophe goes inside the quotes: =1+1 becomes "'=1+1". Callers pass false for ids and
    // scores, where an added character would change the value.
    if (mayBeFormula && !text.empty() &&
        std::string("=+-@\t\r").find(text[0]) != std::string::npos) {
        field += '\'';
    }
    for (const char character : text) {
        field += character == '"' ? std::string("\"\"") : std::string(1, character);
    }
    return field + "\"";
}

// The folder a checked file is under, as a roster names it: "./alice/queue.cpp" is under
// "alice", and so is "alice/second try/queue.cpp".
bool under(const std::string& file, const std::string& folder) {
    // Only a leading "./" is dropped, as rosterEntry does for folders, so that both sides compare
    // in one form.
    const std::string path = file.rfind("./", 0) == 0 ? file.substr(2) : file;
    // The slash must stand right after the folder's name, so "alice2/queue.cpp" is not under
    // "alice"; the size test also keeps that index in range and asks for at least one byte after
    // the slash.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace

namespace {

// Where csvRows is in the text: the byte next read, and its line.
struct CsvCursor {
    // A reference, not a copy: the text must outlive the cursor.
    const std::string& text;
    std::size_t at = 0;
    std::size_t line = 1;

    // The end of the text counts as a field's end, so a last row needs no line end. A carriage
    // return counts too, which keeps it out of plain fields.
    [[nodiscard]] bool atFieldEnd() const {
        return at >= text.size() || text[at] == ',' || text[at] == '\n' || text[at] == '\r';
    }
};

// The quoted field at `cursor`, its opening quote first, read to the byte after its closing
// quote.
std::string quotedField(const std::string& program, const std::string& path, CsvCursor& cursor) {
    // Kept because cursor.line moves on with each line break inside the field; an unclosed quote
    // is reported where it opened, not at the end of the text.
    const std::size_t opened = cursor.line;
    std::string field;
    ++cursor.at;
    for (;;) {
        if (cursor.at >= cursor.text.size()) {
            wrongIn(program, path, opened, "a quoted field is never closed");
        }
        const char byte = cursor.text[cursor.at];
        // Two quotes in a row stand for one: "a""b" gives a"b. The first is added to the field and
        // the cursor skips both; a quote without a second closes the field.
        const bool doubled =
            byte == '"' && cursor.at + 1 < cursor.text.size() && cursor.text[cursor.at + 1] == '"';
        if (byte == '"' && !doubled) {
            ++cursor.at;
            break;
        }
        if (byte == '\n') {
            ++cursor.line;
        }
        field += byte;
        cursor.at += doubled ? 2 : 1;
    }
    if (!cursor.atFieldEnd()) {
        wrongIn(program, path, cursor.line, "a byte after a field's closing quote");
    }
    return field;
}

// The field at `cursor` that is not quoted, read to its comma or line end.
std::string plainField(const std::string& program, const std::string& path, CsvCursor& cursor) {
    std::string field;
    while (!cursor.atFieldEnd()) {
        if (cursor.text[cursor.at] == '"') {
            wrongIn(program, path, cursor.line, "a quote inside a field that is not quoted");
        }
        field += cursor.text[cursor.at++];
    }
    return field;
}

}  // namespace

std::vector<CsvRow> csvRows(const std::string& program, const std::string& path,
                            const std::string& text) {
    std::vector<CsvRow> rows;
    CsvCursor cursor{text};
    // A last line end ends the last row; it begins none.
    while (cursor.at < text.size()) {
        CsvRow row;
        row.line = cursor.line;
        bool more = true;
        while (more) {
            // After a comma that ends the text, the cursor equals the text's size, where a
            // string's [] gives a null character; plainField then adds the empty last field. So
            // "a,b," has three fields.
            row.fields.push_back(cursor.text[cursor.at] == '"' ? quotedField(program, path, cursor)
                                                               : plainField(program, path, cursor));
            more = cursor.at < text.size() && text[cursor.at] == ',';
            cursor.at += more ? 1 : 0;
        }
        // "\r\n", "\n" and a lone "\r" each end one row, since either byte is skipped only if
        // present. A blank line therefore becomes a row of one empty field.
        if (cursor.at < text.size() && text[cursor.at] == '\r') {
            ++cursor.at;
        }
        if (cursor.at < text.size() && text[cursor.at] == '\n') {
            ++cursor.at;
        }
        // Counts the row's own end; line breaks inside quoted fields were already counted by
        // quotedField.
        ++cursor.line;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// The roster's columns, as rosterColumnNames orders them: where each is in a row, or npos.
using RosterColumns = std::array<std::size_t, 6>;
// The order is relied on elsewhere: rosterColumns requires slots 0 and 2, and rosterEntry fills
// its members from slots 0 to 5.
const std::array<const char*, 6> rosterColumnNames{"folder",      "Student",      "ID",
                                                   "SIS User ID", "SIS Login ID", "Section"};

// Turns the header round, so that rows can be read by meaning whatever their order: "ID,folder"
// gives 1 in the folder slot, 0 in the ID slot and npos in the other four. Names must match
// exactly, case included.
RosterColumns rosterColumns(const std::string& program, const std::string& path,
                            const std::vector<std::string>& header) {
    RosterColumns column{};
    column.fill(std::string::npos);
    for (std::size_t index = 0; index < header.size(); ++index) {
        const auto* const name =
            std::find(rosterColumnNames.begin(), rosterColumnNames.end(), header[index]);
        if (name == rosterColumnNames.end()) {
            wrongIn(program, path, 1,
                    "no roster column is named '" + lab::printable(header[index]) +
                        "': they are folder, Student, ID, SIS User ID, SIS Login ID, Section");
        }
        const auto which = static_cast<std::size_t>(name - rosterColumnNames.begin());
        if (column.at(which) != std::string::npos) {
            wrongIn(program, path, 1, "the column " + header[index] + " is named twice");
        }
        column.at(which) = index;
    }
    for (const std::size_t needed : {std::size_t{0}, std::size_t{2}}) {
        if (column.at(needed) == std::string::npos) {
            wrongIn(program, path, 1,
                    std::string("the roster has no column ") + rosterColumnNames.at(needed));
        }
    }
    return column;
}

// One learner's row, its folder as the files checked name it.
RosterEntry rosterEntry(const std::string& program, const std::string& path, const CsvRow& row,
                        const RosterColumns& column, std::size_t width) {
    // Checked first, so that every index from the header is valid in this row. A blank line fails
    // here: it has one field, and a header has at least two.
    if (row.fields.size() != width) {
        wrongIn(program, path, row.line,
                std::to_string(row.fields.size()) + " fields, where the header names " +
                    std::to_string(width));
    }
    for (const std::string& field : row.fields) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so
        // as control bytes. A line break within a quoted field is refused here.
        if (std::any_of(field.begin(), field.end(), [](char character) {
                return static_cast<unsigned char>(character) < 0x20 || character == 0x7f;
            })) {
            wrongIn(program, path, row.line, "a control byte in '" + lab::printable(field) + "'");
        }
    }
    const auto field = [&](std::size_t which) {
        return column.at(which) == std::string::npos ? std::string()
                                                     : row.fields.at(column.at(which));
    };
    RosterEntry entry{field(0), field(1), field(2), field(3), field(4), field(5)};
    if (entry.folder.rfind("./", 0) == 0) {
        entry.folder.erase(0, 2);
    }
    while (!entry.folder.empty() && entry.folder.back() == '/') {
        entry.folder.pop_back();
    }
    // Tested after trimming, so a folder given as "./" or "/" is refused as empty too.
    if (entry.folder.empty() || entry.id.empty()) {
        wrongIn(program, path, row.line, "a learner with no folder or no ID");
    }
    return entry;
}

}  // namespace

std::vector<RosterEntry> readRoster(const std::string& program, const std::string& path) {
    const std::vector<CsvRow> rows = csvRows(program, path, textOf(program, path));
    if (rows.empty()) {
        wrongIn(program, path, 1,
                "the roster is empty: its first line names the columns folder and ID, and any "
                "of Student, SIS User ID, SIS Login ID, Section");
    }
    const RosterColumns column = rosterColumns(program, path, rows.front().fields);
    std::vector<RosterEntry> roster;
    for (std::size_t index = 1; index < rows.size(); ++index) {
        RosterEntry entry =
            rosterEntry(program, path, rows[index], column, rows.front().fields.size());
        // Folders are compared in trimmed form, so "alice" and "./alice/" clash. A repeated folder
        // or ID would make it unclear whose score a file holds.
        for (const RosterEntry& earlier : roster) {
            if (earlier.folder == entry.folder) {
                wrongIn(program, path, rows[index].line,
                        "the folder '" + lab::printable(entry.folder) + "' is named twice");
            }
            if (earlier.id == entry.id) {
                wrongIn(program, path, rows[index].line,
                        "the ID '" + lab::printable(entry.id) + "' is named twice");
            }
        }
        roster.push_back(std::move(entry));
    }
    return roster;
}

std::string gradebookCsv(const std::vector<RosterEntry>& roster, const std::vector<Scored>& scored,
                         const std::string& column, std::string& notes) {
    // The first row that has a maximum supplies Points Possible for the whole column; if none has
    // one, the cell stays empty.
    std::string most;
    for (const Scored& row : scored) {
        if (!row.most.empty()) {
            most = row.most;
            break;
        }
    }
    std::string csv = R"("Student","ID","SIS User ID","SIS Login ID","Section",)" +
                      quoted(column, true) + "\n" + R"("Points Possible","","","","",)" +
                      quoted(most, false) + "\n";
    std::vector<bool> claimed(scored.size(), false);
    for (const RosterEntry& learner : roster) {
        std::vector<std::size_t> theirs;
        for (std::size_t index = 0; index < scored.size(); ++index) {
            if (under(scored[index].file, learner.folder)) {
                theirs.push_back(index);
                // Marked even when the folder holds several files, so that a file left ungraded
                // for that reason is not also noted as under no roster folder.
                claimed[index] = true;
            }
        }
        std::string score;
        if (theirs.empty()) {
            notes += "no submission under " + lab::printable(learner.folder) +
                     "/: the gradebook leaves " + lab::printable(learner.id) + "'s grade empty\n";
        } else if (theirs.size() > 1) {
            notes += lab::printable(learner.folder) + "/ holds " + std::to_string(theirs.size()) +
                     " queue.cpp files: the gradebook leaves " + lab::printable(learner.id) +
                     "'s grade empty\n";
        } else {
            // May itself be empty, where the summary has no score for the file.
            score = scored[theirs.front()].score;
        }
        csv += quoted(learner.student, true) + "," + quoted(learner.id, false) + "," +
               quoted(learner.sisUserId, false) + "," + quoted(learner.sisLoginId, false) + "," +
               quoted(learner.section, true) + "," + quoted(score, false) + "\n";
    }
    for (std::size_t index = 0; index < scored.size(); ++index) {
        if (!claimed[index]) {
            notes += lab::printable(scored[index].file) +
                     ": under no roster folder, so not in the gradebook\n";
        }
    }
    return csv;
}

void writeGradebook(const std::string& program, const std::string& roster,
                    const std::string& summary, const std::string& gradebook) {
    const std::vector<RosterEntry> learners = readRoster(program, roster);
    std::vector<Scored> scored;
    const std::vector<CsvRow> rows = csvRows(program, summary, textOf(program, summary));
    // Starts at 1 to pass over the header row, whose names are not compared.
    for (std::size_t index = 1; index < rows.size(); ++index) {
        const std::vector<std::string>& fields = rows[index].fields;
        if (fields.size() != 4) {
            wrongIn(program, summary, rows[index].line, "not a row of file,built,score,max_score");
        }
        // The second field, built, is left out.
        scored.push_back({fields[0], fields[2], fields[3]});
    }
    std::string notes;
    const std::string csv = gradebookCsv(learners, scored, "queue.cpp", notes);
    // Truncates an existing gradebook, so it comes after both inputs have been read and checked: a
    // mistake in them leaves the old file as it was.
    std::ofstream file(gradebook, std::ios::binary | std::ios::trunc);
    file << csv;
    // Flushing here brings out a write error, such as a full disk, while it can still be reported;
    // the stream's destructor would say nothing.
    if (!file.flush()) {
        throw lab::LabFailure{lab::statusLabFailed,
                              program + ": cannot write " + lab::printable(gradebook)};
    }
    std::cerr << notes;
}

}  // namespace queue_check
