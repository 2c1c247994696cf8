// The checker's reports of what parts, on results made by hand where a small fixture shows
// the fault (findings grouped, a sanitizer's report once, the 64 KiB cap, the learner's text
// escaped, states that do not read), and on the faulty queue that a sanitizer stops.
// Built once a queue: FIFO_SESSION is RingSession or ChainSession.
#include FIFO_SESSION_HEADER
#include "json_check.hpp"
#include "picture_geometry.hpp"
#include "run_check.hpp"
#include "xml_check.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace queue_check {
namespace {

using Session = lab::FIFO_SESSION;

#ifdef FIFO_RING
// Appears in the commands that the reports give for showing every script, so the expected texts
// below are built from it.
const char* const labName = "ring_fifo_lab";
#else
const char* const labName = "chain_fifo_lab";
#endif

// A script of `calls` that parts at `step` (from 1) in the way `what` says, each queue's
// value there as given; every call answered by both queues.
ScriptResult parted(const std::string& name, const std::vector<std::string>& calls,
                    std::size_t step, Parting what, const std::string& expected,
                    const std::string& found, Group group = Group::Random) {
    ScriptResult result;
    result.script = {name, group, ""};
    result.calls = calls;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        result.lines.push_back(static_cast<int>(index) + 1);
        Observed call;
        call.command = calls[index];
        call.reported = true;
        result.expected.calls.push_back(call);
        result.found.calls.push_back(call);
    }
    const Divergence divergence{step, what, expected, found};
    // A state divergence is kept apart from one in behaviour, so a script can agree in one and
    // part in the other: the scripts of peekReport part in behaviour, and its summary still has
    // the state agreeing in 7 of 7.
    if (what == Parting::State) {
        result.comparison.state = divergence;
    } else {
        result.comparison.behaviour = divergence;
    }
    // A sanitizer's stop is entered twice: as the divergence in behaviour, just above, and here as
    // the sanitizer's own.
    if (what == Parting::Sanitizer) {
        result.comparison.sanitizer = divergence;
    }
    // Every call answered: every state was seen, unless the queue was stopped.
    result.comparison.everyStateSeen = what != Parting::Sanitizer && what != Parting::TimedOut &&
                                       what != Parting::Crashed && what != Parting::Ended;
    return result;
}

ScriptResult agreeing(const std::string& name) {
    // parted supplies the name, the call and its line. Its divergence is then wiped out by a fresh
    // Comparison, and everyStateSeen is set again because it went with the old one.
    ScriptResult result = parted(name, {"enqueue(1)"}, 1, Parting::Wrote, "", "");
    result.comparison = Comparison{};
    result.comparison.everyStateSeen = true;
    return result;
}

QueueReport reportOf(std::vector<ScriptResult> scripts) {
    QueueReport report;
    report.file = "mine.cpp";
    report.built = true;
    report.seed = 5;
    report.scripts = std::move(scripts);
    return report;
}

// Counts matches that do not overlap, as each search starts after the whole of the last match.
// `part` must not be empty, or the search would find the same place for ever.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Four scripts part at peek() by what it returned, whatever peek's line and script; one at
// dequeue(); one by the nodes at main's return; one agrees.
QueueReport peekReport() {
    // Steps count from 1 into this list: 3 is peek(), 4 is dequeue() and 5 is the end of main.
    const std::vector<std::string> calls{"Queue queue(3)", "enqueue(1)", "peek()", "dequeue()",
                                         "end of main"};
    return reportOf({
        parted("one.script", calls, 3, Parting::Returned, "1", "2", Group::Scenes),
        agreeing("agrees.script"),
        parted("two.script", {"Queue queue(2)", "peek()"}, 2, Parting::Returned, "3", "4"),
        parted("three.script", calls, 4, Parting::Returned, "1", "0"),
        parted("four.script", calls, 3, Parting::Returned, "1", "7"),
        parted("five.script", calls, 5, Parting::Nodes, "0 made, 1 freed", "0 made, 0 freed"),
        parted("six.script", calls, 3, Parting::Returned, "1", "9"),
    });
}

