/*
 * Turns a learner's script into a title, a capacity and a list of calls, and finds the same kinds
 * of call in C++ source. parseScript cuts the text into lines and tells parseScriptLine whether
 * the constructor has been seen; a Cursor then takes each line apart against the Grammar, and the
 * first mistake leaves as a ScriptError with its line and column. callsInSource blanks comments
 * and literals, then tries callAt along each line with the same Cursor and readCallRest, but there
 * a ScriptError is caught and the call kept as text. Each parsed Call points at a form inside the
 * Grammar, which must therefore outlive it.
 */
#include "script.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <optional>
#include <sstream>
#include <utility>

namespace {

bool isIdentifierChar(char character) {
    // std::isalnum is undefined for a negative value other than EOF, which a plain char may hold
    // for a non-ASCII byte, hence the cast.
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '_';
}

// A carriage return counts as a space, so a script with CRLF line ends parses like any other:
// std::getline may leave the \r at the end of the line.
bool isSpace(char character) { return character == ' ' || character == '\t' || character == '\r'; }

// Reads one line's tokens from left to right, keeping the column for messages.
class Cursor {
public:
    Cursor(const std::string& text, int number) : line(text), lineNumber(number) {}

    void skipSpaces() {
        while (at < line.size() && isSpace(line[at])) {
            ++at;
        }
    }

    [[nodiscard]] bool atEnd() {
        // Moves the cursor past the spaces even when something follows them, so a position or
        // column read afterwards is that of the next token.
        skipSpaces();
        return at >= line.size();
    }

    // Counted from 1 and in bytes: a tab is one column, and a character of several UTF-8 bytes is
    // several.
    [[nodiscard]] int column() const { return static_cast<int>(at) + 1; }
    [[nodiscard]] std::size_t position() const { return at; }
    void moveTo(std::size_t position) { at = position; }

    // Takes `token` if the line goes on with it, after any spaces.
    bool accept(const std::string& token) {
        // The spaces stay skipped even when the token is refused, and a token taken before a later
        // refusal stays taken. A caller that tries one form and then another has to go back with
        // moveTo. A token longer than the rest of the line simply compares unequal.
        skipSpaces();
        if (line.compare(at, token.size(), token) != 0) {
            return false;
        }
        // A name must end where the token does: "queuex" is not "queue".
        if (isIdentifierChar(token.back()) && at + token.size() < line.size() &&
            isIdentifierChar(line[at + token.size()])) {
            return false;
        }
        at += token.size();
        return true;
    }

    // Takes `token`, or throws naming it as expected and what stands there instead.
    void expect(const std::string& token, const std::string& shown) {
        if (!accept(token)) {
            fail(shown);
        }
    }

    std::string identifier() {
        // Returns an empty string, and takes nothing but spaces, where no identifier character
        // stands; callers have to allow for that. A leading digit is accepted, since the name is
        // only looked up in the grammar afterwards.
        skipSpaces();
        const std::size_t start = at;
        while (at < line.size() && isIdentifierChar(line[at])) {
            ++at;
        }
        return line.substr(start, at - start);
    }

    // A decimal int literal, negative ones included; throws on anything else.
    int value() {
        skipSpaces();
        const int startColumn = column();
        const std::size_t start = at;
        bool negative = false;
        // The minus sign is part of the value here, and spaces may follow it, so "- 5" reads as
        // -5.
        if (at < line.size() && line[at] == '-') {
            negative = true;
            ++at;
            skipSpaces();
        }
        const std::size_t digits = at;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) != 0) {
            ++at;
        }
        const std::string number = line.substr(digits, at - digits);
        if (number.empty()) {
            // Goes back before the sign so that the message quotes it: for enqueue(-x) it reports
            // '-x)' at the minus.
            at = start;
            fail("a value V (a decimal int)");
        }
        const std::string written = line.substr(start, at - start);
        // A lone 0 passes, and so does -0; 00 and 010 are refused.
        if (number.size() > 1 && number[0] == '0') {
            // In C++ a leading 0 makes an octal literal: 010 is 8.
            throw ScriptError(lineNumber, startColumn, "a decimal value without leading zeros",
                              "'" + written + "'");
        }
        long long magnitude = 0;
        for (const char digit : number) {
            magnitude = magnitude * 10 + (digit - '0');
            // INT_MAX + 1 is let through because it is the magnitude of INT_MIN: with a 32-bit
            // int, -2147483648 is accepted and 2147483648 falls to the range check below. Stopping
            // at the first magnitude beyond it keeps a long row of digits from overflowing the
            // long long.
            if (magnitude > static_cast<long long>(INT_MAX) + 1) {
                break;
            }
        }
        const long long result = negative ? -magnitude : magnitude;
        if (result < INT_MIN || result > INT_MAX) {
            throw ScriptError(
                lineNumber, startColumn,
                "a value from " + std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX),
                "'" + written + "'");
        }
        return static_cast<int>(result);
    }

    // What stands at the cursor, for a message: the rest of the line, or its end.
    [[nodiscard]] std::string found() {
        skipSpaces();
        if (at >= line.size()) {
            return "the end of the line";
        }
        std::string rest = line.substr(at);
        while (!rest.empty() && isSpace(rest.back())) {
            rest.pop_back();
        }
        return "'" + rest + "'";
    }

    [[noreturn]] void fail(const std::string& expected) {
        // Has to run before column() is read: found() skips the spaces, so the column then points
        // at the text being quoted. As two arguments of one call, their order would not be fixed.
        const std::string what = found();
        throw ScriptError(lineNumber, column(), expected, what);
    }

