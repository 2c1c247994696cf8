#include "script.hpp"

#include "drawing.hpp"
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

// ---------------------------------------------------------------------------------------
// The text, checked and cut into tokens.

// Where a script holds what it may not: a control byte other than a tab, a line end, a
// form feed or a vertical tab; a byte that is not part of valid UTF-8; or a character that
// no terminal, picture or page may show as it is. Returns the offset of the first such piece
// and its length, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> firstBadByte(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte >= 0x20U && byte < 0x7FU) || byte == '\n') {
            ++at;  // the common case, printable ASCII, without decoding
            continue;
        }
        const Piece piece = pieceAt(text, at);
        const bool space = piece.code == '\t' || piece.code == '\n' || piece.code == '\r' ||
                           piece.code == '\f' || piece.code == '\v';
        if (isUnsafe(piece) && !(piece.valid && space)) {
            return std::make_pair(at, piece.size);
        }
        at += piece.size;
    }
    return std::nullopt;
}

// The longest start of `text` that fits `columns` columns, never cut inside a character.
std::string_view firstColumns(std::string_view text, int columns) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Piece piece = pieceAt(text, at);
        columns -= piece.valid && isWide(piece.code) ? 2 : 1;
        if (columns < 0) {
            break;
        }
        at += piece.size;
    }
    return text.substr(0, at);
}

// A // comment: its words, and where it stands.
struct Comment {
    std::string text;           // without the slashes and the spaces around the words
    std::string_view lineText;  // the line it stands on, as written
    int line = 0;
    int column = 0;
    bool alone = false;  // nothing but spaces before it on its line
};

struct Token {
    enum class Kind { Word, Number, String, Character, Punct, End };
    Kind kind = Kind::End;
    std::string_view text;      // as written, in the script's own text, a literal's quotes too
    std::string_view lineText;  // the line it stands on, as written
    int line = 0;               // 1-based
    int column = 0;             // 1-based, in bytes
};

// C++'s identifiers in ASCII, whatever the C locale says a letter is, looked up in a table
// made once: every byte of a long script is asked about.
enum CharClass : unsigned char { Other = 0, Start = 1, Digit = 2, Blank = 4 };

