#pragma once

// A script's run on the real queue of `Session`, as the lab delivers its steps, all at once:
// for the tests that look at what a run records or draws, and for the calls a queue checker
// makes.

#include "run.hpp"
#include "script.hpp"

#include <string>
#include <utility>
#include <vector>

namespace lab {

// Each step of `text`'s run, main's return included; `keepStates` as the run keeps them,
// and `makeFatal` for the call that ends the process. Stops at the first statement that
// does not run, as the lab does.
template <typename Session>
std::vector<Step<typename Session::State>> replayed(
    const std::string& text, bool keepStates, const typename Run<Session>::MakeFatal& makeFatal) {
    const ParsedScript script = parseScript(text, Session::grammar());
    std::vector<Step<typename Session::State>> steps;
    Run<Session> run(
        script, keepStates,
        [&steps](Step<typename Session::State>&& step) { steps.push_back(std::move(step)); },
        makeFatal);
    for (const Statement& statement : script.statements) {
        if (!statement.constructs && !run.runOn(statement)) {
            break;
        }
    }
    run.finish();
    return steps;
}

}  // namespace lab
