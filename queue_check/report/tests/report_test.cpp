// The result files a teacher's grader reads, for a queue that agrees, ones that differ and
// one that does not build: results.json as Gradescope's autograder reads it and JUnit XML,
// each checked against its format and its fields against what the check found.
#include "json_check.hpp"
#include "ring_session.hpp"
#include "run_check.hpp"
#include "xml_check.hpp"

#include <gtest/gtest.h>

#include "saved_output.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace queue_check {
namespace {

using Session = lab::RingSession;

std::string scratchFolder() {
    const char* base = std::getenv("TEST_TMPDIR");
    return base != nullptr ? base : std::filesystem::temp_directory_path().string();
}

// A queue.cpp that does not build, a statement without its semicolon on line 3, in a file
// of this process's own (each test runs in a process of its own, and at once), removed
// when it goes.
class BrokenQueue {
public:
    BrokenQueue()
        : file(scratchFolder() + "/report_test_broken_queue_" + std::to_string(::getpid()) +
               ".cpp") {
        std::ofstream(file, std::ios::binary)
            << "#include \"queue.hpp\"\n\nint Queue::size() { return itemCount }\n";
    }
    ~BrokenQueue() { std::filesystem::remove(file); }
    BrokenQueue(const BrokenQueue&) = delete;
    BrokenQueue& operator=(const BrokenQueue&) = delete;
    BrokenQueue(BrokenQueue&&) = delete;
    BrokenQueue& operator=(BrokenQueue&&) = delete;