constexpr std::array<unsigned char, 256> charClasses() {
    std::array<unsigned char, 256> classes{};
    for (int character = 0; character < 256; ++character) {
        const bool letter = (character >= 'a' && character <= 'z') ||
                            (character >= 'A' && character <= 'Z') || character == '_';
        const bool digit = character >= '0' && character <= '9';
        const bool blank = character == ' ' || character == '\t';
        classes.at(static_cast<std::size_t>(character)) = letter  ? Start
                                                          : digit ? Digit
                                                          : blank ? Blank
                                                                  : Other;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> characterClasses = charClasses();

bool isIdentifierStart(char character) {
    return characterClasses.at(static_cast<unsigned char>(character)) == Start;
}

bool isIdentifierChar(char character) {
    return (characterClasses.at(static_cast<unsigned char>(character)) & (Start | Digit)) != 0;
}

// A space or a tab.
bool isBlank(char character) {
    return characterClasses.at(static_cast<unsigned char>(character)) == Blank;
}

// The script's lines, without their ends, one at a time: LF, CR LF and a lone CR each end a
// line, as a compiler reads them, and a UTF-8 byte order mark at the start is not part of
// line 1. A long script is never held as a list of its lines.
class LineCursor {
public:
    explicit LineCursor(std::string_view text)
        : rest(text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text) {}

    // The next line, without its end; false past the last.
    bool next(std::string_view& line) {
        if (rest.empty()) {
            return false;
        }
        // A lone CR is rare: look for a LF first, then for a CR before it.
        const auto* lineFeed =
            static_cast<const char*>(std::memchr(rest.data(), '\n', rest.size()));
        std::size_t end =
            lineFeed == nullptr ? rest.size() : static_cast<std::size_t>(lineFeed - rest.data());
        if (const auto* carriageReturn =
                static_cast<const char*>(std::memchr(rest.data(), '\r', end))) {
            end = static_cast<std::size_t>(carriageReturn - rest.data());
        }
        line = rest.substr(0, end);
        const bool crlf = end + 1 < rest.size() && rest[end] == '\r' && rest[end + 1] == '\n';
        rest.remove_prefix(std::min(rest.size(), end + (crlf ? 2 : 1)));
        return true;
    }

    // The text from the next line on, and a way past the first `length` bytes of it, which
    // must end a line: for a reader that finds the line's end itself.
    [[nodiscard]] std::string_view remaining() const { return rest; }
    void skip(std::size_t length) { rest.remove_prefix(length); }

private:
    std::string_view rest;
};

// What stands at a column of a line, for a message: the rest of the line from there, cut
// short and made safe to print, or its end.
std::string foundAt(std::string_view line, int column) {
    auto at = static_cast<std::size_t>(column - 1);
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        ++at;
    }
    if (at >= line.size()) {
        return "the end of the line";
    }
    std::string_view rest = line.substr(at);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    constexpr int longest = 40;
    std::string shown(firstColumns(rest, longest));
    if (shown.size() < rest.size()) {
        shown += "…";
    }
    return "'" + printable(shown) + "'";
}

std::string hexByte(unsigned char byte) {
    static constexpr std::string_view digits = "0123456789abcdef";
    return std::string("\\x") + digits.at(byte >> 4U) + digits.at(byte & 0xFU);
}

// The script cut into tokens as the reader asks for them, a line at a time, so that only the
// tokens of the statement being read are held. Comments are kept beside the tokens, since a
// title and a `main prints` report are written in them; #include lines are dropped whole.
class Tokens {
public:
    Tokens(std::string_view script, int firstLine) : lines(script), lineNumber(firstLine - 1) {}

    // Tokens are given by value, a few words each, so that the buffer may grow while the
    // reader still looks at a token it was given.
    [[nodiscard]] Token peek(std::size_t ahead = 0) { return held(ahead); }
    Token take() {
        if (next >= buffer.size()) {
            fill(next + 1);
        }
        last = buffer[next];
        if (next + 1 < buffer.size() || last.kind != Token::Kind::End) {
            ++next;
        }
        return last;
    }
    // The token taken last.
    [[nodiscard]] const Token& previous() const { return last; }

    // Drops the tokens taken so far: the reader holds none of them any more.
    void release() {
        if (next == 0) {
            return;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(next));
        next = 0;
    }

    // A String's or a Character's bytes, its escapes read: checked when it was cut, so
    // read again here only for a literal that a statement uses.
    [[nodiscard]] std::string bytesOf(const Token& literalToken) const {
        std::string bytes;
        std::size_t at = 0;
        literal(literalToken.text, at, &bytes);
        return bytes;
    }

    // Whether the token `ahead` is the word or punctuation `word`; a string's bytes never are.
    [[nodiscard]] bool is(std::string_view word, std::size_t ahead = 0) {
        const Token& token = held(ahead);
        return (token.kind == Token::Kind::Word || token.kind == Token::Kind::Punct) &&
               token.text == word;
    }
    bool accept(std::string_view word) {
        if (!is(word)) {
            return false;
        }
        take();
        return true;
    }

    // Throws at `token`: what was expected there, and what stands there instead.
    [[noreturn]] static void failAt(const Token& token, const std::string& expected,
                                    const std::string& hint = "") {
        const std::string found = token.kind == Token::Kind::End
                                      ? "the end of the script"
                                      : foundAt(token.lineText, token.column);
        ScriptError error(token.line, token.column, expected, found, hint);
        if (token.kind == Token::Kind::End) {
            error.markUnfinished();
        }
        throw error;
    }

    // The comments cut so far and not yet taken, in line order, one a line at most.
    std::deque<Comment>& comments() { return cut; }

    // The text from the next line on, where no token is held and no block comment is open,
    // so that the reader may read a plain line without cutting it; false otherwise. That
    // line's number is lineAfter(), and takeLine() takes it, `length` bytes with its end. A
    // plain line holds no comment, so no comment's place depends on its tokens.
    bool peekLines(std::string_view& rest) const {
        rest = lines.remaining();
        return buffer.size() == next && !inBlockComment && !ended && !rest.empty();
    }
    [[nodiscard]] int lineAfter() const { return lineNumber + 1; }
    void takeLine(std::size_t length) {
        lines.skip(length);
        ++lineNumber;
    }

private:
    // Cuts lines until `count` tokens are held, or the text ends with the End token.
    // The token `ahead` of the next, or the End token past the last, where the buffer holds
    // it: valid until the buffer grows.
    const Token& held(std::size_t ahead) {
        if (next + ahead >= buffer.size()) {
            fill(next + ahead + 1);
        }
        return buffer[std::min(next + ahead, buffer.size() - 1)];
    }

    void fill(std::size_t count) {
        std::string_view line;
        while (buffer.size() < count && !ended) {
            if (!lines.next(line)) {
                if (inBlockComment) {
                    ScriptError error(openComment.first, openComment.second,
                                      "'*/' to close the comment opened here",
                                      "the end of the script");
                    error.markUnfinished();
                    throw error;
                }
                Token end;
                end.line = lineNumber + 1;
                end.column = 1;
                buffer.push_back(end);
                ended = true;
                break;
            }
            ++lineNumber;
            checkBytes(line);
            cutLine(line);
        }
    }

    // Refuses a line that holds a byte that no script may hold, at its line and column. A
    // plain line needs no such check: it holds only the characters of a call.
    void checkBytes(std::string_view line) const {
        if (const auto bad = firstBadByte(line)) {
            std::string bytes;
            for (std::size_t index = 0; index < bad->second; ++index) {
                bytes += hexByte(static_cast<unsigned char>(line[bad->first + index]));
            }
            throw ScriptError(lineNumber, static_cast<int>(bad->first) + 1,
                              "text in UTF-8 without control characters",
                              "the byte" + std::string(bad->second > 1 ? "s " : " ") + bytes);
        }
    }

    [[noreturn]] void failInLine(std::string_view line, std::size_t column,
                                 const std::string& expected) const {
        throw ScriptError(lineNumber, static_cast<int>(column) + 1, expected,
                          foundAt(line, static_cast<int>(column) + 1));
    }

    void push(Token::Kind kind, std::string_view word, std::string_view line, std::size_t column) {
        buffer.push_back(Token{kind, word, line, lineNumber, static_cast<int>(column) + 1});
        lastCutLine = lineNumber;
    }

    // Reads the string or character literal at `at`, with C's escapes, moving `at` past its
    // close; its bytes go to `bytes` unless that is null.
    void literal(std::string_view line, std::size_t& at, std::string* bytes) const {
        const char quote = line[at];
        const std::size_t open = at;
        for (++at; at < line.size() && line[at] != quote;) {
            if (line[at] != '\\') {
                const std::size_t plain = at;
                while (at < line.size() && line[at] != quote && line[at] != '\\') {
                    ++at;
                }
                if (bytes != nullptr) {
                    bytes->append(line.substr(plain, at - plain));
                }
            } else if (at + 1 >= line.size()) {
                at = line.size();  // a backslash that ends the line: the literal is not closed
            } else {
                const char byte = escaped(line, at);
                if (bytes != nullptr) {
                    bytes->push_back(byte);
                }
            }
        }
        if (at >= line.size()) {
            failInLine(line, open,
                       std::string("a closing ") + (quote == '"' ? "'\"'" : "\"'\"") +
                           " on the same line");
        }
        ++at;
    }

    // The byte of the escape whose backslash is at `at`, as C++ reads it, moving `at` past
    // it: a simple escape, up to three octal digits, or \x and hex digits.
    char escaped(std::string_view line, std::size_t& at) const {
        const std::size_t backslash = at++;
        const char escape = line[at++];
        static constexpr std::string_view simple = "n\nt\tr\r\\\\\"\"''??a\ab\bf\fv\v";
        for (std::size_t index = 0; index < simple.size(); index += 2) {
            if (simple[index] == escape) {
                return simple[index + 1];
            }
        }
        unsigned int value = 0;
        if (escape >= '0' && escape <= '7') {
            value = static_cast<unsigned int>(escape - '0');
            for (int more = 0; more < 2 && at < line.size() && line[at] >= '0' && line[at] <= '7';
                 ++more) {
                value = value * 8 + static_cast<unsigned int>(line[at++] - '0');
            }
        } else if (escape == 'x' && at < line.size() &&
                   std::isxdigit(static_cast<unsigned char>(line[at])) != 0) {
            while (at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])) != 0) {
                const char digit = line[at++];
                value = value * 16 +
                        static_cast<unsigned int>(
                            std::isdigit(static_cast<unsigned char>(digit)) != 0
                                ? digit - '0'
                                : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10);
                if (value > 0xFFU) {
                    failInLine(line, backslash, "an escape of one byte, \\x00 to \\xff");
                }
            }
        } else {
            failInLine(
                line, backslash,
                R"(one of C++'s escapes: \n \t \r \\ \" \' \? \a \b \f \v, octal \0 to \377 or \x00 to \xff)");
        }
        if (value > 0xFFU) {
            failInLine(line, backslash, "an escape of one byte, \\0 to \\377");
        }
        return static_cast<char>(value);
    }

    // Cuts one line into tokens, going on from a block comment that an earlier line opened.
    void cutLine(std::string_view line) {
        std::size_t at = spacesFrom(line, 0);
        if (inBlockComment) {
            at = blockCommentEnd(line, 0);
        } else if (at < line.size() && line[at] == '#') {
            preprocessorLine(line, at);
            return;
        }
        while ((at = spacesFrom(line, at)) < line.size()) {
            at = cutToken(line, at);
        }
    }

    // Past the white space at `at`: a line holds no line end, so a space, a tab, a form feed
    // or a vertical tab.
    static std::size_t spacesFrom(std::string_view line, std::size_t at) {
        while (at < line.size() &&
               (line[at] == ' ' || line[at] == '\t' || line[at] == '\f' || line[at] == '\v')) {
            ++at;
        }
        return at;
    }

    // Past the "*/" that closes a block comment, or the line's end, with the comment open.
    std::size_t blockCommentEnd(std::string_view line, std::size_t from) {
        const std::size_t close = line.find("*/", from);
        inBlockComment = close == std::string_view::npos;
        return inBlockComment ? line.size() : close + 2;
    }

    // A preprocessor line: only #include, which the lab needs nothing from.
    void preprocessorLine(std::string_view line, std::size_t at) const {
        const std::size_t word = line.find_first_not_of(" \t", at + 1);
        if (word == std::string_view::npos || line.substr(word, 7) != "include") {
            failInLine(line, at, "#include, the one preprocessor line the lab reads");
        }
    }

    // Takes the token, or the comment, that starts at `at`, and returns where it ends.
    std::size_t cutToken(std::string_view line, std::size_t at) {
        const char character = line[at];
        if (line.substr(at, 2) == "//") {
            lineComment(line, at);
            return line.size();
        }
        if (line.substr(at, 2) == "/*") {
            openComment = {lineNumber, static_cast<int>(at) + 1};
            return blockCommentEnd(line, at + 2);
        }
        if (character == '"' || character == '\'') {
            std::size_t end = at;
            literal(line, end, nullptr);
            push(character == '"' ? Token::Kind::String : Token::Kind::Character,
                 line.substr(at, end - at), line, at);
            return end;
        }
        std::size_t end = at + 1;
        Token::Kind kind = Token::Kind::Punct;
        if (isIdentifierStart(character)) {
            kind = Token::Kind::Word;
            while (end < line.size() && isIdentifierChar(line[end])) {
                ++end;
            }
        } else if (std::isdigit(static_cast<unsigned char>(character)) != 0) {
            // Digits and whatever a C++ number may carry on (suffixes, separators, hex), so
            // that 1'000 or 0x10 is refused whole rather than read in part.
            kind = Token::Kind::Number;
            while (end < line.size() &&
                   (isIdentifierChar(line[end]) || line[end] == '\'' || line[end] == '.')) {
                ++end;
            }
        } else if (end < line.size() && isPair(character, line[end])) {
            end = at + 2;
        }
        push(kind, line.substr(at, end - at), line, at);
        return end;
    }

    // Whether two characters make one token: << -> :: == != && || ++ -- >>.
    static bool isPair(char first, char second) {
        switch (first) {
        case '<':
        case ':':
        case '=':
        case '&':
        case '|':
        case '+':
        case '>':
            return second == first || (first == '=' && second == '=');
        case '-':
            return second == '-' || second == '>';
        case '!':
            return second == '=';
        default:
            return false;
        }
    }

    void lineComment(std::string_view line, std::size_t at) {
        std::string_view words = line.substr(at + 2);
        const std::size_t first = words.find_first_not_of(" \t");
        words = first == std::string_view::npos ? std::string_view() : words.substr(first);
        words = words.substr(0, words.find_last_not_of(" \t") + 1);
        Comment comment;
        comment.text = std::string(words);
        comment.lineText = line;
        comment.line = lineNumber;
        comment.column = static_cast<int>(at) + 1;
        comment.alone = lastCutLine != lineNumber;
        cut.push_back(std::move(comment));
    }

    LineCursor lines;
    int lineNumber;       // the line cut last
    int lastCutLine = 0;  // the line of the token cut last
    bool inBlockComment = false;
    std::pair<int, int> openComment;  // the line and column of the last "/*"
    bool ended = false;               // the End token is in the buffer
    std::vector<Token> buffer;        // from the first token of the statement being read
    std::size_t next = 0;             // the token that peek() gives
    Token last;                       // the token taken last
    std::deque<Comment> cut;
};

