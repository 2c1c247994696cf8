// The asks a prediction names, and the judging that both queues share: the bytes a call
// wrote, what it returned and whether it ended the process, and the reading of the numbers
// and words an answer is made of.
#include "prediction.hpp"

#include "drawing.hpp"
#include "failure.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace lab {

namespace {

// One row ties an ask to its word. askName and asksFrom both search these rows, so a name that is
// printed can be read back.
struct NamedAsk {
    Ask ask;
    const char* name;
};

// An Ask added to the enum needs a row here: without one, asksFrom refuses its word and askName
// falls back to "state".
constexpr std::array<NamedAsk, 5> askNames{{
    {Ask::State, "state"},
    {Ask::Slots, "slots"},
    {Ask::Written, "written"},
    {Ask::Returned, "returned"},
    {Ask::Ended, "ended"},
}};

bool isBlank(char character) { return character == ' ' || character == '\t'; }

// An int written in decimal, with a '-' before a negative one; nothing for anything else or
// for a number too large for an int.
std::optional<int> integerOf(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // A lone "-" leaves no digits and is refused, as is a leading "+". Ten digits are enough for
    // 2147483647 and keep the sum below far from overflowing a long long; leading zeros count
    // toward the ten.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char digit) { return digit >= '0' && digit <= '9'; })) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
    }
    // The sign goes on before the range check, so that -2147483648 passes although 2147483648
    // alone does not fit an int.
    value = negative ? -value : value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The length of the separator at `at` in `text`: a space, tab or comma, and where `arrows`
// "->" and "→"; 0 where none starts there.
std::size_t separatorAt(const std::string& text, std::size_t at, bool arrows) {
    if (isBlank(text[at]) || text[at] == ',') {
        return 1;
    }
    if (!arrows) {
        return 0;
    }
    // Near the end of the text, compare sees fewer characters and finds no match, so neither
    // comparison reads past it. The "→" is matched as its three UTF-8 bytes.
    if (text.compare(at, 2, "->") == 0) {
        return 2;
    }
    return text.compare(at, 3, "\u2192") == 0 ? 3 : 0;
}

const char* const writtenForm =
    "the bytes the call writes, escaped as the tables write them, without quotes "
    "(Inserting 1\\n), or \"nothing\"";
const char* const returnedForm =
    "what the call returns, as the tables write it (\"1\", \"true\"), \"nothing\", or "
    "\"never\" if it ends the process";
const char* const endedForm =
    "whether the call ends the process, as std::exit does: \"no\", or \"yes\" and the exit "
    "status (\"yes 1\")";

std::invalid_argument notShared(Ask ask) {
    return std::invalid_argument(std::string("the ask ") + askName(ask) +
                                 " is each queue's own, not one they share");
}

// Only the line end is taken off, not the blanks, since a space at either end may be one of the
// bytes the call wrote.
Judgement judgeWritten(const StepOutcome& outcome, const std::string& answer) {
    const std::string given = withoutLineEnd(answer);
    const std::string expected = outcome.wrote.empty() ? "nothing" : escapedBytes(outcome.wrote);
    if (given.size() >= 2 && given.front() == '"' && given.back() == '"') {
        return unreadable(expected, "write the bytes without the quotes around them");
    }
    return verdict(
        given == escapedBytes(outcome.wrote) || (outcome.wrote.empty() && given == "nothing"),
        expected);
}

// An exit status outranks whatever `returned` holds: the true answer is then "never". The given
// text is tried as nothing, then as a word, then as a number, and is unreadable only when all
// three fail.
Judgement judgeReturned(const StepOutcome& outcome, const std::string& answer) {
    const std::string given = trimmedAnswer(answer);
    const std::string expected = outcome.status             ? "never"
                                 : outcome.returned.empty() ? "nothing"
                                                            : outcome.returned;
    // A blank answer is scored as "nothing" here, not sent back as unreadable.
    if (given.empty() || isWord(given, "nothing")) {
        return verdict(expected == "nothing", expected);
    }
    // isWord ignores case but the comparison with `expected` does not, so "TRUE" is lowered to
    // "true" first.
    if (isWord(given, "never") || isWord(given, "true") || isWord(given, "false")) {
        std::string word = given;
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char letter) {
            return static_cast<char>(std::tolower(letter));
        });
        return verdict(word == expected, expected);
    }
    if (const std::optional<int> value = integerOf(given)) {
        // The number is written out again before comparing, so "007" matches an expected "7".
        // Against an expected "true" or "never", a number is readable but wrong.
        return verdict(std::to_string(*value) == expected, expected);
    }
    return unreadable(expected, std::string("expected ") + returnedForm);
}

Judgement judgeEnded(const StepOutcome& outcome, const std::string& answer) {
    const std::string given = trimmedAnswer(answer);
    const std::string expected = outcome.status ? "yes " + std::to_string(*outcome.status) : "no";
    if (isWord(given, "no")) {
        return verdict(!outcome.status, expected);
    }
    // Only the first three letters have to be "yes", so "yes1" reads like "yes 1". substr(0, 3)
    // accepts a shorter text, and a match guarantees that substr(3) below is in range.
    if (!isWord(given.substr(0, 3), "yes")) {
        return unreadable(expected, std::string("expected ") + endedForm);
    }
    const std::string rest = trimmedAnswer(given.substr(3));
    const std::optional<int> status = integerOf(rest);
    if (!status) {
        return unreadable(expected, R"(expected the exit status after "yes", as in "yes 1")");
    }
    // The status has to match too: "yes 2" is wrong for a call that exits with 1. With no exit
    // status, a "yes" can be right only at main's return, and only with 0.
    return verdict(
        outcome.status ? *status == *outcome.status : outcome.mainReturns && *status == 0,
        expected);
}

}  // namespace

