#pragma once

// The one walk through a script's main, for every format, the interactive session and the
// page: each call made on the program's real queue, in the order main makes it, and handed
// on as a Step with what the call wrote, what main wrote around it, what it returned, and
// the queue's state after it.
//
// A Session is a class with:
//     using State = ...;                       // a copy of the queue's state after a step
//     static const Grammar& grammar();          // made from the queue's table of calls
//     explicit Session(const Script&);          // the real constructor; may throw
//     std::string refusal(const Call&) const;   // why the call is not made, or empty
//     bool endsTheProcess(const Call&);         // whether the real call would end it now
//     int make(const Call&);                    // the call, made; its value (0 for none)
//     State state() const;
//     static std::string why(const State* before, const Step<State>&);
//                                               // the step in one sentence; before is
//                                               // step.previous(), null for the constructor
//     static constexpr bool freesAtTheEnd;      // whether main's return ends the run with a
//                                               // step of its own, the destructor's

#include "cout_redirect.hpp"
#include "measured_lines.hpp"
#include "script.hpp"

#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lab {

// What a call that ended its process did, made for real in a process of its own.
struct FatalOutcome {
    std::string out;         // every byte it wrote to standard output
    std::string err;         // every byte it wrote to standard error
    int status = 0;          // its exit status
    std::vector<int> lines;  // the lines of queue.cpp it ran, measured where it ran
};

// One step of a run, as every format shows it. Step 1 is the constructor.
template <typename State>
struct Step {
    std::string label;  // "1", "2", ...; "" for bytes main wrote after a session's last step
    std::string call;   // as the tables write it
    int line = 0;  // the script's line of the call, of the constructor for step 1; 0 at the end
    const CallForm* form = nullptr;  // the call's; null for the constructor and main's bytes
    std::string before;              // what main wrote in the call's statement before the call ran
    std::string wrote;               // what the call itself wrote (for a fatal call, fatal->out)
    std::string after;               // what main wrote after the call, up to the next call
    std::string returned;            // the Returns cell: "" for nothing
    State state{};                   // left empty where the run keeps no states
    State stateBefore{};             // the state the call found; empty for the constructor
    std::optional<FatalOutcome> fatal;  // set for the call that ended the process
    std::string why;         // what the step changed and why, in one sentence; "" for main's bytes
    std::vector<int> lines;  // the lines of queue.cpp it ran (measured::lines()), ascending
    bool endOfMain = false;  // main's return: the destructor frees what the queue still holds

    // Every byte the step put on standard output, in order.
    [[nodiscard]] std::string written() const { return before + wrote + after; }
    // The state the call found, or null for the constructor, which found no queue.
    [[nodiscard]] const State* previous() const {
        return form == nullptr && !endOfMain ? nullptr : &stateBefore;
    }
    // Whether main wrote anything in the step.
    [[nodiscard]] bool reported() const { return !before.empty() || !after.empty(); }
};

// The value a call returned, as the Returns cell writes it: "" for nothing, "true", "3".
inline std::string returnedCell(const CallForm& form, int value) {
    switch (form.result) {
    case CallForm::Result::Nothing:
        return "";
    case CallForm::Result::Bool:
        return value != 0 ? "true" : "false";
    case CallForm::Result::Int:
        return std::to_string(value);
    }
    return "";
}

// The name of the standard exception `error` is, as far as a constructor can throw.
inline std::string exceptionName(const std::exception& error) {
    if (dynamic_cast<const std::bad_array_new_length*>(&error) != nullptr) {
        return "std::bad_array_new_length";
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "std::bad_alloc";
    }
    return std::string("an exception (") + error.what() + ")";
}

// What stops a run: a call the Session will not make, or a constructor that threw.
struct RunStopped {
    enum class Why { Refused, ConstructorThrew };
    Why why;
    Call call;            // the refused call; for the constructor, only its line
    std::string message;  // why, in a sentence
};

// The run of one script on a real queue, statement by statement as the script is read.
template <typename Session>
class Run {
public:
    using State = typename Session::State;
    using StepOf = Step<State>;
    // Takes each step once it is whole: when the next call starts, or the run ends.
    using Deliver = std::function<void(StepOf&&)>;
    // Makes the call that ends the process somewhere it may, with the queue as it stands,
    // and returns what it did.
    using MakeFatal = std::function<FatalOutcome(Session&, const Call&)>;

    // Builds the real queue for `script`, whose constructor has been read and which must
    // outlive the run; throws RunStopped if the constructor throws.
    Run(const Script& toRun, bool statesKept, Deliver onStep, MakeFatal onFatal)
        : script(toRun),
          keepStates(statesKept),
          deliver(std::move(onStep)),
          makeFatal(std::move(onFatal)) {
        try {
            measured::start();
            session.emplace(toRun);
        } catch (const std::exception& error) {
            Call constructor;  // where the script builds the queue, for the message
            constructor.line = toRun.constructorLine;
            throw RunStopped{RunStopped::Why::ConstructorThrew, constructor, exceptionName(error)};
        }
        StepOf first;
        first.label = "1";
        first.call = constructorText(Session::grammar(), script.capacity);
        first.line = script.constructorLine;
        first.before = script.beforeConstructor;
        first.lines = measured::lines();
        if (keepStates) {
            first.state = session->state();
            first.why = Session::why(first.previous(), first);
            last = first.state;
        }
        pending = std::move(first);
    }

