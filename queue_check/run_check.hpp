#pragma once

// `--check-queue`: a lab's command that checks learners' queue.cpp files against the
// program's own, for a learner at a terminal and for a teacher's grader.

#include "build_queue.hpp"
#include "check_queue.hpp"
#include "gradebook.hpp"
#include "random_scripts.hpp"
#include "report.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace queue_check {

// The command line after the program's name, read: throws lab::LabFailure{2, ...} naming
// the mistake.
struct CheckOptions {
    std::vector<std::string> queues;   // learners' files, a folder's queue.cpp files included
    std::vector<std::string> scripts;  // the learner's own scripts
    std::uint32_t seed = 0;
    bool seedGiven = false;
    int randomScripts = 200;
    std::string results;  // a file, or for several queues a folder
    std::string junit;
    std::string pictures;  // a folder for each state divergence drawn, one SVG a script
    std::string randomVisibility = "visible";
    // --roster's CSV of the class, for a gradebook beside summary.csv
    std::string roster;
    Points points;
    std::chrono::milliseconds runTime{2000};
    bool all = false;          // every script that parts shown in full, not each finding once
    bool unsandboxed = false;  // grade several files where a learner's code is not contained
    int jobs = 0;  // files checked at once, from --jobs; 0 where not given (defaultJobs)
};

CheckOptions checkOptions(const std::string& program, const std::vector<std::string>& arguments);

// A check's memory for each file checked at once: a job compiles or runs one program at a
// time, and the larger is the compiler, whose sanitized build of a queue.cpp can take 2 GiB
// (a run is held to 1 GiB by the sanitizer, childEnvironment).
constexpr std::uint64_t memoryPerJob = std::uint64_t{2} << 30;

// The most files --jobs checks at once: more would only queue for the same cores.
constexpr int mostJobs = 256;

// The files to check at once where --jobs is not given: the cores this process may run on,
// no more than the memory now available holds at memoryPerJob, and never more than `files`;
// at least 1.
std::size_t defaultJobs(std::size_t files);

// Runs work(index) for every index below `count` on `jobs` threads (in this one alone for
// one job), and done(index) in this thread, in the order of the indices, as soon as that
// index's work and every one before it have ended. The first exception from a work or a done
// stops the others (a work waiting on a child is interrupted, as by watchInterrupts' signals,
// so that its objects unwind) and is rethrown here once every thread has ended.
void inOrder(std::size_t count, std::size_t jobs, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& done);

// The text of `path`, or LabFailure{2} naming it.
std::string fileText(const std::string& program, const std::string& path);

// A CSV field: in quotes, each quote doubled, where it holds a comma, quote or line end.
std::string csvField(const std::string& text);

// A scratch folder of the check's own under the system's temporary folder, named for this
// process ("fifo-check-PID-XXXXXX"); LabFailure{4} where none can be made.
std::string makeScratch(const std::string& program);

// Removes the scratch folders of checks that were killed where they could not clean up (by
// SIGKILL, say): those of this user whose process is gone.
void removeStaleScratch();

// The name a learner's file gives its result files in a folder: its path with every byte
// outside A-Z a-z 0-9 . - _ percent-encoded ("alice smith/queue.cpp" is
// "alice%20smith%2Fqueue.cpp"), so that no two paths give one name.
std::string resultName(const std::string& file);

// Makes the folders the result options name, and checks that each file's folder is there
// and writable, before anything runs: LabFailure{2} naming the option otherwise.
void prepareResults(const std::string& program, const CheckOptions& options);

// Writes `text` to `path` whole, or throws LabFailure{4} naming it.
void writeFile(const std::string& program, const std::string& path, const std::string& text);

template <typename Session>
double totalScore(const QueueReport& report, const Points& points, double* most = nullptr) {
    double total = 0;
    double possible = 0;
    for (const GroupScore& group : scores(report, points)) {
        total += group.score;
        possible += group.most;
    }
    if (most != nullptr) {
        *most = possible;
    }
    return total;
}

// One line for one of several files: "alice/queue.cpp: 85.0 of 100.0, 3 of 214 scripts part".
template <typename Session>
std::string summaryLine(const QueueReport& report, const Points& points) {
    double most = 0;
    const double total = totalScore<Session>(report, points, &most);
    const auto parting = std::count_if(report.scripts.begin(), report.scripts.end(),
                                       [](const ScriptResult& s) { return !s.agrees(); });
    if (!report.uncheckable().empty()) {
        return lab::printable(report.file) + ": " + report.uncheckable() + "\n";
    }
    return lab::printable(report.file) + ": " + pointsText(total) + " of " + pointsText(most) +
           (report.built ? ", " + std::to_string(parting) + " of " +
                               std::to_string(report.scripts.size()) + " scripts part"
                         : ", did not build") +
           "\n";
}

