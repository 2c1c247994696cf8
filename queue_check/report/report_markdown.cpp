// A divergence in Markdown, and both states of one as a picture, for results.json and the
// pictures folder.
#include "report.hpp"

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

// Renders divergences as Markdown and as an SVG picture. bothStates reads the expected and the
// found state into two rows of equal length, each ending with what is wrong, and both the table in
// divergenceMarkdown and the drawing in divergencePicture compare those rows cell by cell.
// findingMarkdown uses divergenceMarkdown to describe several scripts under one title, in a full
// and a brief form for the caller to choose from.
std::pair<std::vector<std::string>, std::vector<std::string>> bothStates(const QueueStates& states,
                                                                         const Divergence& first) {
    StateCells wanted = states.cells(first.expected);
    StateCells seen = states.cells(first.found);
    const std::size_t columns = std::max(wanted.cells.size(), seen.cells.size());
    // Padding comes before the wrong text is added, so that text lands in the same last column on
    // both sides. Chains of 4 5 and 4 become {4, 5, ""} and {4, "", ""}. A ring that could not be
    // read is padded with "?" instead, since its slots are unknown and not absent.
    for (StateCells* side : {&wanted, &seen}) {
        side->cells.resize(columns, states.drawsACircle && !side->wrong.empty() ? "?" : "");
        side->cells.push_back(side->wrong);
    }
    return {wanted.cells, seen.cells};
}