TEST(FindingTest, GroupsScriptsByKindAndCallWithTheFirstInFull) {
    EXPECT_EQ(textReport<Session>(peekReport(), Points{}),
              "checking mine.cpp\n"
              "seed 5 (--seed 5 runs the same random scripts again)\n"
              "summary\n"
              "  scenes and exercises      0 of 1    agree     0.0 of 20.0 points\n"
              "  random scripts            1 of 6    agree     5.0 of 30.0 points\n"
              "  state                     7 of 7    agree    15.0 of 15.0 points\n"
              "  sanitizers                7 of 7    agree    10.0 of 10.0 points\n"
              "  flush                     7 of 7    agree     0.0 of 0.0 points\n"
              "score 30.0 of 75.0\n"
              "where it parts: each finding, by kind and call\n"
              "  peek(): what it returned differs, in 4 scripts\n"
              "  dequeue(): what it returned differs, in 1 script\n"
              "  end of main: the nodes it made or freed differ, in 1 script\n"
              "each finding\n"
              "peek(): what it returned differs, in 4 scripts\n"
              "x one.script, step 3, line 3, peek(): what it returned differs\n"
              "    the program's queue: 1\n"
              "    your queue:          2\n"
              "  also two.script, step 2, line 2, peek(): what it returned differs\n"
              "  also four.script, step 3, line 3, peek(): what it returned differs\n"
              "  and 1 script more (--all shows every script in full)\n"
              "dequeue(): what it returned differs, in 1 script\n"
              "x three.script, step 4, line 4, dequeue(): what it returned differs\n"
              "    the program's queue: 1\n"
              "    your queue:          0\n"
              "end of main: the nodes it made or freed differ, in 1 script\n"
              "x five.script, step 5, line 5, end of main: the nodes it made or freed differ\n"
              "    the program's queue: 0 made, 1 freed\n"
              "    your queue:          0 made, 0 freed\n");
}

TEST(FindingTest, ShowsEveryScriptInFullWithAll) {
    const QueueReport report = peekReport();
    const std::string text = textReport<Session>(report, Points{}, Detail::All);
    const std::string detail = "each script that parts\n";
    ASSERT_NE(text.find(detail), std::string::npos) << text;
    // Rebuilt from divergenceText, script after script in the report's order, leaving out those
    // that agree. Comparing it with all the text after the heading also shows that nothing follows
    // the last script.
    std::string every;
    for (const ScriptResult& script : report.scripts) {
        every += script.agrees() ? "" : divergenceText<Session>(script);
    }
    EXPECT_EQ(text.substr(text.find(detail) + detail.size()), every);
    // The summary still comes first, findings and all.
    EXPECT_LT(text.find("score "), text.find("  peek(): what it returned differs, in 4 scripts"));
}

// Findings are grouped within one test of the JSON. one.script is a scene, so it is not among
// these: peek() has 3 scripts here against 4 in the text report, and two.script becomes the one
// shown in full. The random scripts are item 1 because the scene's test comes first; a report of
// random scripts alone has them at item 0.
TEST(FindingTest, GroupsResultsJsonByKindAndCall) {
    const json_check::Value results =
        json_check::parsed(resultsJson<Session>(peekReport(), Points{}, "visible", labName));
    const std::string random = results["tests"].items.at(1)["output"].text;
    ASSERT_EQ(results["tests"].items.at(1)["name"].text, "random scripts");
    EXPECT_EQ(random,
              "**peek(): what it returned differs, in 3 scripts**\n\n"
              "- two.script, step 2, line 2, peek(): what it returned differs\n"
              "  - the program's queue: `3`\n"
              "  - your queue: `4`\n"
              "- also four.script, step 3, line 3, peek(): what it returned differs\n"
              "- also six.script, step 3, line 3, peek(): what it returned differs\n\n"
              "**dequeue(): what it returned differs, in 1 script**\n\n"
              "- three.script, step 4, line 4, dequeue(): what it returned differs\n"
              "  - the program's queue: `1`\n"
              "  - your queue: `0`\n\n"
              "**end of main: the nodes it made or freed differ, in 1 script**\n\n"
              "- five.script, step 5, line 5, end of main: the nodes it made or freed differ\n"
              "  - the program's queue: `0 made, 1 freed`\n"
              "  - your queue: `0 made, 0 freed`\n\n");
}

// A sanitizer's report, as a runner gives it, of `error` met in `where`.
std::string sanitizerReport(const std::string& error, const std::string& where, int pid) {
    // The pid goes into the first line, the address and the last line, but not into the SUMMARY
    // line. Two reports of one error in one function therefore differ as text and share a summary,
    // which is what lets them be counted as one.
    return "==" + std::to_string(pid) + "==ERROR: AddressSanitizer: " + error + " on address 0x" +
           std::to_string(pid) + "\n    #0 0x1 in " + where +
           " queue.cpp:40\n    #1 0x2 in main step_runner.cpp:200\n\nSUMMARY: AddressSanitizer: " +
           error + " queue.cpp:40 in " + where + "\n==" + std::to_string(pid) + "==ABORTING\n";
}

