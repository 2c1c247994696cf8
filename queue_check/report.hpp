#pragma once

// What a check found, for the learner and for a teacher's grader: a text report with the
// first divergence of each script and both states drawn side by side, a summary of the
// groups and their points, Gradescope's results.json and JUnit XML.

#include "check_queue.hpp"
#include "drawing.hpp"
#include "failure.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace queue_check {

constexpr std::array<Group, 8> allGroups{Group::Scenes, Group::Main,  Group::Random,
                                         Group::Fatal,  Group::State, Group::Sanitizers,
                                         Group::Flush,  Group::Yours};

// The points each group is worth: the fraction of its scripts that agree, times these.
struct Points {
    std::array<double, 8> of{20, 10, 30, 15, 15, 10, 0, 0};  // by allGroups' order
    [[nodiscard]] double operator[](Group group) const {
        return of[static_cast<std::size_t>(group)];
    }
};

// A learner's file checked: whether it built, the compiler's messages, and each script.
struct QueueReport {
    std::string file;
    bool built = false;
    std::string buildMessages;
    std::uint32_t seed = 0;
    std::vector<ScriptResult> scripts;
    // Why no part of the file could be checked, where the process checking it died ("the
    // process checking it was killed by signal 9 (SIGKILL)"); then it holds no script.
    std::string unchecked;

    // Why the file could not be checked, in one sentence, where it or some script could not
    // be (ScriptResult::uncheckable); "" where every script was checked. Such a file has no
    // score: it is to be checked again.
    [[nodiscard]] std::string uncheckable() const {
        if (!unchecked.empty()) {
            return "it could not be checked: " + lab::printable(unchecked) +
                   " before it was done, and no points are given: check it again (where it "
                   "ends so again, its own code may be what ends that process)";
        }
        const ScriptResult* first = nullptr;
        std::size_t count = 0;
        for (const ScriptResult& script : scripts) {
            if (!script.uncheckable.empty()) {
                first = first == nullptr ? &script : first;
                ++count;
            }
        }
        if (first == nullptr) {
            return "";
        }
        return "it could not be checked: " + lab::printable(first->uncheckable) + ", twice, on " +
               lab::printable(first->script.name) +
               (count > 1 ? " (and on " + std::to_string(count - 1) + " more)" : "") +
               "; this is the checker's failure, not the queue's, and no points are given: check "
               "it again (a machine too loaded is the usual cause; a script of your own too long "
               "for the time limit is another)";
    }
};

// Points to one decimal place, as every result shows them, so that a total is the sum of
// the scores shown.
inline double roundedPoints(double points) { return std::round(points * 10) / 10; }

// How a group went: its scripts that count, those that agree, and its points.
struct GroupScore {
    Group group;
    int agreed = 0;
    int counted = 0;
    double score = 0;
    double most = 0;
};

inline std::vector<GroupScore> scores(const QueueReport& report, const Points& points) {
    std::vector<GroupScore> groups;
    for (const Group group : allGroups) {
        GroupScore score{group, 0, 0, 0, points[group]};
        for (const ScriptResult& script : report.scripts) {
            if (script.countsTowards(group)) {
                ++score.counted;
                score.agreed += script.agreesIn(group) && report.built ? 1 : 0;
            }
        }
        // A group with no scripts (the chain's fatal calls: none of its calls ends the
        // process) is left out of the total.
        score.most = score.counted == 0 ? 0 : score.most;
        score.score =
            roundedPoints(score.counted == 0 ? 0 : score.most * score.agreed / score.counted);
        groups.push_back(score);
    }
    return groups;
}

inline std::string pointsText(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", points);
    return text;
}

// A value a queue showed, as the report writes it: bytes as C escapes them, in quotes.
inline std::string shownValue(const Divergence& divergence, const std::string& value) {
    if (divergence.what == Parting::Wrote || divergence.what == Parting::WroteOnError) {
        return value.empty() ? "nothing" : lab::quotedBytes(value);
    }
    return lab::printable(value);
}

// A text of several lines for XML: each line escaped (xmlEscaped), the line ends kept.
inline std::string xmlLines(const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += lab::xmlEscaped(text.substr(start, end - start));
        if (end < text.size()) {
            shown += '\n';
        }
        start = end + 1;
    }
    return shown;
}