    [[nodiscard]] const std::string& path() const { return file; }

private:
    std::string file;
};

struct Learner {
    const char* name;
    std::string file;  // "" for a BrokenQueue's
    bool built;
    std::vector<std::string> words{};   // what the text report says of it
    std::vector<std::string> unsaid{};  // and what it must not say
};

void PrintTo(const Learner& learner, std::ostream* out) { *out << learner.name; }

std::vector<Learner> learners() {
    const std::string faulty = std::string(FIFO_FAULTY_RUNNERS) + "/faulty/";
    return {
        {"TheProgramsOwn",
         std::string(FIFO_SOURCE_DIR) + "/ring_fifo_demo/queue.cpp",
         true,
         {"score 100.0 of 100.0\n"}},
        // Another meaning of the indices behaves rightly: only the state group loses.
        {"IndicesResetWhenEmpty",
         faulty + "indices_reset_when_empty.cpp",
         true,
         {"the state differs"}},
        // Every byte right, but left to a later flush: only the flush group, worth nothing
        // unless a course says otherwise, fails.
        {"TraceNotFlushed",
         faulty + "trace_not_flushed.cpp",
         true,
         {"your queue did not flush what it wrote", R"("Inserting 10\n")"},
         {"what it wrote differs"}},
        {"TraceByPrintf",
         faulty + "trace_by_printf.cpp",
         true,
         {"your queue did not flush what it wrote"},
         {"what it wrote differs"}},
        // The program built with it prints main's numbers with a sign.
        {"CoutLeftWithShowpos",
         faulty + "cout_left_with_showpos.cpp",
         true,
         {"ring_fifo_demo/main.cpp, built with your queue.cpp and run as the program: what it "
          "wrote differs",
          "The front element is +1"}},
        // rear runs past the last slot: the scripts that wrap crash, and their states, never
        // seen to the end, earn no state points.
        {"RearWithoutModulo",
         faulty + "rear_without_modulo.cpp",
         true,
         {"a sanitizer stopped your queue", "heap-buffer-overflow",
          faulty + "rear_without_modulo.cpp:"},
         {"fifo-check-"}},
        // A ring of 0 takes a value and writes past its array, where the program's ends with
        // the overflow notice: a sanitizer's report, though both end in the call.
        {"FullPastCapacity",
         faulty + "full_past_capacity.cpp",
         true,
         {"a sanitizer stopped your queue", faulty + "full_past_capacity.cpp:"},
         {"fifo-check-"}},
        // "runtime error" in the queue's own notice, on standard error: no sanitizer's.
        {"RuntimeErrorInNotice",
         faulty + "runtime_error_in_notice.cpp",
         true,
         {"what it wrote on standard error differs", "queue: runtime error: no room"},
         {"a sanitizer stopped your queue"}},
        // Bytes at the constructor, where no call came before to leave them, and unflushed.
        {"ConstructorSaysHello",
         faulty + "constructor_says_hello.cpp",
         true,
         {"the constructor: what it wrote differs", R"(your queue:          "hello\n")"},
         {"an earlier call"}},
        {"DoesNotBuild", "", false},
    };
}

// The ring's check of `file` with `randomScripts` random scripts of seed 7, each run given
// `runTime`.
QueueReport checkOf(const std::string& file, int randomScripts,
                    std::chrono::milliseconds runTime = std::chrono::milliseconds(2000)) {
    CheckOptions options;
    options.randomScripts = randomScripts;
    const BuildFacts facts = buildFacts(true);
    return checkQueue(
        "ring_fifo_lab", facts, file,
        plannedScripts<Session>("ring_fifo_lab",
                                scriptsToCheck("ring_fifo_lab", true, facts, options, 7)),
        7, runTime, findProtections("ring_fifo_lab", facts.bubblewrap, facts.containedRun), 0);
}

class ReportTest : public ::testing::TestWithParam<Learner> {
protected:
    // The learner's file: its own, or the broken queue's.
    [[nodiscard]] std::string fileOf(const Learner& learner) const {
        return learner.file.empty() ? broken.path() : learner.file;
    }
    [[nodiscard]] QueueReport reportFor(const Learner& learner) const {
        return checkOf(fileOf(learner), 12);
    }

private:
    const BrokenQueue broken;
};

TEST_P(ReportTest, WritesResultsJsonAsGradescopeReadsIt) {
    const Learner& learner = GetParam();
    const QueueReport report = reportFor(learner);
    ASSERT_EQ(report.built, learner.built) << report.buildMessages;
    const json_check::Value results = json_check::parsed(
        resultsJson<Session>(report, Points{}, "after_due_date", "ring_fifo_lab"));
    double sum = 0;
    std::set<std::string> failed;
    for (const json_check::Value& test : results["tests"].items) {
        const std::string name = test["name"].text;
        sum += test["score"].number;
        EXPECT_LE(test["score"].number, test["max_score"].number) << name;
        EXPECT_EQ(test["output_format"].text, "md");
        const bool random = name == "random scripts" || name == "fatal calls";
        EXPECT_EQ(test["visibility"].text, random ? "after_due_date" : "visible") << name;
        const std::string status = test["status"].text;
        EXPECT_TRUE(status == "passed" || status == "failed") << status;
        if (status == "failed") {
            failed.insert(name);
            EXPECT_TRUE(test["score"].number < test["max_score"].number ||
                        test["max_score"].number == 0)
                << name;
            EXPECT_FALSE(test["output"].text.empty()) << name;
        } else {
            EXPECT_EQ(test["score"].number, test["max_score"].number) << name;
        }
    }
    EXPECT_DOUBLE_EQ(results["score"].number, sum);
    // The groups it loses and its score, with 12 random scripts of seed 7, saved from a run
    // (cases/learners/NAME.txt, which bless draws again): a row added to the table changes the
    // random scripts, and so what they find.
    std::ostringstream made;
    made << "groups that lose points:";
    for (const std::string& group : failed) {
        made << " " << group << ";";
    }
    made << "\nscore: " << results["score"].number << "\n";
    const std::string saved = std::string(FIFO_CASES) + "/learners/" + learner.name + ".txt";
    EXPECT_EQ(test_support::savedOutput(saved, made.str()), made.str())
        << test_support::blessHint(saved);
    const std::string text = textReport<Session>(report, Points{});
    for (const std::string& words : learner.words) {
        EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
    }
    for (const std::string& words : learner.unsaid) {
        EXPECT_EQ(text.find(words), std::string::npos) << words << " in\n" << text;
    }
    if (failed.empty()) {
        EXPECT_DOUBLE_EQ(results["score"].number, 100);
    }
    if (!learner.built) {
        EXPECT_DOUBLE_EQ(results["score"].number, 0);
        // The compiler's message names the learner's file and line, not the scratch copy.
        EXPECT_NE(results["output"].text.find(fileOf(learner) + ":3:"), std::string::npos)
            << results["output"].text;
        EXPECT_EQ(results["output"].text.find("fifo-check-"), std::string::npos);
    }
}

TEST_P(ReportTest, WritesJUnitWithAFailureForEachScriptThatParts) {
    const Learner& learner = GetParam();
    const QueueReport report = reportFor(learner);
    const std::string xml = junitXml<Session>(report, "ring_fifo_lab");
    EXPECT_EQ(xml_check::problem(xml), "");
    EXPECT_EQ(xml_check::xmllintProblem(xml), "");
    std::set<std::string> names;
    std::size_t cases = 0;
    for (std::size_t at = xml.find("<testcase "); at != std::string::npos;
         at = xml.find("<testcase ", at + 1)) {
        const std::size_t name = xml.find(" name=\"", at) + 7;
        EXPECT_TRUE(names.insert(xml.substr(name, xml.find('"', name) - name)).second);
        ++cases;
    }
    std::size_t failures = 0;
    for (std::size_t at = xml.find("<failure message=\""); at != std::string::npos;
         at = xml.find("<failure message=\"", at + 1)) {
        ++failures;
    }
    EXPECT_NE(xml.find("tests=\"" + std::to_string(cases) + "\" failures=\"" +
                       std::to_string(failures) + "\""),
              std::string::npos);
    // A script fails where it parts; a flush finding alone is no parting.
    const json_check::Value results =
        json_check::parsed(resultsJson<Session>(report, Points{}, "visible", "ring_fifo_lab"));
    std::set<std::string> failed;
    for (const json_check::Value& test : results["tests"].items) {
        if (test["status"].text == "failed") {
            failed.insert(test["name"].text);
        }
    }
    EXPECT_EQ(failures == 0, failed.empty() || failed == std::set<std::string>{"flush"});
    // A failure's report keeps its line ends, as a reader of the XML shows them.
    if (failures > 0 && learner.built) {
        const std::size_t body = xml.find("\">", xml.find("<failure message=\"")) + 2;
        EXPECT_NE(xml.substr(body, xml.find("</failure>", body) - body).find('\n'),
                  std::string::npos);
    }
}

// A crash is shown with what the queue wrote on standard error: here, the exception that
// ended it, which says why.
TEST(CrashTest, ShowsWhatTheQueueWroteOnStandardError) {
    const QueueReport report =
        checkOf(std::string(FIFO_FAULTY_RUNNERS) + "/faulty/peek_throws.cpp", 0);
    const std::string text = textReport<Session>(report, Points{});
    EXPECT_NE(text.find("    how it ended: the program's queue exit status 1; yours killed by "
                        "signal 6 (SIGABRT)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    your queue wrote on standard error:\n"), std::string::npos) << text;
    // Both ended in the call: the crash is what the learner reads first.
    EXPECT_NE(text.find("peek(): your queue crashed, in "), std::string::npos) << text;
    EXPECT_NE(text.find("peek on an empty ring"), std::string::npos) << text;
}

// A learner's own script whose name holds what XML and JSON must escape, on a queue whose
// peek() reads rear: the script's group, worth no points, is still summed up, and every
// result file reads.
TEST(YourScriptTest, NamesAScriptOfAnyNameInEveryResultFile) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::path(scratchFolder()) / ("your_script_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string script = (folder / "a&b<c>\"d.script").string();
    std::ofstream(script, std::ios::binary)
        << "Queue queue(3);\nenqueue(1);\nenqueue(2);\npeek();\n";
    CheckOptions options;
    options.randomScripts = 2;
    options.scripts = {script};
    const BuildFacts facts = buildFacts(true);
    const QueueReport report = checkQueue(
        "ring_fifo_lab", facts, std::string(FIFO_FAULTY_RUNNERS) + "/faulty/peek_reads_rear.cpp",
        plannedScripts<Session>("ring_fifo_lab",
                                scriptsToCheck("ring_fifo_lab", true, facts, options, 7)),
        7, std::chrono::milliseconds(2000),
        findProtections("ring_fifo_lab", facts.bubblewrap, facts.containedRun), 0);
    fs::remove_all(folder);
    ASSERT_EQ(report.scripts.back().script.group, Group::Yours);
    ASSERT_FALSE(report.scripts.back().agrees());