QueueReport sanitizerReports() {
    // Steps 3 and 4 are both dequeue(), so b.script, which parts at the second, belongs to the
    // same finding as a, c and d. Step 2 is enqueue(1), the call of e, f and g.
    const std::vector<std::string> calls{"Queue queue(3)", "enqueue(1)", "dequeue()", "dequeue()"};
    const std::string freed = "heap-use-after-free";
    const std::string overflow = "heap-buffer-overflow";
    return reportOf({
        parted("a.script", calls, 3, Parting::Sanitizer, "", sanitizerReport(freed, "f()", 11)),
        parted("b.script", calls, 4, Parting::Sanitizer, "", sanitizerReport(freed, "f()", 12)),
        parted("c.script", calls, 3, Parting::Sanitizer, "", sanitizerReport(overflow, "f()", 13)),
        parted("d.script", calls, 3, Parting::Sanitizer, "", sanitizerReport(freed, "f()", 14)),
        // No summary line: known by its first.
        parted("e.script", calls, 2, Parting::Sanitizer, "", "queue.cpp:9:5: runtime error: x\n"),
        parted("f.script", calls, 2, Parting::Sanitizer, "", "queue.cpp:9:5: runtime error: x\n"),
        parted("g.script", calls, 2, Parting::Sanitizer, "", "queue.cpp:7:1: runtime error: y\n"),
        // The same summary as a.script's, in another member: named, not shown again.
        parted("h.script", {"Queue queue(3)", "peek()"}, 2, Parting::Sanitizer, "",
               sanitizerReport(freed, "f()", 15)),
    });
}

// In the dequeue() finding each summary is shown once, under the first script that met it: the use
// after free counts a, b and d, the overflow counts c, and together they make the heading's 4. b
// and d then get a line each. h.script parts at another call with a summary already shown, so it
// gets a finding of its own that refers back instead of repeating the report.
TEST(FindingTest, ShowsEachSanitizersReportOnceForEachSummaryLineThenCountsIt) {
    const std::string text = textReport<Session>(sanitizerReports(), Points{});
    // The line end in the search matters: the earlier heading "where it parts: each finding, by
    // kind and call" has a comma at that point, and would be found first without it.
    const std::string detail = text.substr(text.find("each finding\n"));
    EXPECT_EQ(detail,
              "each finding\n"
              "dequeue(): a sanitizer stopped your queue, in 4 scripts\n"
              "x a.script, step 3, line 3, dequeue(): a sanitizer stopped your queue\n" +
                  indentedLines(sanitizerReport("heap-use-after-free", "f()", 11)) +
                  "    (this report, by its summary line, in 3 scripts)\n"
                  "x c.script, step 3, line 3, dequeue(): a sanitizer stopped your queue\n" +
                  indentedLines(sanitizerReport("heap-buffer-overflow", "f()", 13)) +
                  "    (this report, by its summary line, in 1 script)\n"
                  "  also b.script, step 4, line 4, dequeue(): a sanitizer stopped your queue\n"
                  "  also d.script, step 3, line 3, dequeue(): a sanitizer stopped your queue\n"
                  "enqueue(): a sanitizer stopped your queue, in 3 scripts\n"
                  "x e.script, step 2, line 2, enqueue(1): a sanitizer stopped your queue\n"
                  "    queue.cpp:9:5: runtime error: x\n"
                  "    (this report, by its summary line, in 2 scripts)\n"
                  "x g.script, step 2, line 2, enqueue(1): a sanitizer stopped your queue\n"
                  "    queue.cpp:7:1: runtime error: y\n"
                  "    (this report, by its summary line, in 1 script)\n"
                  "  also f.script, step 2, line 2, enqueue(1): a sanitizer stopped your queue\n"
                  "peek(): a sanitizer stopped your queue, in 1 script\n"
                  "x h.script, step 2, line 2, peek(): a sanitizer stopped your queue\n"
                  "    the sanitizer's report is one shown above: SUMMARY: AddressSanitizer: "
                  "heap-use-after-free queue.cpp:40 in f()\n");
}

TEST(FindingTest, GivesEachSanitizersReportOnceInJsonAndJUnit) {
    const QueueReport report = sanitizerReports();
    const std::string freed = "==12==ERROR: AddressSanitizer: heap-use-after-free";
    const json_check::Value results =
        json_check::parsed(resultsJson<Session>(report, Points{}, "visible", labName));
    std::string outputs;
    // Looked up by name rather than by place. Were the test absent, `outputs` would stay empty and
    // the first count below, which expects 1, would fail.
    for (const json_check::Value& test : results["tests"].items) {
        if (test["name"].text == "sanitizers") {
            outputs = test["output"].text;
        }
    }
    // Pid 11 marks a.script's report, the first with its summary and so the one given. Pid 12
    // marks b.script's, which has the same summary and must not appear.
    EXPECT_EQ(occurrences(outputs, "==11==ERROR: AddressSanitizer: heap-use-after-free"), 1U)
        << outputs;
    EXPECT_EQ(occurrences(outputs, freed), 0U) << outputs;
    EXPECT_EQ(occurrences(outputs, "==13==ERROR: AddressSanitizer: heap-buffer-overflow"), 1U);

    // JUnit keeps a testcase a script, and names a report given before by its summary.
    const std::string grouped = junitXml<Session>(report, labName);
    EXPECT_EQ(xml_check::problem(grouped), "");
    EXPECT_EQ(occurrences(grouped, "<testcase "), report.scripts.size());
    // Two in full: the use after free at a.script and the overflow at c.script. b, d and h point
    // to a.script instead, which makes the 3 expected next; the reports of e, f and g have no such
    // line.
    EXPECT_EQ(occurrences(grouped, "==ERROR: AddressSanitizer"), 2U) << grouped;
    EXPECT_EQ(occurrences(grouped,
                          "the same sanitizer&apos;s report, by its summary line, as "
                          "a.script: SUMMARY: AddressSanitizer: heap-use-after-free "
                          "queue.cpp:40 in f()\n"),
              3U)
        << grouped;
    const std::string every = junitXml<Session>(report, labName, Detail::All);
    // With every script in full the repeats come back: a, b, c, d and h.
    EXPECT_EQ(occurrences(every, "==ERROR: AddressSanitizer"), 5U);
}