// A text of several lines, each made printable and indented by four spaces.
inline std::string indentedLines(const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += "    " + lab::printable(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return shown;
}

// A whole number written in decimal, an optional minus and digits alone, that an int
// holds; none for any other text, so that no state text can throw or overflow.
inline std::optional<int> wholeNumber(const std::string& word) {
    const std::size_t digitsFrom = !word.empty() && word[0] == '-' ? 1 : 0;
    // Eleven characters hold every int with its sign, and keep the sum below from
    // overflowing a long long.
    if (word.size() == digitsFrom || word.size() > 11) {
        return std::nullopt;
    }
    long long value = 0;
    for (std::size_t at = digitsFrom; at < word.size(); ++at) {
        if (word[at] < '0' || word[at] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (word[at] - '0');
    }
    value = digitsFrom == 1 ? -value : value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The state a runner reported, as the lab's State, where it reads as a runner writes a
// state whose fields are in range; none for a field out of range ("bad ..."), a queue
// destroyed, or text that does not read so (unreadable).
template <typename Session>
std::optional<typename Session::State> stateFromReport(const std::string& report) {
    using State = typename Session::State;
    if (report.find(" bad ") != std::string::npos ||
        report.find("destroyed") != std::string::npos) {
        return std::nullopt;
    }
    std::istringstream words(report);
    std::string kind;
    words >> kind;
    State state{};
    if constexpr (Session::drawsACircle) {
        std::string fields[4];
        if (kind != "ring" || !(words >> fields[0] >> fields[1] >> fields[2] >> fields[3]) ||
            fields[3].size() < 2 || fields[3].back() != ':') {
            return std::nullopt;
        }
        fields[3].pop_back();
        const std::optional<int> front = wholeNumber(fields[0]);
        const std::optional<int> rear = wholeNumber(fields[1]);
        const std::optional<int> count = wholeNumber(fields[2]);
        const std::optional<int> capacity = wholeNumber(fields[3]);
        // The ranges the runner holds a state to before it writes its slots: rear is -1
        // until the first value, a ring of no slots has no index to be out of, and a count
        // from 0 to the capacity leaves no capacity below 0.
        if (!front || !rear || !count || !capacity || *count < 0 || *count > *capacity ||
            (*capacity > 0 && (*front < 0 || *front >= *capacity)) || *rear < -1 ||
            (*capacity > 0 && *rear >= *capacity)) {
            return std::nullopt;
        }
        state.front = *front;
        state.rear = *rear;
        state.itemCount = *count;
        state.capacity = *capacity;
        std::string slot;
        for (int index = 0; index < state.capacity; ++index) {
            if (!(words >> slot)) {
                return std::nullopt;
            }
            const std::optional<int> value = wholeNumber(slot);
            if (slot != "-" && !value) {
                return std::nullopt;
            }
            state.slots.push_back(value);
            // In long long, which holds the sum of any two ints.
            const long long offset =
                (static_cast<long long>(index) - state.front + state.capacity) % state.capacity;
            state.held.push_back(offset < state.itemCount);
        }
        if (words >> slot) {
            return std::nullopt;
        }
    } else {
        if (kind != "chain:") {
            return std::nullopt;
        }
        std::string value;
        while (words >> value) {
            if (value == "empty" && state.length == 0) {
                return words >> value ? std::nullopt : std::optional<State>(state);
            }
            const std::optional<int> number = wholeNumber(value);
            if (!number) {
                return std::nullopt;
            }
            if (state.values.size() < State::mostDrawn) {
                state.values.push_back(*number);
            }
            state.rearValue = *number;
            ++state.length;
        }
        if (state.length == 0) {
            return std::nullopt;  // "chain:" alone: the runner writes "chain: empty"
        }
        if (state.length > State::mostDrawn) {
            state.values.resize(State::shownFromFront);
        }
    }
    return state;
}

// Whether a state text reads neither as a state nor as one with a field out of range
// ("bad ...") or destroyed: text no runner writes for a state.
template <typename Session>
bool unreadable(const std::string& report) {
    return !stateFromReport<Session>(report) && report.find(" bad ") == std::string::npos &&
           report.find("destroyed") == std::string::npos;
}

// What differs between two states as a runner reports them: "front, rear", "the values".
template <typename Session>
std::string differingFields(const std::string& expected, const std::string& found) {
    const auto wanted = stateFromReport<Session>(expected);
    const auto seen = stateFromReport<Session>(found);
    if (!wanted || !seen) {
        return "";
    }
    std::string fields;
    const auto add = [&fields](bool differs, const char* name) {
        if (differs) {
            fields += (fields.empty() ? "" : ", ") + std::string(name);
        }
    };
    if constexpr (Session::drawsACircle) {
        add(wanted->front != seen->front, "front");
        add(wanted->rear != seen->rear, "rear");
        add(wanted->itemCount != seen->itemCount, "itemCount");
        bool slots = false;
        for (std::size_t index = 0; index < wanted->slots.size() && index < seen->slots.size();
             ++index) {
            slots = slots || wanted->held[index] != seen->held[index] ||
                    (wanted->held[index] && wanted->slots[index] != seen->slots[index]);
        }
        add(slots, "the held slots");
    } else {
        add(wanted->values != seen->values || wanted->length != seen->length,
            "the values from front to rear");
    }
    return fields;
}

// A state as the report shows it: drawn as the lab's text format draws it, or, where a field
// is out of range, the fields as read and which is wrong.
template <typename Session>
std::string drawnState(const std::string& report) {
    const auto state = stateFromReport<Session>(report);
    if (state) {
        return Session::textState(*state, false);
    }
    if (unreadable<Session>(report)) {
        return "   unreadable: " + lab::printable(report) + "\n";
    }
    const std::size_t bad = report.find(" bad ");
    std::string fields = report.substr(0, bad == std::string::npos ? report.size() : bad);
    if constexpr (Session::drawsACircle) {
        // "ring F R C N:" as the lab writes the three fields.
        std::istringstream words(fields);
        std::string kind;
        long long front = 0;
        long long rear = 0;
        long long count = 0;
        long long capacity = 0;
        if (words >> kind >> front >> rear >> count >> capacity) {
            fields = "front " + std::to_string(front) + ", rear " + std::to_string(rear) +
                     ", itemCount " + std::to_string(count) + " (capacity " +
                     std::to_string(capacity) + ")";
        }
    } else if (fields.rfind("chain:", 0) == 0) {
        fields = "from front:" + fields.substr(6);
    }
    return "   " + lab::printable(fields) +
           (bad == std::string::npos ? std::string()
                                     : "\n   wrong: " + lab::printable(report.substr(bad + 5))) +
           "\n";
}

// A divergence of a script, its first where `shown` is null, in words, then what each
// queue did there.
template <typename Session>
std::string divergenceText(const ScriptResult& result, const Divergence* shown = nullptr) {
    const Divergence& first = shown != nullptr ? *shown : *result.comparison.first();
    const std::size_t index = first.step - 1;
    const bool inCall = first.step > 0 && index < result.calls.size();
    std::string text = "x " + lab::printable(result.script.name);
    if (first.step == 0) {
        // The transcript's: the program's main.cpp built with the learner's file, run whole.
        text += ", built with your queue.cpp and run as the program";
    } else {
        text += ", step " + std::to_string(first.step);
    }
    if (inCall && result.lines[index] > 0) {
        text += ", line " + std::to_string(result.lines[index]);
    }
    if (first.step > 0) {
        text += inCall ? ", " + lab::printable(result.calls[index]) : std::string(", at the end");
    }
    text += ": " + std::string(partingInWords(first.what)) + "\n";
    if (first.what == Parting::Sanitizer) {
        return text + indentedLines(first.found);
    }
    if (first.what == Parting::NotFlushed) {
        return text + "    it wrote " + lab::quotedBytes(first.found) +
               " and left it to a later flush, where the program's queue flushes every byte "
               "of the call (std::endl ends a line and flushes it)\n";
    }
    if (first.what == Parting::ReportDescriptor) {
        return text + "    it wrote there:\n" + indentedLines(first.found);
    }
    if (result.found.end.outCut || result.found.end.errCut) {
        text += std::string("    (your queue wrote more than 1 MiB on standard ") +
                (result.found.end.outCut ? "output" : "error") +
                "; only the first 1 MiB was kept)\n";
    }
    if (first.what == Parting::TimedOut) {
        return text + "    timed out at step " + std::to_string(first.step) +
               ": the call had not returned when the time limit ran out, and its process was "
               "killed\n";
    }
    // Where the learner's queue ended inside the call, how it ended and what it wrote on
    // standard error say why: an exception, an abort, a notice.
    const bool endedHere =
        inCall && index < result.found.calls.size() && !result.found.calls[index].reported;
    std::string endTail;
    if (endedHere && first.what != Parting::TimedOut) {
        const std::string err = result.found.calls[index].err + result.found.end.err;
        std::string tail =
            "    how it ended: the program's queue " +
            (index < result.expected.calls.size() && !result.expected.calls[index].reported
                 ? endedAs(result.expected.end)
                 : std::string("returned")) +
            "; yours " + endedAs(result.found.end) + "\n";
        if (!err.empty() && first.what != Parting::WroteOnError) {
            tail += "    your queue wrote on standard error:\n" +
                    indentedLines(err.size() > 2000 ? err.substr(0, 2000) + "..." : err);
        }
        endTail = tail;
    }
    if (first.what == Parting::State) {
        const std::string fields = differingFields<Session>(first.expected, first.found);
        return text + (fields.empty() ? "" : "    differs: " + fields + "\n") +
               "    the program's queue:\n" + drawnState<Session>(first.expected) +
               "    your queue:\n" + drawnState<Session>(first.found);
    }
    // The transcript's two sides are whole programs, the others' two queues.
    text += (first.step == 0 ? "    the program:         " : "    the program's queue: ") +
            shownValue(first, first.expected) + "\n";
    text += (first.step == 0 ? "    built with yours:    " : "    your queue:          ") +
            shownValue(first, first.found) + "\n";
    if (first.what == Parting::Wrote && inCall) {
        std::string later = result.found.end.out;
        for (std::size_t after = first.step; after < result.found.calls.size(); ++after) {
            later = result.found.calls[after].out + later;
        }
        const std::string missing = first.expected.size() > first.found.size()
                                        ? first.expected.substr(first.found.size())
                                        : std::string();
        const std::string& err = result.found.calls[index].err;
        // Only a call after the first, the constructor, had one before it to leave bytes.
        const bool extraBefore = first.step > 1 && first.found.size() > first.expected.size() &&
                                 first.found.compare(first.found.size() - first.expected.size(),
                                                     first.expected.size(), first.expected) == 0;
        if (!missing.empty() && err.find(missing) != std::string::npos) {
            text += "    (your queue wrote it on standard error)\n";
        } else if (!missing.empty() &&
                   first.expected.compare(0, first.found.size(), first.found) == 0 &&
                   later.find(missing) != std::string::npos) {
            text += "    (it came later: it was not flushed during the call)\n";
        } else if (!first.found.empty() && first.found == result.found.end.out &&
                   first.expected != first.found) {
            text +=
                "    (this came out only at the exit: earlier calls wrote it without a "
                "flush)\n";
        } else if (extraBefore) {
            text +=
                "    (what comes before it may have been written by an earlier call that "
                "did not flush it)\n";
        }
    }
    return text + endTail;
}

// A divergence, the first where `shown` is null, in one line, for a JUnit failure's message
// and a summary.
template <typename Session>
std::string oneLine(const ScriptResult& result, const Divergence* shown = nullptr) {
    if (!result.refused.empty()) {
        return "not run: " + lab::printable(result.refused);
    }
    const std::string text = divergenceText<Session>(result, shown);
    return text.substr(2, text.find('\n') - 2);
}

// A state's cells for the Markdown table and the picture, and what is wrong with it: the
// ring's three fields and each slot ("3", "(3)" stale, "·"), or the chain's values from
// front; a state with a field out of range keeps the fields that read and leaves the rest
// "?", and names the field in `wrong`.
struct StateCells {
    std::vector<std::string> cells;
    std::string
        wrong;  // "front, out of range", "destroyed", "unreadable"; "" for a state that reads
};

template <typename Session>
StateCells stateCells(const std::string& report) {
    StateCells shown;
    const auto state = stateFromReport<Session>(report);
    if constexpr (Session::drawsACircle) {
        if (state) {
            shown.cells = {std::to_string(state->front), std::to_string(state->rear),
                           std::to_string(state->itemCount)};
            for (int index = 0; index < state->capacity; ++index) {
                shown.cells.push_back(state->slotText(index));
            }
        } else {
            std::istringstream words(report);
            std::string kind;
            words >> kind;
            for (int field = 0; field < 3; ++field) {
                std::string word;
                words >> word;
                const std::optional<int> number = wholeNumber(word);
                shown.cells.push_back(number ? std::to_string(*number) : "?");
            }
        }
    } else if (state) {
        for (const int value : state->values) {
            shown.cells.push_back(std::to_string(value));
        }
        if (state->elided()) {
            shown.cells.push_back("… (" + std::to_string(state->length - state->values.size() - 1) +
                                  " more)");
            shown.cells.push_back(std::to_string(state->rearValue));
        }
    } else if (report.rfind("chain:", 0) == 0 && report.find(" bad ") != std::string::npos) {
        // The runner writes the nodes it walked before the one that is wrong: "chain: 4 5
        // bad link, a cycle".
        std::istringstream words(report.substr(6, report.find(" bad ") - 6));
        std::string word;
        while (words >> word && shown.cells.size() < Session::State::mostDrawn) {
            const std::optional<int> number = wholeNumber(word);
            shown.cells.push_back(number ? std::to_string(*number) : "?");
        }
    }
    const std::size_t bad = report.find(" bad ");
    shown.wrong = bad != std::string::npos                        ? report.substr(bad + 5)
                  : state                                         ? std::string()
                  : report.find("destroyed") != std::string::npos ? std::string("destroyed")
                                                                  : std::string("unreadable");
    return shown;
}

// Both states of a state divergence as cells, the same count of each, lined up cell for
// cell, for its table and its picture: the program's first, the learner's second, each
// ending in what is wrong with it. A ring's slot that one state has and the other has not
// is "" there, and "?" where the state did not read.
template <typename Session>
std::pair<std::vector<std::string>, std::vector<std::string>> bothStates(const Divergence& first) {
    StateCells wanted = stateCells<Session>(first.expected);
    StateCells seen = stateCells<Session>(first.found);
    const std::size_t columns = std::max(wanted.cells.size(), seen.cells.size());
    for (StateCells* side : {&wanted, &seen}) {
        side->cells.resize(columns, Session::drawsACircle && !side->wrong.empty() ? "?" : "");
        side->cells.push_back(side->wrong);
    }
    return {wanted.cells, seen.cells};
}

// The first divergence of a script in Markdown, every text from the queues escaped; a state
// divergence as a table of both states, its differing cells in bold.
template <typename Session>
std::string divergenceMarkdown(const ScriptResult& result, const Divergence* shown = nullptr) {
    if (!result.refused.empty()) {
        return "- " + lab::markdownText(oneLine<Session>(result)) + "\n";
    }
    const Divergence& first = shown != nullptr ? *shown : *result.comparison.first();
    std::string text = "- " + lab::markdownText(oneLine<Session>(result, &first)) + "\n";
    if (first.what == Parting::Sanitizer || first.what == Parting::ReportDescriptor) {
        return text + "\n  ```\n" + indentedLines(first.found) + "  ```\n";
    }
    if (first.what != Parting::State) {
        const bool bytes = first.what == Parting::Wrote || first.what == Parting::WroteOnError;
        const auto cell = [bytes](const std::string& value) {
            return bytes ? (value.empty() ? std::string("nothing") : lab::bytesSpan(value))
                         : lab::codeSpan(value);
        };
        return text + "  - the program's queue: " + cell(first.expected) +
               "\n  - your queue: " + cell(first.found) + "\n";
    }
    const auto states = bothStates<Session>(first);
    const std::vector<std::string>& wanted = states.first;
    const std::vector<std::string>& seen = states.second;
    const std::size_t columns = wanted.size();
    std::vector<std::string> header{"queue"};
    if constexpr (Session::drawsACircle) {
        header.insert(header.end(), {"`front`", "`rear`", "`itemCount`"});
        for (std::size_t index = 0; index + 4 < columns; ++index) {
            header.push_back("[" + std::to_string(index) + "]");
        }
    } else {
        for (std::size_t index = 0; index + 1 < columns; ++index) {
            header.push_back(index == 0 ? "from `front`" : "");
        }
    }
    header.push_back("wrong");
    std::vector<std::string> rule(header.size(), "---");
    std::vector<std::string> program{"the program's"};
    std::vector<std::string> yours{"yours"};
    for (std::size_t index = 0; index < columns; ++index) {
        const bool differs = wanted[index] != seen[index];
        const auto marked = [differs](const std::string& value) {
            const std::string escaped = lab::markdownText(value);
            return differs && !value.empty() ? "**" + escaped + "**" : escaped;
        };
        program.push_back(marked(wanted[index]));
        yours.push_back(marked(seen[index]));
    }
    return text + "\n" + lab::tableRow(header) + "\n" + lab::tableRow(rule) + "\n" +
           lab::tableRow(program) + "\n" + lab::tableRow(yours) + "\n\n";
}

// Both states of a script's first state divergence as a picture: a row of cells for each
// queue, the differing cells in the colour of a change.
template <typename Session>
std::string divergencePicture(const ScriptResult& result) {
    const Divergence& first = *result.comparison.first();
    const auto states = bothStates<Session>(first);
    const std::vector<std::string>& wanted = states.first;
    const std::vector<std::string>& seen = states.second;
    const std::size_t columns = wanted.size() - 1;  // the last: what is wrong
    int cell = 52;
    for (std::size_t index = 0; index < columns; ++index) {
        cell = std::max({cell, lab::Svg::textWidth(wanted[index], "value") + 12,
                         lab::Svg::textWidth(seen[index], "value") + 12});
    }
    const std::string title = result.script.name + ", step " + std::to_string(first.step);
    // The cells start clear of the wider of the two rows' labels.
    const int left = 12 + 12 +
                     std::max(lab::Svg::textWidth("the program's queue", "note"),
                              lab::Svg::textWidth("your queue", "note"));
    // Notes in the style they are drawn in, bold, and cut to a page's width: the runner's
    // words are short, but a state that does not read may be any text.
    const std::string wantedNote = lab::fittedText(wanted.back(), "note moved", lab::widestTitle);
    const std::string seenNote = lab::fittedText(seen.back(), "note moved", lab::widestTitle);
    const int widest = std::max(lab::Svg::textWidth(wantedNote, "note moved"),
                                lab::Svg::textWidth(seenNote, "note moved"));
    const int pictureWidth =
        std::max({left + static_cast<int>(columns) * cell + 24 + widest,
                  24 + std::min(lab::Svg::textWidth(title, "title"), lab::widestTitle), 300});
    lab::Svg svg(pictureWidth, 172, title);
    svg.describe("The state after step " + std::to_string(first.step) + ": the program's queue " +
                 first.expected + "; yours " + first.found + ".");
    svg.text(12, 24, lab::fittedText(title, "title", pictureWidth - 24), "title");
    if constexpr (Session::drawsACircle) {
        const char* names[] = {"front", "rear", "itemCount"};
        for (std::size_t index = 0; index < columns; ++index) {
            svg.text(left + static_cast<int>(index) * cell + cell / 2, 56,
                     index < 3 ? names[index] : "[" + std::to_string(index - 3) + "]", "index");
        }
    }
    const auto row = [&](int top, const char* label, const std::vector<std::string>& cells,
                         const std::string& note) {
        svg.text(12, top + 20, label, "note");
        for (std::size_t index = 0; index < columns; ++index) {
            const bool differs = wanted[index] != seen[index];
            svg.box(left + static_cast<int>(index) * cell, top, cell, 30,
                    differs ? "held written" : "held");
            if (!cells[index].empty()) {
                svg.text(left + static_cast<int>(index) * cell + cell / 2, top + 20, cells[index],
                         "value");
            }
        }
        if (!note.empty()) {
            svg.text(left + static_cast<int>(columns) * cell + 12, top + 20, note, "note moved");
        }
    };
    row(66, "the program's queue", wanted, wantedNote);
    row(106, "your queue", seen, seenNote);
    svg.text(12, 160, "a thick amber border: the cell differs", "note moved");
    return svg.document();
}

// What the learner's destructor left, over all the scripts: how many scripts and the first,
// or "" where it left nothing. Reported, never scored.
inline std::string leftNote(const QueueReport& report) {
    int scripts = 0;
    std::string first;
    for (const ScriptResult& script : report.scripts) {
        if (!script.comparison.left.empty()) {
            first = scripts++ == 0
                        ? lab::printable(script.script.name) + ": " + script.comparison.left
                        : first;
        }
    }
    if (scripts == 0) {
        return "";
    }
    return "note: at main's return your ~Queue left nodes held in " + std::to_string(scripts) +
           (scripts == 1 ? " script" : " scripts") + " (first " + first +
           "); this is reported, not scored\n";
}

inline std::string markdownLeft(const QueueReport& report) {
    const std::string note = leftNote(report);
    return note.empty() ? "" : lab::markdownText(note.substr(0, note.size() - 1)) + "\n";
}

// How much a report shows of the scripts that part: each kind of finding once, with its
// first script in full (Grouped), or every script in full (All, `--all`).
enum class Detail { Grouped, All };

// A divergence of a script, as a report shows it.
struct Seen {
    const ScriptResult* script;
    const Divergence* divergence;
};

// The member a divergence came in, which its finding is grouped by: "peek()" whatever its
// argument, "the constructor", "end of main", or "the end" after the last call.
inline std::string partedIn(const Seen& seen) {
    const ScriptResult& result = *seen.script;
    const Divergence& first = *seen.divergence;
    if (first.step == 0) {
        return "main.cpp built with your queue.cpp";
    }
    if (first.step > result.calls.size()) {
        return "the end";
    }
    const std::string& call = result.calls[first.step - 1];
    const std::size_t open = call.find('(');
    if (open == std::string::npos) {
        return call;
    }
    // A declaration, "Queue queue(3)", names the class and the variable before its '('.
    const std::string name = call.substr(0, open);
    return name.find(' ') != std::string::npos ? "the constructor" : name + "()";
}

// Scripts whose first divergences are of one kind in one member: one fault, however many
// scripts show it.
struct Finding {
    Parting what = Parting::Wrote;
    std::string member;         // as partedIn names it
    std::vector<Seen> scripts;  // in the order they were checked
};

// The divergences of `parting` as findings, in the order each finding's first script was
// checked.
inline std::vector<Finding> findingsOf(const std::vector<Seen>& parting) {
    std::vector<Finding> findings;
    for (const Seen& script : parting) {
        const Parting what = script.divergence->what;
        const std::string member = partedIn(script);
        auto found = std::find_if(findings.begin(), findings.end(), [&](const Finding& finding) {
            return finding.what == what && finding.member == member;
        });
        if (found == findings.end()) {
            findings.push_back({what, member, {}});
            found = findings.end() - 1;
        }
        found->scripts.push_back(script);
    }
    return findings;
}

// The line a sanitizer's report is known by: its "SUMMARY: " line, which names the error and
// where it was met, or its first line where it has none.
inline std::string sanitizerSummary(const std::string& report) {
    for (std::size_t at = report.find("SUMMARY: "); at != std::string::npos;
         at = report.find("SUMMARY: ", at + 1)) {
        if (at == 0 || report[at - 1] == '\n') {
            return report.substr(at, report.find('\n', at) - at);
        }
    }
    return report.substr(0, report.find('\n'));
}

// Whether a divergence is a sanitizer's report that `shown` already holds the summary line
// of; adds it to `shown` where it is one not yet shown.
inline bool reportShownBefore(const Seen& script, std::vector<std::string>& shown) {
    const Divergence& first = *script.divergence;
    if (first.what != Parting::Sanitizer) {
        return false;
    }
    const std::string summary = sanitizerSummary(first.found);
    if (std::find(shown.begin(), shown.end(), summary) != shown.end()) {
        return true;
    }
    shown.push_back(summary);
    return false;
}

// How many scripts of `finding` have a sanitizer's report with the summary line `summary`.
inline std::size_t withSummary(const Finding& finding, const std::string& summary) {
    return static_cast<std::size_t>(std::count_if(
        finding.scripts.begin(), finding.scripts.end(), [&summary](const Seen& script) {
            return sanitizerSummary(script.divergence->found) == summary;
        }));
}

inline std::string scriptCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " script" : " scripts");
}

// A finding's title: "peek(): what it returned differs, in 12 scripts".
inline std::string findingTitle(const Finding& finding) {
    return lab::printable(finding.member) + ": " + partingInWords(finding.what) + ", in " +
           scriptCount(finding.scripts.size());
}

// The most scripts of a finding shown in one line each after those shown in full.
constexpr std::size_t mostInOneLine = 2;

// How a finding's scripts are shown: those in full, in order (its first, and each other whose
// sanitizer's report has a summary line not yet in `shown`, which then holds it), each with
// whether its report is one shown before; and the rest, up to mostInOneLine of them in a line
// each.
struct FindingShown {
    std::vector<std::pair<Seen, bool>> full;
    std::vector<Seen> rest;
};

inline FindingShown shownOf(const Finding& finding, std::vector<std::string>& shown) {
    FindingShown parts;
    for (const Seen& script : finding.scripts) {
        const bool before = reportShownBefore(script, shown);
        const bool front = script.script == finding.scripts.front().script;
        if (!front && (before || script.divergence->what != Parting::Sanitizer)) {
            parts.rest.push_back(script);
        } else {
            parts.full.emplace_back(script, before);
        }
    }
    return parts;
}

// A finding for the text report, its scripts as shownOf shows them, and how many more there
// are.
template <typename Session>
std::string findingText(const Finding& finding, std::vector<std::string>& shown) {
    std::string text = findingTitle(finding) + "\n";
    const FindingShown parts = shownOf(finding, shown);
    for (const auto& [script, before] : parts.full) {
        const Divergence& first = *script.divergence;
        if (before) {
            text += "x " + oneLine<Session>(*script.script, &first) +
                    "\n    the sanitizer's report is one shown above: " +
                    lab::printable(sanitizerSummary(first.found)) + "\n";
            continue;
        }
        text += divergenceText<Session>(*script.script, &first);
        if (first.what == Parting::Sanitizer) {
            text += "    (this report, by its summary line, in " +
                    scriptCount(withSummary(finding, sanitizerSummary(first.found))) + ")\n";
        }
    }
    const std::vector<Seen>& rest = parts.rest;
    for (std::size_t index = 0; index < rest.size() && index < mostInOneLine; ++index) {
        text += "  also " + oneLine<Session>(*rest[index].script, rest[index].divergence) + "\n";
    }
    if (rest.size() > mostInOneLine) {
        text += "  and " + scriptCount(rest.size() - mostInOneLine) +
                " more (--all shows every script in full)\n";
    }
    return text;
}

// What the scripts of `report` show, in the order checked: each first divergence, and the
// findings of their own that are not it, a sanitizer's report after another divergence and
// a flush; those refused or left unrun show none.
inline std::vector<Seen> partingScripts(const QueueReport& report) {
    std::vector<Seen> parting;
    for (const ScriptResult& script : report.scripts) {
        if (!script.refused.empty()) {
            continue;
        }
        const Divergence* first = script.comparison.first();
        if (first != nullptr) {
            parting.push_back({&script, first});
        }
        const Divergence* sanitizer = script.findingIn(Group::Sanitizers);
        if (sanitizer != nullptr && (first == nullptr || first->what != Parting::Sanitizer)) {
            parting.push_back({&script, sanitizer});
        }
        if (const Divergence* flush = script.findingIn(Group::Flush)) {
            parting.push_back({&script, flush});
        }
    }
    return parting;
}

// The text report: the summary first (the groups' points, the score, and each finding in a
// line), then the detail: the compiler's messages, and each finding, or with Detail::All
// each script that parts, in full.
template <typename Session>
std::string textReport(const QueueReport& report, const Points& points,
                       Detail detail = Detail::Grouped) {
    std::string text = "checking " + lab::printable(report.file) + "\n";
    if (!report.uncheckable().empty()) {
        return text + report.uncheckable() + "\n";
    }
    if (report.built) {
        text += "seed " + std::to_string(report.seed) + " (--seed " + std::to_string(report.seed) +
                " runs the same random scripts again)\n";
    } else {
        text += "it did not build: the compiler's messages are below\n";
    }
    double total = 0;
    double most = 0;
    text += "summary\n";
    for (const GroupScore& group : scores(report, points)) {
        if (group.counted == 0 && group.most == 0) {
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  %-22s %4d of %-4d agree  %6s of %s points\n",
                      groupName(group.group), group.agreed, group.counted,
                      pointsText(group.score).c_str(), pointsText(group.most).c_str());
        text += line;
        total += group.score;
        most += group.most;
    }
    text += "score " + pointsText(total) + " of " + pointsText(most) + "\n";
    const std::vector<Finding> findings = findingsOf(partingScripts(report));
    int unrun = 0;
    for (const ScriptResult& script : report.scripts) {
        unrun += script.unrun ? 1 : 0;
    }
    if (!findings.empty()) {
        text += "where it parts: each finding, by kind and call\n";
        for (const Finding& finding : findings) {
            text += "  " + findingTitle(finding) + "\n";
        }
        if (unrun > 0 && report.built) {
            text += "  not run, and counted as timed out, in " +
                    scriptCount(static_cast<std::size_t>(unrun)) + "\n";
        }
    }
    text += leftNote(report);
    if (!report.buildMessages.empty()) {
        text += report.built ? "the compiler's warnings:\n" : "the compiler's messages:\n";
        text += indentedLines(report.buildMessages);
    }
    if (!findings.empty()) {
        text += detail == Detail::All ? "each script that parts\n" : "each finding\n";
    }
    if (detail == Detail::All) {
        for (const Seen& script : partingScripts(report)) {
            text += divergenceText<Session>(*script.script, script.divergence);
        }
    } else {
        std::vector<std::string> shown;
        for (const Finding& finding : findings) {
            text += findingText<Session>(finding, shown);
        }
    }
    for (const ScriptResult& script : report.scripts) {
        if (!script.unrun && !script.refused.empty()) {
            text += "! " + lab::printable(script.script.name) +
                    ": not run: " + lab::printable(script.refused) + "\n";
        }
    }
    if (unrun > 0 && report.built) {
        text += "x " + std::to_string(unrun) + " scripts more not run: your queue timed out on " +
                std::to_string(mostTimeOuts) + " already, and counts as timed out on them\n";
    }
    return text;
}

// The most bytes a test's output takes in results.json, as the file holds it: escaped as
// JSON (jsonString), its quotes included; under the 64 KiB that Gradescope shows.
constexpr std::size_t mostOutputBytes = 64 * 1024 - 1;

// A word for a POSIX shell: as it is where it holds only bytes no shell reads specially,
// in single quotes otherwise.
inline std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string("/._-+=:,@%").find(c) != std::string::npos;
    });
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char character : word) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// The command that shows every script of `report` in full: its file, seed, random scripts
// and the learner's own, with --all.
inline std::string commandShowingAll(const QueueReport& report, const std::string& program) {
    std::string command = program + " --check-queue " + shellWord(report.file) + " --seed " +
                          std::to_string(report.seed);
    std::size_t random = 0;
    std::string yours;
    for (const ScriptResult& script : report.scripts) {
        random +=
            script.script.group == Group::Random || script.script.group == Group::Fatal ? 1U : 0U;
        yours += script.script.group == Group::Yours ? " " + shellWord(script.script.name) : "";
    }
    if (random != 200) {
        command += " --random " + std::to_string(random);
    }
    return command + " --all" + yours;
}

