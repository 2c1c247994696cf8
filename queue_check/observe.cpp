#include "observe.hpp"

#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace queue_check {

namespace {

// A signal's number and name, "11 (SIGSEGV)".
std::string signalText(int number) {
    return std::to_string(number) + " (" + lab::signalName(number) + ")";
}

std::string statusOf(const SteppedChild::End& end) {
    if (end.timedOut) {
        return "timed out";
    }
    if (end.signalled) {
        return "killed by signal " + signalText(end.status);
    }
    const std::string status = "exit status " + std::to_string(end.status);
    return end.status == runnerLostStatus
               ? status +
                     " (the runner's commands or reports were cut off: descriptor 3 or 4 "
                     "was closed or broken)"
               : status;
}

// A name for this run's sanitizer reports, unique in the process, whichever thread asks.
std::string sanitizerPrefix(const std::string& directory) {
    static std::atomic<unsigned long> runs{0};
    return (std::filesystem::path(directory) /
            ("sanitizer-" + std::to_string(::getpid()) + "-" + std::to_string(runs++)))
        .string();
}

// Every report a sanitizer wrote under `prefix` (one "PREFIX.PID" a process), whole, in
// order of name; the files are removed.
std::string takeSanitizerReports(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(prefix).parent_path();
    const std::string stem = fs::path(prefix).filename().string() + ".";
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind(stem, 0) == 0) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    std::string reports;
    for (const fs::path& file : found) {
        std::ifstream report(file, std::ios::binary);
        std::ostringstream text;
        text << report.rdbuf();
        reports += text.str();
        fs::remove(file, error);
    }
    return reports;
}

// UBSan's report on standard error, from the line that says what went wrong, where UBSan
// ended the run with its status; "" otherwise.
std::string undefinedSanitizerReport(const Observation& observation) {
    const SteppedChild::End& end = observation.end;
    if (end.timedOut || end.signalled || end.status != undefinedSanitizerStatus) {
        return "";
    }
    std::string err;
    for (const Observed& call : observation.calls) {
        err += call.allErr();
    }
    err += end.err;
    const std::size_t at = err.rfind(": runtime error: ");
    if (at == std::string::npos) {
        return "UBSan ended the run with its status, " + std::to_string(end.status) +
               ", and its report was not found on standard error\n";
    }
    const std::size_t lineStart = err.rfind('\n', at);
    return err.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
}

// What the sanitizers wrote, where it is a report that stopped the run: an error, or any
// text where the run ended with a sanitizer's status; "" for warnings alone (an allocation
// refused, which the queue's code then sees as a null or std::bad_alloc).
std::string stoppingReport(const std::string& written, const SteppedChild::End& end) {
    const bool statusOfOne =
        !end.signalled && !end.timedOut &&
        (end.status == addressSanitizerStatus || end.status == undefinedSanitizerStatus);
    const bool error = written.find("ERROR: ") != std::string::npos ||
                       written.find("SUMMARY: ") != std::string::npos ||
                       written.find(": runtime error: ") != std::string::npos;
    return error || statusOfOne ? written : "";
}

}  // namespace

std::string steadyReport(const std::string& report) {
    // Process ids, "==1234==", addresses, "0x7ffe3a2c", and the build ids of programs linked
    // from a scratch folder's files, "(BuildId: 144f6d77...)", differ from run to run.
    static const std::regex pid("==[0-9]+==");
    static const std::regex address("0x[0-9a-fA-F]{5,}");
    static const std::regex buildId("\\(BuildId: [0-9a-fA-F]+\\)");
    std::string steady = std::regex_replace(report, pid, "==PID==");
    steady = std::regex_replace(steady, address, "0x...");
    return std::regex_replace(steady, buildId, "(BuildId: ...)");
}

