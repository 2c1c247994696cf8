// The page's way into one lab: a script run on the program's real Queue, compiled to
// WebAssembly, one module a queue. It is built twice, with FIFO_SESSION naming the lab's
// Session (RingSession or ChainSession) and FIFO_SESSION_HEADER its header.
//
// Each function takes the whole script as the page holds it, and replays it on a fresh
// queue: the state of every step comes from the real calls, never from a model.

#include FIFO_SESSION_HEADER

#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Session = FIFO_SESSION;
using State = Session::State;

// `text` as a JSON string. The page parses it with JSON.parse and shows its strings as text,
// never as markup, so only what could end the string or break JSON is escaped.
std::string json(const std::string& text) {
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (const char character : text) {
        const auto code = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            quoted += '\\';
            quoted += character;
        } else if (code < 0x20) {
            std::array<char, 7> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", code);
            quoted += escaped.data();
        } else {
            quoted += character;
        }
    }
    return quoted + "\"";
}

LabOptions pageOptions() {
    LabOptions options;
    options.scriptPath = "script";  // how messages name what the learner typed
    return options;
}

std::string failure(const std::string& message) {
    return "{\"ok\":false,\"error\":" + json(message) + "}";
}

// Replays the script's first `count` calls (all of them when count is negative) and
// returns the steps and both pictures as JSON. A call that ends the process is not made
// here: its outcome, made for real in a module instance of its own, is passed in, and with
// a status of -1 (not made yet) the steps stop before it. The row picture holds the last
// `lastRows` steps, or every step when lastRows is 0.
std::string draw(const std::string& text, int count, const std::string& fatalOut, int fatalStatus,
                 int lastRows) {
    const LabOptions options = pageOptions();
    const std::string& program = Session::grammar().program;
    try {
        Script script;
        try {
            script = parseScript(text, Session::grammar());
        } catch (const ScriptError& error) {
            return failure(program + ": " + lab::scriptName(options) + ":" + error.what());
        }
        const std::string why = Session::tooLargeToDraw(script);
        if (!why.empty()) {
            return failure(program + ": " + lab::scriptName(options) + ":" +
                           std::to_string(script.constructorLine) + ": " + why);
        }
        const std::size_t fatalIndex = firstFatalCall<Session>(options, script);
        const std::size_t wanted = count < 0 ? script.calls.size()
                                             : std::min(script.calls.size(), static_cast<std::size_t>(count));
        std::optional<Session> session;
        construct<Session>(script, program, session);
        std::vector<Step<State>> steps{constructorStep(*session, script)};
        for (std::size_t index = 0; index < wanted && index <= fatalIndex; ++index) {
            const Call& call = script.calls[index];
            if (index == fatalIndex) {
                if (fatalStatus == -1) {
                    break;
                }
                Step<State> step;
                step.label = std::to_string(index + 2);
                step.call = call.shown();
                step.fatal = FatalOutcome{fatalOut, "", fatalStatus};
                lab::checkFatalOutcome(program, step.call, *step.fatal);
                steps.push_back(step);
                break;
            }
            steps.push_back(makeStep(*session, call, static_cast<int>(index) + 2));
        }
        const std::string title = Session::title(script, lab::scriptName(options));
        std::string result = "{\"ok\":true,\"title\":" + json(title) + ",\"calls\":" +
                             std::to_string(script.calls.size()) + ",\"fatalIndex\":" +
                             (fatalIndex < script.calls.size() ? std::to_string(fatalIndex) : "-1") +
                             ",\"steps\":[";
        for (std::size_t index = 0; index < steps.size(); ++index) {
            const Step<State>& step = steps[index];
            const std::size_t member = index == 0 ? std::string::npos : index - 1;
            result += std::string(index == 0 ? "" : ",") + "{\"label\":" + json(step.label) +
                      ",\"call\":" + json(step.call) + ",\"member\":" +
                      json(member == std::string::npos ? "constructor" : script.calls[member].form->name) +
                      ",\"written\":" + json(step.fatal ? step.fatal->out : step.written) +
                      ",\"returned\":" + json(step.returned) + ",\"fatal\":" +
                      (step.fatal ? std::to_string(step.fatal->status) : "null") + "}";
        }
        const std::size_t firstRow =
            lastRows > 0 && steps.size() > static_cast<std::size_t>(lastRows)
                ? steps.size() - static_cast<std::size_t>(lastRows)
                : 0;
        const std::vector<Step<State>> rows(steps.begin() + static_cast<std::ptrdiff_t>(firstRow),
                                            steps.end());
        result += "],\"rows\":" + json(Session::rowPicture(title, script, rows));
        if constexpr (Session::drawsACircle) {
            result += ",\"circle\":" + json(Session::circlePicture(title, {steps.back()}));
        }
        return result + "}";
    } catch (const LabFailure& error) {
        return failure(error.message);
    } catch (const std::exception& error) {
        return failure(program + ": " + error.what());
    }
}

}  // namespace

extern "C" {

// The steps and pictures of the script's first `count` calls, as JSON (see draw above); the
// returned text lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* fifo_draw(const char* script, int count, const char* fatalOut,
                                           int fatalStatus, int lastRows) {
    static std::string result;
    result = draw(script, count, fatalOut, fatalStatus, lastRows);
    return result.c_str();
}

// Replays the script with its output dropped, then makes the call that ends the process
// for real: what reaches standard output, and the exit status, are that call's own.
EMSCRIPTEN_KEEPALIVE void fifo_make_fatal_call(const char* text) {
    const Script script = parseScript(text, Session::grammar());
    const std::size_t fatalIndex = firstFatalCall<Session>(pageOptions(), script);
    std::optional<Session> session;
    construct<Session>(script, Session::grammar().program, session);
    static_cast<void>(makeFatalCallHere(*session, script, fatalIndex));
    std::cout.flush();
}

}  // extern "C"