// Output that JSON escapes to several bytes a byte: each quote and backslash two, each
// control byte six.
std::string escapedHeavily(std::size_t bytes) {
    // Each turn adds three raw bytes that become 2 + 2 + 6 = 10 in JSON, so a cap counted on raw
    // bytes would be overrun more than three times. The text can end up to two bytes past `bytes`.
    std::string text;
    while (text.size() < bytes) {
        text += "\"\\\x01";
    }
    return text;
}

TEST(FindingTest, KeepsEachJsonOutputUnder64KiBWithANoteOfWhatWasLeftOut) {
    std::vector<ScriptResult> scripts;
    // One finding whose first script alone is past the cap, then many small ones.
    scripts.push_back(parted("huge.script", {"Queue queue(3)", "enqueue(1)"}, 2, Parting::Wrote,
                             "Inserting 1\n", escapedHeavily(1 << 20)));
    // Each small script calls a member of its own, m0() to m1999(), so that grouping cannot fold
    // them together: with the huge one there are 2001 findings.
    const int small = 2000;
    for (int index = 0; index < small; ++index) {
        // A quote in each name, which JSON escapes in two bytes.
        scripts.push_back(parted("s\"" + std::to_string(index) + ".script",
                                 {"Queue queue(3)", "m" + std::to_string(index) + "()"}, 2,
                                 Parting::Wrote, "x", escapedHeavily(200)));
    }
    // The note has to end the output, and its command has to bring back the same scripts: 2001
    // random ones from seed 5.
    const std::regex note(
        "\n\nTo keep this under 64 KiB: ([0-9]+) findings? shown in one line, "
        "and ([0-9]+) findings? left out\\. This shows every script in full: "
        "`" +
        std::string(labName) + " --check-queue mine\\.cpp --seed 5 --random 2001 --all`\n$");
    for (const Detail detail : {Detail::Grouped, Detail::All}) {
        const std::string json =
            resultsJson<Session>(reportOf(scripts), Points{}, "visible", labName, detail);
        const json_check::Value results = json_check::parsed(json);
        const json_check::Value& random = results["tests"].items.at(0);
        ASSERT_EQ(random["name"].text, "random scripts");
        const std::string& output = random["output"].text;
        // Measured after escaping, since the file holds the escaped text; the raw string is much
        // shorter and would pass even where the file's does not.
        EXPECT_LT(lab::jsonString(output).size(), 64U * 1024U);
        // Most of the room is used, not a fraction of it.
        EXPECT_GT(lab::jsonString(output).size(), mostOutputBytes - 1000);
        // The huge one first, in one line, since it does not fit in full.
        EXPECT_EQ(output.find("huge.script, step 2, line 2, enqueue(1): what it wrote "
                              "differs\n"),
                  output.find("huge.script"));
        // This is what the program's queue wrote in the huge script, printed in the full form
        // alone. The small scripts have "x" in its place, so a match could come from nowhere else.
        EXPECT_EQ(output.find("Inserting 1"), std::string::npos) << "the huge one in full";
        std::smatch counts;
        ASSERT_TRUE(std::regex_search(output, counts, note)) << output.substr(output.size() - 400);
        // A finding shown in one line has this text once. The count must equal the note's first
        // number and, with the findings left out, come to 2001, so that none goes missing without
        // being told.
        const std::size_t shown = occurrences(output, "script, step 2, line 2, ");
        EXPECT_EQ(std::stoul(counts[1].str()), shown);
        EXPECT_EQ(std::stoul(counts[2].str()) + shown, std::size_t{small} + 1);
    }
}

TEST(FindingTest, CutsAJUnitFailureBodyAtItsMost) {
    // A mebibyte of plain letters needs no escaping, so sizes in the XML can be compared with the
    // cap directly.
    const QueueReport report =
        reportOf({parted("huge.script", {"Queue queue(3)", "enqueue(1)"}, 2, Parting::Wrote,
                         "Inserting 1\n", std::string(1 << 20, 'a') + "\n")});
    const std::string xml = junitXml<Session>(report, labName);
    EXPECT_EQ(xml_check::problem(xml), "");
    // The body starts past the quote and bracket that close the failure element's last attribute,
    // two characters in all, and ends at the closing tag.
    const std::size_t body = xml.find("\">", xml.find("<failure ")) + 2;
    const std::string text = xml.substr(body, xml.find("</failure>") - body);
    // The 200 bytes leave room for the note that tells of the cut.
    EXPECT_LE(text.size(), mostFailureBytes + 200);
    EXPECT_NE(text.find("(cut at 64 KiB; " + std::string(labName) +
                        " --check-queue mine.cpp --seed 5 --random 1 --all shows it whole)"),
              std::string::npos)
        << text.substr(0, 300);
    EXPECT_GT(junitXml<Session>(report, labName, Detail::All).size(), std::size_t{1} << 20);
}