    const std::string text = textReport<Session>(report, Points{});
    EXPECT_NE(text.find("\n  your scripts              0 of 1    agree     0.0 of 0.0 points\n"),
              std::string::npos)
        << text;
    const std::string xml = junitXml<Session>(report, "ring_fifo_lab");
    EXPECT_EQ(xml_check::problem(xml), "");
    EXPECT_EQ(xml_check::xmllintProblem(xml), "");
    EXPECT_NE(xml.find(" name=\"" + lab::xmlEscaped(script) + "\">"), std::string::npos);
    json_check::Value results;
    ASSERT_NO_THROW(results = json_check::parsed(
                        resultsJson<Session>(report, Points{}, "visible", "ring_fifo_lab")));
    bool yours = false;
    for (const json_check::Value& test : results["tests"].items) {
        if (test["name"].text == "your scripts") {
            yours = true;
            EXPECT_EQ(test["max_score"].number, 0);
            EXPECT_NE(test["output"].text.find(lab::markdownText(script)), std::string::npos)
                << test["output"].text;
        }
    }
    EXPECT_TRUE(yours);
}

INSTANTIATE_TEST_SUITE_P(Learners, ReportTest, ::testing::ValuesIn(learners()),
                         [](const ::testing::TestParamInfo<Learner>& shown) {
                             return std::string(shown.param.name);
                         });