// Writes the result files asked for: to the files named, or with several queues into the
// folders named, one file a queue, beside a summary.csv of one row a queue.
template <typename Session>
void writeResults(const std::string& program, const CheckOptions& options,
                  const QueueReport& report, bool several) {
    namespace fs = std::filesystem;
    const auto place = [&](const std::string& option, const char* extension) {
        if (!several) {
            return option;
        }
        fs::create_directories(option);
        return (fs::path(option) / (resultName(report.file) + extension)).string();
    };
    if (!options.results.empty()) {
        writeFile(program, place(options.results, ".json"),
                  resultsJson<Session>(report, options.points, options.randomVisibility, program,
                                       options.all ? Detail::All : Detail::Grouped));
    }
    if (!options.junit.empty()) {
        writeFile(program, place(options.junit, ".xml"),
                  junitXml<Session>(report, program, options.all ? Detail::All : Detail::Grouped));
    }
    if (!options.pictures.empty()) {
        const fs::path folder = several ? fs::path(options.pictures) / resultName(report.file)
                                        : fs::path(options.pictures);
        fs::create_directories(folder);
        for (const ScriptResult& script : report.scripts) {
            const Divergence* first = script.comparison.first();
            if (script.refused.empty() && first != nullptr && first->what == Parting::State) {
                writeFile(program, (folder / (resultName(script.script.name) + ".svg")).string(),
                          divergencePicture<Session>(script));
            }
        }
    }
    const std::string folder = !options.results.empty() ? options.results : options.junit;
    if (several && !folder.empty()) {
        const fs::path table = fs::path(folder) / "summary.csv";
        const bool first = report.file == options.queues.front();
        double most = 0;
        const double total = totalScore<Session>(report, options.points, &most);
        // A file that could not be checked has no score, not one of 0.
        const bool scored = report.uncheckable().empty();
        std::string row = csvField(report.file) + "," + (report.built ? "yes" : "no") + "," +
                          (scored ? pointsText(total) : "") + "," +
                          (scored ? pointsText(most) : "") + "\n";
        std::ofstream csv(
            table, first ? std::ios::binary | std::ios::trunc : std::ios::binary | std::ios::app);
        if (first) {
            csv << "file,built,score,max_score\n";
        }
        csv << row;
        if (!csv.flush()) {
            throw lab::LabFailure{4, program + ": cannot write " + table.string()};
        }
        if (!options.roster.empty() && report.file == options.queues.back()) {
            csv.close();
            writeGradebook(program, options.roster, table.string(),
                           (fs::path(folder) / "gradebook.csv").string());
        }
    }
}

// Throws LabFailure{2} where `compiler` cannot be run: the build tree's compiler is gone.
void checkCompiler(const std::string& program, const std::string& compiler);

// The scripts a check runs: the README's scenes and exercises, the program's main.cpp, the
// random scripts of `seed`, and the learner's own.
inline std::vector<ScriptToCheck> scriptsToCheck(const std::string& program, bool ring,
                                                 const BuildFacts& facts,
                                                 const CheckOptions& options, std::uint32_t seed) {
    namespace fs = std::filesystem;
    std::vector<ScriptToCheck> scripts;
    std::vector<fs::path> scenes;
    for (const auto& entry : fs::directory_iterator(facts.scenes)) {
        if (entry.path().extension() == ".script") {
            scenes.push_back(entry.path());
        }
    }
    std::sort(scenes.begin(), scenes.end());
    for (const fs::path& scene : scenes) {
        scripts.push_back({"docs/scenes/" + scene.parent_path().filename().string() + "/" +
                               scene.filename().string(),
                           Group::Scenes, fileText(program, scene.string())});
    }
    scripts.push_back({fs::path(facts.mainFile).parent_path().filename().string() + "/main.cpp",
                       Group::Main, fileText(program, facts.mainFile)});
    for (int index = 0; index < options.randomScripts; ++index) {
        const std::string text =
            ring ? randomRingScript(seed, index) : randomChainScript(seed, index);
        scripts.push_back(
            {"random script " + std::to_string(index + 1) + " of seed " + std::to_string(seed),
             Group::Random, text});
    }
    for (const std::string& script : options.scripts) {
        scripts.push_back({script, Group::Yours, fileText(program, script)});
    }
    return scripts;
}

