#pragma once

// Checking a learner's queue.cpp against the program's own, script by script, for one of the
// labs (`Session` is its queue's side of a run). Each script is first run in this process on
// the program's real queue, as the lab runs it, which gives the calls to make; then both
// queues make those calls, each in a child of its own (observe.hpp), and the two runs are
// compared step by step.

#include "lab.hpp"
#include "observe.hpp"
#include "replay_script.hpp"

#include <optional>
#include <string>
#include <vector>

namespace queue_check {

// What a script's bytes, return values and exit status count towards; every script's
// states count towards the state group, and its sanitizer reports towards the sanitizers'.
enum class Group { Scenes, Main, Random, Fatal, State, Sanitizers, Yours };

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
    std::string refused;                // why the script cannot run on the program's own queue
    bool unrun = false;                 // not run on the learner's, which had timed out too often
    std::vector<std::string> commands;  // the runners' commands, one a step
    bool endsTheProcess = false;        // the script's last call ends the process
    std::vector<std::string> calls;     // each step's call, as the tables write it
    std::vector<int> lines;             // each step's line in the script
    Observation expected;               // the program's queue
    Observation found;                  // the learner's
    Comparison comparison;

    [[nodiscard]] bool agrees() const { return refused.empty() && comparison.agrees(); }
    // Whether it counts towards the groups: every script the program's queue can run.
    [[nodiscard]] bool counts() const { return refused.empty() || unrun; }
    [[nodiscard]] bool sanitizerClean() const {
        return !comparison.behaviour || comparison.behaviour->what != Parting::Sanitizer;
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

// Runs the calls of a script, as callsOf found them (`planned`), on both runners, each in a
// child of its own, and compares them. Makes no call in this process, so that several files
// may be checked at once.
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
    result.expected = observe(projectRunner, scratch, commands, project);
    Limits learner = limits;
    learner.sanitized = learnerSanitized;
    result.found = observe(learnerRunner, scratch, commands, learner);
    result.comparison = compare(result.expected, result.found);
    return result;
}

}  // namespace queue_check