private:
    // A reference, not a copy: the string given to the constructor must outlive the cursor, so
    // never pass a temporary.
    const std::string& line;
    int lineNumber;
    std::size_t at = 0;
};

std::string callList(const Grammar& grammar) {
    std::string list;
    for (std::size_t index = 0; index < grammar.calls.size(); ++index) {
        if (index > 0) {
            // The last name is joined with "or", the others with commas, as in "enQueue(V),
            // deQueue(), queue.front->data or queue.rear->data".
            list += index + 1 == grammar.calls.size() ? " or " : ", ";
        }
        list += grammar.calls[index].shown();
    }
    return list;
}

// The rest of a call once its first name is read: the value in parentheses, or the field.
void readCallRest(Cursor& cursor, const CallForm& form, Call& call) {
    switch (form.shape) {
    case CallForm::Shape::NoValue:
        cursor.expect("(", "'(' after " + form.name);
        cursor.expect(")", "')': " + form.name + "() takes no value");
        break;
    case CallForm::Shape::Value:
        cursor.expect("(", "'(' after " + form.name);
        call.value = cursor.value();
        cursor.expect(")", "')' after the value");
        break;
    case CallForm::Shape::FieldRead: {
        // For "front->data" the arrow is at 5, so the field starts at 7 and is "data". The caller
        // has read only "front", as '-' ends an identifier; arrow and field are taken separately,
        // so spaces around the arrow are allowed.
        const std::string field = form.name.substr(form.name.find("->") + 2);
        cursor.expect("->", "'->" + field + "'");
        cursor.expect(field, "'" + field + "' after '->'");
        break;
    }
    }
}

// The form whose name starts with `name`, such as front for front->data; null if none.
const CallForm* formNamed(const Grammar& grammar, const std::string& name) {
    for (const CallForm& form : grammar.calls) {
        // The first match wins, so the parts before the arrow must differ between forms: with both
        // front->data and a front->next in one grammar, the second could not be reached. Passing 0
        // to rfind tests the start of the name only, and the arrow in the pattern keeps "fro" from
        // matching.
        if (form.name == name || form.name.rfind(name + "->", 0) == 0) {
            return &form;
        }
    }
    return nullptr;
}

// A comment's text, without its slashes and the spaces around it.
std::string commentText(const std::string& comment) {
    // Relies on the comment beginning with its two slashes. A bare "//" gives an empty string.
    std::size_t start = 2;
    while (start < comment.size() && isSpace(comment[start])) {
        ++start;
    }
    std::size_t end = comment.size();
    while (end > start && isSpace(comment[end - 1])) {
        --end;
    }
    return comment.substr(start, end - start);
}