// The calls of each script (callsOf), made once here on the program's queue for every file
// checked; refuses, before anything is built or run, a learner's script that the lab would
// refuse: LabFailure{2} naming the script and its mistake.
template <typename Session>
std::vector<ScriptResult> plannedScripts(const std::string& program,
                                         const std::vector<ScriptToCheck>& scripts) {
    std::vector<ScriptResult> planned;
    for (const ScriptToCheck& script : scripts) {
        planned.push_back(callsOf<Session>(script));
        if (script.group == Group::Yours && !planned.back().refused.empty()) {
            throw lab::LabFailure{lab::statusBadInput, program + ": " +
                                                           lab::printable(script.name) + ":" +
                                                           lab::printable(planned.back().refused)};
        }
    }
    return planned;
}

// Builds one learner's file in a scratch folder of its own and runs every script on it and
// on the program's queue; the folder is gone once this returns.
// Runs the program's main.cpp built with the learner's file, whole, and holds what it wrote
// and how it ended to the program's transcript, on the script of main.cpp in `report`.
inline void checkTranscript(const BuildFacts& facts, const Built& built, const std::string& scratch,
                            std::chrono::milliseconds runTime, const Confinement& confinement,
                            QueueReport& report) {
    for (ScriptResult& script : report.scripts) {
        if (script.script.group != Group::Main || !script.refused.empty() ||
            !script.uncheckable.empty()) {
            continue;
        }
        Limits running = runLimits(runTime);
        running.sanitized = facts.sanitized;
        running.confinement = confinement;
        try {
            const Observation whole = observe(built.program, scratch, {}, running);
            script.comparison.transcript =
                transcriptDiffers(fileText("the checker", facts.transcript), whole);
            if (script.comparison.transcript &&
                script.comparison.transcript->what == Parting::Sanitizer) {
                std::string& found = script.comparison.transcript->found;
                found = replacedPath(replacedPath(found, scratch + "/queue.cpp", report.file),
                                     scratch + "/", "");
            }
        } catch (const lab::ChildProcessError& error) {
            script.uncheckable = std::string("a child process could not be run: ") + error.what();
        }
    }
}

inline QueueReport checkQueue(const std::string& program, const BuildFacts& facts,
                              const std::string& file, const std::vector<ScriptResult>& scripts,
                              std::uint32_t seed, std::chrono::milliseconds runTime,
                              const Protections& protections, std::size_t job) {
    namespace fs = std::filesystem;
    QueueReport report;
    report.file = file;
    report.seed = seed;
    const std::string scratch = makeScratch(program);
    Limits compiling;
    compiling.time = std::chrono::seconds(60);
    compiling.wall = std::chrono::seconds(180);
    // A sanitized build of a queue takes some 200 MiB; `#include "/dev/zero"` would take all
    // there is.
    compiling.memory = std::size_t{2} << 30;
    compiling.fileSize = std::size_t{256} << 20;  // the program it links, sanitized, is large
    compiling.processes = 64;
    Confinement learner;
    learner.protections = &protections;
    learner.job = job;
    learner.scratch = scratch;
    // Without a sandbox too: its own uid, cgroup and filter, where the machine has them.
    compiling.confinement = learner;
    compiling.confinement.as = Confined::Compile;
    learner.as = Confined::Run;
    try {
        std::error_code error;
        const Built built = std::filesystem::is_regular_file(file, error)
                                ? buildQueue(facts, file, scratch, compiling)
                                : Built{false, "", "",
                                        "cannot read " + lab::printable(file) +
                                            ": it is not a file (a folder, or a link to nothing)\n",
                                        false};
        report.built = built.built;
        report.buildMessages = built.messages;
        if (built.built) {
            Limits running = runLimits(runTime);
            running.confinement = learner;
            int timedOut = 0;
            for (const ScriptResult& script : scripts) {
                // A queue that never answers would take the time limit on every script: after
                // a few, the rest are counted as timed out too, unrun.
                if (timedOut >= mostTimeOuts) {
                    ScriptResult unrun = script;
                    if (!unrun.refused.empty()) {
                        report.scripts.push_back(std::move(unrun));
                        continue;
                    }
                    unrun.refused = "your queue had timed out on " + std::to_string(mostTimeOuts) +
                                    " scripts already";
                    unrun.unrun = true;
                    unrun.afterTimeOuts = true;
                    report.scripts.push_back(std::move(unrun));
                    continue;
                }
                ScriptResult result =
                    checkScript(script, facts.projectRunner, built.runner, scratch, running,
                                facts.projectSanitized, facts.sanitized);
                timedOut += result.found.end.timedOut ? 1 : 0;
                // A sanitizer's report names the copy built in the scratch folder, and the
                // program there: it names the learner's file instead, as the compiler's
                // messages do, and the program by its name alone.
                const auto named = [&](std::string& text) {
                    text = replacedPath(replacedPath(text, scratch + "/queue.cpp", file),
                                        scratch + "/", "");
                };
                named(result.found.sanitizer);
                for (std::optional<Divergence>* finding :
                     {&result.comparison.behaviour, &result.comparison.sanitizer}) {
                    if (*finding && (*finding)->what == Parting::Sanitizer) {
                        named((*finding)->found);
                    }
                }
                report.scripts.push_back(std::move(result));
            }
            checkTranscript(facts, built, scratch, runTime, learner, report);
        }
        if (!built.built) {
            // Every script counts, unrun, so that the points at stake are those of a file
            // that builds.
            for (const ScriptResult& script : scripts) {
                ScriptResult unrun = script;
                if (unrun.refused.empty()) {
                    unrun.refused = "your file did not build";
                    unrun.unrun = true;
                }
                report.scripts.push_back(std::move(unrun));
            }
        }
    } catch (...) {
        fs::remove_all(scratch);
        throw;
    }
    fs::remove_all(scratch);
    return report;
}

