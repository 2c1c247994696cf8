#pragma once

// What a check found, for the learner and for a teacher's grader: a text report with the
// first divergence of each script and both states drawn side by side, a summary of the
// groups and their points, Gradescope's results.json and JUnit XML.

#include "check_queue.hpp"
#include "drawing.hpp"
#include "lab.hpp"

#include <array>
#include <cmath>
#include <cstdio>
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

    // Why the file could not be checked, in one sentence, where some script could not be
    // (ScriptResult::uncheckable); "" where every script was checked. Such a file has no
    // score: it is to be checked again.
    [[nodiscard]] std::string uncheckable() const {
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
               "it again (a machine too loaded is the usual cause)";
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

// The state a runner reported, as the lab's State, where its fields could be read; none for
// a field out of range ("bad ...") or after the queue was destroyed.
template <typename Session>
std::optional<typename Session::State> stateFromReport(const std::string& report) {
    using State = typename Session::State;
    std::istringstream words(report);
    std::string kind;
    words >> kind;
    State state{};
    if (report.find(" bad ") != std::string::npos ||
        report.find("destroyed") != std::string::npos) {
        return std::nullopt;
    }
    if constexpr (Session::drawsACircle) {
        char colon = 0;
        if (!(words >> state.front >> state.rear >> state.itemCount >> state.capacity >> colon)) {
            return std::nullopt;
        }
        for (int index = 0; index < state.capacity; ++index) {
            std::string slot;
            if (!(words >> slot)) {
                return std::nullopt;
            }
            state.slots.push_back(slot == "-" ? std::nullopt : std::optional<int>(std::stoi(slot)));
            const int offset = (index - state.front + state.capacity) % state.capacity;
            state.held.push_back(offset < state.itemCount);
        }
    } else {
        std::string value;
        while (words >> value) {
            if (value == "empty") {
                break;
            }
            const int number = std::stoi(value);
            if (state.values.size() < State::mostDrawn) {
                state.values.push_back(number);
            }
            state.rearValue = number;
            ++state.length;
        }
        if (state.length > State::mostDrawn) {
            state.values.resize(State::shownFromFront);
        }
    }
    return state;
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
    const bool inCall = index < result.calls.size();
    std::string text =
        "x " + lab::printable(result.script.name) + ", step " + std::to_string(first.step);
    if (inCall && result.lines[index] > 0) {
        text += ", line " + std::to_string(result.lines[index]);
    }
    text += inCall ? ", " + lab::printable(result.calls[index]) : std::string(", at the end");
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
    text += "    the program's queue: " + shownValue(first, first.expected) + "\n";
    text += "    your queue:          " + shownValue(first, first.found) + "\n";
    if (first.what == Parting::Wrote && inCall) {
        std::string later = result.found.end.out;
        for (std::size_t after = first.step; after < result.found.calls.size(); ++after) {
            later = result.found.calls[after].out + later;
        }
        const std::string missing = first.expected.size() > first.found.size()
                                        ? first.expected.substr(first.found.size())
                                        : std::string();
        const std::string& err = result.found.calls[index].err;
        const bool extraBefore = first.found.size() > first.expected.size() &&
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

// A state's cells for the Markdown table and the picture: the ring's three fields and each
// slot ("3", "(3)" stale, "·"), or the chain's values from front; a field out of range
// leaves the cells it makes unreadable as "?" and names itself in the last.
template <typename Session>
std::vector<std::string> stateCells(const std::string& report, std::size_t slots) {
    std::vector<std::string> cells;
    const auto state = stateFromReport<Session>(report);
    if constexpr (Session::drawsACircle) {
        if (state) {
            cells = {std::to_string(state->front), std::to_string(state->rear),
                     std::to_string(state->itemCount)};
            for (int index = 0; index < state->capacity; ++index) {
                cells.push_back(state->slotText(index));
            }
        } else {
            std::istringstream words(report);
            std::string kind;
            std::string front;
            std::string rear;
            std::string count;
            words >> kind >> front >> rear >> count;
            cells = {front, rear, count};
        }
        cells.resize(3 + slots, "?");
    } else {
        if (state) {
            for (const int value : state->values) {
                cells.push_back(std::to_string(value));
            }
            if (state->elided()) {
                cells.push_back("… (" + std::to_string(state->length - state->values.size() - 1) +
                                " more)");
                cells.push_back(std::to_string(state->rearValue));
            }
        }
        cells.resize(std::max(cells.size(), slots), "");
    }
    const std::size_t bad = report.find(" bad ");
    cells.push_back(bad == std::string::npos ? "" : report.substr(bad + 5));
    return cells;
}

// Both states of a state divergence as cells, the same count of each, for its table and its
// picture: the program's first, the learner's second.
template <typename Session>
std::pair<std::vector<std::string>, std::vector<std::string>> bothStates(const Divergence& first) {
    std::size_t width = 0;
    if constexpr (Session::drawsACircle) {
        const auto state = stateFromReport<Session>(first.expected);
        width = state ? static_cast<std::size_t>(state->capacity) : 0;
    }
    std::vector<std::string> wanted = stateCells<Session>(first.expected, width);
    std::vector<std::string> seen = stateCells<Session>(first.found, width);
    const std::size_t columns = std::max(wanted.size(), seen.size());
    wanted.resize(columns, "");
    seen.resize(columns, "");
    return {wanted, seen};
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
    const int left = 150;
    const int widest = std::max(lab::Svg::textWidth(wanted.back(), "note"),
                                lab::Svg::textWidth(seen.back(), "note"));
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
    const auto row = [&](int top, const char* label, const std::vector<std::string>& cells) {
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
        if (!cells.back().empty()) {
            svg.text(left + static_cast<int>(columns) * cell + 12, top + 20, cells.back(),
                     "note moved");
        }
    };
    row(66, "the program's queue", wanted);
    row(106, "your queue", seen);
    svg.text(12, 160, "a thick amber border: the cell differs", "note moved");
    return svg.document();
}

// What the learner's destructor left, over all the scripts: how many scripts and the first,
// or "" where it left nothing. Reported, never scored.
template <typename Session>
std::string leftNote(const QueueReport& report) {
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

template <typename Session>
std::string markdownLeft(const QueueReport& report) {
    const std::string note = leftNote<Session>(report);
    return note.empty() ? "" : lab::markdownText(note.substr(0, note.size() - 1)) + "\n";
}

// The text report: the build, each script that parts, and the summary.
template <typename Session>
std::string textReport(const QueueReport& report, const Points& points) {
    std::string text = "checking " + lab::printable(report.file) + "\n";
    if (!report.uncheckable().empty()) {
        return text + report.uncheckable() + "\n";
    }
    if (!report.buildMessages.empty()) {
        text += report.built ? "the compiler's warnings:\n" : "it did not build:\n";
        text += indentedLines(report.buildMessages);
    }
    if (report.built) {
        text += "seed " + std::to_string(report.seed) + " (--seed " + std::to_string(report.seed) +
                " runs the same random scripts again)\n";
    }
    int unrun = 0;
    for (const ScriptResult& script : report.scripts) {
        if (script.unrun) {
            ++unrun;
        } else if (!script.refused.empty()) {
            text += "! " + lab::printable(script.script.name) +
                    ": not run: " + lab::printable(script.refused) + "\n";
        } else {
            if (!script.agrees()) {
                text += divergenceText<Session>(script);
            }
            // Findings of their own, where they are not what the script shows first.
            for (const Divergence* finding :
                 {script.findingIn(Group::Sanitizers), script.findingIn(Group::Flush)}) {
                if (finding != nullptr && finding != script.comparison.first() &&
                    !(script.comparison.behaviour && finding->what == Parting::Sanitizer &&
                      script.comparison.behaviour->what == Parting::Sanitizer)) {
                    text += divergenceText<Session>(script, finding);
                }
            }
        }
    }
    if (unrun > 0 && report.built) {
        text += "x " + std::to_string(unrun) + " scripts more not run: your queue timed out on " +
                std::to_string(mostTimeOuts) + " already, and counts as timed out on them\n";
    }
    text += leftNote<Session>(report);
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
    return text + "score " + pointsText(total) + " of " + pointsText(most) + "\n";
}

// Gradescope's results.json: one test a group, its output the first divergence of each of
// its scripts that part, in Markdown with the learner's text escaped; a build that failed
// scores 0 and puts the compiler's messages in the top-level output.
template <typename Session>
std::string resultsJson(const QueueReport& report, const Points& points,
                        const std::string& randomVisibility) {
    if (!report.uncheckable().empty()) {
        return "{\n  \"score\": 0.0,\n  \"output\": " +
               lab::jsonString("The check could not be made, and this is no grade: " +
                               report.uncheckable() + ". A regrade is needed.\n") +
               ",\n  \"output_format\": \"md\",\n  \"tests\": []\n}\n";
    }
    std::string tests;
    double total = 0;
    for (const GroupScore& group : scores(report, points)) {
        if (group.counted == 0 && group.most == 0) {
            continue;
        }
        std::string output;
        for (const ScriptResult& script : report.scripts) {
            if (script.countsTowards(group.group) && !script.agreesIn(group.group)) {
                output += divergenceMarkdown<Session>(script, script.findingIn(group.group));
            }
        }
        if (!report.built) {
            output = "The file did not build.\n";
        }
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
    const std::string output = report.built ? markdownLeft<Session>(report)
                                            : "The file did not build:\n\n````\n" +
                                                  indentedLines(report.buildMessages) + "````\n";
    return "{\n  \"score\": " + pointsText(total) + ",\n  \"output\": " + lab::jsonString(output) +
           ",\n  \"output_format\": \"md\",\n  \"tests\": [\n" + tests + "\n  ]\n}\n";
}

// JUnit XML: a testsuite named for the file, a testcase a script (its group as classname),
// and a failure whose message is the divergence in one line, with the full report of it.
template <typename Session>
std::string junitXml(const QueueReport& report, const std::string& program) {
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
        const std::string full =
            script.refused.empty() ? divergenceText<Session>(script) : oneLine<Session>(script);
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