// The bytes of a `main prints "..."` comment's literal, with C's escapes \n \r \t \\ \".
std::string reportBytes(const std::string& line, std::size_t literalStart, int lineNumber) {
    std::size_t at = literalStart;
    // Captures `at` by reference, so each message carries the column reached when it is raised,
    // not the one where the literal began.
    const auto failAt = [&](const std::string& expected, const std::string& found) {
        throw ScriptError(lineNumber, static_cast<int>(at) + 1, expected, found);
    };
    while (at < line.size() && isSpace(line[at])) {
        ++at;
    }
    if (at >= line.size() || line[at] != '"') {
        failAt("a string literal after 'main prints'",
               at >= line.size() ? "the end of the line" : "'" + line.substr(at) + "'");
    }
    std::string bytes;
    for (++at; at < line.size(); ++at) {
        const char character = line[at];
        if (character == '"') {
            ++at;
            while (at < line.size() && isSpace(line[at])) {
                ++at;
            }
            if (at < line.size()) {
                failAt("the end of the line after the string", "'" + line.substr(at) + "'");
            }
            return bytes;
        }
        if (character != '\\') {
            bytes += character;
            continue;
        }
        // A backslash that ends the line has nothing to escape, so it leaves the loop and is
        // reported as a missing closing quote.
        if (at + 1 >= line.size()) {
            break;
        }
        switch (line[at + 1]) {
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case '\\':
        case '"':
            bytes += line[at + 1];
            break;
        default:
            failAt(R"(one of the escapes \n \r \t \\ \")",
                   "'\\" + std::string(1, line[at + 1]) + "'");
        }
        // Steps over the escaped character; the loop's own increment has only passed the
        // backslash. Without it the quote of \" would then close the string.
        ++at;
    }
    failAt("the string's closing '\"'", "the end of the line");
    return bytes;  // never reached: failAt throws
}

// A comment that begins with these words is an instruction to the parser, which must be followed
// by a string literal; other comments are plain remarks or the title.
const std::string reportDirective = "main prints";

// Blanks code[from, until) but its line feeds.
void blank(std::string& code, std::size_t from, std::size_t until) {
    // Overwriting in place, rather than erasing, keeps every later character at its line and
    // column. The second bound is needed because literalEnd can return a position past the end of
    // the text.
    for (std::size_t at = from; at < until && at < code.size(); ++at) {
        if (code[at] != '\n') {
            code[at] = ' ';
        }
    }
}

// Where the string or character literal that opens at `at` ends: past its closing quote,
// or at the end of its line. A backslash escapes the character after it.
std::size_t literalEnd(const std::string& code, std::size_t at) {
    const char quote = code[at];
    // A backslash steps over a line feed as well, so a literal continued that way runs on into the
    // next line. If the source ends in a backslash inside a literal, the result is one more than
    // its size.
    for (++at; at < code.size() && code[at] != quote && code[at] != '\n'; ++at) {
        if (code[at] == '\\') {
            ++at;
        }
    }
    return at < code.size() && code[at] == quote ? at + 1 : at;
}

// `source` with its comments and string and character literals blanked out, every line feed
// kept, so that neither a "queue." in a report's text nor one in a comment counts as a call.
std::string withoutCommentsOrLiterals(const std::string& source) {
    std::string code = source;
    std::size_t at = 0;
    while (at < code.size()) {
        std::size_t end = at + 1;
        // Comments and literals are each jumped over whole, so whichever opens first decides: the
        // slashes in "a // b" start no comment, and an apostrophe in a comment opens no literal.
        if (code.compare(at, 2, "//") == 0) {
            end = std::min(code.find('\n', at), code.size());
        } else if (code.compare(at, 2, "/*") == 0) {
            const std::size_t close = code.find("*/", at + 2);
            end = close == std::string::npos ? code.size() : close + 2;
        } else if (code[at] == '"' || code[at] == '\'') {
            end = literalEnd(code, at);
        } else {
            ++at;
            continue;
        }
        blank(code, at, end);
        at = end;
    }
    return code;
}

// The constructor or queue call that starts at `at` in a line of code, moving `at` past it;
// nothing if none starts there. A call whose value is not a literal is kept as written.
std::optional<SourceCall> callAt(const std::string& line, std::size_t& at, int lineNumber,
                                 const Grammar& grammar) {
    Cursor cursor(line, lineNumber);
    cursor.moveTo(at);
    try {
        if (cursor.accept("Queue") && cursor.accept("queue")) {
            int capacity = 0;
            if (grammar.takesCapacity && cursor.accept("(")) {
                capacity = cursor.value();
            }
            at = cursor.position();
            return SourceCall{constructorShown(grammar, capacity), lineNumber};
        }
        // The attempt at a constructor may have moved the cursor, so the second attempt starts
        // again from `at`.
        cursor.moveTo(at);
        if (!(cursor.accept("queue") && cursor.accept("."))) {
            return std::nullopt;
        }
        const std::string name = cursor.identifier();
        const CallForm* form = formNamed(grammar, name);
        // A name the grammar lacks is still listed, without its parentheses: queue.clear() becomes
        // "queue.clear". Only the name is passed over, so a queue call among its arguments is
        // found in its turn.
        if (form == nullptr) {
            at = cursor.position();
            return SourceCall{"queue." + name, lineNumber};
        }
        Call call;
        call.form = form;
        readCallRest(cursor, *form, call);
        at = cursor.position();
        return SourceCall{call.shown(), lineNumber};
    } catch (const ScriptError&) {
        // `at` still marks where the attempt began, as it is moved only once a call has been read.
        // The text up to the semicolon is kept, so queue.enqueue(queue.peek()) is one entry and
        // the inner call is not listed again.
        const std::size_t end = line.find(';', at);
        SourceCall asWritten{line.substr(at, end - at), lineNumber};
        at = end == std::string::npos ? line.size() : end;
        return asWritten;
    }
}