// Markdown without its code spans and fenced blocks, which show their text literally: what a
// reader's renderer reads as markup.
std::string proseOf(const std::string& markdown) {
    std::string prose;
    bool fenced = false;
    std::istringstream lines(markdown);
    for (std::string line; std::getline(lines, line);) {
        // A line that has three backticks after its indent opens or closes a block. It is dropped
        // itself, as is what stands between two of them.
        if (line.find_first_not_of(' ') != std::string::npos &&
            line.compare(line.find_first_not_of(' '), 3, "```") == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced) {
            continue;
        }
        for (std::size_t at = 0; at < line.size();) {
            if (line[at] != '`') {
                prose += line[at++];
                continue;
            }
            // A span opened by a run of backticks closes at the next run of just that length. A
            // shorter run does not match the fence, and a longer one is passed over whole by the
            // loop: in ``a```b`` the opening run is 2, the three in the middle are skipped, and
            // the last two close the span.
            const std::size_t run = line.find_first_not_of('`', at) - at;
            const std::string fence(run, '`');
            std::size_t close = line.find(fence, at + run);
            while (close != std::string::npos && close + run < line.size() &&
                   line[close + run] == '`') {
                close = line.find(fence, line.find_first_not_of('`', close));
            }
            at = close == std::string::npos ? line.size() : close + run;
        }
        prose += '\n';
    }
    return prose;
}

// Text no file name, script name or queue's output may bring to a terminal or a page raw.
const std::string hostile = "\x1b[31m<script>alert(1)</script> **b** `x` &amp; \"q\" 'a'\x07";

TEST(FindingTest, EscapesTheLearnersTextInEveryGroupedEntry) {
    std::vector<ScriptResult> scripts;
    // A call's text is the lab's, never the learner's; made hostile here all the same, since
    // it names a finding.
    const std::vector<std::string> calls{"Queue queue(3)", "enqueue(1)", "<b>peek\x1b()"};
    // Four of each kind, because the grouped text can treat a script in three ways: the first in
    // full, the next ones in a line each, and the rest as a number. The digit at the end keeps the
    // names apart.
    for (int index = 0; index < 4; ++index) {
        scripts.push_back(parted(hostile + std::to_string(index), calls, 2, Parting::Wrote,
                                 "Inserting 1\n", hostile, Group::Yours));
        scripts.push_back(parted(hostile + "s" + std::to_string(index), calls, 3,
                                 Parting::Sanitizer, "", hostile + "\nSUMMARY: " + hostile + "\n"));
    }
    QueueReport report = reportOf(scripts);
    report.file = hostile + ".cpp";
    for (const Detail detail : {Detail::Grouped, Detail::All}) {
        const std::string text = textReport<Session>(report, Points{}, detail);
        // Escape and bell are characters a terminal acts on; they may be spelled out visibly but
        // must not come through raw.
        EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos) << text;
        // Shows that the hostile scripts reached the report, so that the check above is not passed
        // by a text without them.
        EXPECT_NE(text.find("your scripts"), std::string::npos);
        const json_check::Value results =
            json_check::parsed(resultsJson<Session>(report, Points{}, "visible", labName, detail));
        for (const json_check::Value& test : results["tests"].items) {
            const std::string& output = test["output"].text;
            EXPECT_EQ(output.find_first_of("\x1b\x07"), std::string::npos) << output;
            // Inside a code span tags and stars show literally, so they are allowed there. Outside
            // one, a raw angle bracket could open a tag and the stars would turn the letter bold.
            const std::string prose = proseOf(output);
            EXPECT_EQ(prose.find_first_of("<>"), std::string::npos) << prose;
            EXPECT_EQ(prose.find("**b**"), std::string::npos) << prose;
        }
        const std::string xml = junitXml<Session>(report, labName, detail);
        EXPECT_EQ(xml_check::problem(xml), "");
        EXPECT_EQ(xml_check::xmllintProblem(xml), "");
    }
}

// A state divergence at the constructor's step, the program's state and the learner's.
ScriptResult stateParting(const std::string& expected, const std::string& found) {
    // Steps count from 1, so the call named is dequeue(). Both states are passed as the raw text
    // of a report, not parsed here, so that malformed ones can go the same way.
    return parted("states.script", {"Queue queue(3)", "dequeue()"}, 2, Parting::State, expected,
                  found);
}

