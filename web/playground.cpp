// The page's way into one lab: a script run on the program's real Queue, compiled to
// WebAssembly, one module a queue. It is built twice, with FIFO_SESSION naming the lab's
// Session (RingSession or ChainSession) and FIFO_SESSION_HEADER its header.
//
// The page loads a run, the whole script replayed once on a fresh queue, and the module keeps
// it: then any step is drawn from the states it kept, and calls added at the end run on the
// live queue. The state of every step comes from the real calls, never from a model.

#include FIFO_SESSION_HEADER
#include "lab.hpp"
#include "prediction.hpp"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace lab {
namespace {

using Session = FIFO_SESSION;
using State = Session::State;

LabOptions pageOptions() {
    LabOptions options;
    options.scriptPath = "script";  // how messages name what the learner typed
    return options;
}

// `line` is the script's line that the message names, 0 for none: the page runs the lines
// before it.
std::string failure(const std::string& message, int line = 0) {
    return R"({"ok":false,"error":)" + jsonString(message) + R"(,"errorLine":)" +
           std::to_string(line) + "}";
}

// Line numbers as a JSON array, or null where this build cannot measure them.
std::string linesJson(const std::vector<int>& lines) {
    if (!measured::measures()) {
        return "null";
    }
    std::string json = "[";
    for (const int line : lines) {
        json += (json.size() > 1 ? "," : "") + std::to_string(line);
    }
    return json + "]";
}

// Where the call that ends its instance leaves the lines it ran, from std::exit's handlers:
// an array of chars, which has nothing to destroy, so that the page reads it from the heap
// afterwards.
std::array<char, 8192>& fatalLines() {
    static std::array<char, 8192> lines{};
    return lines;
}

// Registered before the replay; makeTheFatalCallHere starts the measure just before the call,
// so that the lines are the call's own.
void keepFatalLinesAtExit() {
    std::atexit([] {
        std::string text;
        for (const int line : measured::lines()) {
            text += std::to_string(line) + " ";
        }
        std::array<char, 8192>& kept = fatalLines();
        text.resize(std::min(text.size(), kept.size() - 1));
        std::copy(text.begin(), text.end(), kept.begin());
        kept.at(text.size()) = '\0';
    });
}

// The steps from `from` on as a JSON array; the first is the constructor's, and each later one
// names the member function its call made and the script's line it stands on. `written` is the
// bytes, `writtenShown` them as the labs show them.
std::string stepsJson(const std::vector<Step<State>>& steps, std::size_t from) {
    std::string result = "[";
    for (std::size_t index = from; index < steps.size(); ++index) {
        const Step<State>& step = steps[index];
        const std::string member = step.endOfMain         ? "destructor"
                                   : step.form == nullptr ? "constructor"
                                                          : step.form->name;
        const std::string written = step.written();
        result += std::string(index == from ? "" : ",") + R"({"label":)" + jsonString(step.label) +
                  R"(,"call":)" + jsonString(step.call) + R"(,"line":)" +
                  std::to_string(step.line) + R"(,"member":)" + jsonString(member) +
                  R"(,"written":)" + jsonString(written) + R"(,"writtenShown":)" +
                  jsonString(lab::quotedBytes(written)) + R"(,"returned":)" +
                  jsonString(step.returned) + R"(,"fatal":)" +
                  (step.fatal ? std::to_string(step.fatal->status) : "null") + R"(,"why":)" +
                  jsonString(step.why) + R"(,"changed":)" +
                  jsonString(Session::changedText(step.previous(), step)) + R"(,"lines":)" +
                  linesJson(step.lines) + R"(,"alt":)" + jsonString(stepInWords<Session>(step)) +
                  R"(,"end":)" + (step.endOfMain ? "true" : "false") + "}";
    }
    return result + "]";
}

// The run the page shows, kept from one call to the next: every step with its state, so
// that any step is drawn without a replay, and the live queue, so that a call added at the
// end runs on it as it stands. Held on the heap, where the run's reference to its script
// stays good.
struct Kept {
    Script script;
    std::vector<Step<State>> steps;
    std::optional<Run<Session>> run;
    int lines = 0;  // the lines of script read so far
    bool endsTheProcess = false;
    bool fatalMade = false;  // the call that ends the process was given its real outcome
};
// The run the page loaded last, or null: none loaded, or the last one dropped.
std::unique_ptr<Kept>& keptRun() {
    static std::unique_ptr<Kept> run;
    return run;
}

// The kept steps from `from` to `end`, and, `withTheEnd` and where main's return frees what
// the queue holds, that return as a last step, which moves on as calls are added.
// (A template, so that the queue without such a step never compiles the branch.)
template <typename S = Session>
std::vector<Step<State>> shownSteps(const Kept& run, std::size_t from, std::size_t end,
                                    bool withTheEnd) {
    std::vector<Step<State>> steps(run.steps.begin() + static_cast<std::ptrdiff_t>(from),
                                   run.steps.begin() + static_cast<std::ptrdiff_t>(end));
    if constexpr (S::freesAtTheEnd) {
        if (withTheEnd && !run.endsTheProcess) {
            Step<typename S::State> last;
            last.label = std::to_string(run.steps.size() + 1);
            last.call = "end of main";
            last.endOfMain = true;
            last.stateBefore = run.steps.back().state;
            last.why = S::why(last.previous(), last);
            last.lines = S::linesOfTheEnd(last.stateBefore.length);
            steps.push_back(std::move(last));
        }
    }
    return steps;
}

// The steps from `from` on, and what the page needs of the whole run, as JSON.
std::string runJson(const Kept& run, std::size_t from) {
    const std::string title = Session::title(run.script, lab::scriptName(pageOptions()));
    const std::size_t calls = run.steps.size() - 1;
    return R"({"ok":true,"title":)" + jsonString(title) + R"(,"capacity":)" +
           std::to_string(run.script.capacity) + R"(,"calls":)" + std::to_string(calls) +
           R"(,"fatalIndex":)" + (run.endsTheProcess ? std::to_string(calls - 1) : "-1") +
           R"(,"steps":)" + stepsJson(shownSteps(run, from, run.steps.size(), true), 0) + "}";
}

// Runs the whole script on a fresh queue and keeps the run, every step's state included.
// `fatalStatus`, `fatalOut` and `fatalRan` (the lines it ran, as fifo_fatal_lines gives them)
// are the outcome of the call that ends the process, with a status of -1 while it is not
// made yet: such a run is given without its fatal step, and not kept. Gives the steps as
// JSON, with the script's capacity, or the lab's message.
std::string load(const std::string& text, const std::string& fatalOut, int fatalStatus,
                 const std::string& fatalRan) {
    std::unique_ptr<Kept>& kept = keptRun();
    kept.reset();
    const LabOptions options = pageOptions();
    const std::string& program = Session::grammar().program;
    try {
        auto next = std::make_unique<Kept>();
        Kept& run = *next;
        // The run outlives this call, and so do what its callbacks hold: the kept run, on
        // the heap, and copies of the outcome. A fatal call reached by a later append is not
        // made here: the page loads the whole script then.
        readAndRun<Session>(
            text, options, run.script, run.run,
            [&] {
                refuseIfTooLargeToDraw<Session>(run.script, lab::scriptName(options));
                run.run.emplace(
                    run.script, true,
                    [&run](Step<State>&& step) { run.steps.push_back(std::move(step)); },
                    [&run, fatalOut, fatalStatus, fatalRan](Session& /*session*/,
                                                            const Call& call) {
                        run.fatalMade = fatalStatus != -1;
                        FatalOutcome outcome{fatalOut, "", fatalStatus,
                                             lab::reportedLines(fatalRan)};
                        if (run.fatalMade) {
                            lab::checkFatalOutcome(Session::grammar().program, call.text(),
                                                   outcome);
                        }
                        return outcome;
                    });
            },
            true);
        run.run->flush();
        run.lines = static_cast<int>(lab::lineCount(text));
        run.endsTheProcess = !run.steps.empty() && run.steps.back().fatal.has_value();
        if (run.endsTheProcess && !run.fatalMade) {
            run.steps.pop_back();
            return runJson(run, 0);  // the page makes the call for real, then loads again
        }
        std::string result = runJson(run, 0);
        kept = std::move(next);
        return result;
    } catch (const LabFailure& error) {
        return failure(error.message, error.line);
    } catch (const std::exception& error) {
        return failure(program + ": " + error.what());
    }
}

// Whether a statement is one call and nothing more: only such a statement may run on the
// kept queue, where what main writes around a call could belong to the step before.
bool isPlainCall(const Statement& statement) {
    return !statement.constructs && statement.actions.size() == 1 &&
           statement.actions[0].kind == Action::Kind::Call &&
           statement.actions[0].print == Action::Print::No &&
           statement.actions[0].variable == Action::noVariable;
}

// Runs `text`, lines that follow the kept run's, on the kept queue, and gives the new steps
// as JSON. Gives {"ok":false,"reload":true} instead, with the kept run dropped, wherever
// the lines are not all plain calls that run: the page then loads the whole script, which
// gives the lab's message for a mistake, and makes a fatal call for real.
std::string append(const std::string& text) {
    constexpr const char* reload = R"({"ok":false,"reload":true})";
    std::unique_ptr<Kept>& kept = keptRun();
    if (!kept || kept->endsTheProcess) {
        kept.reset();
        return reload;
    }
    try {
        Script more = kept->script;
        const std::vector<Statement> statements =
            parseMore(more, text, kept->lines + 1, Session::grammar(), true);
        if (statements.empty() || !std::all_of(statements.begin(), statements.end(), isPlainCall)) {
            kept.reset();
            return reload;
        }
        kept->script = std::move(more);
        const std::size_t from = kept->steps.size();
        for (const Statement& statement : statements) {
            if (!kept->run->runOn(statement)) {
                kept.reset();  // a call that ends the process: made for real from a load
                return reload;
            }
        }
        kept->run->flush();
        kept->lines += static_cast<int>(lab::lineCount(text));
        return runJson(*kept, from);
    } catch (...) {
        kept.reset();  // a mistake, or a refused call after some ran
        return reload;
    }
}

// The pictures of step `number` of the kept run (from 1): the rows of the last `lastRows`
// steps up to it (every step when 0), from the step `rowsFrom`, and the ring's circle.
std::string view(int number, int lastRows) {
    const std::unique_ptr<Kept>& kept = keptRun();
    // main's return, where it is a step, follows the kept ones.
    const std::size_t last = kept ? kept->steps.size() + (Session::freesAtTheEnd ? 1 : 0) : 0;
    if (!kept || number < 1 || static_cast<std::size_t>(number) > last) {
        return failure("the playground has no such step to show: load the run first");
    }
    const auto end = static_cast<std::size_t>(number);
    const std::size_t shown =
        lastRows > 0 ? std::min(end, static_cast<std::size_t>(lastRows)) : end;
    const std::vector<Step<State>> rows =
        shownSteps(*kept, end - shown, std::min(end, kept->steps.size()), end > kept->steps.size());
    const std::string title = Session::title(kept->script, lab::scriptName(pageOptions()));
    std::string result = R"({"ok":true,"rowsFrom":)" + std::to_string(end - shown + 1) +
                         R"(,"rows":)" + jsonString(Session::rowPicture(title, kept->script, rows));
    if constexpr (Session::drawsACircle) {
        result += R"(,"circle":)" + jsonString(Session::circlePicture(title, {rows.back()}));
    }
    return result + "}";
}

// Whether the queue's state has slots, which only the ring's has and only it is asked about.
template <typename S, typename = void>
struct HasSlots : std::false_type {};
template <typename S>
struct HasSlots<S, std::void_t<decltype(std::declval<S>().slots)>> : std::true_type {};

// Step `number` (from 1) of the kept run, main's return included where it is a step; nothing
// where the run has no such step, or none is kept.
std::optional<Step<State>> keptStep(int number) {
    const std::unique_ptr<Kept>& kept = keptRun();
    // main's return, where it is a step, follows the kept ones; a run that ended the process
    // never reached it.
    const std::size_t last =
        kept ? kept->steps.size() + (Session::freesAtTheEnd && !kept->endsTheProcess ? 1 : 0) : 0;
    if (!kept || number < 1 || static_cast<std::size_t>(number) > last) {
        return std::nullopt;
    }
    const auto end = static_cast<std::size_t>(number);
    return std::move(
        shownSteps(*kept, end - 1, std::min(end, kept->steps.size()), end > kept->steps.size())
            .back());
}

// The step on stage: step `number` of the kept run (from 1) as two steps, the state the call
// found and the state it left, each drawn by itself; the first is empty for the constructor,
// which found no queue. The state before is drawn with nothing marked, since nothing had
// changed yet, and the state after with what the call changed.
std::optional<std::pair<std::optional<Step<State>>, Step<State>>> stagedStep(int number) {
    std::optional<Step<State>> step = keptStep(number);
    if (!step) {
        return std::nullopt;
    }
    std::optional<Step<State>> before;
    if (step->previous() != nullptr) {
        Step<State> found;
        found.label = "before";
        found.call = step->call;
        found.state = step->stateBefore;
        found.why = "the state the call found";
        before = std::move(found);
    }
    step->label = "after";
    return std::make_pair(std::move(before), std::move(*step));
}

// The pictures of the step on stage, as JSON, each an array of one picture of each kind the
// queue has (the ring's circle, then its rows; the chain's nodes): with `before` false, "pair",
// the states before and after the call together, and "after", the state after alone, for a
// screen too narrow for both; with `before` true, "before", the state before alone, which a
// narrow screen shows when asked. "hasBefore" says whether the step has a state before. Each
// gives "narrow" too, for a screen too narrow for any of them: that one state in one picture
// (Session::wrappedPicture) no wider than `width` pixels where its slots or nodes can wrap to
// fit, null for the constructor's state before.
std::string stage(int number, bool before, int width) {
    try {
        const std::unique_ptr<Kept>& kept = keptRun();
        const auto staged = stagedStep(number);
        if (!staged) {
            return failure("the playground has no such step to show: load the run first");
        }
        const auto& [found, after] = *staged;
        const std::string title = Session::title(kept->script, lab::scriptName(pageOptions()));
        const auto pictures = [&](const std::vector<Step<State>>& steps) {
            std::string json = "[";
            if constexpr (Session::drawsACircle) {
                json += jsonString(Session::circlePicture(title, steps)) + ",";
            }
            return json + jsonString(Session::rowPicture(title, kept->script, steps)) + "]";
        };
        const auto narrow = [&](const Step<State>& step) {
            return "[" + jsonString(Session::wrappedPicture(title, step, width)) + "]";
        };
        const std::string hasBefore = found ? "true" : "false";
        if (before) {
            return R"({"ok":true,"hasBefore":)" + hasBefore + R"(,"before":)" +
                   (found ? pictures({*found}) : "null") + R"(,"narrow":)" +
                   (found ? narrow(*found) : "null") + "}";
        }
        std::vector<Step<State>> both;
        if (found) {
            both.push_back(*found);
        }
        both.push_back(after);
        return R"({"ok":true,"hasBefore":)" + hasBefore + R"(,"pair":)" + pictures(both) +
               R"(,"after":)" + pictures({after}) + R"(,"narrow":)" + narrow(after) + "}";
    } catch (const std::exception& error) {
        return failure(Session::grammar().program + ": " + error.what());
    }
}

// The one ask named `name` ("state"), as asksFrom reads it for this queue; throws
// LabFailure naming it where it is none, or is a list of more than one.
Ask askNamed(const std::string& name) {
    const std::vector<Ask> asks = asksFrom(name, HasSlots<State>::value);
    if (asks.size() != 1) {
        throw LabFailure{2, "the playground asks one thing at a time, not '" + name + "'"};
    }
    return asks.front();
}

// The question `ask` puts before step `number` of the kept run, as JSON; or why there is none.
std::string question(int number, const std::string& ask) {
    try {
        const std::optional<Step<State>> step = keptStep(number);
        if (!step) {
            return failure("the playground has no such step to ask about: load the run first");
        }
        return R"({"ok":true,"question":)" + jsonString(Session::question(askNamed(ask), *step)) +
               "}";
    } catch (const LabFailure& error) {
        return failure(error.message);
    } catch (const std::exception& error) {
        return failure(Session::grammar().program + ": " + error.what());
    }
}

// The verdict on `answer` to `ask` for step `number` of the kept run, as JSON; or why there is
// none. An unreadable answer gives its message and not the true answer, which it must not
// reveal.
std::string judge(int number, const std::string& ask, const std::string& answer) {
    try {
        const std::optional<Step<State>> step = keptStep(number);
        if (!step) {
            return failure("the playground has no such step to judge: load the run first");
        }
        const Judgement verdict = Session::judge(askNamed(ask), *step, answer);
        if (!verdict.readable) {
            return R"({"ok":true,"readable":false,"message":)" + jsonString(verdict.message) + "}";
        }
        return std::string(R"({"ok":true,"readable":true,"right":)") +
               (verdict.right ? "true" : "false") + R"(,"expected":)" +
               jsonString(verdict.expected) + "}";
    } catch (const LabFailure& error) {
        return failure(error.message);
    } catch (const std::exception& error) {
        return failure(Session::grammar().program + ": " + error.what());
    }
}

// A text the page passed in the module's heap, with its length.
std::string textAt(const char* text, int length) {
    return {text, static_cast<std::size_t>(length)};
}

}  // namespace
}  // namespace lab