// A call or the constructor written with `argument` between its parentheses: "V" or "N"
// where a message names the form, the value itself where a table shows the call.
std::string callWith(const CallForm& form, const std::string& argument) {
    switch (form.shape) {
    case CallForm::Shape::NoValue:
        return form.name + "()";
    case CallForm::Shape::Value:
        return form.name + "(" + argument + ")";
    case CallForm::Shape::FieldRead:
        // Only a field read carries the "queue." prefix in its shown form; the calls are shown
        // bare, as in "enqueue(3)".
        return "queue." + form.name;
    }
    return form.name;
}

std::string constructorWith(const Grammar& grammar, const std::string& argument) {
    return grammar.takesCapacity ? "Queue queue(" + argument + ")" : "Queue queue";
}

}  // namespace

std::string CallForm::shown() const { return callWith(*this, "V"); }

std::string Grammar::constructorShown() const { return constructorWith(*this, "N"); }

const Grammar& ringGrammar() {
    // Built on the first call and kept until the program ends, so pointers to its forms stay good.
    // The `true` makes the parser require a capacity in the constructor.
    static const Grammar grammar{"ring_fifo_lab",
                                 true,
                                 {{"enqueue", CallForm::Shape::Value},
                                  {"dequeue", CallForm::Shape::NoValue},
                                  {"peek", CallForm::Shape::NoValue},
                                  {"size", CallForm::Shape::NoValue},
                                  {"isEmpty", CallForm::Shape::NoValue},
                                  {"isFull", CallForm::Shape::NoValue}}};
    return grammar;
}

const Grammar& chainGrammar() {
    // With `false`, "Queue queue" stands without parentheses, and a capacity after it is refused
    // as trailing text. The two fields are listed like calls, so a script can read them.
    static const Grammar grammar{"chain_fifo_lab",
                                 false,
                                 {{"enQueue", CallForm::Shape::Value},
                                  {"deQueue", CallForm::Shape::NoValue},
                                  {"front->data", CallForm::Shape::FieldRead},
                                  {"rear->data", CallForm::Shape::FieldRead}}};
    return grammar;
}

// Dereferences the form, so it must be set. For a form that takes no value, the number is ignored.
std::string Call::shown() const { return callWith(*form, std::to_string(value)); }

std::string constructorShown(const Grammar& grammar, int capacity) {
    return constructorWith(grammar, std::to_string(capacity));
}

ScriptError::ScriptError(int line, int column, const std::string& expected,
                         const std::string& found)
    : std::runtime_error(std::to_string(line) + ":" + std::to_string(column) + ": expected " +
                         expected + ", found " + found),
      where(line, column) {}