// Entries of Markdown joined, each in full while the whole fits in mostOutputBytes, then in
// its short form, then none; with a note of what was left out and the command (`command`)
// that shows it all.
inline std::string cappedOutput(const std::vector<std::pair<std::string, std::string>>& entries,
                                const std::string& command) {
    const auto bytes = [](const std::string& text) { return lab::jsonString(text).size() - 2; };
    const auto noteOf = [&command](std::size_t shortened, std::size_t left) {
        if (shortened == 0 && left == 0) {
            return std::string();
        }
        std::string what;
        if (shortened > 0) {
            what += std::to_string(shortened) + (shortened == 1 ? " finding" : " findings") +
                    " shown in one line";
        }
        if (left > 0) {
            what += std::string(what.empty() ? "" : ", and ") + std::to_string(left) +
                    (left == 1 ? " finding" : " findings") + " left out";
        }
        return "\n" +
               lab::markdownText("To keep this under 64 KiB: " + what +
                                 ". This shows every "
                                 "script in full:") +
               " " + lab::codeSpan(command) + "\n";
    };
    // The longest note there can be, kept room for throughout.
    const std::size_t room = mostOutputBytes - 2 - bytes(noteOf(entries.size(), entries.size()));
    std::string output;
    std::size_t used = 0;
    std::size_t shortened = 0;
    std::size_t left = 0;
    for (const auto& [full, brief] : entries) {
        const bool stillFull = shortened == 0 && left == 0;
        if (stillFull && used + bytes(full) <= room) {
            output += full;
            used += bytes(full);
        } else if (left == 0 && used + bytes(brief) <= room) {
            output += brief;
            used += bytes(brief);
            ++shortened;
        } else {
            ++left;
        }
    }
    return output + noteOf(shortened, left);
}

