#include "observe.hpp"

#include <array>
#include <csignal>
#include <sstream>
#include <utility>

namespace queue_check {

namespace {

// Reads "ok RETURNED NEW DELETE STATE" into `call`; false for any other line.
bool readReport(const std::string& report, Observed& call) {
    std::istringstream words(report);
    std::string marker;
    if (!(words >> marker >> call.returned >> call.made >> call.freed) || marker != "ok") {
        return false;
    }
    words.get();  // the space before the state
    std::getline(words, call.state);
    return true;
}

// A signal's number and name, "11 (SIGSEGV)", for those a broken queue meets.
std::string signalName(int number) {
    const std::array<std::pair<int, const char*>, 8> names{{{SIGSEGV, "SIGSEGV"},
                                                            {SIGABRT, "SIGABRT"},
                                                            {SIGBUS, "SIGBUS"},
                                                            {SIGFPE, "SIGFPE"},
                                                            {SIGILL, "SIGILL"},
                                                            {SIGKILL, "SIGKILL"},
                                                            {SIGXFSZ, "SIGXFSZ"},
                                                            {SIGTRAP, "SIGTRAP"}}};
    for (const auto& [signal, name] : names) {
        if (signal == number) {
            return std::to_string(number) + " (" + name + ")";
        }
    }
    return std::to_string(number);
}

std::string statusOf(const SteppedChild::End& end) {
    if (end.timedOut) {
        return "timed out";
    }
    return end.signalled ? "killed by signal " + signalName(end.status)
                         : "exit status " + std::to_string(end.status);
}

// The sanitizer's report in what a run wrote on standard error, from its first line; empty
// where there is none.
std::string sanitizerReport(const std::string& err) {
    for (const char* start : {"==ERROR: AddressSanitizer", "==ERROR: LeakSanitizer",
                              "==ERROR: UndefinedBehaviorSanitizer", ": runtime error: "}) {
        const std::size_t at = err.find(start);
        if (at != std::string::npos) {
            const std::size_t lineStart = err.rfind('\n', at);
            return err.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        }
    }
    return "";
}

}  // namespace

Observation observe(const std::string& runner, const std::string& directory,
                    const std::vector<std::string>& commands, const Limits& limits) {
    Observation observation;
    SteppedChild child(runner, {}, directory, limits);
    for (const std::string& command : commands) {
        SteppedChild::Step step = child.send(command);
        Observed call;
        call.command = command;
        call.out = std::move(step.out);
        call.err = std::move(step.err);
        call.reported = step.reported && readReport(step.report, call);
        const bool answered = call.reported;
        observation.calls.push_back(std::move(call));
        if (!answered) {
            break;
        }
    }
    observation.end = child.finish();
    return observation;
}

const Divergence* Comparison::first() const {
    if (behaviour && state) {
        return state->step < behaviour->step ? &*state : &*behaviour;
    }
    return behaviour ? &*behaviour : state ? &*state : nullptr;
}

namespace {

std::optional<Divergence> differ(std::size_t step, Parting what, const std::string& wanted,
                                 const std::string& seen) {
    return Divergence{step, what, wanted, seen};
}

// Step `step` (from 1), where the learner's queue ended inside the call: how it ended, or,
// where the program's did too, all each wrote, flushed or not, and the exit status.
std::optional<Divergence> endDiffers(std::size_t step, const Observation& expected,
                                     const Observation& found) {
    const Observed& wanted = expected.calls[step - 1];
    const Observed& seen = found.calls[step - 1];
    if (wanted.reported) {
        if (found.end.timedOut) {
            return differ(step, Parting::TimedOut, "an answer within the time",
                          "no answer within the time");
        }
        const std::string report = sanitizerReport(seen.err + found.end.err);
        if (!report.empty()) {
            return differ(step, Parting::Sanitizer, "no report", report);
        }
        if (found.end.signalled) {
            return differ(step, Parting::Crashed, "the call returns", statusOf(found.end));
        }
        return differ(step, Parting::Ended, "the call returns", statusOf(found.end));
    }
    if (wanted.out + expected.end.out != seen.out + found.end.out) {
        return differ(step, Parting::Wrote, wanted.out + expected.end.out,
                      seen.out + found.end.out);
    }
    if (wanted.err + expected.end.err != seen.err + found.end.err) {
        return differ(step, Parting::WroteOnError, wanted.err + expected.end.err,
                      seen.err + found.end.err);
    }
    if (statusOf(expected.end) != statusOf(found.end)) {
        return differ(step, Parting::ExitStatus, statusOf(expected.end), statusOf(found.end));
    }
    return std::nullopt;
}

// Step `step`, where both calls returned: the bytes during it, the return and the nodes.
std::optional<Divergence> callDiffers(std::size_t step, const Observed& wanted,
                                      const Observed& seen) {
    if (wanted.out != seen.out) {
        return differ(step, Parting::Wrote, wanted.out, seen.out);
    }
    if (wanted.err != seen.err) {
        return differ(step, Parting::WroteOnError, wanted.err, seen.err);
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
    if (found.end.timedOut && !expected.end.timedOut) {
        return differ(steps, Parting::TimedOut, "an end within the time", "no end within the time");
    }
    const std::string report = sanitizerReport(found.end.err);
    if (!report.empty()) {
        return differ(steps, Parting::Sanitizer, "no report", report);
    }
    if (expected.end.out != found.end.out) {
        return differ(steps, Parting::Wrote, expected.end.out, found.end.out);
    }
    if (expected.end.err != found.end.err) {
        return differ(steps, Parting::WroteOnError, expected.end.err, found.end.err);
    }
    if (statusOf(expected.end) != statusOf(found.end)) {
        return differ(steps, Parting::ExitStatus, statusOf(expected.end), statusOf(found.end));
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

}  // namespace

std::string endedAs(const SteppedChild::End& end) { return statusOf(end); }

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
    Comparison comparison{behaviourDiffers(expected, found), stateDiffers(expected, found), ""};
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
