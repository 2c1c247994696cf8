// What every output of the report shares: the groups' points, the findings a check's
// scripts make, and the texts of a state and a sanitizer's report.
#include "report.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace queue_check {

// Turns a checked report into the pieces that its outputs print. Group scores are worked out on
// one path. On the other, partingScripts picks the divergences worth showing, findingsOf gathers
// them by kind and by the member partedIn names, and shownOf splits each finding into scripts
// given in full and the rest. The picked entries hold pointers into the report, so the report must
// outlive them and its scripts must not move. A caller's list of summary lines carries what was
// already shown from one finding to the next, so the order of those calls changes the result.
double roundedPoints(double points) { return std::round(points * 10) / 10; }

std::vector<GroupScore> scores(const QueueReport& report, const Points& points) {
    std::vector<GroupScore> groups;
    for (const Group group : allGroups) {
        GroupScore score{group, 0, 0, 0, points[group]};
        for (const ScriptResult& script : report.scripts) {
            if (script.countsTowards(group)) {
                ++score.counted;
                // A failed build still counts the script but never as agreeing, so the group keeps
                // its full worth and scores 0 instead of dropping out of the total.
                score.agreed += script.agreesIn(group) && report.built ? 1 : 0;
            }
        }
        // A group with no scripts (the chain's fatal calls: none of its calls ends the
        // process) is left out of the total.
        score.most = score.counted == 0 ? 0 : score.most;
        // The multiplication comes first and is in double, so the division by a count does not
        // truncate: 20 points with 2 of 3 agreeing is 13.33, kept as 13.3. The zero test prevents
        // a division by zero.
        score.score =
            roundedPoints(score.counted == 0 ? 0 : score.most * score.agreed / score.counted);
        groups.push_back(score);
    }
    return groups;
}

std::string pointsText(double points) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << points;
    return text.str();
}

std::string shownValue(const Divergence& divergence, const std::string& value) {
    if (divergence.what == Parting::Wrote || divergence.what == Parting::WroteOnError) {
        return value.empty() ? "nothing" : lab::quotedBytes(value);
    }
    return lab::printable(value);
}

std::string xmlLines(const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no further line end, find gives npos, the largest size, and min turns it into the
        // text's length; start then passes the length and the loop ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += lab::xmlEscaped(text.substr(start, end - start));
        if (end < text.size()) {
            shown += '\n';
        }
        start = end + 1;
    }
    return shown;
}

std::string indentedLines(const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    // The strict comparison means a final line end adds no empty indented line: "a\n" and "a" both
    // give one line, and an empty text gives none.
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += "    " + lab::printable(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return shown;
}

std::optional<int> wholeNumber(const std::string& word) {
    // Only a leading minus is taken as a sign, so "+5" fails at the digit test; "" and "-" are
    // refused for having no digits.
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
    // The sign is applied before the range test because the negative range reaches one further:
    // "-2147483648" is accepted, "2147483648" is not.
    value = digitsFrom == 1 ? -value : value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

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

std::string partedIn(const Seen& seen) {
    const ScriptResult& result = *seen.script;
    const Divergence& first = *seen.divergence;
    // Steps count from 1, with 0 for main itself, so step 1 is calls[0] and a step past the last
    // call is the end.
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

std::vector<Finding> findingsOf(const std::vector<Seen>& parting) {
    std::vector<Finding> findings;
    for (const Seen& script : parting) {
        const Parting what = script.divergence->what;
        const std::string member = partedIn(script);
        // A linear search keeps findings in the order their first script came, which a sorted map
        // would lose.
        auto found = std::find_if(findings.begin(), findings.end(), [&](const Finding& finding) {
            return finding.what == what && finding.member == member;
        });
        if (found == findings.end()) {
            findings.push_back({what, member, {}});
            // push_back may move the elements and invalidate the iterator, so it is taken again.
            found = findings.end() - 1;
        }
        found->scripts.push_back(script);
    }
    return findings;
}

std::string sanitizerSummary(const std::string& report) {
    for (std::size_t at = report.find("SUMMARY: "); at != std::string::npos;
         at = report.find("SUMMARY: ", at + 1)) {
        // Only a match at the start of a line counts, so the same words inside another line are
        // passed over.
        if (at == 0 || report[at - 1] == '\n') {
            // Where this is the last line and has no line end, the count is huge and substr stops
            // at the end of the text.
            return report.substr(at, report.find('\n', at) - at);
        }
    }
    return report.substr(0, report.find('\n'));
}

bool reportShownBefore(const Seen& script, std::vector<std::string>& shown) {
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

std::size_t withSummary(const Finding& finding, const std::string& summary) {
    return static_cast<std::size_t>(std::count_if(
        finding.scripts.begin(), finding.scripts.end(), [&summary](const Seen& script) {
            return sanitizerSummary(script.divergence->found) == summary;
        }));
}

std::string scriptCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " script" : " scripts");
}

std::string findingTitle(const Finding& finding) {
    return lab::printable(finding.member) + ": " + partingInWords(finding.what) + ", in " +
           scriptCount(finding.scripts.size());
}

FindingShown shownOf(const Finding& finding, std::vector<std::string>& shown) {
    FindingShown parts;
    for (const Seen& script : finding.scripts) {
        // Called for every script, the first included, because the call also records the summary.
        // For sanitizer reports with summaries A, A, B and an empty list, the first and third go
        // in full and the second to the rest.
        const bool before = reportShownBefore(script, shown);
        const bool front = script.script == finding.scripts.front().script;
        if (!front && (before || script.divergence->what != Parting::Sanitizer)) {
            parts.rest.push_back(script);
        } else {
            // The first script comes here even when its report was shown before; the flag lets the
            // output tell.
            parts.full.emplace_back(script, before);
        }
    }
    return parts;
}

std::vector<Seen> partingScripts(const QueueReport& report) {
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
        // A sanitizer report that is already the first divergence is not added twice.
        if (sanitizer != nullptr && (first == nullptr || first->what != Parting::Sanitizer)) {
            parting.push_back({&script, sanitizer});
        }
        if (const Divergence* flush = script.findingIn(Group::Flush)) {
            parting.push_back({&script, flush});
        }
    }
    return parting;
}

}  // namespace queue_check