// A folder of submissions: each file's results.json and JUnit file in the folders named, and
// a summary.csv beside them with a row a file, in the order checked.
TEST(SeveralQueuesTest, WritesEachFilesResultsAndASummaryRowEach) {
    namespace fs = std::filesystem;
    const fs::path out = fs::path(scratchFolder()) / "several_queues_test";
    fs::remove_all(out);
    const BrokenQueue broken;
    CheckOptions options;
    options.queues = {std::string(FIFO_SOURCE_DIR) + "/ring_fifo_demo/queue.cpp", broken.path()};
    options.randomScripts = 6;  // the first six cover both random groups
    options.seedGiven = true;
    options.results = (out / "results").string();
    options.junit = (out / "junit").string();
    EXPECT_EQ(checkQueues<Session>("ring_fifo_lab", true, options), 1);
    for (const std::string& file : options.queues) {
        const std::string name = resultName(file);
        EXPECT_NO_THROW(
            json_check::parsed(fileText("t", (out / "results" / (name + ".json")).string())));
        EXPECT_EQ(xml_check::problem(fileText("t", (out / "junit" / (name + ".xml")).string())),
                  "");
    }
    EXPECT_EQ(fileText("t", (out / "results" / "summary.csv").string()),
              "file,built,score,max_score\n" + options.queues[0] + ",yes,100.0,100.0\n" +
                  options.queues[1] + ",no,0.0,100.0\n");
    fs::remove_all(out);
}

// A queue that never answers costs the time limit on a few scripts, not on all of them: the
// rest count as timed out, unrun.
TEST(TimeOutTest, LeavesTheRestUnrunAfterAFewTimeOuts) {
    const QueueReport report =
        checkOf(std::string(FIFO_FAULTY_RUNNERS) + "/faulty/size_never_returns.cpp", 6,
                std::chrono::milliseconds(300));
    ASSERT_TRUE(report.built);
    int timedOut = 0;
    int unrun = 0;
    for (const ScriptResult& script : report.scripts) {
        timedOut += script.found.end.timedOut ? 1 : 0;
        unrun += script.unrun ? 1 : 0;
        EXPECT_FALSE(script.agrees());
    }
    EXPECT_EQ(timedOut, mostTimeOuts);
    EXPECT_EQ(unrun, static_cast<int>(report.scripts.size()) - mostTimeOuts);
    EXPECT_NE(textReport<Session>(report, Points{})
                  .find("x " + std::to_string(unrun) +
                        " scripts more not run: your queue timed out on 3"),
              std::string::npos);
}