    // Runs one statement's actions; returns false once a call has ended the process, whose
    // step is then delivered, and nothing more runs. Throws RunStopped at a call the Session
    // refuses, with every step before it delivered and the rest of the statement not run.
    bool runOn(const Statement& statement) {
        variableValues.resize(script.variables.size());
        std::size_t next = 0;
        while (!ended && next < statement.actions.size()) {
            const Action& action = statement.actions[next++];
            switch (action.kind) {
            case Action::Kind::Call:
                makeCall(statement.calls[action.call], action);
                break;
            case Action::Kind::Write:
                mainWrote(action.bytes, action.beforeNextCall);
                break;
            case Action::Kind::WriteKept: {
                const Variable& variable = script.variables[action.variable];
                const int value = variableValues[action.variable];
                mainWrote(variable.isBool ? (value != 0 ? "1" : "0") : std::to_string(value),
                          action.beforeNextCall);
                break;
            }
            case Action::Kind::JumpUnless:
                if ((lastValue != 0) == action.negated) {
                    next = action.target;
                }
                break;
            case Action::Kind::Jump:
                next = action.target;
                break;
            }
        }
        return !ended;
    }

    // Delivers the step still open, so that what main writes next has a step of its own.
    void flush() {
        if (pending) {
            deliver(std::move(*pending));
            pending.reset();
        }
    }

    // Ends the run as main's return does: the step still open is delivered, and where the
    // Session frees what it holds at the end, the real destructor runs as a step of its own.
    // Nothing may run after it.
    void finish() {
        flush();
        if constexpr (Session::freesAtTheEnd) {
            if (ended || !session) {
                return;
            }
            StepOf step;
            step.label = std::to_string(++stepNumber);
            step.call = "end of main";
            step.endOfMain = true;
            measured::start();
            session.reset();
            step.lines = measured::lines();
            if (keepStates) {
                step.stateBefore = last;  // and after it, a queue no more: drawn empty
                step.why = Session::why(step.previous(), step);
            }
            ended = true;
            deliver(std::move(step));
        }
    }

    // The step number the next call would make.
    [[nodiscard]] int nextStep() const { return stepNumber + 1; }

private:
    void mainWrote(const std::string& bytes, bool beforeNextCall) {
        if (beforeNextCall) {
            carried += bytes;
            return;
        }
        if (!pending) {
            pending.emplace();  // bytes with no step of their own: a session's print line
        }
        pending->after += bytes;
    }

    void makeCall(const Call& call, const Action& action) {
        const std::string why = session->refusal(call);
        if (!why.empty()) {
            carried.clear();
            throw RunStopped{RunStopped::Why::Refused, call, why};
        }
        flush();
        StepOf step;
        step.label = std::to_string(++stepNumber);
        step.call = call.text();
        step.line = call.line;
        step.form = call.form;
        step.before = std::move(carried);
        carried.clear();
        if (session->endsTheProcess(call)) {
            ended = true;
            FatalOutcome outcome = makeFatal(*session, call);
            step.wrote = outcome.out;
            step.lines = outcome.lines;
            step.fatal = std::move(outcome);
            if (keepStates) {
                step.stateBefore = last;  // the process ended inside the call: no state after
                step.why = Session::why(step.previous(), step);
            }
            deliver(std::move(step));
            return;
        }
        {
            const CoutRedirect redirect(callBytes.rdbuf());
            measured::start();
            lastValue = session->make(call);
            step.lines = measured::lines();
        }
        step.wrote = callBytes.str();
        callBytes.str("");
        step.returned = returnedCell(*call.form, lastValue);
        if (action.variable != Action::noVariable) {
            variableValues[action.variable] = script.variables[action.variable].isBool
                                                  ? static_cast<int>(lastValue != 0)
                                                  : lastValue;
        }
        if (action.print == Action::Print::AsInt) {
            step.after += std::to_string(lastValue);
        } else if (action.print == Action::Print::AsBool) {
            step.after += lastValue != 0 ? "1" : "0";
        }
        if (keepStates) {
            step.state = session->state();
            step.stateBefore = std::move(last);
            step.why = Session::why(step.previous(), step);
            last = step.state;
        }
        pending = std::move(step);
    }

    const Script& script;
    bool keepStates;
    Deliver deliver;
    MakeFatal makeFatal;
    std::optional<Session> session;
    std::optional<StepOf> pending;    // the step that main may still write into
    State last{};                     // the state after the last step, where states are kept
    std::string carried;              // main's bytes for the next call's step
    std::ostringstream callBytes;     // what the call being made writes
    std::vector<int> variableValues;  // the values main keeps, by Script::variables
    int lastValue = 0;                // what the last call returned
    int stepNumber = 1;
    bool ended = false;
};

// Walks a script as it is read: `build` makes the run at the constructor, and each statement
// after it runs until one ends the process. Reading goes on to the end of the text only
// where `readToTheEnd`, so that a mistake anywhere in it stops the walk.
template <typename Session>
void walk(ScriptReader& reader, std::optional<Run<Session>>& run,
          const std::function<void()>& build, bool readToTheEnd) {
    Statement statement;
    bool running = true;
    while (reader.next(statement)) {
        if (statement.constructs) {
            build();
        } else if (running && run) {
            running = run->runOn(statement);
            if (!running && !readToTheEnd) {
                return;
            }
        }
    }
}

}  // namespace lab
