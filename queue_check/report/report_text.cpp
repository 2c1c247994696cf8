// The text report, for the learner at a terminal.
#include "report.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace queue_check {

namespace {

// `text` and spaces after it, or before it, to `width` columns of ASCII.
std::string paddedRight(const std::string& text, std::size_t width) {
    // A text already as wide as `width`, or wider, comes back whole, so a long name pushes its row
    // out of line but loses nothing. The test also keeps the unsigned subtraction from wrapping
    // round to a huge count of spaces.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string paddedLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

// As it was in report.hpp, whose code clang-tidy never read: each branch is one case of what
// the report says.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::string divergenceText(const QueueStates& states, const ScriptResult& result,
                           const Divergence* shown) {
    // With `shown` null the script's own first parting is taken and dereferenced, so a caller may
    // pass null only for a script that has one.
    const Divergence& first = shown != nullptr ? *shown : *result.comparison.first();
    // Steps count from 1 and calls from 0. For step 0 this wraps to the largest size_t, so `index`
    // may be used only once `inCall` has ruled that out. With 4 calls, step 4 gives index 3,
    // inside a call; step 5 gives index 4, past the last one, and is worded as "at the end".
    const std::size_t index = first.step - 1;
    const bool inCall = first.step > 0 && index < result.calls.size();
    std::string text = "x " + lab::printable(result.script.name);
    if (first.step == 0) {
        // The transcript's: the program's main.cpp built with the learner's file, run whole.
        text += ", built with your queue.cpp and run as the program";
    } else {
        text += ", step " + std::to_string(first.step);
    }
    // `lines` runs parallel to `calls`, so `inCall` guards this index too. A line of 0 stands for
    // none and is left out.
    if (inCall && result.lines[index] > 0) {
        text += ", line " + std::to_string(result.lines[index]);
    }
    if (first.step > 0) {
        text += inCall ? ", " + lab::printable(result.calls[index]) : std::string(", at the end");
    }
    // This ends the headline. oneLine() cuts the text at this line end, so whatever a one-line
    // summary needs must be added before here.
    text += ": " + std::string(partingInWords(first.what)) + "\n";
    // A sanitizer's report, a missing flush and bytes on the report descriptor each explain
    // themselves: they return here, without the comparison of the two sides further down.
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
    // Said before the values, as a cut output can itself be why the two sides differ. Where both
    // streams were cut, only standard output is named.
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
        // What the call wrote on standard error, then what came with the end of the process: the
        // message that explains a crash may be in either part.
        const std::string err = result.found.calls[index].err + result.found.end.err;
        std::string tail =
            "    how it ended: the program's queue " +
            (index < result.expected.calls.size() && !result.expected.calls[index].reported
                 ? endedAs(result.expected.end)
                 : std::string("returned")) +
            "; yours " + endedAs(result.found.end) + "\n";
        // When standard error is itself what differs, its bytes are printed below as the found
        // value, so they are not repeated here. Otherwise at most the first 2000 bytes are shown,
        // with "..." after them.
        if (!err.empty() && first.what != Parting::WroteOnError) {
            tail += "    your queue wrote on standard error:\n" +
                    indentedLines(err.size() > 2000 ? err.substr(0, 2000) + "..." : err);
        }
        // Held back so that the two values and the note on flushing come first, and how the queue
        // ended comes last.
        endTail = tail;
    }
    if (first.what == Parting::State) {
        const std::string fields = states.differingFields(first.expected, first.found);
        return text + (fields.empty() ? "" : "    differs: " + fields + "\n") +
               "    the program's queue:\n" + states.drawnState(first.expected) +
               "    your queue:\n" + states.drawnState(first.found);
    }
    // The transcript's two sides are whole programs, the others' two queues.
    text += (first.step == 0 ? "    the program:         " : "    the program's queue: ") +
            shownValue(first, first.expected) + "\n";
    text += (first.step == 0 ? "    built with yours:    " : "    your queue:          ") +
            shownValue(first, first.found) + "\n";
    // The notes below guess where missing or extra bytes went. They are tried in order and only
    // the first that fits is printed.
    if (first.what == Parting::Wrote && inCall) {
        std::string later = result.found.end.out;
        // `first.step`, counted from 1, is as an index the call after the one that parted: for
        // step 3 the loop starts at calls[3], the fourth call.
        for (std::size_t after = first.step; after < result.found.calls.size(); ++after) {
            later = result.found.calls[after].out + later;
        }
        // Cut by length alone: expected "ab\n" and found "a" leave "b\n". Whether the found bytes
        // really begin the expected ones is tested only in the branch that needs it.
        const std::string missing = first.expected.size() > first.found.size()
                                        ? first.expected.substr(first.found.size())
                                        : std::string();
        const std::string& err = result.found.calls[index].err;
        // Only a call after the first, the constructor, had one before it to leave bytes.
        const bool extraBefore = first.step > 1 && first.found.size() > first.expected.size() &&
                                 first.found.compare(first.found.size() - first.expected.size(),
                                                     first.expected.size(), first.expected) == 0;
        // The test for empty matters: find() of an empty string succeeds at 0, and the note would
        // appear with nothing missing.
        if (!missing.empty() && err.find(missing) != std::string::npos) {
            text += "    (your queue wrote it on standard error)\n";
        } else if (!missing.empty() &&
                   first.expected.compare(0, first.found.size(), first.found) == 0 &&
                   later.find(missing) != std::string::npos) {
            // Reached only if the found bytes begin the expected ones and the rest turns up in
            // later output, as when a call should write "ab\n", shows "a", and "b\n" follows
            // afterwards.
            text += "    (it came later: it was not flushed during the call)\n";
        } else if (!first.found.empty() && first.found == result.found.end.out &&
                   first.expected != first.found) {
            text +=
                "    (this came out only at the exit: earlier calls wrote it without a "
                "flush)\n";
        } else if (extraBefore) {
            // Here the found bytes end with all the expected ones: expected "b\n" and found
            // "a\nb\n" match from offset 2, which leaves "a\n" as the extra part in front.
            text +=
                "    (what comes before it may have been written by an earlier call that "
                "did not flush it)\n";
        }
    }
    return text + endTail;
}