// A finding in Markdown, in full and in short: its title; its scripts as shownOf shows them,
// each in full as divergenceMarkdown shows it; and how many more.
template <typename Session>
std::pair<std::string, std::string> findingMarkdown(const Finding& finding,
                                                    std::vector<std::string>& shown) {
    const std::string title = "**" + lab::markdownText(findingTitle(finding)) + "**\n\n";
    std::string full = title;
    const FindingShown parts = shownOf(finding, shown);
    for (const auto& [script, before] : parts.full) {
        const Divergence& first = *script.divergence;
        if (before) {
            full += "- " + lab::markdownText(oneLine<Session>(*script.script, &first)) +
                    "\n  - the sanitizer's report is one shown above: " +
                    lab::codeSpan(sanitizerSummary(first.found)) + "\n";
            continue;
        }
        full += divergenceMarkdown<Session>(*script.script, &first);
        if (first.what == Parting::Sanitizer) {
            full += "  - this report, by its summary line, in " +
                    scriptCount(withSummary(finding, sanitizerSummary(first.found))) + "\n";
        }
    }
    std::string tail;
    const std::vector<Seen>& rest = parts.rest;
    for (std::size_t index = 0; index < rest.size() && index < mostInOneLine; ++index) {
        tail += "- also " +
                lab::markdownText(oneLine<Session>(*rest[index].script, rest[index].divergence)) +
                "\n";
    }
    if (rest.size() > mostInOneLine) {
        tail += "- and " + scriptCount(rest.size() - mostInOneLine) + " more\n";
    }
    const Seen& front = finding.scripts.front();
    const std::string brief =
        title + "- " + lab::markdownText(oneLine<Session>(*front.script, front.divergence)) + "\n";
    return {full + tail + "\n", brief + "\n"};
}

