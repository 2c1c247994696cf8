#pragma once

// What a check found, for the learner and for a teacher's grader: a text report with the
// first divergence of each script and both states drawn side by side, a summary of the
// groups and their points, Gradescope's results.json and JUnit XML. Declared here, defined
// once by output: report.cpp (what every output shares), report_text.cpp, report_markdown.cpp
// (the Markdown and the picture), report_json.cpp and report_junit.cpp. A lab calls each
// with its Session (the templates at the end), which report_states.hpp reads states by.

#include "check_queue.hpp"
#include "failure.hpp"
#include "report_states.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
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
double roundedPoints(double points);

// How a group went: its scripts that count, those that agree, and its points.
struct GroupScore {
    Group group;
    int agreed = 0;
    int counted = 0;
    double score = 0;
    double most = 0;
};

std::vector<GroupScore> scores(const QueueReport& report, const Points& points);

std::string pointsText(double points);

// A value a queue showed, as the report writes it: bytes as C escapes them, in quotes.
std::string shownValue(const Divergence& divergence, const std::string& value);

// A text of several lines for XML: each line escaped (xmlEscaped), the line ends kept.
std::string xmlLines(const std::string& text);

// A text of several lines, each made printable and indented by four spaces.
std::string indentedLines(const std::string& text);

// A divergence of a script, its first where `shown` is null, in words, then what each
// queue did there.
std::string divergenceText(const QueueStates& states, const ScriptResult& result,
                           const Divergence* shown = nullptr);

// A divergence, the first where `shown` is null, in one line, for a JUnit failure's message
// and a summary.
std::string oneLine(const QueueStates& states, const ScriptResult& result,
                    const Divergence* shown = nullptr);

// Both states of a state divergence as cells, the same count of each, lined up cell for
// cell, for its table and its picture: the program's first, the learner's second, each
// ending in what is wrong with it. A ring's slot that one state has and the other has not
// is "" there, and "?" where the state did not read.
std::pair<std::vector<std::string>, std::vector<std::string>> bothStates(const QueueStates& states,
                                                                         const Divergence& first);

// The first divergence of a script in Markdown, every text from the queues escaped; a state
// divergence as a table of both states, its differing cells in bold.
std::string divergenceMarkdown(const QueueStates& states, const ScriptResult& result,
                               const Divergence* shown = nullptr);

// Both states of a script's first state divergence as a picture: a row of cells for each
// queue, the differing cells in the colour of a change.
std::string divergencePicture(const QueueStates& states, const ScriptResult& result);

// What the learner's destructor left, over all the scripts: how many scripts and the first,
// or "" where it left nothing. Reported, never scored.
std::string leftNote(const QueueReport& report);

std::string markdownLeft(const QueueReport& report);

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
std::string partedIn(const Seen& seen);

// Scripts whose first divergences are of one kind in one member: one fault, however many
// scripts show it.
struct Finding {
    Parting what = Parting::Wrote;
    std::string member;         // as partedIn names it
    std::vector<Seen> scripts;  // in the order they were checked
};

// The divergences of `parting` as findings, in the order each finding's first script was
// checked.
std::vector<Finding> findingsOf(const std::vector<Seen>& parting);

// The line a sanitizer's report is known by: its "SUMMARY: " line, which names the error and
// where it was met, or its first line where it has none.
std::string sanitizerSummary(const std::string& report);

// Whether a divergence is a sanitizer's report that `shown` already holds the summary line
// of; adds it to `shown` where it is one not yet shown.
bool reportShownBefore(const Seen& script, std::vector<std::string>& shown);

// How many scripts of `finding` have a sanitizer's report with the summary line `summary`.
std::size_t withSummary(const Finding& finding, const std::string& summary);

std::string scriptCount(std::size_t count);

// A finding's title: "peek(): what it returned differs, in 12 scripts".
std::string findingTitle(const Finding& finding);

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

FindingShown shownOf(const Finding& finding, std::vector<std::string>& shown);

// A finding for the text report, its scripts as shownOf shows them, and how many more there
// are.
std::string findingText(const QueueStates& states, const Finding& finding,
                        std::vector<std::string>& shown);

// What the scripts of `report` show, in the order checked: each first divergence, and the
// findings of their own that are not it, a sanitizer's report after another divergence and
// a flush; those refused or left unrun show none.
std::vector<Seen> partingScripts(const QueueReport& report);

