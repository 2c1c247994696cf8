#pragma once

// The script reader's first pass, for script.cpp alone: the text checked for what no output
// may show, and cut into tokens a line at a time, with the comments that carry a title or
// main's bytes.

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

namespace lab::reading {

// ---------------------------------------------------------------------------------------
// The text, checked and cut into tokens.

// Where a script holds what it may not: a control byte other than a tab, a line end, a
// form feed or a vertical tab; a byte that is not part of valid UTF-8; or a character that
// no terminal, picture or page may show as it is. Returns the offset of the first such piece
// and its length, or nothing.
inline std::optional<std::pair<std::size_t, std::size_t>> firstBadByte(std::string_view text) {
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
inline std::string_view firstColumns(std::string_view text, int columns) {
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

inline constexpr std::array<unsigned char, 256> characterClasses = charClasses();

inline bool isIdentifierStart(char character) {
    return characterClasses.at(static_cast<unsigned char>(character)) == Start;
}

inline bool isIdentifierChar(char character) {
    return (characterClasses.at(static_cast<unsigned char>(character)) & (Start | Digit)) != 0;
}

// A space or a tab.
inline bool isBlank(char character) {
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
inline std::string foundAt(std::string_view line, int column) {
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

inline std::string hexByte(unsigned char byte) {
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

}  // namespace lab::reading