// ---------------------------------------------------------------------------------------
// Hints for likely slips.

std::size_t editDistance(std::string_view from, std::string_view target) {
    std::vector<std::size_t> row(target.size() + 1);
    for (std::size_t index = 0; index <= target.size(); ++index) {
        row[index] = index;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= target.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == target[j - 1] ? 0U : 1U)});
            diagonal = above;
        }
    }
    return row[target.size()];
}

bool sameIgnoringCase(std::string_view one, std::string_view other) {
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(), [](char mine, char theirs) {
               return std::tolower(static_cast<unsigned char>(mine)) ==
                      std::tolower(static_cast<unsigned char>(theirs));
           });
}

// A sentence for a name that is not one of the grammar's calls, or "".
std::string nameHint(const Grammar& grammar, const std::string& name) {
    for (const auto& [theirs, ours] : grammar.otherSpellings) {
        if (name == theirs) {
            return name + " is the other queue's spelling: this queue's is " + ours + ".";
        }
    }
    for (const CallForm& form : grammar.calls) {
        const std::string member = form.name.substr(0, form.name.find("->"));
        if (sameIgnoringCase(name, member) ||
            (name.size() > 2 && editDistance(name, member) <= 2)) {
            return "Did you mean " + form.usage() + "? Names in C++ are case-sensitive.";
        }
    }
    return "";
}

// ---------------------------------------------------------------------------------------
// The reader.

std::string callList(const Grammar& grammar) {
    std::string list;
    for (std::size_t index = 0; index < grammar.calls.size(); ++index) {
        if (index > 0) {
            list += index + 1 == grammar.calls.size() ? " or " : ", ";
        }
        list += grammar.calls[index].usage();
    }
    return list;
}

constexpr std::string_view reportWords = "main prints";

// Words that a main gives a meaning, which neither the queue nor a kept value may be named:
// C++'s keywords, and the names of the standard library's and the queue's that the reader
// reads.
bool isReservedName(std::string_view word) {
    static constexpr std::array<std::string_view, 90> reserved{"alignas",      "alignof",
                                                               "and",          "and_eq",
                                                               "asm",          "auto",
                                                               "bitand",       "bitor",
                                                               "bool",         "break",
                                                               "case",         "catch",
                                                               "char",         "char16_t",
                                                               "char32_t",     "class",
                                                               "compl",        "const",
                                                               "constexpr",    "const_cast",
                                                               "continue",     "decltype",
                                                               "default",      "delete",
                                                               "do",           "double",
                                                               "dynamic_cast", "else",
                                                               "enum",         "explicit",
                                                               "export",       "extern",
                                                               "false",        "float",
                                                               "for",          "friend",
                                                               "goto",         "if",
                                                               "inline",       "int",
                                                               "long",         "mutable",
                                                               "namespace",    "new",
                                                               "noexcept",     "not",
                                                               "not_eq",       "nullptr",
                                                               "operator",     "or",
                                                               "or_eq",        "private",
                                                               "protected",    "public",
                                                               "register",     "reinterpret_cast",
                                                               "return",       "short",
                                                               "signed",       "sizeof",
                                                               "static",       "static_assert",
                                                               "static_cast",  "struct",
                                                               "switch",       "template",
                                                               "this",         "thread_local",
                                                               "throw",        "true",
                                                               "try",          "typedef",
                                                               "typeid",       "typename",
                                                               "union",        "unsigned",
                                                               "using",        "virtual",
                                                               "void",         "volatile",
                                                               "wchar_t",      "while",
                                                               "xor",          "xor_eq",
                                                               "Queue",        "std",
                                                               "cout",         "cerr",
                                                               "endl",         "flush"};
    return std::find(reserved.begin(), reserved.end(), word) != reserved.end();
}