Observation observe(const std::string& runner, const std::string& directory,
                    const std::vector<std::string>& commands, const Limits& limits) {
    Observation observation;
    // A learner's run writes nothing but its sanitizers' reports, in a folder of its own
    // that it may write and that goes with the run, so that nothing it leaves there is
    // read as another run's.
    Limits run = limits;
    std::string logs = directory;
    if (run.confinement.as == Confined::Run) {
        logs = sanitizerPrefix(directory) + "-logs";
        std::filesystem::create_directory(logs);
        giveFolder(logs, jobUid(run.confinement.job));
        run.confinement.logs = logs;
        run.confinement.scratch = directory;
    }
    const std::string prefix = sanitizerPrefix(logs);
    {
        SteppedChild child(runner, {}, directory, run, childEnvironment(prefix));
        for (const std::string& command : commands) {
            SteppedChild::Step step = child.send(command);
            Observed call;
            call.command = command;
            call.out = std::move(step.out);
            call.err = std::move(step.err);
            call.lateOut = std::move(step.lateOut);
            call.lateErr = std::move(step.lateErr);
            call.stray = std::move(step.stray);
            call.reported = step.answer.has_value();
            if (step.answer) {
                call.returned = step.answer->returned;
                call.made = step.answer->made;
                call.freed = step.answer->freed;
                call.state = step.answer->state;
            }
            observation.calls.push_back(std::move(call));
            if (!observation.calls.back().reported) {
                break;
            }
        }
        observation.end = child.finish();
    }
    observation.sanitizer = stoppingReport(takeSanitizerReports(prefix), observation.end);
    if (logs != directory) {
        std::error_code error;
        std::filesystem::remove_all(logs, error);
    }
    if (observation.sanitizer.empty()) {
        observation.sanitizer = undefinedSanitizerReport(observation);
    }
    observation.sanitizer = steadyReport(observation.sanitizer);
    return observation;
}

const Divergence* Comparison::first() const {
    if (behaviour && state) {
        return state->step < behaviour->step ? &*state : &*behaviour;
    }
    return behaviour ? &*behaviour : state ? &*state : transcript ? &*transcript : nullptr;
}