// A Markdown table row's cells, trimmed.
std::vector<std::string> cellsOf(const std::string& row) {
    // Each bar after the first closes a cell, so "| a |  | b |" gives "a", "" and "b", and an
    // empty cell keeps its place. A bar within a cell would split it; the states drawn here have
    // none.
    std::vector<std::string> cells;
    std::size_t at = row.find('|') + 1;
    for (std::size_t next = row.find('|', at); next != std::string::npos;
         at = next + 1, next = row.find('|', at)) {
        std::string cell = row.substr(at, next - at);
        // A cell of spaces alone has no first character to start from: a substring from
        // cell.size() is empty, where one from npos would throw.
        cell = cell.substr(cell.find_first_not_of(' ') == std::string::npos
                               ? cell.size()
                               : cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
    }
    return cells;
}

// Each table row of a state divergence's Markdown: its header, rule, the program's and yours.
std::vector<std::vector<std::string>> tableOf(const std::string& markdown) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(markdown);
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 tests for a prefix. The rule under the header starts the same way,
        // so it counts as a row of its own.
        if (line.rfind("| ", 0) == 0) {
            rows.push_back(cellsOf(line));
        }
    }
    return rows;
}

// Two reported states and the table cells they must give. The last cell of a row is its note, in
// bold, or empty where it has none; the picture test takes the note from there.
struct StatePair {
    const char* name;
    std::string expected;
    std::string found;
    std::vector<std::string> program;  // the program's row, in its cells after "queue"
    std::vector<std::string> yours;    // and yours; the last cell of each under "wrong"
};

void PrintTo(const StatePair& pair, std::ostream* out) { *out << pair.name; }

// The table must hold all 300 letters, while the picture is held to what lab::fittedText makes of
// them.
const std::string longNote(300, 'n');

#ifdef FIFO_RING
// A ring's state gives front, rear, item count and number of slots, then a colon and the slots,
// with - for an empty one. In the table bold marks a cell that differs from the other row's, · is
// an empty slot, ? is a slot of a state that is bad or unreadable, and the minus of -1 is escaped
// for Markdown. MoreSlotsInYours sets 2 slots against 4: the program's row is filled up with two
// blank cells, and the two extra slots in yours are bold.
std::vector<StatePair> statePairs() {
    return {
        {"RearOutOfRange",
         "ring 0 -1 0 3: - - -",
         "ring 0 5 0 3: bad rear, out of range",
         {"0", "**\\-1**", "0", "**·**", "**·**", "**·**", ""},
         {"0", "**5**", "0", "**?**", "**?**", "**?**", "**rear, out of range**"}},
        {"FrontOutOfRangeInTheProgramsOwn",
         "ring 7 -1 0 2: bad front, out of range",
         "ring 0 -1 0 2: - -",
         {"**7**", "\\-1", "0", "**?**", "**?**", "**front, out of range**"},
         {"**0**", "\\-1", "0", "**·**", "**·**", ""}},
        {"MoreSlotsInYours",
         "ring 0 0 1 2: 5 -",
         "ring 0 0 1 4: 5 - - -",
         {"0", "0", "1", "5", "·", "", "", ""},
         {"0", "0", "1", "5", "·", "**·**", "**·**", ""}},
        {"ALongNote",
         "ring 0 0 1 1: 5",
         "ring 0 0 1 1: bad itemCount, " + longNote,
         {"0", "0", "1", "**5**", ""},
         {"0", "0", "1", "**?**", "**itemCount, " + longNote + "**"}},
        {"Unreadable",
         "ring 0 0 1 1: 5",
         "ring 0 0 1 1 5",
         {"0", "0", "1", "**5**", ""},
         {"0", "0", "1", "**?**", "**unreadable**"}},
    };
}
#else
// A chain's state is its values in order or the word "empty", and "bad" starts a note.
// LongerInYours shows how a long chain is shortened: of 14 values the first 8 and the last have
// cells, and one cell stands for the 14 - 8 - 1 = 5 between. Blank cells fill up the shorter row,
// so that the note stays in the last column. The unreadable chain has none of its values drawn,
// where the ring's unreadable pair keeps its first three numbers.
std::vector<StatePair> statePairs() {
    return {
        {"FrontNoNode",
         "chain: 1 2",
         "chain: bad front, no node",
         {"**1**", "**2**", ""},
         {"", "", "**front, no node**"}},
        {"ACycleAfterANode",
         "chain: 4 5 6",
         "chain: 4 5 bad link, a cycle",
         {"4", "5", "**6**", ""},
         {"4", "5", "", "**link, a cycle**"}},
        {"LongerInYours",
         "chain: 1",
         "chain: 1 2 3 4 5 6 7 8 9 10 11 12 13 14",
         {"1", "", "", "", "", "", "", "", "", "", ""},
         {"1", "**2**", "**3**", "**4**", "**5**", "**6**", "**7**", "**8**", "**… (5 more)**",
          "**14**", ""}},
        {"EmptyAndRearLeft",
         "chain: empty",
         "chain: bad rear, null while front is not",
         {""},
         {"**rear, null while front is not**"}},
        {"ALongNote",
         "chain: 3",
         "chain: 3 bad link, " + longNote,
         {"3", ""},
         {"3", "**link, " + longNote + "**"}},
        {"Unreadable", "chain: 3", "chain: 3 x", {"**3**", ""}, {"", "**unreadable**"}},
    };
}
#endif

