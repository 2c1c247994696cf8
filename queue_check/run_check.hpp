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

// What a job handed back for one index: the bytes its work returned, or, where the job's
// process died first, how it ended ("was killed by signal 9 (SIGKILL)").
struct Handed {
    std::optional<std::string> bytes;
    std::string death;
};

// Runs work(index, job) for every index below `count` in `jobs` processes forked from this
// one (one process for one job, so that this one never has a descendant of a work's), each
// the job'th (from 0, below `jobs`), handing each process one index at a time; and
// done(index, handed) in this process, in the order of the indices, as soon as that index's
// work and every one before it have ended. This process must have one thread. Each process
// is a Subreaper, and so is this one while this runs, so that nothing a work starts outlives
// it, even where the process dies: a process that dies (killed, by anything) hands its index
// back as a death, its scratch folders (makeScratch) are removed, and a new process takes its
// place for the indices left. A work's LabFailure, or another std::exception as LabFailure{4}
// with its what(), is rethrown here at its index's turn; a LabFailure from a done the same.
// Either, or a watched signal to this process (watchInterrupts; thrown as Interrupted), stops
// every process, kills its children and removes its scratch folders before it is thrown here.
void inOrder(std::size_t count, std::size_t jobs,
             const std::function<std::string(std::size_t index, std::size_t job)>& work,
             const std::function<void(std::size_t index, const Handed& handed)>& done);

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

// Removes the scratch folders that process `pid` made (makeScratch), once it is gone.
void removeScratchOf(long pid);

// Removes `folder` and all it holds, though a child took away the rights to search or change
// a folder in it: each folder is made the owner's to read, search and change first.
void removeScratch(const std::string& folder);

// The name a learner's file gives its result files in a folder: its path with every byte
// outside A-Z a-z 0-9 . - _ percent-encoded ("alice smith/queue.cpp" is
// "alice%20smith%2Fqueue.cpp"), so that no two paths give one name.
std::string resultName(const std::string& file);

// Makes the folders the result options name, and checks that each file's folder is there
// and writable, before anything runs: LabFailure{2} naming the option otherwise.
void prepareResults(const std::string& program, const CheckOptions& options);

// Writes `text` to `path` whole, or throws LabFailure{4} naming it.
void writeFile(const std::string& program, const std::string& path, const std::string& text);

// The points a file scored, the sum of its groups', and in `most` where given the most it could.
double totalScore(const QueueReport& report, const Points& points, double* most = nullptr);

// One line for one of several files: "alice/queue.cpp: 85.0 of 100.0, 3 of 214 scripts part".
std::string summaryLine(const QueueReport& report, const Points& points);

// Writes the result files asked for of one file: to the files named, or with several queues
// into the folders named, one file a queue (summary.csv is appendSummaryRow's).
template <typename Session>
void writeFileResults(const std::string& program, const CheckOptions& options,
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
}

// The file's row of summary.csv: its path, whether it built, its score and the most.
std::string summaryRow(const QueueReport& report, const Points& points);

// Adds `row` to the summary.csv of a check of several files, in the folder of --results (or
// else --junit), beginning the table at the `first` file's; does nothing where neither is
// asked for, or for one file.
void appendSummaryRow(const std::string& program, const CheckOptions& options, bool first,
                      const std::string& row);

// What a job hands back for a file it checked, its result files written: the file's status
// (fileStatus), what the checker prints of it, and its summary.csv row.
struct FileRecord {
    int status = 0;
    std::string printed;
    std::string row;
};

std::string encodedRecord(const FileRecord& record);
// Throws LabFailure{4} where `bytes` are no record encodedRecord made.
FileRecord decodedRecord(const std::string& bytes);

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

// `job` is the one of the check's jobs that runs it (inOrder), below their number.
inline QueueReport checkQueue(const std::string& program, const BuildFacts& facts,
                              const std::string& file, const std::vector<ScriptResult>& scripts,
                              std::uint32_t seed, std::chrono::milliseconds runTime,
                              const Protections& protections, std::size_t job) {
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
        removeScratch(scratch);
        throw;
    }
    removeScratch(scratch);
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
    requireReachable(program, {facts.containedRun, facts.runnerObject, facts.mainObject});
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
    const bool several = files.size() > 1;
    const auto shown = [&](const QueueReport& report) {
        return several ? summaryLine(report, options.points)
                       : textReport<Session>(report, options.points,
                                             options.all ? Detail::All : Detail::Grouped);
    };
    const auto recordOf = [&](const QueueReport& report) {
        writeFileResults<Session>(program, options, report, several);
        return FileRecord{fileStatus(report, options.points), shown(report),
                          summaryRow(report, options.points)};
    };
    int status = 0;
    try {
        inOrder(
            files.size(), jobs,
            [&](std::size_t index, std::size_t job) {
                try {
                    // Every child of the check is dead and reaped once it returns
                    // (lab::Subreaper), so that none is left to change the result files
                    // written after it.
                    return encodedRecord(
                        recordOf(checkQueue(program, facts, files[index], scripts, seed,
                                            options.runTime, protections, job)));
                } catch (const lab::ChildProcessError& error) {
                    throw lab::LabFailure{lab::statusLabFailed,
                                          program + ": cannot run a child of the check of " +
                                              lab::printable(files[index]) + ": " + error.what()};
                }
            },
            [&](std::size_t index, const Handed& handed) {
                FileRecord record;
                if (handed.bytes) {
                    record = decodedRecord(*handed.bytes);
                } else {
                    QueueReport report;
                    report.file = files[index];
                    report.seed = seed;
                    report.unchecked = "the process checking it " + handed.death;
                    record = recordOf(report);
                }
                status = std::max(status, record.status);
                appendSummaryRow(program, options, index == 0, record.row);
                // Flushed at once, so that a teacher sees each file as its turn comes.
                std::cout << record.printed << std::flush;
            });
    } catch (const lab::ChildProcessError& error) {
        throw lab::LabFailure{lab::statusLabFailed,
                              program + ": cannot run a job of the check: " + error.what()};
    }
    // The class's scores as its gradebook imports them, once every row is written.
    if (several && !options.roster.empty()) {
        const std::string folder = !options.results.empty() ? options.results : options.junit;
        writeGradebook(program, options.roster,
                       (std::filesystem::path(folder) / "summary.csv").string(),
                       (std::filesystem::path(folder) / "gradebook.csv").string());
    }
    // Again at the end: the jobs of a check killed just before this one began may have
    // been ending still, and their folders theirs, when it looked.
    removeStaleScratch();
    return status;
}

}  // namespace queue_check