namespace {

std::optional<Divergence> differ(std::size_t step, Parting what, const std::string& wanted,
                                 const std::string& seen) {
    return Divergence{step, what, wanted, seen};
}

// Where the learner's queue ended inside call `step` (from 1): how it ended, or, where the
// program's did too, all each wrote, flushed or not, and the exit status.
std::optional<Divergence> endDiffers(std::size_t step, const Observation& expected,
                                     const Observation& found) {
    const Observed& wanted = expected.calls[step - 1];
    const Observed& seen = found.calls[step - 1];
    if (found.end.timedOut) {
        return differ(step, Parting::TimedOut, "an answer within the time",
                      "no answer within the time");
    }
    if (!found.sanitizer.empty()) {
        return differ(step, Parting::Sanitizer, "no report", found.sanitizer);
    }
    if (!seen.stray.empty()) {
        return differ(step, Parting::ReportDescriptor, "", seen.stray);
    }
    if (wanted.reported) {
        return differ(step, found.end.signalled ? Parting::Crashed : Parting::Ended,
                      "the call returns", statusOf(found.end));
    }
    // Both ended in the call: a crash says why its bytes differ, and is named first.
    if (found.end.signalled) {
        return differ(step, Parting::Crashed, statusOf(expected.end), statusOf(found.end));
    }
    const std::string wantedOut = wanted.allOut() + expected.end.out;
    const std::string seenOut = seen.allOut() + found.end.out;
    if (wantedOut != seenOut) {
        return differ(step, Parting::Wrote, wantedOut, seenOut);
    }
    const std::string wantedErr = wanted.allErr() + expected.end.err;
    const std::string seenErr = seen.allErr() + found.end.err;
    if (wantedErr != seenErr) {
        return differ(step, Parting::WroteOnError, wantedErr, seenErr);
    }
    if (statusOf(expected.end) != statusOf(found.end)) {
        return differ(step, found.end.signalled ? Parting::Crashed : Parting::ExitStatus,
                      statusOf(expected.end), statusOf(found.end));
    }
    return std::nullopt;
}

// Call `step`, where both calls returned: what the learner's code wrote on the report
// descriptor, every byte the call wrote, the return and the nodes.
std::optional<Divergence> callDiffers(std::size_t step, const Observed& wanted,
                                      const Observed& seen) {
    if (!seen.stray.empty()) {
        return differ(step, Parting::ReportDescriptor, "", seen.stray);
    }
    if (wanted.allOut() != seen.allOut()) {
        return differ(step, Parting::Wrote, wanted.allOut(), seen.allOut());
    }
    if (wanted.allErr() != seen.allErr()) {
        return differ(step, Parting::WroteOnError, wanted.allErr(), seen.allErr());
    }
    if (wanted.returned != seen.returned) {
        return differ(step, Parting::Returned, wanted.returned, seen.returned);
    }
    // Nodes still held when the queue is destroyed are noted, not compared (Comparison::left).
    if (wanted.command != "end" && (wanted.made != seen.made || wanted.freed != seen.freed)) {
        const auto nodes = [](const Observed& call) {
            return std::to_string(call.made) + " made, " + std::to_string(call.freed) + " freed";
        };
        return differ(step, Parting::Nodes, nodes(wanted), nodes(seen));
    }
    return std::nullopt;
}

// After every step agreed and the run went on to its end: what arrived after the last
// answer (at the exit), and how it ended.
std::optional<Divergence> exitDiffers(std::size_t steps, const Observation& expected,
                                      const Observation& found) {
    if (found.end.timedOut) {
        return differ(steps, Parting::TimedOut, "an end within the time", "no end within the time");
    }
    if (!found.sanitizer.empty()) {
        return differ(steps, Parting::Sanitizer, "no report", found.sanitizer);
    }
    if (!found.end.stray.empty()) {
        return differ(steps, Parting::ReportDescriptor, "", found.end.stray);
    }
    if (expected.end.out != found.end.out) {
        return differ(steps, Parting::Wrote, expected.end.out, found.end.out);
    }
    if (expected.end.err != found.end.err) {
        return differ(steps, Parting::WroteOnError, expected.end.err, found.end.err);
    }
    if (statusOf(expected.end) != statusOf(found.end)) {
        return differ(steps, found.end.signalled ? Parting::Crashed : Parting::ExitStatus,
                      statusOf(expected.end), statusOf(found.end));
    }
    return std::nullopt;
}

// The first step whose behaviour differs, the two runs having had the same commands.
std::optional<Divergence> behaviourDiffers(const Observation& expected, const Observation& found) {
    const std::size_t steps = std::min(expected.calls.size(), found.calls.size());
    for (std::size_t index = 0; index < steps; ++index) {
        const Observed& wanted = expected.calls[index];
        const Observed& seen = found.calls[index];
        if (!seen.reported) {
            return endDiffers(index + 1, expected, found);
        }
        if (!wanted.reported) {
            return differ(index + 1, Parting::Ended, statusOf(expected.end), "the call returns");
        }
        if (auto differs = callDiffers(index + 1, wanted, seen)) {
            return differs;
        }
    }
    return exitDiffers(steps, expected, found);
}

// The step where the sanitizer stopped the learner's queue: the call it ended in, or main's
// return where every call was answered.
std::optional<Divergence> sanitizerStopped(const Observation& found) {
    if (found.sanitizer.empty()) {
        return std::nullopt;
    }
    std::size_t step = found.calls.size();
    for (std::size_t index = 0; index < found.calls.size(); ++index) {
        if (!found.calls[index].reported) {
            step = index + 1;
            break;
        }
    }
    return differ(step, Parting::Sanitizer, "no report", found.sanitizer);
}

// The first call whose bytes waited for the runner's flush, where the program's call left
// none to it. A call that ended the process is not judged: the program's own fatal notices
// rely on the exit's flush.
std::optional<Divergence> flushDiffers(const Observation& expected, const Observation& found) {
    const std::size_t steps = std::min(expected.calls.size(), found.calls.size());
    for (std::size_t index = 0; index < steps; ++index) {
        const Observed& wanted = expected.calls[index];
        const Observed& seen = found.calls[index];
        if (!wanted.reported || !seen.reported) {
            break;
        }
        const bool wantedFlushed = wanted.lateOut.empty() && wanted.lateErr.empty();
        if (wantedFlushed && !seen.lateOut.empty()) {
            return differ(index + 1, Parting::NotFlushed, "", seen.lateOut);
        }
        if (wantedFlushed && !seen.lateErr.empty()) {
            return differ(index + 1, Parting::NotFlushed, "", seen.lateErr);
        }
    }
    return std::nullopt;
}

std::optional<Divergence> stateDiffers(const Observation& expected, const Observation& found) {
    const std::size_t steps = std::min(expected.calls.size(), found.calls.size());
    for (std::size_t index = 0; index < steps; ++index) {
        const Observed& wanted = expected.calls[index];
        const Observed& seen = found.calls[index];
        if (wanted.reported && seen.reported && wanted.command != "end" &&
            wanted.state != seen.state) {
            return Divergence{index + 1, Parting::State, wanted.state, seen.state};
        }
    }
    return std::nullopt;
}

// Whether the learner's run went through the same steps as the program's, each answered or
// ended as the program's was, and ended neither by a signal, a sanitizer nor the time.
bool wentTheSameWay(const Observation& expected, const Observation& found) {
    if (found.calls.size() != expected.calls.size() || found.end.timedOut || found.end.signalled ||
        !found.sanitizer.empty()) {
        return false;
    }
    return std::equal(expected.calls.begin(), expected.calls.end(), found.calls.begin(),
                      [](const Observed& wanted, const Observed& seen) {
                          return wanted.reported == seen.reported;
                      });
}

}  // namespace