// A line that is plainly one call and nothing more, as a call line is nearly always written:
// `[QUEUE.]NAME([V])[;]` with no space inside, V a decimal int of at most nine digits, and
// spaces or tabs around; or a blank line. Any other line, right or wrong, is left to the
// tokens, which read every statement and name every mistake.
struct PlainLine {
    enum class Kind { Blank, Call, Other };
    std::string_view name;
    std::size_t nameAt = 0;   // the name's offset in the line
    std::string_view digits;  // V's digits, "" for none
    bool negative = false;
    std::size_t length = 0;  // the line's bytes, its end included
};

// Whether two short words are the same, compared here rather than by a call to memcmp:
// every plain line compares two.
bool sameWord(std::string_view one, std::string_view other) {
    if (one.size() != other.size()) {
        return false;
    }
    for (std::size_t index = 0; index < one.size(); ++index) {
        if (one[index] != other[index]) {
            return false;
        }
    }
    return true;
}

// Reads the line that starts a text, finding its end as LineCursor does. It walks the
// line with pointers: it runs once for every line of a long script.
class PlainLineReader {
public:
    explicit PlainLineReader(std::string_view text)
        : first(text.data()), last(text.data() + text.size()), at(first) {}

    // What the line is, where the queue is called `queueName`.
    PlainLine::Kind read(std::string_view queueName, PlainLine& plain) {
        if (endsTheLine(plain)) {
            return PlainLine::Kind::Blank;
        }
        // The queue's own name is looked for first, rather than read as a word and compared.
        const std::size_t named = queueName.size();
        if (static_cast<std::size_t>(last - at) > named && at[named] == '.' &&
            sameWord(std::string_view(at, named), queueName)) {
            at += named + 1;
        }
        plain.nameAt = offset();
        plain.name = word();
        // No call, or one on something other than the queue, whose name a '.' follows.
        if (plain.name.empty() || !takes('(')) {
            return PlainLine::Kind::Other;
        }
        plain.negative = takes('-');
        plain.digits = digits();
        const bool plainDigits = plain.digits.size() <= 9 &&
                                 (plain.digits.size() < 2 || plain.digits[0] != '0') &&
                                 (!plain.negative || !plain.digits.empty());
        if (!plainDigits || !takes(')')) {
            return PlainLine::Kind::Other;
        }
        takes(';');
        return endsTheLine(plain) ? PlainLine::Kind::Call : PlainLine::Kind::Other;
    }

private:
    [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(at - first); }

    std::string_view word() {
        const char* const start = at;
        if (at != last && isIdentifierStart(*at)) {
            while (++at != last && isIdentifierChar(*at)) {
            }
        }
        return {start, static_cast<std::size_t>(at - start)};
    }

    std::string_view digits() {
        const char* const start = at;
        while (at != last && *at >= '0' && *at <= '9') {
            ++at;
        }
        return {start, static_cast<std::size_t>(at - start)};
    }

    bool takes(char character) {
        if (at != last && *at == character) {
            ++at;
            return true;
        }
        return false;
    }

    // Past the blanks and the end of the line, LF, CR LF or a lone CR, if the line ends
    // there: its length, end included, goes to `plain`.
    bool endsTheLine(PlainLine& plain) {
        while (at != last && isBlank(*at)) {
            ++at;
        }
        if (at != last && *at != '\n' && *at != '\r') {
            return false;
        }
        if (at != last) {
            const bool crlf = *at == '\r' && at + 1 != last && at[1] == '\n';
            at += crlf ? 2 : 1;
        }
        plain.length = offset();
        return true;
    }

    const char* first;
    const char* last;
    const char* at;  // from first to last
};

class Reader {
public:
    // Reads `text` for `into`, which holds what the script's earlier text taught (a typed
    // session reads a chunk at a time); `whole` where the text must build the queue.
    Reader(Script& into, const Grammar& rules, std::string_view text, int firstLine,
           bool wholeScript, bool more, PlainLines plain)
        : script(into),
          grammar(rules),
          tokens(text, firstLine),
          whole(wholeScript),
          moreMayFollow(more),
          plainLines(plain) {
        // What earlier text kept outside any block is in scope still: a session reads main a
        // chunk at a time.
        for (const std::size_t index : script.inScope) {
            variableIndex[script.variables[index].name].push_back(index);
            scopes.back().push_back(script.variables[index].name);
        }
    }

