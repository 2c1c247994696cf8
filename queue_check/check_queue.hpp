#pragma once

// Checking a learner's queue.cpp against the program's own, script by script, for one of the
// labs (`Session` is its queue's side of a run). Each script is first run in this process on
// the program's real queue, as the lab runs it, which gives the calls to make; then both
// queues make those calls, each in a child of its own (observe.hpp), and the two runs are
// compared step by step.

#include "failure.hpp"
#include "observe.hpp"
#include "replay_script.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace queue_check {

// What a script's bytes, return values and exit status count towards; every script's
// states count towards the state group, its sanitizer reports towards the sanitizers', and
// its calls' flushing towards the flush group's.
enum class Group { Scenes, Main, Random, Fatal, State, Sanitizers, Flush, Yours };

inline const char* groupName(Group group) {
    switch (group) {
    case Group::Scenes:
        return "scenes and exercises";
    case Group::Main:
        return "main.cpp";
    case Group::Random:
        return "random scripts";
    case Group::Fatal:
        return "fatal calls";
    case Group::Yours:
        return "your scripts";
    case Group::State:
        return "state";
    case Group::Sanitizers:
        return "sanitizers";
    case Group::Flush:
        return "flush";
    }
    return "";
}

// How many scripts may time out on a learner's queue before the rest go unrun, counted as
// timed out too: a queue that never answers would otherwise cost the limit on every one.
constexpr int mostTimeOuts = 3;

// One script to check: where it came from, for messages ("docs/scenes/ring_fifo_demo/wrap.script",
// "random script 17 of seed 5"), its group and its text.
struct ScriptToCheck {
    std::string name;
    Group group = Group::Scenes;
    std::string text;
};

// How one script went.
struct ScriptResult {
    ScriptToCheck script;
    std::string refused;  // why the script cannot run on the program's own queue
    bool unrun = false;   // not run on the learner's: it did not build, or had
                          // timed out too often (afterTimeOuts)
    bool afterTimeOuts = false;
    std::vector<std::string> commands;  // the runners' commands, one a step
    bool endsTheProcess = false;        // the script's last call ends the process
    std::vector<std::string> calls;     // each step's call, as the tables write it
    std::vector<int> lines;             // each step's line in the script
    Observation expected;               // the program's queue
    Observation found;                  // the learner's
    Comparison comparison;
    // Why the script could not be checked, twice over: the program's own queue failed (it
    // timed out or crashed, on a machine too loaded, say), or a child could not be run. The
    // learner is not charged: the whole file is to be checked again.
    std::string uncheckable;

    [[nodiscard]] bool agrees() const {
        return refused.empty() && uncheckable.empty() && comparison.agrees();
    }
    // Whether it counts towards the groups: every script the program's queue can run.
    [[nodiscard]] bool counts() const { return refused.empty() || unrun; }
    // Whether it counts towards `group`: the group of its own, and those of every script; a
    // script left unrun after the learner's queue timed out too often counts as timed out,
    // which says nothing of a sanitizer or a flush.
    [[nodiscard]] bool countsTowards(Group group) const {
        const bool everyScripts =
            group == Group::State || group == Group::Sanitizers || group == Group::Flush;
        const bool unjudged =
            afterTimeOuts && (group == Group::Sanitizers || group == Group::Flush);
        return counts() && !unjudged && (everyScripts || script.group == group);
    }
    // What it is shown by in `group`, where it does not earn its point there: the state's,
    // the sanitizer's, the flush's or the behaviour's divergence; null where there is none
    // (a script unrun, or a state point lost for states unseen, which the behaviour shows).
    [[nodiscard]] const Divergence* findingIn(Group group) const {
        const std::optional<Divergence>& behaviourOrTranscript =
            comparison.behaviour ? comparison.behaviour : comparison.transcript;
        const std::optional<Divergence>& finding =
            group == Group::State ? (comparison.state ? comparison.state : comparison.behaviour)
            : group == Group::Sanitizers ? comparison.sanitizer
            : group == Group::Flush      ? comparison.flush
                                         : behaviourOrTranscript;
        return finding ? &*finding : nullptr;
    }
    // Whether it earns its point in `group`, which it counts towards. A state point is for
    // states seen: a script the learner's queue did not go through as the program's did (a
    // crash, a sanitizer, a time-out, an early end) earns none.
    [[nodiscard]] bool agreesIn(Group group) const {
        if (!refused.empty()) {
            return false;
        }
        switch (group) {
        case Group::State:
            return !comparison.state && comparison.everyStateSeen;
        case Group::Sanitizers:
            return !comparison.sanitizer;
        case Group::Flush:
            return !comparison.flush;
        case Group::Main:
            return !comparison.behaviour && !comparison.transcript;
        case Group::Scenes:
        case Group::Random:
        case Group::Fatal:
        case Group::Yours:
            return !comparison.behaviour;
        }
        return false;
    }
};