class StatePairTest : public ::testing::TestWithParam<StatePair> {};

TEST_P(StatePairTest, LinesUpBothStatesCellForCellInTheTable) {
    const StatePair& pair = GetParam();
    const std::vector<std::vector<std::string>> rows =
        tableOf(divergenceMarkdown<Session>(stateParting(pair.expected, pair.found)));
    // Header, rule, the program's row and yours. It is an assertion rather than an expectation
    // because the lines below index all four.
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].back(), "wrong");
    // Equal lengths keep the columns lined up where one state has fewer cells than the other.
    for (const auto& row : rows) {
        EXPECT_EQ(row.size(), rows[0].size());
    }
    // The pairs list the cells after the label, so the first column's text is put in front here.
    std::vector<std::string> programs{"the program's"};
    programs.insert(programs.end(), pair.program.begin(), pair.program.end());
    std::vector<std::string> yours{"yours"};
    yours.insert(yours.end(), pair.yours.begin(), pair.yours.end());
    EXPECT_EQ(rows[2], programs);
    EXPECT_EQ(rows[3], yours);
}

TEST_P(StatePairTest, DrawsBothStatesInAPictureThatHoldsItsNotes) {
    const StatePair& pair = GetParam();
    // Declared outside the macro, whose own braces would otherwise end its life before the checks
    // below.
    std::string picture;
    ASSERT_NO_THROW(picture = divergencePicture<Session>(stateParting(pair.expected, pair.found)));
    EXPECT_EQ(xml_check::problem(picture), "");
    EXPECT_EQ(picture_geometry::collisions(picture), std::vector<std::string>{});
    // Each note drawn, whole where it fits a page.
    const std::string note = pair.yours.back().empty() ? pair.program.back() : pair.yours.back();
    // Pairs such as MoreSlotsInYours have no note on either side, so there is nothing more to look
    // for.
    if (note.empty()) {
        return;
    }
    // Takes off the two stars at each end: "**rear, out of range**" has 22 characters and leaves
    // 18.
    const std::string bare = note.substr(2, note.size() - 4);
    // Fitted before the search, so that a note too wide to be drawn whole is looked for in its
    // shortened form. The closing tag right after it in the search keeps a longer text that merely
    // begins the same from passing.
    const std::string shown = lab::fittedText(bare, "note moved", lab::widestTitle);
    EXPECT_NE(picture.find(">" + lab::xmlEscaped(shown) + "</text>"), std::string::npos) << picture;
}

// googletest builds the test names from these, so a pair's name must be unique and keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, StatePairTest, ::testing::ValuesIn(statePairs()),
                         [](const ::testing::TestParamInfo<StatePair>& shown) {
                             return std::string(shown.param.name);
                         });

// Text in place of a state that no runner writes, and states whose numbers would overflow.
#ifdef FIFO_RING
const char* const readable = "ring 0 -1 0 3: - - -";
// The rules broken here include numbers past an int, a number of slots below zero or unlike the
// slots that follow, more items than slots, a missing colon, a slot that is no number, a plus sign
// and the chain's form. The text that claims 2147483647 slots and gives one has to be refused
// without an exception from making room for so many.
const std::vector<std::string> malformed{
    "",
    "garbage",
    "ring",
    "ring 0 0",
    "ring 99999999999999999999 0 0 3: - - -",
    "ring 0 0 0 -5:",
    "ring 0 -1 0 -2147483648:",
    "ring 0 -1 0 2147483647: 1",
    "ring -2147483648 -1 0 3: - - -",
    "ring 0 -2147483648 0 3: - - -",
    "ring 0 -1 5 3: - - -",
    "ring 0 -1 0 3: - x -",
    "ring 0 -1 0 3: - - - -",
    "ring 0 -1 0 3 - - -",
    "ring a b c d:",
    "ring 0 -1 0 3: - - 99999999999",
    "ring +1 -1 0 3: - - -",
    "ring 0 -1 0 3: - - \x1b[31m",
    "chain: 1",
};
#else
// Set against each malformed text below, and read by itself at the end of the test, so that a
// reader which refused everything would fail.
const char* const readable = "chain: 1 2";
// An empty chain has to say so with the word, standing alone: "chain:" without it and "chain: 1
// empty" are both unreadable. So are numbers past an int, a lone minus, hexadecimal and the ring's
// form.
const std::vector<std::string> malformed{
    "",
    "garbage",
    "chain",
    "chain:",
    "chain: 99999999999",
    "chain: -99999999999999999999",
    "chain: -",
    "chain: 1 empty",
    "chain: empty 1",
    "chain: 1 2 x",
    "chain: 0x10",
    "chain: \x1b[31m",
    "ring 0 0 0 0:",
};
#endif