    // Reads the next statement that does something into `into`: the constructor, or one with
    // actions. False at the end of the text, once what it leaves open is checked.
    bool next(Statement& into) {
        // Emptied, not made anew, so that a long script reuses the same room statement after
        // statement.
        into.calls.clear();
        into.actions.clear();
        into.constructs = false;
        out = &into;
        while (true) {
            tokens.release();
            if (plainCallLine()) {
                return true;
            }
            if (tokens.peek().kind == Token::Kind::End) {
                finish();
                return false;
            }
            if (script.mainClosed) {
                Tokens::failAt(tokens.peek(), "the end of the script after main's closing brace");
            }
            if (tokens.is("int") && tokens.is("main", 1)) {
                openMain();
                continue;
            }
            if (script.inMain && tokens.is("}")) {
                tokens.take();
                script.inMain = false;
                script.mainClosed = true;
                continue;
            }
            statement(false);
            if (into.constructs || !into.actions.empty()) {
                return true;
            }
        }
    }

private:
    // Reads the next line, past blank ones, where it is plainly a call that is right, such as
    // `queue.enqueue(7);`, without cutting it into tokens: nearly every line of a long script
    // is one. It makes the statement the tokens would; false for any other line, which is
    // left to them.
    bool plainCallLine() {
        if (plainLines == PlainLines::AsTokens || !constructed() || script.mainClosed) {
            return false;
        }
        std::string_view text;
        PlainLine plain;
        while (tokens.peekLines(text)) {
            const PlainLine::Kind kind = PlainLineReader(text).read(script.queueName, plain);
            if (kind == PlainLine::Kind::Blank) {
                tokens.takeLine(plain.length);
                continue;
            }
            if (kind == PlainLine::Kind::Other) {
                return false;
            }
            for (std::size_t member = 0; member < grammar.calls.size(); ++member) {
                const CallForm& form = grammar.calls[member];
                const bool takesValue = form.shape == CallForm::Shape::Value;
                if (sameWord(form.name, plain.name) && takesValue == !plain.digits.empty()) {
                    Call call;
                    call.member = member;
                    call.form = &form;
                    for (const char digit : plain.digits) {
                        call.value = call.value * 10 + (digit - '0');
                    }
                    call.value = plain.negative ? -call.value : call.value;
                    call.line = tokens.lineAfter();
                    call.column = static_cast<int>(plain.nameAt) + 1;
                    tokens.takeLine(plain.length);
                    out->calls.push_back(call);
                    makeCall(out->calls.size() - 1, Action::Print::No, Action::noVariable);
                    if (!tokens.comments().empty()) {
                        settleComments(call.line, true);
                    }
                    constructedJustNow = false;
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    // Checks what the text leaves open: main's body, the constructor, a `main prints` with
    // no call before it.
    void finish() {
        settleComments(INT_MAX, false);
        script.inScope.clear();
        for (const std::string& name : scopes.front()) {
            script.inScope.push_back(variableIndex[name].back());
        }
        if (script.inMain) {
            Tokens::failAt(tokens.peek(), "the '}' that closes main");
        }
        if (whole && !constructed()) {
            Tokens::failAt(tokens.peek(), grammar.constructorUsage());
        }
    }

    // Takes the comments on lines up to `lastLine`, where a statement ends: the first block
    // of comment lines before the constructor is the title, and a `main prints` comment on
    // `lastLine` reports main's bytes after that statement's call, if it made one.
    void settleComments(int lastLine, bool madeACall) {
        std::deque<Comment>& comments = tokens.comments();
        while (!comments.empty() && comments.front().line <= lastLine) {
            const Comment comment = std::move(comments.front());
            comments.pop_front();
            if (isReport(comment.text) && !script.inMain && !script.mainClosed) {
                if (comment.line != lastLine || !madeACall) {
                    throw ScriptError(comment.line, comment.column, "a call before 'main prints'",
                                      comment.alone        ? "a line with no call"
                                      : constructedJustNow ? "the constructor"
                                                           : "a statement with no call");
                }
                report(comment);
            } else if ((!constructed() || comment.line < script.constructorLine) && !titleDone) {
                takeForTitle(comment);
            }
        }
    }

    void takeForTitle(const Comment& comment) {
        const bool follows = titleLine != 0 && comment.line == titleLine + 1;
        if (!comment.alone || (titleLine != 0 && !follows)) {
            titleDone = titleLine != 0;
            return;
        }
        script.title += (script.title.empty() ? "" : " ") + comment.text;
        titleLine = comment.line;
    }

    [[nodiscard]] bool constructed() const { return script.constructorLine != 0; }

    // Whether a comment is `main prints "..."`: those words, then a string literal.
    static bool isReport(std::string_view words) {
        if (words.substr(0, reportWords.size()) != reportWords) {
            return false;
        }
        words.remove_prefix(reportWords.size());
        const std::size_t quote = words.find_first_not_of(" \t");
        return quote != std::string_view::npos && quote > 0 && words[quote] == '"';
    }

    void openMain() {
        const Token first = tokens.peek();
        if (script.inMain || script.mainClosed || constructed()) {
            Tokens::failAt(first, "one main, before any statement");
        }
        tokens.take();
        tokens.take();
        expect("(", "'(' after main");
        tokens.accept("void");
        expect(")", "')': the lab's main takes no arguments");
        expect("{", "'{' to open main's body");
        script.inMain = true;
    }

    // Where a statement could go on past the end of the text, as an if with an else or a
    // print with another <<, and more text may follow, waits for it.
    void waitIfTheTextEnds(const std::string& expected) {
        if (moreMayFollow && tokens.peek().kind == Token::Kind::End) {
            Tokens::failAt(tokens.peek(), expected);
        }
    }

    // Takes `token`, or throws naming what was expected; `expected` is a literal, so that no
    // message is made for a statement that is right.
    void expect(std::string_view token, const char* expected) {
        if (!tokens.accept(token)) {
            Tokens::failAt(tokens.peek(), expected);
        }
    }

    // The end of a statement: its ';', which may be left out at a line's end, then any
    // `main prints` comment on its line.
    void endStatement(bool semicolonNeeded, bool madeACall) {
        const int lastLine = tokens.previous().line;
        if (!tokens.accept(";")) {
            const Token next = tokens.peek();
            if (semicolonNeeded && next.line != lastLine) {
                // Named where it is missing: after the statement's last token.
                const Token last = tokens.previous();
                throw ScriptError(last.line, last.column + static_cast<int>(last.text.size()),
                                  "';', which C++ needs after this statement even at a line's end",
                                  "the end of the line");
            }
            if (semicolonNeeded || (next.line == lastLine && next.kind != Token::Kind::End)) {
                Tokens::failAt(next, "';' or the end of the line");
            }
        }
        settleComments(lastLine, madeACall);
        constructedJustNow = false;
    }

    // The bytes of a `main prints "..."` comment, as main's after the call before it.
    void report(const Comment& comment) {
        const std::string_view line = comment.lineText;
        std::size_t at = static_cast<std::size_t>(comment.column - 1) + 2;
        at = line.find(reportWords, at) + reportWords.size();
        at = line.find('"', at);
        // Read from a copy with the line's text before the literal blanked, so that a
        // mistake inside it is named at its own column.
        const std::string blanked = std::string(at, ' ') + std::string(line.substr(at));
        Tokens literal(blanked, comment.line);
        const Token string = literal.take();
        if (string.kind != Token::Kind::String) {
            throw ScriptError(comment.line, static_cast<int>(at) + 1,
                              "a string literal after 'main prints'",
                              foundAt(line, static_cast<int>(at) + 1));
        }
        const Token after = literal.peek();
        if (after.kind != Token::Kind::End) {
            throw ScriptError(comment.line, after.column, "the end of the line after the string",
                              foundAt(line, after.column));
        }
        const std::string bytes = literal.bytesOf(string);
        write(bytes.substr(0, bytes.find('\0')), false);
    }

    void write(std::string bytes, bool beforeNextCall) {
        if (!constructed()) {
            script.beforeConstructor += bytes;
            return;
        }
        Action action;
        action.kind = Action::Kind::Write;
        action.bytes = std::move(bytes);
        action.beforeNextCall = beforeNextCall;
        out->actions.push_back(std::move(action));
    }

    void statement(bool inBranch) {
        const Token first = tokens.peek();
        if (tokens.accept(";")) {
            return;  // an empty statement
        }
        if (first.kind == Token::Kind::Word) {
            if (first.text == "Queue") {
                constructor(inBranch);
                return;
            }
            if (first.text == "using") {
                usingNamespace();
                return;
            }
            if (first.text == "if") {
                branch();
                return;
            }
            if (first.text == "return") {
                returnStatement(inBranch);
                return;
            }
            if (first.text == "const" || first.text == "int" || first.text == "bool" ||
                first.text == "auto") {
                keep();
                return;
            }
            if (isStream("cout")) {
                print();
                return;
            }
            static constexpr std::array<std::string_view, 5> loops{"for", "while", "do", "switch",
                                                                   "goto"};
            for (const std::string_view loop : loops) {
                if (first.text == loop) {
                    Tokens::failAt(first, "a call, a kept value or a print",
                                   "The lab runs main's statements once each, in order: a " +
                                       std::string(first.text) + " is not read.");
                }
            }
        }
        if (first.kind == Token::Kind::Word && !script.usingStd &&
            (first.text == "cout" || first.text == "cerr" || first.text == "endl")) {
            Tokens::failAt(first, "a call, a kept value or a print",
                           std::string(first.text) + " is std::" + std::string(first.text) +
                               ": write std::" + std::string(first.text) +
                               ", or put using namespace std; before it.");
        }
        requireConstructed(tokens.peek());
        const std::size_t call = callExpression();
        makeCall(call, Action::Print::No, Action::noVariable);
        endStatement(false, true);
    }

    void requireConstructed(const Token& at) {
        if (!constructed()) {
            Tokens::failAt(at, grammar.constructorUsage() + " first");
        }
    }

    void makeCall(std::size_t call, Action::Print print, std::size_t variable) {
        Action& action = out->actions.emplace_back();
        action.kind = Action::Kind::Call;
        action.call = call;
        action.print = print;
        action.variable = variable;
    }

    // Queue queue(N), Queue queue{N} or Queue queue = Queue(N); the chain's without N.
    void constructor(bool inBranch) {
        const Token start = tokens.take();
        if (constructed()) {
            Tokens::failAt(start, "one of " + callList(grammar), "A script builds one queue.");
        }
        if (inBranch) {
            Tokens::failAt(start, "the constructor outside any if");
        }
        const Token name = tokens.peek();
        if (name.kind != Token::Kind::Word) {
            Tokens::failAt(name, "a name for the queue after 'Queue', such as queue");
        }
        if (isReservedName(name.text)) {
            Tokens::failAt(
                name, "a name for the queue after 'Queue', such as queue",
                std::string(name.text) + " is a word that C++ or main already gives a meaning.");
        }
        script.queueName = tokens.take().text;
        int capacity = 0;
        if (tokens.accept("=")) {
            expect("Queue", "Queue(...) after '='");
            if (!tokens.is("(")) {
                Tokens::failAt(tokens.peek(), "'(' after Queue");
            }
            capacity = constructorArgument(")", true);
        } else if (tokens.is("(")) {
            capacity = constructorArgument(")", false);
        } else if (tokens.is("{")) {
            capacity = constructorArgument("}", true);
        } else if (grammar.takesCapacity) {
            Tokens::failAt(tokens.peek(),
                           "'(' and the capacity N after 'Queue " + script.queueName + "'",
                           "N is the ring's capacity: the number of slots, such as Queue " +
                               script.queueName + "(5).");
        }
        script.capacity = capacity;
        script.constructorLine = start.line;
        out->constructs = true;
        constructedJustNow = true;
        endStatement(script.inMain, false);
    }

    // The capacity up to `close`, its opening taken; `mayBeEmpty` where empty parentheses
    // build a queue rather than declare a function.
    int constructorArgument(const char* close, bool mayBeEmpty) {
        tokens.take();
        const std::string closing = std::string("'") + close + "'";
        if (!grammar.takesCapacity) {
            if (tokens.is(close) && !mayBeEmpty) {
                Tokens::failAt(tokens.previous(), "Queue " + script.queueName,
                               "Queue " + script.queueName +
                                   "() declares a function, not a queue: write Queue " +
                                   script.queueName + " with no parentheses.");
            }
            if (!tokens.is(close)) {
                Tokens::failAt(tokens.peek(), closing,
                               "The chain takes no capacity: it grows one node at a time. Write "
                               "Queue " +
                                   script.queueName + ".");
            }
            tokens.take();
            return 0;
        }
        if (tokens.is(close)) {
            Tokens::failAt(tokens.peek(), "the capacity N",
                           "N is the ring's capacity: the number of slots, such as Queue " +
                               script.queueName + "(5).");
        }
        const int capacity = static_cast<int>(value("the capacity N"));
        if (!tokens.accept(close)) {
            Tokens::failAt(tokens.peek(), closing + " after the capacity",
                           "The lab reads a capacity written as one int literal.");
        }
        return capacity;
    }

    // A decimal integer literal from `least` to `most`, an int unless asked, negative ones
    // included.
    long long value(const char* what, long long least = INT_MIN, long long most = INT_MAX) {
        const Token start = tokens.peek();
        const bool negative = tokens.accept("-");
        const Token number = tokens.peek();
        if (number.kind != Token::Kind::Number) {
            Tokens::failAt(number, std::string(what) + " (a decimal int)");
        }
        const std::string_view digits = number.text;
        const auto refuse = [&](const std::string& expected) {
            const std::string written = (negative ? "-" : "") + std::string(digits);
            throw ScriptError(start.line, start.column, expected, "'" + printable(written) + "'");
        };
        if (digits.find('\'') != std::string_view::npos) {
            refuse("a value without digit separators");
        }
        if (!std::all_of(digits.begin(), digits.end(), [](char digit) {
                return std::isdigit(static_cast<unsigned char>(digit)) != 0;
            })) {
            refuse("a decimal int, without a suffix, a point or a base");
        }
        if (digits.size() > 1 && digits[0] == '0') {
            // In C++ a leading 0 makes an octal literal: 010 is 8.
            refuse("a decimal value without leading zeros");
        }
        // Counted past the largest magnitude only as far as telling that it is too large.
        const auto largest =
            static_cast<unsigned long long>(negative ? -(least + 1) : most) + (negative ? 1U : 0U);
        unsigned long long magnitude = 0;
        bool tooLarge = false;
        for (const char digit : digits) {
            const auto next = static_cast<unsigned long long>(digit - '0');
            tooLarge = tooLarge || magnitude > (largest - next) / 10;
            magnitude = tooLarge ? magnitude : magnitude * 10 + next;
        }
        if (tooLarge) {
            refuse("a value from " + std::to_string(least) + " to " + std::to_string(most));
        }
        tokens.take();
        return negative ? -static_cast<long long>(magnitude - 1) - 1
                        : static_cast<long long>(magnitude);
    }

    // [queue.]member(args) or [queue.]front->data; returns its index in out->calls.
    std::size_t callExpression() {
        const Token start = tokens.peek();
        if (start.kind != Token::Kind::Word) {
            Tokens::failAt(start, "one of " + callList(grammar));
        }
        // The queue is an object, which a learner who has met pointers first may call through
        // an arrow.
        if (tokens.is("->", 1) && tokens.is(script.queueName)) {
            tokens.take();
            Tokens::failAt(tokens.peek(), "'.' after " + script.queueName,
                           script.queueName +
                               " is a Queue, not a pointer to one: its members are "
                               "called with a dot, as in " +
                               script.queueName + "." + grammar.calls.front().usage() + ".");
        }
        if (tokens.is(".", 1)) {
            const Token object = tokens.take();
            if (object.text != script.queueName) {
                Tokens::failAt(object, script.queueName + "." + "CALL",
                               "The queue is called " + script.queueName + ": " +
                                   std::string(object.text) + " is no queue of this script.");
            }
            tokens.take();
        }
        const Token name = tokens.peek();
        if (name.kind != Token::Kind::Word) {
            Tokens::failAt(name, "one of " + callList(grammar));
        }
        std::size_t member = grammar.calls.size();
        for (std::size_t index = 0; index < grammar.calls.size(); ++index) {
            const std::string& formName = grammar.calls[index].name;
            const std::string_view form(formName);
            if (form == name.text || (form.size() > name.text.size() + 2 &&
                                      form.substr(0, name.text.size()) == name.text &&
                                      form.substr(name.text.size(), 2) == "->")) {
                member = index;
            }
        }
        if (member == grammar.calls.size()) {
            Tokens::failAt(name, "one of " + callList(grammar),
                           nameHint(grammar, std::string(name.text)));
        }
        tokens.take();
        Call call;
        call.member = member;
        call.form = &grammar.calls[member];
        call.line = name.line;
        call.column = name.column;
        const CallForm& form = *call.form;
        // The messages are made only for a call that is wrong: a script has a million calls.
        const auto expectAfterName = [&](std::string_view token, const char* shown,
                                         const char* more) {
            if (!tokens.accept(token)) {
                Tokens::failAt(tokens.peek(), shown + form.name + more);
            }
        };
        switch (form.shape) {
        case CallForm::Shape::NoValue:
            expectAfterName("(", "'(' after ", "");
            expectAfterName(")", "')': ", "() takes no value");
            break;
        case CallForm::Shape::Value:
            expectAfterName("(", "'(' after ", "");
            call.value = static_cast<int>(value("a value V"));
            if (!tokens.accept(")")) {
                Tokens::failAt(tokens.peek(), "')' after the value",
                               "The lab reads a value written as one int literal.");
            }
            break;
        case CallForm::Shape::FieldRead: {
            const std::string_view field =
                std::string_view(form.name).substr(form.name.find("->") + 2);
            if (!tokens.accept("->")) {
                Tokens::failAt(tokens.peek(), "'->" + std::string(field) + "'");
            }
            if (!tokens.accept(field)) {
                Tokens::failAt(tokens.peek(), "'" + std::string(field) + "' after '->'");
            }
            break;
        }
        }
        out->calls.push_back(call);
        return out->calls.size() - 1;
    }

    // A call that returns a value, for main to `use` ("print", "keep"); returns its index in
    // out->calls, and refuses a call that returns nothing at the call's first token.
    std::size_t valueCall(const char* use) {
        const Token start = tokens.peek();
        requireConstructed(start);
        const std::size_t call = callExpression();
        const CallForm& form = *out->calls[call].form;
        if (form.result == CallForm::Result::Nothing) {
            Tokens::failAt(start, "a call that returns a value",
                           form.usage() + " returns nothing, so there is nothing to " + use + ".");
        }
        return call;
    }

    // Whether the next tokens name std::`name`, or `name` after `using namespace std;`.
    bool isStream(const char* name) {
        if (tokens.is("std") && tokens.is("::", 1) && tokens.is(name, 2)) {
            return true;
        }
        return script.usingStd && tokens.is(name);
    }
    void takeStream(const char* name) {
        if (!tokens.accept(name)) {
            tokens.take();
            tokens.take();
            tokens.take();
        }
    }

    void usingNamespace() {
        tokens.take();
        expect("namespace", "'namespace std' after 'using'");
        expect("std", "'std': the one namespace the lab knows");
        script.usingStd = true;
        endStatement(true, false);
    }

    // std::cout << ... ; or std::cout.flush();
    void print() {
        takeStream("cout");
        if (tokens.accept(".")) {
            expect("flush", "'flush()' after 'std::cout.'");
            expect("(", "'(' after flush");
            expect(")", "')' after '('");
            endStatement(false, false);
            return;
        }
        if (!tokens.is("<<")) {
            Tokens::failAt(tokens.peek(), "'<<' after std::cout");
        }
        // Each operand's bytes, in C++17's order: every operand left of a call is written
        // before the call runs, so those since the last call go to the next call's step.
        std::vector<std::size_t> pendingWrites;
        bool madeACall = false;
        while (tokens.accept("<<")) {
            const std::size_t before = out->actions.size();
            waitIfTheTextEnds("what the print writes");
            if (printOperand()) {
                for (const std::size_t index : pendingWrites) {
                    out->actions[index].beforeNextCall = true;
                }
                pendingWrites.clear();
                madeACall = true;
            } else if (out->actions.size() > before) {
                pendingWrites.push_back(before);
            }
            waitIfTheTextEnds("';', or another <<");
        }
        endStatement(false, madeACall);
    }

    // One operand of a print: its bytes written, or its call made; returns whether it made a
    // call.
    bool printOperand() {
        const Token operand = tokens.peek();
        if (operand.kind == Token::Kind::String || operand.kind == Token::Kind::Character) {
            write(literalBytes(), false);
        } else if (operand.kind == Token::Kind::Number || tokenIsMinus(operand)) {
            // -9223372036854775808 is no C++ literal: its digits do not fit a long long.
            write(std::to_string(value("an integer", -LLONG_MAX, LLONG_MAX)), false);
        } else if (isStream("endl")) {
            takeStream("endl");
            write("\n", false);
        } else if (isStream("flush")) {
            takeStream("flush");
        } else if (operand.kind == Token::Kind::Word && keptVariable(std::string(operand.text))) {
            Action action;
            action.kind = Action::Kind::WriteKept;
            action.variable = *keptVariable(std::string(tokens.take().text));
            out->actions.push_back(action);
        } else if (operand.kind == Token::Kind::Word) {
            const std::size_t call = valueCall("print");
            const CallForm& form = *out->calls[call].form;
            makeCall(call,
                     form.result == CallForm::Result::Bool ? Action::Print::AsBool
                                                           : Action::Print::AsInt,
                     Action::noVariable);
            return true;
        } else {
            Tokens::failAt(operand,
                           "a string, a character, an int, a kept value, a call or std::endl");
        }
        return false;
    }

    // A character literal, or string literals side by side, which C++ joins into one.
    std::string literalBytes() {
        const Token first = tokens.take();
        std::string bytes = tokens.bytesOf(first);
        if (first.kind == Token::Kind::Character) {
            if (bytes.size() != 1) {
                Tokens::failAt(first, "a character literal of one character");
            }
            return bytes;
        }
        while (tokens.peek().kind == Token::Kind::String) {
            bytes += tokens.bytesOf(tokens.take());
        }
        // A string is written as a const char*, which ends at its first NUL.
        return bytes.substr(0, bytes.find('\0'));
    }

    static bool tokenIsMinus(const Token& token) {
        return token.kind == Token::Kind::Punct && token.text == "-";
    }

    // The variable a name means where the reader stands: the innermost one declared.
    [[nodiscard]] std::optional<std::size_t> keptVariable(const std::string& name) const {
        const auto found = variableIndex.find(name);
        if (found == variableIndex.end() || found->second.empty()) {
            return std::nullopt;
        }
        return found->second.back();
    }

    // Whether `name` is declared in the innermost block already.
    [[nodiscard]] bool declaredHere(const std::string& name) const {
        const std::vector<std::string>& here = scopes.back();
        return std::find(here.begin(), here.end(), name) != here.end();
    }

    // A block's names go out of scope at its end, as in C++.
    void closeScope() {
        for (const std::string& name : scopes.back()) {
            variableIndex[name].pop_back();
        }
        scopes.pop_back();
    }

    // [const] int|bool|auto NAME = CALL;
    void keep() {
        tokens.accept("const");
        const Token type = tokens.peek();
        if (!(tokens.is("int") || tokens.is("bool") || tokens.is("auto"))) {
            Tokens::failAt(type, "int, bool or auto after const");
        }
        const std::string typeName(tokens.take().text);
        const Token name = tokens.peek();
        if (name.kind != Token::Kind::Word || name.text == script.queueName) {
            Tokens::failAt(name, "a name for the value kept");
        }
        if (name.text == "main") {
            Tokens::failAt(name, "a name for the value kept",
                           "main is declared once, as int main() {");
        }
        if (isReservedName(name.text)) {
            Tokens::failAt(name, "a name for the value kept",
                           std::string(name.text) +
                               " is a word that C++ or main already gives a meaning: choose "
                               "another.");
        }
        if (declaredHere(std::string(name.text))) {
            Tokens::failAt(name, "a name not kept before in this block",
                           "C++ declares a name once in a block.");
        }
        const std::string variableName(tokens.take().text);
        expect("=", "'=' and a call");
        const std::size_t call = valueCall("keep");
        const CallForm& form = *out->calls[call].form;
        Variable variable;
        variable.name = variableName;
        variable.isBool =
            typeName == "bool" || (typeName == "auto" && form.result == CallForm::Result::Bool);
        script.variables.push_back(variable);
        variableIndex[variableName].push_back(script.variables.size() - 1);
        scopes.back().push_back(variableName);
        makeCall(call, Action::Print::No, script.variables.size() - 1);
        endStatement(true, true);
    }

    // if (CALL) { ... } else { ... }, with a call that answers true or false; or the write
    // check, if (!std::cout) { std::cerr << "..."; return 1; }, which the lab makes itself.
    void branch() {
        const Token start = tokens.take();
        expect("(", "'(' after if");
        const bool negated = tokens.accept("!");
        if (negated && isStream("cout")) {
            writeCheck();
            return;
        }
        const Token condition = tokens.peek();
        requireConstructed(condition);
        const std::size_t call = callExpression();
        if (out->calls[call].form->result != CallForm::Result::Bool) {
            Tokens::failAt(condition, "a call that answers true or false",
                           "An if in a lab script tests a call such as isEmpty().");
        }
        expect(")", "')' after the condition");
        makeCall(call, Action::Print::No, Action::noVariable);
        const std::size_t jumpUnless = out->actions.size();
        Action test;
        test.kind = Action::Kind::JumpUnless;
        test.negated = negated;
        out->actions.push_back(test);
        block();
        waitIfTheTextEnds("else, or the statement after the if");
        if (tokens.accept("else")) {
            const std::size_t jump = out->actions.size();
            Action over;
            over.kind = Action::Kind::Jump;
            out->actions.push_back(over);
            out->actions[jumpUnless].target = out->actions.size();
            block();
            out->actions[jump].target = out->actions.size();
        } else {
            out->actions[jumpUnless].target = out->actions.size();
        }
        static_cast<void>(start);
    }

    void block() {
        scopes.emplace_back();
        if (!tokens.accept("{")) {
            statement(true);
            closeScope();
            return;
        }
        while (true) {
            if (tokens.accept("}")) {
                closeScope();
                return;
            }
            if (tokens.peek().kind == Token::Kind::End) {
                Tokens::failAt(tokens.peek(), "'}' to close the if's block");
            }
            statement(true);
        }
    }

    void writeCheck() {
        takeStream("cout");
        expect(")", "')' after !std::cout");
        expect("{", "'{' to open the write check");
        if (!isStream("cerr")) {
            Tokens::failAt(tokens.peek(), "std::cerr << \"...\"; in the write check");
        }
        takeStream("cerr");
        expect("<<", "'<<' after std::cerr");
        // The message goes to standard error, which the lab's own check stands for.
        do {
            if (tokens.peek().kind == Token::Kind::String ||
                tokens.peek().kind == Token::Kind::Character) {
                tokens.take();
            } else if (isStream("endl")) {
                takeStream("endl");
            } else {
                Tokens::failAt(tokens.peek(), "the message: strings, characters or std::endl");
            }
        } while (tokens.accept("<<") || tokens.peek().kind == Token::Kind::String);
        expect(";", "';' after the message");
        expect("return", "'return 1;' after the message");
        static_cast<void>(value("the status"));
        expect(";", "';' after the status");
        expect("}", "'}' to close the write check");
    }

    void returnStatement(bool inBranch) {
        const Token start = tokens.take();
        if (!script.inMain) {
            Tokens::failAt(start, "a call or a print", "return belongs inside int main() { ... }.");
        }
        if (inBranch) {
            Tokens::failAt(start, "a call or a print",
                           "The lab reads return 0; as main's last statement only, not inside an "
                           "if.");
        }
        const Token status = tokens.peek();
        if (!(status.kind == Token::Kind::Number && status.text == "0")) {
            Tokens::failAt(status, "0, as main returns after a run");
        }
        tokens.take();
        endStatement(true, false);
        if (!tokens.is("}")) {
            Tokens::failAt(tokens.peek(), "the '}' that closes main after return 0;");
        }
    }

    Script& script;
    const Grammar& grammar;
    Tokens tokens;
    bool whole;
    bool moreMayFollow;  // the text may go on, as a session's next line: an if may get its else
    PlainLines plainLines;
    Statement* out = nullptr;  // the statement being read
    // By name, the variables in scope that it names, innermost last; and the names each
    // block open declared, outermost first.
    std::unordered_map<std::string, std::vector<std::size_t>> variableIndex;
    std::vector<std::vector<std::string>> scopes{1};
    int titleLine = 0;       // the last line of the title so far
    bool titleDone = false;  // the title's block of comment lines has ended
    bool constructedJustNow = false;
};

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
    Reader reader;
};

ScriptReader::ScriptReader(std::string_view text, const Grammar& grammar, Script& script,
                           int firstLine, bool whole, bool moreMayFollow, PlainLines plainLines)
    : parts(std::make_unique<Parts>(
          Parts{Reader(script, grammar, text, firstLine, whole, moreMayFollow, plainLines)})) {}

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
    LineCursor lines(text);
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
        const std::string_view dropped = firstColumns(before, caret - room / 2 + 1);
        before = "…" + before.substr(dropped.size());
        caret = columnsOf(before);
    }
    std::string shown = before + after;
    if (columnsOf(shown) > room) {
        shown = std::string(firstColumns(shown, room - 1)) + "…";
    }
    return "    " + number + " | " + shown + "\n    " + std::string(number.size(), ' ') + " | " +
           std::string(static_cast<std::size_t>(caret), ' ') + "^";
}

}  // namespace lab