// The text report: the summary first (the groups' points, the score, and each finding in a
// line), then the detail: the compiler's messages, and each finding, or with Detail::All
// each script that parts, in full.
std::string textReport(const QueueStates& states, const QueueReport& report, const Points& points,
                       Detail detail = Detail::Grouped);

// The most bytes a test's output takes in results.json, as the file holds it: escaped as
// JSON (jsonString), its quotes included; under the 64 KiB that Gradescope shows.
constexpr std::size_t mostOutputBytes = 64 * 1024 - 1;

// A word for a POSIX shell: as it is where it holds only bytes no shell reads specially,
// in single quotes otherwise.
std::string shellWord(const std::string& word);

// The command that shows every script of `report` in full: its file, seed, random scripts
// and the learner's own, with --all.
std::string commandShowingAll(const QueueReport& report, const std::string& program);

// Entries of Markdown joined, each in full while the whole fits in mostOutputBytes, then in
// its short form, then none; with a note of what was left out and the command (`command`)
// that shows it all.
std::string cappedOutput(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& command);

// A finding in Markdown, in full and in short: its title; its scripts as shownOf shows them,
// each in full as divergenceMarkdown shows it; and how many more.
std::pair<std::string, std::string> findingMarkdown(const QueueStates& states,
                                                    const Finding& finding,
                                                    std::vector<std::string>& shown);

// Gradescope's results.json: one test a group, its output the group's findings in Markdown,
// or with Detail::All each of its scripts that parts, the learner's text escaped and the
// whole under mostOutputBytes; a build that failed scores 0 and puts the compiler's messages
// in the top-level output.
std::string resultsJson(const QueueStates& states, const QueueReport& report, const Points& points,
                        const std::string& randomVisibility, const std::string& program,
                        Detail detail = Detail::Grouped);

// The most bytes of text in a JUnit failure's body before it is escaped: a queue that wrote
// 1 MiB in every script would otherwise repeat it in each.
constexpr std::size_t mostFailureBytes = 64 * 1024;

// `text` cut to at most `most` bytes at a line's end, and a line saying so; `text` itself
// where it fits.
std::string cutAtALine(const std::string& text, std::size_t most, const std::string& command);

// JUnit XML: a testsuite named for the file, a testcase a script (its group as classname),
// and a failure whose message is the divergence in one line, with the full report of it;
// with Detail::Grouped a sanitizer's report already given in an earlier failure is named by
// its summary line in place of being given again, and a body is cut at mostFailureBytes.
std::string junitXml(const QueueStates& states, const QueueReport& report,
                     const std::string& program, Detail detail = Detail::Grouped);

// The outputs above for a lab's Session, as the lab and its tests call them.

template <typename Session>
std::string divergenceText(const ScriptResult& result, const Divergence* shown = nullptr) {
    return divergenceText(statesOf<Session>(), result, shown);
}

template <typename Session>
std::string oneLine(const ScriptResult& result, const Divergence* shown = nullptr) {
    return oneLine(statesOf<Session>(), result, shown);
}

template <typename Session>
std::pair<std::vector<std::string>, std::vector<std::string>> bothStates(const Divergence& first) {
    return bothStates(statesOf<Session>(), first);
}

template <typename Session>
std::string divergenceMarkdown(const ScriptResult& result, const Divergence* shown = nullptr) {
    return divergenceMarkdown(statesOf<Session>(), result, shown);
}

template <typename Session>
std::string divergencePicture(const ScriptResult& result) {
    return divergencePicture(statesOf<Session>(), result);
}

template <typename Session>
std::string findingText(const Finding& finding, std::vector<std::string>& shown) {
    return findingText(statesOf<Session>(), finding, shown);
}

template <typename Session>
std::string textReport(const QueueReport& report, const Points& points,
                       Detail detail = Detail::Grouped) {
    return textReport(statesOf<Session>(), report, points, detail);
}

template <typename Session>
std::pair<std::string, std::string> findingMarkdown(const Finding& finding,
                                                    std::vector<std::string>& shown) {
    return findingMarkdown(statesOf<Session>(), finding, shown);
}

template <typename Session>
std::string resultsJson(const QueueReport& report, const Points& points,
                        const std::string& randomVisibility, const std::string& program,
                        Detail detail = Detail::Grouped) {
    return resultsJson(statesOf<Session>(), report, points, randomVisibility, program, detail);
}

template <typename Session>
std::string junitXml(const QueueReport& report, const std::string& program,
                     Detail detail = Detail::Grouped) {
    return junitXml(statesOf<Session>(), report, program, detail);
}

}  // namespace queue_check