// As it was in report.hpp, whose code clang-tidy never read: each branch is one case of what
// the report says.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::string divergenceMarkdown(const QueueStates& states, const ScriptResult& result,
                               const Divergence* shown) {
    // A refused script is settled here, before any divergence is looked up.
    if (!result.refused.empty()) {
        return "- " + lab::markdownText(oneLine(states, result)) + "\n";
    }
    // Without a given divergence the script's first one is used, so a caller that passes null must
    // have a script that diverged.
    const Divergence& first = shown != nullptr ? *shown : *result.comparison.first();
    std::string text = "- " + lab::markdownText(oneLine(states, result, &first)) + "\n";
    // For these two kinds only the found text is shown, as there is no pair of values to set side
    // by side.
    if (first.what == Parting::Sanitizer || first.what == Parting::ReportDescriptor) {
        return text + "\n  ```\n" + indentedLines(first.found) + "  ```\n";
    }
    if (first.what != Parting::State) {
        // Written output may be empty, which is spelled out as "nothing"; other values go into a
        // code span as they are.
        const bool bytes = first.what == Parting::Wrote || first.what == Parting::WroteOnError;
        const auto cell = [bytes](const std::string& value) {
            return bytes ? (value.empty() ? std::string("nothing") : lab::bytesSpan(value))
                         : lab::codeSpan(value);
        };
        return text + "  - the program's queue: " + cell(first.expected) +
               "\n  - your queue: " + cell(first.found) + "\n";
    }
    const auto both = bothStates(states, first);
    const std::vector<std::string>& wanted = both.first;
    const std::vector<std::string>& seen = both.second;
    const std::size_t columns = wanted.size();
    std::vector<std::string> header{"queue"};
    if (states.drawsACircle) {
        header.insert(header.end(), {"`front`", "`rear`", "`itemCount`"});
        // Three fields and the wrong column take 4 of the columns, and the rest are slots: a ring
        // of 5 slots has 9 columns, so the headings run from [0] to [4].
        for (std::size_t index = 0; index + 4 < columns; ++index) {
            header.push_back("[" + std::to_string(index) + "]");
        }
    } else {
        // Only the first value column is labelled; the others get empty headings so that the
        // header stays as long as the rows.
        for (std::size_t index = 0; index + 1 < columns; ++index) {
            header.emplace_back(index == 0 ? "from `front`" : "");
        }
    }
    header.emplace_back("wrong");
    // A Markdown table needs as many cells in its rule as in its header, so the length is taken
    // from the header once it is complete.
    std::vector<std::string> rule(header.size(), "---");
    std::vector<std::string> program{"the program's"};
    std::vector<std::string> yours{"yours"};
    for (std::size_t index = 0; index < columns; ++index) {
        const bool differs = wanted[index] != seen[index];
        // Escaping comes first, so that the asterisks added after it still work as markup. An
        // empty cell is left bare, because bold around nothing would show as four asterisks.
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

// Needs a result with at least one divergence, because the first is dereferenced without a test.
std::string divergencePicture(const QueueStates& states, const ScriptResult& result) {
    const Divergence& first = *result.comparison.first();
    const auto both = bothStates(states, first);
    const std::vector<std::string>& wanted = both.first;
    const std::vector<std::string>& seen = both.second;
    const std::size_t columns = wanted.size() - 1;  // the last: what is wrong
    // All cells share one width, that of the widest value in either row plus 12, and at least 52.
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
    // The width fits the longest of three things: the label, cells and note in a row, the title up
    // to its cap, and a floor of 300. The 24 in the first is the gap of 12 before the note and a
    // margin of 12 after it.
    const int pictureWidth =
        std::max({left + static_cast<int>(columns) * cell + 24 + widest,
                  24 + std::min(lab::Svg::textWidth(title, "title"), lab::widestTitle), 300});
    lab::Svg svg(pictureWidth, 172, title);
    svg.describe("The state after step " + std::to_string(first.step) + ": the program's queue " +
                 first.expected + "; yours " + first.found + ".");
    // The drawn title is cut to the width just found, less a margin of 12 on each side, while the
    // Svg itself is given the whole title.
    svg.text(12, 24, lab::fittedText(title, "title", pictureWidth - 24), "title");
    if (states.drawsACircle) {
        const std::array<const char*, 3> names{"front", "rear", "itemCount"};
        // The first three columns are fields, so slot numbers start at column 3, which is labelled
        // [0]. A chain gets no such labels.
        for (std::size_t index = 0; index < columns; ++index) {
            svg.text(left + static_cast<int>(index) * cell + cell / 2, 56,
                     index < 3 ? names.at(index) : "[" + std::to_string(index - 3) + "]", "index");
        }
    }
    const auto row = [&](int top, const char* label, const std::vector<std::string>& cells,
                         const std::string& note) {
        svg.text(12, top + 20, label, "note");
        for (std::size_t index = 0; index < columns; ++index) {
            // The comparison uses both states whichever row is being drawn, so a differing cell is
            // marked in both rows.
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
    // Each row is 30 high, so the first ends at 96, the second runs from 106 to 136, and the
    // legend at 160 stays inside the height of 172.
    row(66, "the program's queue", wanted, wantedNote);
    row(106, "your queue", seen, seenNote);
    svg.text(12, 160, "a thick amber border: the cell differs", "note moved");
    return svg.document();
}

// The note's last character is taken off before escaping and a newline is put back after it. An
// empty note is returned first, since size() - 1 would wrap.
std::string markdownLeft(const QueueReport& report) {
    const std::string note = leftNote(report);
    return note.empty() ? "" : lab::markdownText(note.substr(0, note.size() - 1)) + "\n";
}

// Returns the full text and the brief one, in the order cappedOutput expects. The finding must
// hold at least one script, because the brief text is made from its first.
std::pair<std::string, std::string> findingMarkdown(const QueueStates& states,
                                                    const Finding& finding,
                                                    std::vector<std::string>& shown) {
    const std::string title = "**" + lab::markdownText(findingTitle(finding)) + "**\n\n";
    std::string full = title;
    // Splits the scripts into those to show at length, each with a flag for a report shown before,
    // and the rest, which get a line each at most. The same list must be passed for each finding
    // of a test.
    const FindingShown parts = shownOf(finding, shown);
    for (const auto& [script, before] : parts.full) {
        const Divergence& first = *script.divergence;
        if (before) {
            full += "- " + lab::markdownText(oneLine(states, *script.script, &first)) +
                    "\n  - the sanitizer's report is one shown above: " +
                    lab::codeSpan(sanitizerSummary(first.found)) + "\n";
            continue;
        }
        full += divergenceMarkdown(states, *script.script, &first);
        if (first.what == Parting::Sanitizer) {
            // The count covers the scripts of this finding that share the summary, so the reader
            // knows how many this one report stands for.
            full += "  - this report, by its summary line, in " +
                    scriptCount(withSummary(finding, sanitizerSummary(first.found))) + "\n";
        }
    }
    std::string tail;
    const std::vector<Seen>& rest = parts.rest;
    // Past mostInOneLine the scripts are only counted: with 3 more than that, the last line gives
    // 3.
    for (std::size_t index = 0; index < rest.size() && index < mostInOneLine; ++index) {
        tail += "- also " +
                lab::markdownText(oneLine(states, *rest[index].script, rest[index].divergence)) +
                "\n";
    }
    if (rest.size() > mostInOneLine) {
        tail += "- and " + scriptCount(rest.size() - mostInOneLine) + " more\n";
    }
    const Seen& front = finding.scripts.front();
    const std::string brief =
        title + "- " + lab::markdownText(oneLine(states, *front.script, front.divergence)) + "\n";
    // Both forms end with a blank line, so that the next finding's title starts a new paragraph.
    return {full + tail + "\n", brief + "\n"};
}

}  // namespace queue_check