// Gradescope's results.json: one test a group, its output the group's findings in Markdown,
// or with Detail::All each of its scripts that parts, the learner's text escaped and the
// whole under mostOutputBytes; a build that failed scores 0 and puts the compiler's messages
// in the top-level output.
template <typename Session>
std::string resultsJson(const QueueReport& report, const Points& points,
                        const std::string& randomVisibility, const std::string& program,
                        Detail detail = Detail::Grouped) {
    if (!report.uncheckable().empty()) {
        // No score and no test: nothing here is a grade.
        return "{\n  \"output\": " +
               lab::jsonString("The check could not be made, and this is no grade: " +
                               report.uncheckable() + ". A regrade is needed.\n") +
               ",\n  \"output_format\": \"md\",\n  \"tests\": []\n}\n";
    }
    std::string tests;
    double total = 0;
    const std::string command = commandShowingAll(report, program);
    for (const GroupScore& group : scores(report, points)) {
        if (group.counted == 0 && group.most == 0) {
            continue;
        }
        std::vector<Seen> parting;
        std::vector<std::pair<std::string, std::size_t>> notRun;  // each reason, and its count
        for (const ScriptResult& script : report.scripts) {
            if (!script.countsTowards(group.group) || script.agreesIn(group.group)) {
                continue;
            }
            if (script.refused.empty()) {
                if (const Divergence* finding = script.findingIn(group.group)) {
                    parting.push_back({&script, finding});
                }
                continue;
            }
            auto reason = std::find_if(notRun.begin(), notRun.end(), [&script](const auto& seen) {
                return seen.first == script.refused;
            });
            if (reason == notRun.end()) {
                notRun.emplace_back(script.refused, 0);
                reason = notRun.end() - 1;
            }
            ++reason->second;
        }
        std::vector<std::pair<std::string, std::string>> entries;
        if (detail == Detail::All) {
            for (const Seen& script : parting) {
                entries.emplace_back(
                    divergenceMarkdown<Session>(*script.script, script.divergence),
                    "- " + lab::markdownText(oneLine<Session>(*script.script, script.divergence)) +
                        "\n");
            }
        } else {
            std::vector<std::string> shown;
            for (const Finding& finding : findingsOf(parting)) {
                entries.push_back(findingMarkdown<Session>(finding, shown));
            }
        }
        for (const auto& [reason, count] : notRun) {
            const std::string line =
                "- " + lab::markdownText(scriptCount(count) + " not run: " + reason) + "\n";
            entries.emplace_back(line, line);
        }
        const std::string output =
            report.built ? cappedOutput(entries, command) : "The file did not build.\n";
        total += group.score;
        const bool after = (group.group == Group::Random || group.group == Group::Fatal) &&
                           randomVisibility == "after_due_date";
        tests += std::string(tests.empty() ? "" : ",\n") +
                 "    {\"name\": " + lab::jsonString(groupName(group.group)) +
                 ", \"score\": " + pointsText(group.score) +
                 ", \"max_score\": " + pointsText(group.most) + ", \"status\": " +
                 (group.agreed == group.counted && report.built ? "\"passed\"" : "\"failed\"") +
                 ", \"output\": " + lab::jsonString(output) +
                 ", \"output_format\": \"md\", \"visibility\": " +
                 (after ? "\"after_due_date\"" : "\"visible\"") + "}";
    }
    // The compiler's messages in a fence longer than any run of backticks in them.
    const std::string output = report.built ? markdownLeft(report)
                                            : "The file did not build:\n\n````\n" +
                                                  indentedLines(report.buildMessages) + "````\n";
    return "{\n  \"score\": " + pointsText(total) + ",\n  \"output\": " + lab::jsonString(output) +
           ",\n  \"output_format\": \"md\",\n  \"tests\": [\n" + tests + "\n  ]\n}\n";
}