// A sanitizer's report names the learner's file, not the copy built in the scratch folder.
TEST(SanitizerTest, NamesTheLearnersFileAndLine) {
    if (!buildFacts(true).sanitized) {
        GTEST_SKIP() << "this compiler has no sanitizers";
    }
    const std::string file = std::string(FIFO_FAULTY_RUNNERS) + "/faulty/rear_without_modulo.cpp";
    const QueueReport report = checkOf(file, 0);
    bool named = false;
    for (const ScriptResult& script : report.scripts) {
        if (script.comparison.behaviour &&
            script.comparison.behaviour->what == Parting::Sanitizer) {
            const std::string& found = script.comparison.behaviour->found;
            EXPECT_EQ(found.find("fifo-check-"), std::string::npos) << found;
            named = named || found.find(file + ":") != std::string::npos;
        }
    }
    EXPECT_TRUE(named);
}

// The program's own queue failing is the checker's failure, never the learner's: the file is
// not scored, and every result says to check it again.
struct CheckerFault {
    const char* name;
    std::string projectRunner;
    const char* cause;  // words the reason holds
};

void PrintTo(const CheckerFault& fault, std::ostream* out) { *out << fault.name; }

class CouldNotCheckTest : public ::testing::TestWithParam<CheckerFault> {};

TEST_P(CouldNotCheckTest, ScoresNothingAndAsksForTheCheckAgain) {
    const CheckerFault& fault = GetParam();
    BuildFacts facts = buildFacts(true);
    facts.projectRunner = fault.projectRunner;
    CheckOptions options;
    options.randomScripts = 0;
    std::vector<ScriptResult> planned = plannedScripts<Session>(
        "ring_fifo_lab", scriptsToCheck("ring_fifo_lab", true, facts, options, 7));
    planned.resize(2);
    const QueueReport report = checkQueue(
        "ring_fifo_lab", facts, std::string(FIFO_SOURCE_DIR) + "/ring_fifo_demo/queue.cpp", planned,
        7, std::chrono::milliseconds(300),
        findProtections("ring_fifo_lab", facts.bubblewrap, facts.containedRun), 0);
    const std::string why = report.uncheckable();
    EXPECT_NE(why.find(fault.cause), std::string::npos) << why;
    EXPECT_NE(why.find("(and on 1 more)"), std::string::npos) << why;
    EXPECT_EQ(textReport<Session>(report, Points{}), "checking " + report.file + "\n" + why + "\n");
    const json_check::Value results =
        json_check::parsed(resultsJson<Session>(report, Points{}, "visible", "ring_fifo_lab"));
    EXPECT_TRUE(results["tests"].items.empty());
    EXPECT_EQ(results.members.count("score"), 0U)
        << "a file not checked has no score, not one of 0";
    EXPECT_NE(results["output"].text.find("A regrade is needed."), std::string::npos);
    const std::string xml = junitXml<Session>(report, "ring_fifo_lab");
    EXPECT_EQ(xml_check::problem(xml), "");
    EXPECT_NE(xml.find("tests=\"1\" failures=\"0\" errors=\"1\""), std::string::npos) << xml;
    EXPECT_FALSE(passes(report, Points{}));
}

INSTANTIATE_TEST_SUITE_P(
    Runners, CouldNotCheckTest,
    ::testing::Values(
        CheckerFault{"ThatCannotRun", "/nonexistent/ring_fifo_step_runner",
                     "the program's own queue ended otherwise than it does (exit status 127"},
        CheckerFault{"ThatTimesOut",
                     std::string(FIFO_FAULTY_RUNNERS) + "/faulty_constructor_never_returns",
                     "the program's own queue timed out, twice, on docs/scenes/"}),
    [](const ::testing::TestParamInfo<CheckerFault>& shown) {
        return std::string(shown.param.name);
    });