ScriptLine parseScriptLine(const std::string& line, int lineNumber, const Grammar& grammar,
                           bool constructed) {
    // The first "//" ends the code. That is enough here because the grammar has no strings outside
    // comments; slashes inside a report's string come after this point.
    const std::size_t commentStart = line.find("//");
    const std::string code = line.substr(0, commentStart);
    std::string comment;
    if (commentStart != std::string::npos) {
        comment = commentText(line.substr(commentStart));
    }

    ScriptLine result;
    result.comment = comment;
    Cursor cursor(code, lineNumber);
    if (cursor.atEnd()) {
        // A report belongs to the call on its own line, so one standing alone is refused rather
        // than taken for a remark or the title.
        if (comment.rfind(reportDirective, 0) == 0) {
            throw ScriptError(lineNumber, static_cast<int>(commentStart) + 1,
                              "a call before 'main prints'", "a line with no call");
        }
        return result;
    }
    if (cursor.accept("Queue")) {
        if (constructed) {
            throw ScriptError(lineNumber, 1, "one of " + callList(grammar), "a second constructor");
        }
        cursor.expect("queue", "'queue' after 'Queue'");
        if (grammar.takesCapacity) {
            cursor.expect("(", "'(' and the capacity N after 'Queue queue'");
            result.capacity = cursor.value();
            cursor.expect(")", "')' after the capacity");
        }
        result.kind = ScriptLine::Kind::Constructor;
    } else {
        const std::size_t callStart = cursor.position();
        const int callColumn = cursor.column();
        // The "queue." prefix is optional: enqueue(3) and queue.enqueue(3) give the same call. If
        // the dot is missing, going back makes "queue" itself the name, which then fails the
        // lookup.
        if (!(cursor.accept("queue") && cursor.accept("."))) {
            cursor.moveTo(callStart);
        }
        cursor.skipSpaces();
        const int nameColumn = cursor.column();
        const std::string name = cursor.identifier();
        const CallForm* form = name.empty() ? nullptr : formNamed(grammar, name);
        // Tested before the unknown name, so that whatever comes first in a script without a
        // constructor gets the message about the constructor. Both errors go back to the start of
        // the call to quote it in full; for "  queue.pop()" this one gives column 3, the other
        // column 9.
        if (!constructed) {
            cursor.moveTo(callStart);
            throw ScriptError(lineNumber, callColumn, grammar.constructorShown() + " first",
                              cursor.found());
        }
        if (form == nullptr) {
            cursor.moveTo(callStart);
            throw ScriptError(lineNumber, nameColumn, "one of " + callList(grammar),
                              cursor.found());
        }
        result.kind = ScriptLine::Kind::Call;
        result.call.form = form;
        result.call.line = lineNumber;
        result.call.column = nameColumn;
        readCallRest(cursor, *form, result.call);
    }
    // The semicolon may be left out, so the result is not looked at; a second one is refused by
    // the check below.
    cursor.accept(";");
    if (!cursor.atEnd()) {
        cursor.fail("the end of the line");
    }
    if (comment.rfind(reportDirective, 0) == 0) {
        if (result.kind != ScriptLine::Kind::Call) {
            throw ScriptError(lineNumber, static_cast<int>(commentStart) + 1,
                              "a call before 'main prints'", "the constructor");
        }
        // Searches the whole line again because `comment` has lost its slashes and spaces, and
        // reportBytes needs a position in the full line to give correct columns.
        const std::size_t directive = line.find(reportDirective, commentStart);
        result.call.report = reportBytes(line, directive + reportDirective.size(), lineNumber);
    }
    return result;
}

Script parseScript(const std::string& text, const Grammar& grammar) {
    Script script;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    bool constructed = false;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const ScriptLine parsed = parseScriptLine(line, lineNumber, grammar, constructed);
        switch (parsed.kind) {
        case ScriptLine::Kind::Nothing:
            // The title is the first comment that is not empty on a line of its own above the
            // constructor. Empty lines and bare slashes leave it open for a later line, and a
            // comment beside the constructor is not considered.
            if (!constructed && script.title.empty()) {
                script.title = parsed.comment;
            }
            break;
        case ScriptLine::Kind::Constructor:
            constructed = true;
            script.capacity = parsed.capacity;
            script.constructorLine = lineNumber;
            break;
        case ScriptLine::Kind::Call:
            script.calls.push_back(parsed.call);
            break;
        }
    }
    if (!constructed) {
        // Points just past the text: a script of three lines reports 4:1, an empty one 1:1.
        throw ScriptError(lineNumber + 1, 1, grammar.constructorShown(), "the end of the script");
    }
    return script;
}

std::vector<SourceCall> callsInSource(const std::string& source, const Grammar& grammar) {
    std::vector<SourceCall> calls;
    std::istringstream lines(withoutCommentsOrLiterals(source));
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        for (std::size_t at = 0; at < line.size(); ++at) {
            // A call cannot start in the middle of a name, so the "queue" in myqueue.size() is not
            // taken.
            if (at > 0 && isIdentifierChar(line[at - 1])) {
                continue;
            }
            // callAt moves `at` to just after what it read, and the loop then steps over one more
            // character. In "queue.enqueue(1); queue.enqueue(2);" it leaves 16, the semicolon, and
            // the next try at 17 finds the second call. Where nothing starts, `at` is unchanged
            // and the scan goes on by one.
            if (auto call = callAt(line, at, lineNumber, grammar)) {
                calls.push_back(*call);
            }
        }
    }
    return calls;
}