std::string endedAs(const SteppedChild::End& end) { return statusOf(end); }

std::optional<Divergence> transcriptDiffers(const std::string& transcript,
                                            const Observation& whole) {
    const SteppedChild::End& end = whole.end;
    if (end.timedOut) {
        return differ(0, Parting::TimedOut, "an end within the time", "no end within the time");
    }
    if (!whole.sanitizer.empty()) {
        return differ(0, Parting::Sanitizer, "no report", whole.sanitizer);
    }
    if (end.out != transcript) {
        return differ(0, Parting::Wrote, transcript, end.out);
    }
    if (!end.err.empty()) {
        return differ(0, Parting::WroteOnError, "", end.err);
    }
    if (end.signalled || end.status != 0) {
        return differ(0, end.signalled ? Parting::Crashed : Parting::ExitStatus, "exit status 0",
                      statusOf(end));
    }
    return std::nullopt;
}

namespace {

// Each parting's short name and its words in a report, in Parting's order.
struct PartingWords {
    Parting parting;
    const char* name;
    const char* words;
};
constexpr std::array<PartingWords, 12> partings{{
    {Parting::Wrote, "wrote", "what it wrote differs"},
    {Parting::WroteOnError, "wrote on standard error", "what it wrote on standard error differs"},
    {Parting::NotFlushed, "not flushed", "your queue did not flush what it wrote"},
    {Parting::Returned, "returned", "what it returned differs"},
    {Parting::Nodes, "nodes", "the nodes it made or freed differ"},
    {Parting::Ended, "ended", "one queue ended the process there"},
    {Parting::Crashed, "crashed", "your queue crashed"},
    {Parting::Sanitizer, "sanitizer", "a sanitizer stopped your queue"},
    {Parting::ExitStatus, "exit status", "the exit status differs"},
    {Parting::TimedOut, "timed out", "your queue timed out"},
    {Parting::ReportDescriptor, "report descriptor",
     "your queue wrote on the checker's report descriptor"},
    {Parting::State, "state", "the state differs"},
}};

// Every row stands at its parting's place, so that a parting added without its row fails
// to build.
constexpr bool inOrder() {
    for (std::size_t index = 0; index < partings.size(); ++index) {
        if (static_cast<std::size_t>(partings.at(index).parting) != index) {
            return false;
        }
    }
    return static_cast<std::size_t>(Parting::State) + 1 == partings.size();
}
static_assert(inOrder(), "one row of partings for each Parting, in its order");

const PartingWords& wordsOf(Parting parting) {
    const auto index = static_cast<std::size_t>(parting);
    return partings.at(index);
}

}  // namespace

const char* partingName(Parting parting) { return wordsOf(parting).name; }

const char* partingInWords(Parting parting) { return wordsOf(parting).words; }

Comparison compare(const Observation& expected, const Observation& found) {
    Comparison comparison;
    comparison.behaviour = behaviourDiffers(expected, found);
    comparison.state = stateDiffers(expected, found);
    comparison.sanitizer = sanitizerStopped(found);
    comparison.flush = flushDiffers(expected, found);
    comparison.everyStateSeen = wentTheSameWay(expected, found);
    if (!found.calls.empty() && found.calls.back().command == "end" &&
        found.calls.back().reported) {
        const std::string& state = found.calls.back().state;
        const std::size_t at = state.find("destroyed, ");
        const std::string count = at == std::string::npos
                                      ? "0"
                                      : state.substr(at + 11, state.find(' ', at + 11) - at - 11);
        if (count != "0") {
            comparison.left =
                "the destructor left " + count + (count == "1" ? " node" : " nodes") + " held";
        }
    }
    return comparison;
}

}  // namespace queue_check
