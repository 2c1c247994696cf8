// JUnit XML, for a teacher's CI.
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

// Writes a report as one JUnit test suite, with a case for each script unless the check could not
// be made, and a case of its own for that or for a failed build. junitXml builds the case text and
// the three counts in a single pass, then writes the suite's opening tag, whose attributes need
// the final counts. In grouped detail, a sanitizer report already given under an earlier script is
// replaced by a reference to it, and cutAtALine then bounds each failure's text.
std::string cutAtALine(const std::string& text, std::size_t most, const std::string& command) {
    if (text.size() <= most) {
        return text;
    }
    // Searching back from most - 1 keeps the newline itself within the limit: with most at 8,
    // "abcd\nefgh\nijk" is cut to "abcd\n". A first line longer than the limit is dropped whole.
    // The closing note comes on top of the limit, and most must be at least 1 or the subtraction
    // wraps.
    const std::size_t end = text.rfind('\n', most - 1);
    return text.substr(0, end == std::string::npos ? 0 : end + 1) + "    (cut at " +
           std::to_string(most / 1024) + " KiB; " + lab::printable(command) + " shows it whole)\n";
}

std::string junitXml(const QueueStates& states, const QueueReport& report,
                     const std::string& program, Detail detail) {
    std::string cases;
    int failures = 0;
    int count = 0;
    int errors = 0;
    if (!report.uncheckable().empty()) {
        cases += "    <testcase classname=\"check\" name=\"check\">\n      <error message=\"" +
                 lab::xmlEscaped(report.uncheckable()) + "\"/>\n    </testcase>\n";
        // With errors set, the loop below stops at its first script, so this case stands alone and
        // count stays 1.
        errors = count = 1;
    } else if (!report.built) {
        cases +=
            "    <testcase classname=\"build\" name=\"build\">\n      <failure message=\"it did "
            "not build\">" +
            lab::xmlEscaped(report.buildMessages) + "</failure>\n    </testcase>\n";
        // Unlike the error above, this does not stop the loop, so scripts in the report still add
        // their own cases and counts.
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
        // A refused script counts here too, as a failure and not as an error.
        ++failures;
        std::string full =
            script.refused.empty() ? divergenceText(states, script) : oneLine(states, script);
        const Divergence* first = script.comparison.first();
        // The order of these tests matters: first is read only once the script is known to have
        // been run.
        if (detail == Detail::Grouped && script.refused.empty() &&
            first->what == Parting::Sanitizer) {
            const std::string summary = sanitizerSummary(first->found);
            const auto before =
                std::find_if(shown.begin(), shown.end(),
                             [&summary](const auto& given) { return given.first == summary; });
            if (before == shown.end()) {
                shown.emplace_back(summary, script.script.name);
            } else {
                // Only the first line of this script's own text is kept, then the name of the
                // script that carries the report. If full had no newline, npos + 1 would be 0 and
                // nothing of it would be kept.
                full = full.substr(0, full.find('\n') + 1) +
                       "    the same sanitizer's report, by its summary line, as " +
                       lab::printable(before->second) + ": " + lab::printable(summary) + "\n";
            }
        }
        // The cut comes before escaping, so the limit holds for the plain text and the XML may be
        // longer.
        if (detail == Detail::Grouped) {
            full = cutAtALine(full, mostFailureBytes, command);
        }
        cases += ">\n      <failure message=\"" + lab::xmlEscaped(oneLine(states, script)) + "\">" +
                 xmlLines(full) + "</failure>\n    </testcase>\n";
    }
    // UTF-8, XML's own default, so no declaration.
    return "<testsuites>\n  <testsuite name=\"" +
           lab::xmlEscaped(program + " --check-queue " + report.file) + "\" tests=\"" +
           std::to_string(count) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
           std::to_string(errors) + "\">\n" + cases + "  </testsuite>\n</testsuites>\n";
}

}  // namespace queue_check