// Whether a learner's file passes: it builds, every script agrees, and no group worth
// points loses any (a flush finding counts only where the flush group is worth points).
inline bool passes(const QueueReport& report, const Points& points) {
    const auto agrees = [](const ScriptResult& script) { return script.agrees(); };
    const auto full = [](const GroupScore& group) { return group.agreed == group.counted; };
    const std::vector<GroupScore> groups = scores(report, points);
    return report.built && std::all_of(report.scripts.begin(), report.scripts.end(), agrees) &&
           std::all_of(groups.begin(), groups.end(),
                       [&](const GroupScore& group) { return group.most == 0 || full(group); });
}

// The exit status of one file's check: 0 when it passes, 1 when it differs, fails to build,
// times out or crashes, and 4 (as the labs' own failures) when it could not be checked. A
// check of several files ends with the greatest of theirs.
inline int fileStatus(const QueueReport& report, const Points& points) {
    return !report.uncheckable().empty() ? lab::statusLabFailed : passes(report, points) ? 0 : 1;
}

// Runs the whole check, options.jobs files at a time (defaultJobs where not given), with
// every output in the order of the files; returns the exit status (fileStatus).
template <typename Session>
int checkQueues(const std::string& program, bool ring, const CheckOptions& options) {
    const BuildFacts facts = buildFacts(ring);
    checkCompiler(program, facts.compiler);
    watchInterrupts();
    removeStaleScratch();
    const Protections protections = findProtections(program, facts.bubblewrap, facts.containedRun);
    if (const std::string said = protections.statement(); !said.empty()) {
        std::cerr << program << ": " << said << "\n";
    }
    if (options.queues.size() > 1 && !protections.contained() && !options.unsandboxed) {
        throw lab::LabFailure{lab::statusLabFailed,
                              program +
                                  ": several files are graded only where a learner's code "
                                  "cannot reach the checker; give --unsandboxed to grade them "
                                  "here anyway"};
    }
    const std::uint32_t seed = options.seedGiven ? options.seed : std::random_device{}();
    const std::vector<ScriptResult> scripts =
        plannedScripts<Session>(program, scriptsToCheck(program, ring, facts, options, seed));
    prepareResults(program, options);
    const std::vector<std::string>& files = options.queues;
    const std::size_t jobs = options.jobs > 0
                                 ? std::min(static_cast<std::size_t>(options.jobs), files.size())
                                 : defaultJobs(files.size());
    // Each file's report, from the end of its check to its turn to be written.
    std::vector<std::optional<QueueReport>> reports(files.size());
    int status = 0;
    inOrder(
        files.size(), jobs,
        [&](std::size_t index) {
            reports[index] = checkQueue(program, facts, files[index], scripts, seed,
                                        options.runTime, protections, index % jobs);
        },
        [&](std::size_t index) {
            const QueueReport report = std::move(*reports[index]);
            reports[index].reset();
            status = std::max(status, fileStatus(report, options.points));
            writeResults<Session>(program, options, report, files.size() > 1);
            // Flushed at once, so that a teacher sees each file as its turn comes.
            std::cout << (files.size() == 1
                              ? textReport<Session>(report, options.points,
                                                    options.all ? Detail::All : Detail::Grouped)
                              : summaryLine<Session>(report, options.points))
                      << std::flush;
        });
    return status;
}

}  // namespace queue_check
