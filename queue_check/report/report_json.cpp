// Gradescope's results.json.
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

// Turns a checked report into one JSON object, with a test for each group that has counted scripts
// or points to give. resultsJson stops early when the check could not be made. Otherwise it
// gathers each group's disagreeing scripts, makes a full and a brief Markdown text for each entry,
// and passes the pairs to cappedOutput, which keeps them within a byte limit. Where that had to
// shorten or drop entries, the text ends with the command from commandShowingAll. File and script
// names in that command go through shellWord, so that a shell reads each as one word.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char byte) {
        // isalnum is undefined for a negative char, hence the cast to unsigned char.
        return std::isalnum(static_cast<unsigned char>(byte)) != 0 ||
               std::string("/._-+=:,@%").find(byte) != std::string::npos;
    });
    // An empty word is not plain, so it comes back as '' and still stands as an argument of its
    // own.
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char character : word) {
        // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

std::string commandShowingAll(const QueueReport& report, const std::string& program) {
    std::string command = program + " --check-queue " + shellWord(report.file) + " --seed " +
                          std::to_string(report.seed);
    std::size_t random = 0;
    std::string yours;
    for (const ScriptResult& script : report.scripts) {
        // Fatal scripts are counted with the random ones, so 50 of one and 3 of the other give
        // --random 53.
        random +=
            script.script.group == Group::Random || script.script.group == Group::Fatal ? 1U : 0U;
        yours += script.script.group == Group::Yours ? " " + shellWord(script.script.name) : "";
    }
    // A count of 200 is left unsaid; any other, 0 included, is written out.
    if (random != 200) {
        command += " --random " + std::to_string(random);
    }
    return command + " --all" + yours;
}

// Goes through the entries once, in order. The first that does not fit in full ends the full texts
// for good, and the first whose brief text does not fit ends those too, so what is left out is
// always the tail. With a room of 100 and four entries of 60 bytes full and 20 brief, used goes
// 60, 80, 100; the note then says 2 shortened and 1 left out.
std::string cappedOutput(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& command) {
    // Sizes are taken after JSON escaping, less the two enclosing quotes, because resultsJson
    // escapes the text only later and a newline then grows from one byte to two.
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

// As it was in report.hpp, whose code clang-tidy never read: each branch is one case of what
// the report says.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::string resultsJson(const QueueStates& states, const QueueReport& report, const Points& points,
                        const std::string& randomVisibility, const std::string& program,
                        Detail detail) {
    // This must come before scores is called, so that no group is scored from a check that could
    // not be made.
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
        // A group with no counted script but with points to give still gets its test, so its
        // max_score is shown.
        if (group.counted == 0 && group.most == 0) {
            continue;
        }
        // Holds pointers to the report's own scripts, so the report must not change while the
        // entries are built.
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
                // emplace_back may move the vector's storage and always invalidates its end
                // iterator, so the new element is found again from the end.
                reason = notRun.end() - 1;
            }
            ++reason->second;
        }
        std::vector<std::pair<std::string, std::string>> entries;
        if (detail == Detail::All) {
            for (const Seen& script : parting) {
                entries.emplace_back(
                    divergenceMarkdown(states, *script.script, script.divergence),
                    "- " + lab::markdownText(oneLine(states, *script.script, script.divergence)) +
                        "\n");
            }
        } else {
            // Declared inside the group loop, so each test starts with an empty list, which is
            // then handed to its findings in turn.
            std::vector<std::string> shown;
            for (const Finding& finding : findingsOf(parting)) {
                entries.push_back(findingMarkdown(states, finding, shown));
            }
        }
        for (const auto& [reason, count] : notRun) {
            const std::string line =
                "- " + lab::markdownText(scriptCount(count) + " not run: " + reason) + "\n";
            // This is one line already, so the same text serves as full and brief.
            entries.emplace_back(line, line);
        }
        const std::string output =
            report.built ? cappedOutput(entries, command) : "The file did not build.\n";
        total += group.score;
        const bool after = (group.group == Group::Random || group.group == Group::Fatal) &&
                           randomVisibility == "after_due_date";
        // Passing needs a build as well as full agreement, so a group whose counts match, even at
        // 0 of 0, still fails when the file did not build.
        tests += std::string(tests.empty() ? "" : ",\n") +
                 "    {\"name\": " + lab::jsonString(groupName(group.group)) +
                 ", \"score\": " + pointsText(group.score) +
                 ", \"max_score\": " + pointsText(group.most) + ", \"status\": " +
                 (group.agreed == group.counted && report.built ? "\"passed\"" : "\"failed\"") +
                 ", \"output\": " + lab::jsonString(output) +
                 R"(, "output_format": "md", "visibility": )" +
                 (after ? "\"after_due_date\"" : "\"visible\"") + "}";
    }
    // The compiler's messages in a fence longer than any run of backticks in them.
    const std::string output = report.built ? markdownLeft(report)
                                            : "The file did not build:\n\n````\n" +
                                                  indentedLines(report.buildMessages) + "````\n";
    return "{\n  \"score\": " + pointsText(total) + ",\n  \"output\": " + lab::jsonString(output) +
           ",\n  \"output_format\": \"md\",\n  \"tests\": [\n" + tests + "\n  ]\n}\n";
}

}  // namespace queue_check
