// The script reader as the rest of the lab sees it (script.hpp): ScriptReader and the calls' text,
// over the reader in reader.hpp, whose tokens (tokens.hpp) and plain call lines (plain_line.hpp)
// are its own.

#include "script.hpp"

#include "drawing.hpp"
#include "reader.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace lab {

namespace {

// A call or the constructor written with `argument` between its parentheses: "V" or "N"
// where a message names the form, the value itself where a table shows the call.
std::string callWith(const CallForm& form, const std::string& argument) {
    switch (form.shape) {
    case CallForm::Shape::NoValue:
        return form.name + "()";
    case CallForm::Shape::Value:
        return form.name + "(" + argument + ")";
    case CallForm::Shape::FieldRead:
        return "queue." + form.name;
    }
    return form.name;
}

std::string constructorWith(const Grammar& grammar, const std::string& argument) {
    return grammar.takesCapacity ? "Queue queue(" + argument + ")" : "Queue queue";
}

}  // namespace

std::string CallForm::usage() const { return callWith(*this, "V"); }

std::string Grammar::constructorUsage() const { return constructorWith(*this, "N"); }

std::string Call::text() const { return callWith(*form, std::to_string(value)); }

std::string constructorText(const Grammar& grammar, int capacity) {
    return constructorWith(grammar, std::to_string(capacity));
}

ScriptError::ScriptError(int line, int column, const std::string& expected,
                         const std::string& found, std::string hint)
    : std::runtime_error(std::to_string(line) + ":" + std::to_string(column) + ": expected " +
                         expected + ", found " + found),
      where(line, column),
      extra(std::move(hint)) {}

struct ScriptReader::Parts {
    reading::Reader reader;
};

ScriptReader::ScriptReader(std::string_view text, const Grammar& grammar, Script& script,
                           int firstLine, bool whole, bool moreMayFollow, PlainLines plainLines)
    : parts(std::make_unique<Parts>(Parts{
          reading::Reader(script, grammar, text, firstLine, whole, moreMayFollow, plainLines)})) {}

ScriptReader::~ScriptReader() = default;

bool ScriptReader::next(Statement& into) { return parts->reader.next(into); }

ParsedScript parseScript(const std::string& text, const Grammar& grammar, PlainLines plainLines) {
    ParsedScript parsed;
    ScriptReader reader(text, grammar, parsed, 1, true, false, plainLines);
    Statement statement;
    while (reader.next(statement)) {
        parsed.statements.push_back(std::move(statement));
    }
    return parsed;
}

std::vector<Statement> parseMore(Script& script, const std::string& text, int firstLine,
                                 const Grammar& grammar, bool last) {
    Script more = script;
    std::vector<Statement> statements;
    ScriptReader reader(text, grammar, more, firstLine, false, !last);
    Statement statement;
    while (reader.next(statement)) {
        statements.push_back(std::move(statement));
    }
    script = std::move(more);
    return statements;
}

std::string excerpt(const std::string& text, int line, int column, int shownNumber) {
    reading::LineCursor lines(text);
    std::string_view wanted;
    for (int number = 1; number <= line; ++number) {
        if (!lines.next(wanted)) {
            return "";
        }
    }
    if (line < 1) {
        return "";
    }
    // Tabs as single spaces, so that the caret's column is the line's; the column counts
    // bytes, and the caret goes under the character that starts there.
    std::string written(wanted);
    std::replace(written.begin(), written.end(), '\t', ' ');
    const std::size_t split =
        std::min(written.size(), static_cast<std::size_t>(std::max(column, 1) - 1));
    std::string before = printable(written.substr(0, split));
    const std::string after = printable(written.substr(split));
    const std::string number = std::to_string(shownNumber == 0 ? line : shownNumber);
    const int room = 80 - static_cast<int>(4 + number.size() + 3);
    // Keep the column in view: cut from the left, then from the right.
    int caret = columnsOf(before);
    if (caret > room / 2 && caret + columnsOf(after) > room) {
        const std::string_view dropped = reading::firstColumns(before, caret - room / 2 + 1);
        before = "…" + before.substr(dropped.size());
        caret = columnsOf(before);
    }
    std::string shown = before + after;
    if (columnsOf(shown) > room) {
        shown = std::string(reading::firstColumns(shown, room - 1)) + "…";
    }
    return "    " + number + " | " + shown + "\n    " + std::string(number.size(), ' ') + " | " +
           std::string(static_cast<std::size_t>(caret), ' ') + "^";
}

}  // namespace lab