const char* askName(Ask ask) {
    for (const NamedAsk& named : askNames) {
        if (named.ask == ask) {
            return named.name;
        }
    }
    return "state";
}

std::vector<Ask> asksFrom(const std::string& list, bool ring) {
    const std::string names =
        ring ? "state, slots, written, returned or ended" : "state, written, returned or ended";
    // Without this check, the loop would report an empty list as the unknown word ''.
    if (list.empty()) {
        throw LabFailure{statusBadInput, "no ask named: expected one or more of " + names +
                                             ", separated by commas"};
    }
    std::vector<Ask> asks;
    std::size_t at = 0;
    while (true) {
        // With no comma left, find gives npos and min turns it into the list's size, which also
        // marks the last word. In "state,ended" the commas found are 5 and then 11, the size.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string word = list.substr(at, comma - at);
        const auto* const named =
            std::find_if(askNames.begin(), askNames.end(),
                         [&word](const NamedAsk& one) { return word == one.name; });
        if (named == askNames.end()) {
            // Words are not trimmed, so "state, ended" is refused for ' ended', and a trailing
            // comma for the empty word after it.
            throw LabFailure{statusBadInput,
                             "'" + printable(word) + "' is not an ask: expected " + names};
        }
        if (named->ask == Ask::Slots && !ring) {
            throw LabFailure{statusBadInput, "'slots' is the ring's alone: the chain has no slots"};
        }
        if (std::find(asks.begin(), asks.end(), named->ask) != asks.end()) {
            throw LabFailure{statusBadInput, "'" + word + "' is asked twice"};
        }
        asks.push_back(named->ask);
        if (comma == list.size()) {
            return asks;
        }
        at = comma + 1;
    }
}

std::string outcomeQuestion(Ask ask) {
    if (ask == Ask::State || ask == Ask::Slots) {
        throw notShared(ask);
    }
    // The state asks have been thrown out above, which leaves Ended for the last branch.
    return ask == Ask::Written ? writtenForm : ask == Ask::Returned ? returnedForm : endedForm;
}

Judgement judgeOutcome(Ask ask, const StepOutcome& outcome, const std::string& answer) {
    switch (ask) {
    case Ask::Written:
        return judgeWritten(outcome, answer);
    case Ask::Returned:
        return judgeReturned(outcome, answer);
    case Ask::Ended:
        return judgeEnded(outcome, answer);
    case Ask::State:
    case Ask::Slots:
        break;
    }
    // Thrown after the switch, so that a value matching no case ends here as well.
    throw notShared(ask);
}

std::string withoutLineEnd(const std::string& answer) {
    std::string text = answer;
    // The "\n" must go before the "\r" for "\r\n" to lose both. At most one of each is removed:
    // "1\n\n" keeps a "\n".
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    return text;
}

std::string trimmedAnswer(const std::string& answer) {
    const std::string text = withoutLineEnd(answer);
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) {
        ++first;
    }
    // Stopping at `first` keeps the range valid when the answer is all blanks, which gives "".
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// `word` must be in lower case, because only the letters of `text` are lowered. The sizes are
// compared first, as std::equal reads as many characters of `word` as `text` has.
bool isWord(const std::string& text, const char* word) {
    const std::string_view wanted(word);
    return text.size() == wanted.size() &&
           std::equal(text.begin(), text.end(), wanted.begin(), [](char given, char letter) {
               return std::tolower(static_cast<unsigned char>(given)) == letter;
           });
}

std::optional<std::vector<int>> integersIn(const std::string& text, bool arrows) {
    std::vector<int> values;
    std::size_t at = 0;
    bool separated = true;  // a separator, or the start, since the last number
    while (at < text.size()) {
        // Separators are tried before numbers, so with `arrows` the "-" of "->" is not taken for a
        // sign: "1->-2" gives 1 and -2.
        if (const std::size_t length = separatorAt(text, at, arrows)) {
            at += length;
            separated = true;
            continue;
        }
        // The first character is taken whatever it is, a sign, a digit or a letter, and integerOf
        // decides. In "1-2" the "-2" reads well, but `separated` is still false after the 1, so
        // the whole text is refused.
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        const std::optional<int> value = integerOf(std::string_view(text).substr(at, end - at));
        if (!value || !separated) {
            return std::nullopt;
        }
        values.push_back(*value);
        separated = false;
        at = end;
    }
    // Empty text, or separators alone, gives an empty list, which differs from the nullopt of
    // unreadable text.
    return values;
}

Judgement verdict(bool right, std::string expected) {
    return Judgement{true, right, std::move(expected), ""};
}

Judgement unreadable(std::string expected, std::string message) {
    return Judgement{false, false, std::move(expected), std::move(message)};
}

}  // namespace lab