// The most bytes of text in a JUnit failure's body before it is escaped: a queue that wrote
// 1 MiB in every script would otherwise repeat it in each.
constexpr std::size_t mostFailureBytes = 64 * 1024;

// `text` cut to at most `most` bytes at a line's end, and a line saying so; `text` itself
// where it fits.
inline std::string cutAtALine(const std::string& text, std::size_t most,
                              const std::string& command) {
    if (text.size() <= most) {
        return text;
    }
    const std::size_t end = text.rfind('\n', most - 1);
    return text.substr(0, end == std::string::npos ? 0 : end + 1) + "    (cut at " +
           std::to_string(most / 1024) + " KiB; " + lab::printable(command) + " shows it whole)\n";
}

// JUnit XML: a testsuite named for the file, a testcase a script (its group as classname),
// and a failure whose message is the divergence in one line, with the full report of it;
// with Detail::Grouped a sanitizer's report already given in an earlier failure is named by
// its summary line in place of being given again, and a body is cut at mostFailureBytes.
template <typename Session>
std::string junitXml(const QueueReport& report, const std::string& program,
                     Detail detail = Detail::Grouped) {
    std::string cases;
    int failures = 0;
    int count = 0;
    int errors = 0;
    if (!report.uncheckable().empty()) {
        cases += "    <testcase classname=\"check\" name=\"check\">\n      <error message=\"" +
                 lab::xmlEscaped(report.uncheckable()) + "\"/>\n    </testcase>\n";
        errors = count = 1;
    } else if (!report.built) {
        cases +=
            "    <testcase classname=\"build\" name=\"build\">\n      <failure message=\"it did "
            "not build\">" +
            lab::xmlEscaped(report.buildMessages) + "</failure>\n    </testcase>\n";
        failures = count = 1;
    }
    const std::string command = commandShowingAll(report, program);
    std::vector<std::pair<std::string, std::string>> shown;  // each summary, and its script
    for (const ScriptResult& script : report.scripts) {
        if (errors > 0) {
            break;
        }
        ++count;
        cases += "    <testcase classname=" + std::string("\"") +
                 lab::xmlEscaped(groupName(script.script.group)) + "\" name=\"" +
                 lab::xmlEscaped(script.script.name) + "\"";
        if (script.agrees()) {
            cases += "/>\n";
            continue;
        }
        ++failures;
        std::string full =
            script.refused.empty() ? divergenceText<Session>(script) : oneLine<Session>(script);
        const Divergence* first = script.comparison.first();
        if (detail == Detail::Grouped && script.refused.empty() &&
            first->what == Parting::Sanitizer) {
            const std::string summary = sanitizerSummary(first->found);
            const auto before = std::find_if(shown.begin(), shown.end(), [&summary](const auto& s) {
                return s.first == summary;
            });
            if (before == shown.end()) {
                shown.emplace_back(summary, script.script.name);
            } else {
                full = full.substr(0, full.find('\n') + 1) +
                       "    the same sanitizer's report, by its summary line, as " +
                       lab::printable(before->second) + ": " + lab::printable(summary) + "\n";
            }
        }
        if (detail == Detail::Grouped) {
            full = cutAtALine(full, mostFailureBytes, command);
        }
        cases += ">\n      <failure message=\"" + lab::xmlEscaped(oneLine<Session>(script)) +
                 "\">" + xmlLines(full) + "</failure>\n    </testcase>\n";
    }
    // UTF-8, XML's own default, so no declaration.
    return "<testsuites>\n  <testsuite name=\"" +
           lab::xmlEscaped(program + " --check-queue " + report.file) + "\" tests=\"" +
           std::to_string(count) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
           std::to_string(errors) + "\">\n" + cases + "  </testsuite>\n</testsuites>\n";
}

}  // namespace queue_check