// Runs `script` on the program's real queue here, for the calls it makes: the runners'
// commands, each step's call and line, and whether the last ends the process; or, for a
// script the lab refuses (a mistake in it, a call it will not make), the lab's message.
template <typename Session>
ScriptResult callsOf(const ScriptToCheck& script) {
    ScriptResult result;
    result.script = script;
    try {
        // The call that ends the process is not made here: the runners make it.
        const auto standIn = [](Session& /*session*/, const lab::Call& /*call*/) {
            return lab::FatalOutcome{};
        };
        for (const auto& step : lab::replayed<Session>(script.text, false, standIn)) {
            result.commands.push_back(commandFor(step.call));
            result.calls.push_back(step.call);
            result.lines.push_back(step.line);
            result.endsTheProcess = step.fatal.has_value();
        }
    } catch (const lab::ScriptError& error) {
        result.refused = std::string(error.what());
        return result;
    } catch (const lab::RunStopped& stopped) {
        result.refused = "line " + std::to_string(stopped.call.line) + ": " + stopped.message;
        return result;
    }
    if (!result.endsTheProcess && result.commands.back() != "end") {
        // main's return: the ring's destructor runs too, though the lab draws no step for it.
        result.commands.push_back("end");
        result.calls.push_back("end of main");
        result.lines.push_back(0);
    }
    // A random script that ends the process counts towards the fatal calls.
    if (result.script.group == Group::Random && result.endsTheProcess) {
        result.script.group = Group::Fatal;
    }
    return result;
}

// Why the program's own run of a script is not what its queue does, or "" where it is: every
// call answered and an exit status of 0, or every call but a last fatal one, and status 1.
inline std::string programRunFault(const ScriptResult& planned, const Observation& run) {
    const bool fatal = planned.endsTheProcess;
    const std::size_t answered = static_cast<std::size_t>(std::count_if(
        run.calls.begin(), run.calls.end(), [](const Observed& call) { return call.reported; }));
    if (run.end.timedOut) {
        return "timed out";
    }
    if (!run.sanitizer.empty()) {
        return "was stopped by a sanitizer";
    }
    if (run.end.signalled) {
        return "ended by a signal (" + endedAs(run.end) + ")";
    }
    const bool calls = run.calls.size() == planned.commands.size() &&
                       answered == planned.commands.size() - (fatal ? 1 : 0);
    if (!calls || run.end.status != (fatal ? 1 : 0)) {
        return "ended otherwise than it does (" + endedAs(run.end) + " after " +
               std::to_string(answered) + " of " + std::to_string(planned.commands.size()) +
               " calls)";
    }
    return "";
}

// Runs the calls of a script, as callsOf found them (`planned`), on both runners, each in a
// child of its own, and compares them; where the program's run fails, or a child cannot be
// run, tries once more, then leaves the script uncheckable. Makes no call in this process,
// so that several files may be checked at once.
inline ScriptResult checkScript(const ScriptResult& planned, const std::string& projectRunner,
                                const std::string& learnerRunner, const std::string& scratch,
                                const Limits& limits, bool projectSanitized,
                                bool learnerSanitized) {
    ScriptResult result = planned;
    if (!result.refused.empty()) {
        return result;
    }
    const std::vector<std::string>& commands = result.commands;
    Limits project = limits;
    project.sanitized = projectSanitized;
    project.confinement = Confinement{};  // the program's own queue is trusted
    Limits learner = limits;
    learner.sanitized = learnerSanitized;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            result.expected = observe(projectRunner, scratch, commands, project);
            const std::string fault = programRunFault(result, result.expected);
            if (!fault.empty()) {
                result.uncheckable = "the program's own queue " + fault;
                continue;
            }
            result.found = observe(learnerRunner, scratch, commands, learner);
            result.uncheckable.clear();
            result.comparison = compare(result.expected, result.found);
            return result;
        } catch (const lab::ChildProcessError& error) {
            result.uncheckable = std::string("a child process could not be run: ") + error.what();
        }
    }
    return result;
}

}  // namespace queue_check