// A program's run that fails once, as a loaded machine may make it, is run again: here its
// runner fails the first time it starts in the check's scratch folder.
TEST(CouldNotCheckTest, TriesTheProgramsQueueOnceMore) {
    namespace fs = std::filesystem;
    const fs::path runner =
        fs::path(scratchFolder()) / ("fails_once_" + std::to_string(::getpid()) + ".sh");
    std::ofstream(runner, std::ios::binary)
        << "#!/bin/sh\nif [ ! -e failed-once ]; then : > failed-once; exit 9; fi\nexec '"
        << FIFO_FAULTY_RUNNERS << "/../ring_fifo_step_runner'\n";
    fs::permissions(runner, fs::perms::owner_all);
    BuildFacts facts = buildFacts(true);
    facts.projectRunner = runner.string();
    CheckOptions options;
    options.randomScripts = 0;
    std::vector<ScriptResult> planned = plannedScripts<Session>(
        "ring_fifo_lab", scriptsToCheck("ring_fifo_lab", true, facts, options, 7));
    const QueueReport report = checkQueue(
        "ring_fifo_lab", facts, std::string(FIFO_SOURCE_DIR) + "/ring_fifo_demo/queue.cpp", planned,
        7, std::chrono::milliseconds(2000),
        findProtections("ring_fifo_lab", facts.bubblewrap, facts.containedRun), 0);
    fs::remove(runner);
    EXPECT_EQ(report.uncheckable(), "");
    EXPECT_TRUE(passes(report, Points{})) << textReport<Session>(report, Points{});
}

// The README shows the points a ring that forgets its modulo gets in each group: the summary
// this check prints, byte for byte.
TEST(ReadmeTest, ShowsTheSummaryOfARingThatRunsPastItsArray) {
    const std::string readme = fileText("t", std::string(FIFO_SOURCE_DIR) + "/README.md");
    const std::string marker =
        "<!-- checked: rear_without_modulo --seed 1 --random 10 -->\n```text\n";
    const std::size_t start = readme.find(marker);
    ASSERT_NE(start, std::string::npos) << "README.md holds no " << marker;
    const std::size_t from = start + marker.size();
    const std::string shown = readme.substr(from, readme.find("```\n", from) - from);
    CheckOptions options;
    options.randomScripts = 10;
    const BuildFacts facts = buildFacts(true);
    const QueueReport report =
        checkQueue("ring_fifo_lab", facts,
                   std::string(FIFO_FAULTY_RUNNERS) + "/faulty/rear_without_modulo.cpp",
                   plannedScripts<Session>(
                       "ring_fifo_lab", scriptsToCheck("ring_fifo_lab", true, facts, options, 1)),
                   1, std::chrono::milliseconds(2000),
                   findProtections("ring_fifo_lab", facts.bubblewrap, facts.containedRun), 0);
    const std::string text = textReport<Session>(report, Points{});
    const std::size_t summary = text.find("summary\n");
    const std::string printed =
        text.substr(summary, text.find('\n', text.find("\nscore ", summary) + 1) - summary + 1);
    // A saved output of the README's: bless draws it again.
    if (test_support::redrawing() && shown != printed) {
        std::ofstream(std::string(FIFO_SOURCE_DIR) + "/README.md", std::ios::binary)
            << readme.substr(0, from) << printed << readme.substr(from + shown.size());
        return;
    }
    EXPECT_EQ(shown, printed) << test_support::blessHint("README.md's checked summary");
}

TEST(CommandLineTest, RefusesACompilerThatIsGone) {
    try {
        checkCompiler("ring_fifo_lab", "/nonexistent/c++");
        FAIL() << "no refusal";
    } catch (const lab::LabFailure& failure) {
        EXPECT_EQ(failure.status, 2);
        EXPECT_EQ(failure.message.rfind("ring_fifo_lab: --check-queue builds with the compiler "
                                        "this lab was built with, /nonexistent/c++, which cannot "
                                        "be run here (",
                                        0),
                  0U)
            << failure.message;
    }
}

TEST(CommandLineTest, QuotesACsvFieldOnlyWhereItMust) {
    EXPECT_EQ(csvField("alice/queue.cpp"), "alice/queue.cpp");
    EXPECT_EQ(csvField("a,b/queue.cpp"), "\"a,b/queue.cpp\"");
    EXPECT_EQ(csvField("say \"hi\"/queue.cpp"), "\"say \"\"hi\"\"/queue.cpp\"");
    EXPECT_EQ(csvField("line\nend"), "\"line\nend\"");
    // One name a path, never the same for two (a space and an underscore stay apart).
    EXPECT_EQ(resultName("alice smith/queue.cpp"), "alice%20smith%2Fqueue.cpp");
    EXPECT_NE(resultName("a b/queue.cpp"), resultName("a_b/queue.cpp"));
}

}  // namespace
}  // namespace queue_check
