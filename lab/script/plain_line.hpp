#pragma once

// The script reader's fast path, for script.cpp alone: a line that is plainly one call, read
// straight from its bytes, and the hints it shares with the reader for a likely slip.

#include "tokens.hpp"

namespace lab::reading {

// ---------------------------------------------------------------------------------------
// Hints for likely slips.

inline std::size_t editDistance(std::string_view from, std::string_view target) {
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

inline bool sameIgnoringCase(std::string_view one, std::string_view other) {
    return one.size() == other.size() &&
           std::equal(one.begin(), one.end(), other.begin(), [](char mine, char theirs) {
               return std::tolower(static_cast<unsigned char>(mine)) ==
                      std::tolower(static_cast<unsigned char>(theirs));
           });
}

// A sentence for a name that is not one of the grammar's calls, or "".
inline std::string nameHint(const Grammar& grammar, const std::string& name) {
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

inline std::string callList(const Grammar& grammar) {
    std::string list;
    for (std::size_t index = 0; index < grammar.calls.size(); ++index) {
        if (index > 0) {
            list += index + 1 == grammar.calls.size() ? " or " : ", ";
        }
        list += grammar.calls[index].usage();
    }
    return list;
}

inline constexpr std::string_view reportWords = "main prints";

// Words that a main gives a meaning, which neither the queue nor a kept value may be named:
// C++'s keywords, and the names of the standard library's and the queue's that the reader
// reads.
inline bool isReservedName(std::string_view word) {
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
inline bool sameWord(std::string_view one, std::string_view other) {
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

}  // namespace lab::reading
