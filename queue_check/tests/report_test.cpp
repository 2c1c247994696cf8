// The result files a teacher's grader reads, for a queue that agrees, ones that differ and
// one that does not build: results.json as Gradescope's autograder reads it and JUnit XML,
// each checked against its format and its fields against what the check found.
#include "json_check.hpp"
#include "ring_session.hpp"
#include "run_check.hpp"
#include "xml_check.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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
    std::set<std::string> failedGroups;  // the groups that lose points
};

void PrintTo(const Learner& learner, std::ostream* out) { *out << learner.name; }

std::vector<Learner> learners() {
    const std::string faulty = std::string(FIFO_FAULTY_RUNNERS) + "/faulty/";
    return {
        {"TheProgramsOwn", std::string(FIFO_SOURCE_DIR) + "/ring_fifo_demo/queue.cpp", true, {}},
        // Another meaning of the indices behaves rightly: only the state group loses.
        {"IndicesResetWhenEmpty", faulty + "indices_reset_when_empty.cpp", true, {"state"}},
        {"TraceNotFlushed",
         faulty + "trace_not_flushed.cpp",
         true,
         {"scenes and exercises", "main.cpp", "random scripts", "fatal calls"}},
        {"DoesNotBuild",
         "",
         false,
         {"scenes and exercises", "main.cpp", "random scripts", "fatal calls", "state",
          "sanitizers"}},
    };
}

// The ring's check of `file` with `randomScripts` random scripts of seed 7, each run given
// `runTime`.
QueueReport checkOf(const std::string& file, int randomScripts,
                    std::chrono::milliseconds runTime = std::chrono::milliseconds(2000)) {
    CheckOptions options;
    options.randomScripts = randomScripts;
    const BuildFacts facts = buildFacts(true);
    return checkQueue("ring_fifo_lab", facts, file,
                      plannedScripts<Session>("ring_fifo_lab", scriptsToCheck("ring_fifo_lab", true,
                                                                              facts, options, 7)),
                      7, runTime);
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
            EXPECT_LT(test["score"].number, test["max_score"].number) << name;
            EXPECT_FALSE(test["output"].text.empty()) << name;
        } else {
            EXPECT_EQ(test["score"].number, test["max_score"].number) << name;
        }
    }
    EXPECT_EQ(failed, learner.failedGroups);
    EXPECT_DOUBLE_EQ(results["score"].number, sum);
    if (learner.failedGroups.empty()) {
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
    EXPECT_EQ(failures == 0, learner.failedGroups.empty());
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
        7, std::chrono::milliseconds(2000));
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