extern "C" {

// The page's texts come in the module's heap with their lengths, so that a long script never
// meets the stack and a NUL in one reaches the reader, which refuses it by its line and
// column. Each returned text lives until the next call.

// Loads a run (see load above): its steps as JSON.
EMSCRIPTEN_KEEPALIVE const char* fifo_load(const char* script, int scriptLength,
                                           const char* fatalOut, int fatalOutLength,
                                           int fatalStatus, const char* fatalLines,
                                           int fatalLinesLength) {
    static std::string result;
    result = lab::load(lab::textAt(script, scriptLength), lab::textAt(fatalOut, fatalOutLength),
                       fatalStatus, lab::textAt(fatalLines, fatalLinesLength));
    return result.c_str();
}

// Runs lines after the loaded run's (see append above): the new steps as JSON.
EMSCRIPTEN_KEEPALIVE const char* fifo_append(const char* lines, int length) {
    static std::string result;
    result = lab::append(lab::textAt(lines, length));
    return result.c_str();
}

// The pictures of one step of the loaded run (see view above), as JSON.
EMSCRIPTEN_KEEPALIVE const char* fifo_view(int number, int lastRows) {
    static std::string result;
    result = lab::view(number, lastRows);
    return result.c_str();
}

// The question one ask, named as a link names it ("state"), puts before step `number` of the
// loaded run (see question above), as JSON.
EMSCRIPTEN_KEEPALIVE const char* fifo_question(int number, const char* ask, int askLength) {
    static std::string result;
    result = lab::question(number, lab::textAt(ask, askLength));
    return result.c_str();
}

// The verdict on a learner's answer to one ask for step `number` of the loaded run (see judge
// above), as JSON.
EMSCRIPTEN_KEEPALIVE const char* fifo_judge(int number, const char* ask, int askLength,
                                            const char* answer, int answerLength) {
    static std::string result;
    result = lab::judge(number, lab::textAt(ask, askLength), lab::textAt(answer, answerLength));
    return result.c_str();
}

// The pictures of step `number` of the loaded run on stage, the state before the call alone
// where `before` is not 0, its narrow picture at most `width` pixels wide where it can wrap
// (see stage above), as JSON.
EMSCRIPTEN_KEEPALIVE const char* fifo_stage(int number, int before, int width) {
    static std::string result;
    result = lab::stage(number, before != 0, width);
    return result.c_str();
}

// Where fifo_make_fatal_call leaves the lines its call ran, for the page to read from the
// heap once the instance has ended: numbers, each followed by a space.
EMSCRIPTEN_KEEPALIVE const char* fifo_fatal_lines() { return lab::fatalLines().data(); }

// The lab's table of calls, as JSON (lab::callsJson); the text lives as long as the module.
EMSCRIPTEN_KEEPALIVE const char* fifo_calls() {
    static const std::string calls = lab::callsJson(lab::Session::grammar());
    return calls.c_str();
}

// Replays the script with its output dropped, then makes the call that ends the process
// for real: what reaches standard output, and the exit status, are that call's own.
EMSCRIPTEN_KEEPALIVE void fifo_make_fatal_call(const char* text, int length) {
    lab::keepFatalLinesAtExit();
    static_cast<void>(lab::makeTheFatalCallOf<lab::Session>(
        std::string(text, static_cast<std::size_t>(length)), lab::pageOptions()));
    std::cout.flush();
}

}  // extern "C"
