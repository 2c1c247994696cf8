// The page's way into one lab: a script run on the program's real Queue, compiled to
// WebAssembly, one module a queue. It is built twice, with FIFO_SESSION naming the lab's
// Session (RingSession or ChainSession) and FIFO_SESSION_HEADER its header.
//
// Each function takes the whole script as the page holds it, and replays it on a fresh
// queue: the state of every step comes from the real calls, never from a model.

#include FIFO_SESSION_HEADER

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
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

// The steps as a JSON array; the first is the constructor's, and each later one names the
// member function its call made and the script's line it stands on. `written` is the bytes,
// `writtenShown` them as the labs show them.
std::string stepsJson(const std::vector<Step<State>>& steps) {
    std::string result = "[";
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step<State>& step = steps[index];
        const std::string member = step.form == nullptr ? "constructor" : step.form->name;
        const std::string written = step.written();
        result += std::string(index == 0 ? "" : ",") + R"({"label":)" + jsonString(step.label) +
                  R"(,"call":)" + jsonString(step.call) + R"(,"line":)" +
                  std::to_string(step.line) + R"(,"member":)" + jsonString(member) +
                  R"(,"written":)" + jsonString(written) + R"(,"writtenShown":)" +
                  jsonString(lab::quotedBytes(written)) + R"(,"returned":)" +
                  jsonString(step.returned) + R"(,"fatal":)" +
                  (step.fatal ? std::to_string(step.fatal->status) : "null") + "}";
    }
    return result + "]";
}

// Replays the script's first `count` calls (all of them when count is negative) and
// returns the steps and both pictures as JSON, with the script's capacity, and the step
// that the row picture starts at, from 1. `fatalStatus` and `fatalOut` are the
// outcome of the call that ends the process, with a status of -1 while it is not made yet.
// The row picture holds the last `lastRows` steps, or every step when lastRows is 0.
std::string draw(const std::string& text, int count, const std::string& fatalOut, int fatalStatus,
                 int lastRows) {
    const LabOptions options = pageOptions();
    const std::string& program = Session::grammar().program;
    try {
        // One run to the end: every step, and the call that ends the process, if one does,
        // with the outcome the page made for real in an instance of its own, or none yet.
        Script script;
        std::vector<Step<State>> steps;
        bool fatalMade = false;
        std::optional<Run<Session>> run;
        readAndRun<Session>(
            text, options, script, run,
            [&] {
                refuseIfTooLargeToDraw<Session>(script, lab::scriptName(options));
                run.emplace(
                    script, true,
                    [&steps](Step<State>&& step) { steps.push_back(std::move(step)); },
                    [&](Session& /*session*/, const Call& call) {
                        fatalMade = fatalStatus != -1;
                        if (fatalMade) {
                            lab::checkFatalOutcome(program, call.text(),
                                                   FatalOutcome{fatalOut, "", fatalStatus});
                        }
                        return FatalOutcome{fatalOut, "", fatalStatus};
                    });
            },
            true);
        run->flush();
        const bool endsTheProcess = !steps.empty() && steps.back().fatal.has_value();
        const std::size_t calls = steps.size() - 1;
        const std::size_t fatalIndex = endsTheProcess ? calls - 1 : calls;
        if (endsTheProcess && !fatalMade) {
            steps.pop_back();
        }
        const std::size_t wanted =
            count < 0 ? calls : std::min(calls, static_cast<std::size_t>(count));
        steps.resize(std::min(steps.size(), wanted + 1));

        const auto shown = lastRows > 0 ? std::min(steps.size(), static_cast<std::size_t>(lastRows))
                                        : steps.size();
        const std::vector<Step<State>> rows(steps.end() - static_cast<std::ptrdiff_t>(shown),
                                            steps.end());
        const std::string title = Session::title(script, lab::scriptName(options));
        std::string result = R"({"ok":true,"title":)" + jsonString(title) + R"(,"capacity":)" +
                             std::to_string(script.capacity) + R"(,"rowsFrom":)" +
                             std::to_string(steps.size() - shown + 1) + R"(,"calls":)" +
                             std::to_string(calls) + R"(,"fatalIndex":)" +
                             (endsTheProcess ? std::to_string(fatalIndex) : "-1") + R"(,"steps":)" +
                             stepsJson(steps) + R"(,"rows":)" +
                             jsonString(Session::rowPicture(title, script, rows));
        if constexpr (Session::drawsACircle) {
            result += R"(,"circle":)" + jsonString(Session::circlePicture(title, {steps.back()}));
        }
        return result + "}";
    } catch (const LabFailure& error) {
        return failure(error.message, error.line);
    } catch (const std::exception& error) {
        return failure(program + ": " + error.what());
    }
}

}  // namespace
}  // namespace lab

extern "C" {

// The steps and pictures of the script's first `count` calls, as JSON (see draw above); the
// returned text lives until the next call. The page passes its texts in the module's heap
// with their lengths, so that a long script never meets the stack and a NUL in one reaches
// the reader, which refuses it by its line and column.
EMSCRIPTEN_KEEPALIVE const char* fifo_draw(const char* script, int scriptLength, int count,
                                           const char* fatalOut, int fatalOutLength,
                                           int fatalStatus, int lastRows) {
    static std::string result;
    result = lab::draw(std::string(script, static_cast<std::size_t>(scriptLength)), count,
                       std::string(fatalOut, static_cast<std::size_t>(fatalOutLength)), fatalStatus,
                       lastRows);
    return result.c_str();
}

// The lab's table of calls, as JSON (lab::callsJson); the text lives as long as the module.
EMSCRIPTEN_KEEPALIVE const char* fifo_calls() {
    static const std::string calls = lab::callsJson(lab::Session::grammar());
    return calls.c_str();
}

// Replays the script with its output dropped, then makes the call that ends the process
// for real: what reaches standard output, and the exit status, are that call's own.
EMSCRIPTEN_KEEPALIVE void fifo_make_fatal_call(const char* text, int length) {
    static_cast<void>(lab::makeTheFatalCallOf<lab::Session>(
        std::string(text, static_cast<std::size_t>(length)), lab::pageOptions()));
    std::cout.flush();
}

}  // extern "C"