TEST(MalformedStateTest, DrawsTextThatDoesNotReadAsUnreadable) {
    for (const std::string& text : malformed) {
        // Made printable because some of these texts hold an escape character, which a failure
        // would otherwise send to the terminal.
        SCOPED_TRACE(lab::printable(text));
        // Reading must fail with an empty result and not with an exception, even where a number
        // overflows.
        ASSERT_NO_THROW(EXPECT_FALSE(stateFromReport<Session>(text)));
        // Either side may be the one that does not read: first yours, then the program's own.
        for (const ScriptResult& script :
             {stateParting(readable, text), stateParting(text, readable)}) {
            std::string shown;
            ASSERT_NO_THROW(shown = divergenceText<Session>(script));
            // The unreadable text is still quoted for the reader, with its control characters made
            // visible; the check after this one makes sure that no raw escape came along.
            EXPECT_NE(shown.find("   unreadable: " + lab::printable(text) + "\n"),
                      std::string::npos)
                << shown;
            EXPECT_EQ(shown.find('\x1b'), std::string::npos);
            std::string markdown;
            ASSERT_NO_THROW(markdown = divergenceMarkdown<Session>(script));
            EXPECT_NE(markdown.find("**unreadable**"), std::string::npos) << markdown;
            std::string picture;
            ASSERT_NO_THROW(picture = divergencePicture<Session>(script));
            EXPECT_EQ(xml_check::problem(picture), "");
        }
    }
    // And the states the runner writes read.
    EXPECT_TRUE(stateFromReport<Session>(readable));
}

// The queue a sanitizer stops at every script, as a learner's grader runs it: its report
// given once, every output under its cap.
TEST(SanitizedFindingTest, GivesTheReportOnceForAQueueThatASanitizerStops) {
    // Without sanitizers in the build no report would be made, and the assertion below that one
    // was met could not hold.
    if (!buildFacts(FIFO_IS_RING).sanitized) {
        GTEST_SKIP() << "this compiler has no sanitizers";
    }
    const std::string file = std::string(FIFO_FAULTY_RUNNERS) + "/faulty/" + FIFO_SANITIZED_FAULT;
    CheckOptions options;
    options.randomScripts = 30;
    const BuildFacts facts = buildFacts(FIFO_IS_RING);
    const QueueReport report = checkQueue(
        labName, facts, file,
        plannedScripts<Session>(labName, scriptsToCheck(labName, FIFO_IS_RING, facts, options, 3)),
        3, std::chrono::milliseconds(2000),
        findProtections(labName, facts.bubblewrap, facts.containedRun), 0);
    // The distinct summaries in the order they are met. They are learned from the run, since a
    // real report names functions and lines that are not spelled out here.
    std::vector<std::string> summaries;
    for (const ScriptResult& script : report.scripts) {
        // A report after an earlier divergence is not the one shown.
        const Divergence* first = script.comparison.first();
        // first() is null for a script that agrees, so it is tested before `what` is read. For a
        // sanitizer's stop, `found` holds the text of the report.
        if (first != nullptr && first->what == Parting::Sanitizer) {
            const std::string summary = sanitizerSummary(first->found);
            if (std::find(summaries.begin(), summaries.end(), summary) == summaries.end()) {
                summaries.push_back(summary);
            }
        }
    }
    // Without a summary the loop below would check nothing, and summaries.front() further down
    // would be undefined behaviour.
    ASSERT_FALSE(summaries.empty());
    const std::string text = textReport<Session>(report, Points{});
    for (const std::string& summary : summaries) {
        // The four spaces before and the line end after match the SUMMARY line within a printed
        // report. A later finding that refers back to that report has other words before the
        // summary, so it is not counted.
        EXPECT_EQ(occurrences(text, "    " + lab::printable(summary) + "\n"), 1U) << text;
    }
    // A bound on the whole text: it must not grow by a full report for each script that was
    // stopped.
    EXPECT_LT(occurrences(text, "\n"), 200U) << text;
    const json_check::Value results =
        json_check::parsed(resultsJson<Session>(report, Points{}, "visible", labName));
    for (const json_check::Value& test : results["tests"].items) {
        EXPECT_LT(lab::jsonString(test["output"].text).size(), 64U * 1024U);
        // At most one rather than exactly one, as a test that shows no sanitizer's stop has none.
        EXPECT_LE(occurrences(test["output"].text, "    " + summaries.front() + "\n"), 1U);
    }
    const std::string xml = junitXml<Session>(report, labName);
    EXPECT_EQ(xml_check::problem(xml), "");
    // One full report for each distinct summary, counted over all the testcases together; the
    // other scripts refer to it by its summary.
    EXPECT_EQ(occurrences(xml, "==ERROR: "), summaries.size()) << xml.substr(0, 4000);
}

}  // namespace
}  // namespace queue_check