// Takes the headline of divergenceText() instead of wording it again, so both forms of the report
// agree. A refused script is answered first, without looking for a parting.
std::string oneLine(const QueueStates& states, const ScriptResult& result,
                    const Divergence* shown) {
    if (!result.refused.empty()) {
        return "not run: " + lab::printable(result.refused);
    }
    const std::string text = divergenceText(states, result, shown);
    // Drops the leading "x " and stops before the first line end: in "x abc\n" that is at 5, so 3
    // characters are kept. It relies on divergenceText() starting with those two characters.
    return text.substr(2, text.find('\n') - 2);
}

// The caller passes one `shown` list through all its findings, in the order printed, so that a
// sanitizer's report given in full once can later be referred to as "shown above".
std::string findingText(const QueueStates& states, const Finding& finding,
                        std::vector<std::string>& shown) {
    std::string text = findingTitle(finding) + "\n";
    const FindingShown parts = shownOf(finding, shown);
    for (const auto& [script, before] : parts.full) {
        const Divergence& first = *script.divergence;
        if (before) {
            text += "x " + oneLine(states, *script.script, &first) +
                    "\n    the sanitizer's report is one shown above: " +
                    lab::printable(sanitizerSummary(first.found)) + "\n";
            continue;
        }
        text += divergenceText(states, *script.script, &first);
        if (first.what == Parting::Sanitizer) {
            text += "    (this report, by its summary line, in " +
                    scriptCount(withSummary(finding, sanitizerSummary(first.found))) + ")\n";
        }
    }
    const std::vector<Seen>& rest = parts.rest;
    for (std::size_t index = 0; index < rest.size() && index < mostInOneLine; ++index) {
        text += "  also " + oneLine(states, *rest[index].script, rest[index].divergence) + "\n";
    }
    // Tested before subtracting, since the sizes are unsigned. A rest of exactly `mostInOneLine`
    // scripts has been listed whole and gets no such line.
    if (rest.size() > mostInOneLine) {
        text += "  and " + scriptCount(rest.size() - mostInOneLine) +
                " more (--all shows every script in full)\n";
    }
    return text;
}

// As it was in report.hpp, whose code clang-tidy never read: each branch is one case of what
// the report says.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::string textReport(const QueueStates& states, const QueueReport& report, const Points& points,
                       Detail detail) {
    std::string text = "checking " + lab::printable(report.file) + "\n";
    // The checker's own failure ends the report here, before any score is printed.
    if (!report.uncheckable().empty()) {
        return text + report.uncheckable() + "\n";
    }
    // A failed build does not end the report: the summary and the compiler's messages still
    // follow.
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
        // Only a group with no scripts and no points is dropped. One worth nothing but with
        // scripts keeps its row, as "0 of 1 agree 0.0 of 0.0 points", and one with points but no
        // scripts still counts in the total.
        if (group.counted == 0 && group.most == 0) {
            continue;
        }
        text += "  " + paddedRight(groupName(group.group), 22) + " " +
                paddedLeft(std::to_string(group.agreed), 4) + " of " +
                paddedRight(std::to_string(group.counted), 4) + " agree  " +
                paddedLeft(pointsText(group.score), 6) + " of " + pointsText(group.most) +
                " points\n";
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
            text += divergenceText(states, *script.script, script.divergence);
        }
    } else {
        // Declared outside the loop so that it lasts from one finding to the next; a new list for
        // each would lose track of the reports already printed.
        std::vector<std::string> shown;
        for (const Finding& finding : findings) {
            text += findingText(states, finding, shown);
        }
    }
    for (const ScriptResult& script : report.scripts) {
        // Scripts left unrun after the time-outs are passed over here, as one line below counts
        // them together.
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

}  // namespace queue_check
