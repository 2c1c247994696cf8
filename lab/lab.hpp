#pragma once

// What ring_fifo_lab and chain_fifo_lab share: the command line, reading a script, running it
// on a program's real queue step by step, and showing the steps as text, a Markdown table, an
// SVG picture or the bare transcript. Each lab supplies a Session for its own queue (see
// ring_session.hpp and chain_session.hpp); the two queues are never linked into one program.
//
// A Session is a class with:
//     using State = ...;                          // a copy of the queue's state after a step
//     static constexpr bool drawsACircle;         // whether circlePicture draws anything
//     static const Grammar& grammar();
//     static std::string tooLargeToDraw(const Script&);  // why not, or empty
//     explicit Session(const Script&);            // the real constructor; may throw
//     std::string refusal(const Call&);           // why the call is not made, or empty
//     bool endsTheProcess(const Call&);           // whether the real call would end it
//     std::string make(const Call&);              // the call, made; returns the Returns cell
//     State state() const;
//     static std::string title(const Script&, const std::string& fallback);
//     static std::vector<std::pair<std::string, std::string>> stateHeader(const Script&);
//                                                 // Markdown columns and their alignment
//     static std::vector<std::string> stateCells(const State&);
//     static std::string textState(const State&, bool colour);      // for a terminal
//     static std::string rowPicture(const std::string& title, const Script&,
//                                   const std::vector<Step<State>>&);
//     static std::string circlePicture(const std::string& title,
//                                      const std::vector<Step<State>>&);

#include "cout_redirect.hpp"
#include "drawing.hpp"
#include "files.hpp"
#include "script.hpp"

#include <cstddef>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// What a call that ended its process did, made for real in a process of its own.
struct FatalOutcome {
    std::string out;  // every byte it wrote to standard output
    std::string err;  // every byte it wrote to standard error
    int status = 0;   // its exit status
};

// One step of a run, as every format shows it. Step 1 is the constructor.
template <typename State>
struct Step {
    std::string label;      // "1", "2", ...
    std::string call;       // as the script writes it
    std::string written;    // what the call wrote, then what main printed after it
    std::string returned;   // the Returns cell: "" for nothing
    bool reported = false;  // main printed something after the call
    State state{};
    std::optional<FatalOutcome> fatal;  // set for the call that ended the process
};

struct LabOptions {
    enum class Format { Text, Markdown, Svg, Transcript };
    enum class Layout { Rows, Circle };
    Format format = Format::Text;
    Layout layout = Layout::Rows;
    std::string scriptPath = "-";       // "-": standard input
    std::vector<std::string> pictures;  // links put before a Markdown table
    bool makeFatalCall = false;         // the child's part: replay unseen, then the fatal call
    std::string checkMain;              // a main.cpp whose calls the script must make
    std::string shownAt;                // where the script's table is shown, for that check
};

// What ends the lab early: `message` on standard error with `status`, or, with status 0 (the
// usage asked for by --help), on standard output.
struct LabFailure {
    int status;
    std::string message;
};

namespace lab {

// Reads the command line; throws LabFailure (status 2, with the usage) on a mistake.
LabOptions parseOptions(const std::vector<std::string>& args, const std::string& program);

// The script's text, from its file or standard input; throws LabFailure on a read error.
std::string readScript(const LabOptions& options, const std::string& program);

// How a message names the script: its path, or "<stdin>".
std::string scriptName(const LabOptions& options);

// Whether a descriptor (0 standard input, 1 standard output) is a terminal.
bool isTerminal(int descriptor);

// Whether text output may use colour: standard output is a terminal and NO_COLOR is unset.
bool colourWanted();

// Runs `self --make-fatal-call` on the script in a process of its own and returns what it
// did; throws LabFailure when the child cannot be run.
FatalOutcome makeFatalCallInChild(const std::string& self, const std::string& scriptText);

// Throws LabFailure unless `outcome` is what a call that ends the process leaves: a non-zero
// status, nothing on standard error.
void checkFatalOutcome(const std::string& program, const std::string& call,
                       const FatalOutcome& outcome);

// The Markdown lines that follow a table whose last step ended the process.
std::string fatalNote(const std::string& call, const FatalOutcome& outcome, int linesNotRun);

// What a step wrote, as the text format and the playground show it: the bytes in double
// quotes, escaped as C writes them, or "nothing".
std::string writtenShown(const std::string& bytes);

// Reads the script; throws LabFailure (status 2) at its first mistake, naming the script,
// the line and the column.
Script parseForLab(const std::string& text, const Grammar& grammar, const LabOptions& options);

// The failure (status 3) of a call that is not made, naming where the script makes it.
LabFailure refusedCall(const std::string& program, const std::string& scriptShown, const Call& call,
                       const std::string& why);

// The name of the standard exception `error` is, as far as the constructor can throw.
std::string exceptionName(const std::exception& error);

// Checks the calls of `mainSource` against the script's; throws LabFailure naming both
// places at the first difference.
void checkAgainstMain(const Script& script, const Grammar& grammar, const LabOptions& options,
                      const std::string& mainSource);

// Standard output could not be written: the lab's output is its product, so that fails it.
int finish(const std::string& program);

}  // namespace lab

// Makes `call` on `session` with std::cout captured, and returns its step.
template <typename Session>
Step<typename Session::State> makeStep(Session& session, const Call& call, int number) {
    Step<typename Session::State> step;
    step.label = std::to_string(number);
    step.call = call.shown();
    std::ostringstream written;
    {
        const CoutRedirect redirect(written.rdbuf());
        step.returned = session.make(call);
    }
    step.written = written.str() + call.report;
    step.reported = !call.report.empty();
    step.state = session.state();
    return step;
}

// The state after the constructor, as step 1.
template <typename Session>
Step<typename Session::State> constructorStep(const Session& session, const Script& script) {
    Step<typename Session::State> step;
    step.label = "1";
    step.call = constructorShown(Session::grammar(), script.capacity);
    step.state = session.state();
    return step;
}

template <typename Session>
std::string textStep(const Step<typename Session::State>& step, bool colour) {
    std::string text = step.label +
                       (step.label.size() < 3 ? std::string(3 - step.label.size(), ' ') : " ") +
                       step.call + "\n";
    if (step.label != "1") {
        text += "   writes  " + lab::writtenShown(step.written) + "\n   returns " +
                (step.returned.empty() ? "nothing" : step.returned) + "\n";
    }
    return text + Session::textState(step.state, colour);
}

template <typename Session>
std::string markdownTable(const Script& script,
                          const std::vector<Step<typename Session::State>>& steps) {
    std::vector<std::string> header{"Step", "Call", "Writes", "Returns"};
    std::vector<std::string> alignment{"---:", "---", "---", "---"};
    for (const auto& [column, align] : Session::stateHeader(script)) {
        header.push_back(column);
        alignment.push_back(align);
    }
    std::string table = tableRow(header) + "\n" + tableRow(alignment) + "\n";
    for (const auto& step : steps) {
        std::vector<std::string> cells{
            step.label, "`" + step.call + "`" + (step.reported ? ", main reports it" : ""),
            shownBytes(step.fatal ? step.fatal->out : step.written)};
        if (step.fatal) {
            cells.push_back("never: exit status " + std::to_string(step.fatal->status));
            cells.resize(header.size(), "—");
        } else {
            const bool truth = step.returned == "true" || step.returned == "false";
            cells.push_back(truth ? "`" + step.returned + "`" : step.returned);
            for (const std::string& cell : Session::stateCells(step.state)) {
                cells.push_back(cell);
            }
        }
        table += tableRow(cells) + "\n";
    }
    return table;
}

// Builds the real queue, or throws LabFailure naming the exception its constructor threw.
template <typename Session>
void construct(const Script& script, const std::string& program, std::optional<Session>& into) {
    try {
        into.emplace(script);
    } catch (const std::exception& error) {
        throw LabFailure{1, program + ": " + constructorShown(Session::grammar(), script.capacity) +
                                " threw " + lab::exceptionName(error) +
                                ", as the real constructor does; no call was made"};
    }
}

// Throws LabFailure (status 2) when the script's queue is too large to draw, naming the
// constructor's line.
template <typename Session>
void refuseIfTooLargeToDraw(const Script& script, const std::string& scriptShown) {
    const std::string why = Session::tooLargeToDraw(script);
    if (!why.empty()) {
        throw LabFailure{2, Session::grammar().program + ": " + scriptShown + ":" +
                                std::to_string(script.constructorLine) + ": " + why};
    }
}

// The step of the call at `index` that ended its process, drawn from `outcome`, that call
// made for real elsewhere; throws LabFailure unless the outcome is one of a process ended.
template <typename State>
Step<State> fatalStep(const std::string& program, const Script& script, std::size_t index,
                      const FatalOutcome& outcome) {
    Step<State> step;
    step.label = std::to_string(index + 2);
    step.call = script.calls[index].shown();
    lab::checkFatalOutcome(program, step.call, outcome);
    step.fatal = outcome;
    return step;
}

// Makes the call that ends the process, here and for real, with everything before it
// flushed, so that its own bytes come last; throws LabFailure if it returns after all.
template <typename Session>
[[noreturn]] void endTheProcessWith(Session& session, const Call& call) {
    std::cout.flush();
    static_cast<void>(session.make(call));
    throw LabFailure{1, Session::grammar().program + ": " + call.shown() +
                            " returned where the real call ends the process"};
}

// A first run of the script, unseen, on a queue of its own: it finds what the script does
// before anything is shown. A refused call throws LabFailure, so that nothing is written;
// the index of the first call that would end the process is returned, or the number of calls
// if none would.
template <typename Session>
std::size_t firstFatalCall(const LabOptions& options, const Script& script) {
    const std::string& program = Session::grammar().program;
    std::optional<Session> session;
    construct<Session>(script, program, session);
    DiscardBuffer sink;
    const CoutRedirect redirect(&sink);
    for (std::size_t index = 0; index < script.calls.size(); ++index) {
        const Call& call = script.calls[index];
        const std::string why = session->refusal(call);
        if (!why.empty()) {
            throw lab::refusedCall(program, lab::scriptName(options), call, why);
        }
        if (session->endsTheProcess(call)) {
            return index;
        }
        static_cast<void>(session->make(call));
    }
    return script.calls.size();
}

// The child's part in --make-fatal-call: the calls before the fatal one with their output
// dropped, then the fatal call for real, so that all it writes is that call's own.
template <typename Session>
int makeFatalCallHere(Session& session, const Script& script, std::size_t fatalIndex) {
    {
        DiscardBuffer sink;
        const CoutRedirect redirect(&sink);
        for (std::size_t index = 0; index < fatalIndex; ++index) {
            static_cast<void>(session.make(script.calls[index]));
        }
    }
    std::cout.flush();
    if (fatalIndex < script.calls.size()) {
        static_cast<void>(session.make(script.calls[fatalIndex]));
    }
    std::cout << "returned";
    return 0;
}

// Writes the steps, run to their end, as a Markdown table or an SVG picture.
template <typename Session>
void writeDrawing(const LabOptions& options, const Script& script,
                  const std::vector<Step<typename Session::State>>& steps, std::size_t fatalIndex) {
    const std::string title = Session::title(script, lab::scriptName(options));
    if (options.format == LabOptions::Format::Svg) {
        std::cout << (options.layout == LabOptions::Layout::Circle
                          ? Session::circlePicture(title, steps)
                          : Session::rowPicture(title, script, steps));
        return;
    }
    for (std::size_t index = 0; index < options.pictures.size(); ++index) {
        std::cout << "![" << title << (index == 0 ? "" : ", round the ring") << "]("
                  << options.pictures[index] << ")\n";
    }
    if (!options.pictures.empty()) {
        std::cout << '\n';
    }
    std::cout << markdownTable<Session>(script, steps);
    if (steps.back().fatal) {
        std::cout << '\n'
                  << lab::fatalNote(steps.back().call, *steps.back().fatal,
                                    static_cast<int>(script.calls.size() - fatalIndex - 1));
    }
}

template <typename Session>
int runScript(const LabOptions& options, const Script& script, const std::string& text,
              const std::string& self) {
    const std::string& program = Session::grammar().program;
    const std::size_t fatalIndex = firstFatalCall<Session>(options, script);
    std::optional<Session> session;
    construct<Session>(script, program, session);
    if (options.makeFatalCall) {
        return makeFatalCallHere(*session, script, fatalIndex);
    }

    const bool asText = options.format == LabOptions::Format::Text;
    const bool colour = asText && lab::colourWanted();
    std::vector<Step<typename Session::State>> steps{constructorStep(*session, script)};
    if (asText) {
        std::cout << program << ": " << Session::title(script, lab::scriptName(options)) << "\n\n"
                  << textStep<Session>(steps.back(), colour) << std::flush;
    }
    for (std::size_t index = 0; index < fatalIndex; ++index) {
        const Call& call = script.calls[index];
        if (options.format == LabOptions::Format::Transcript) {
            static_cast<void>(session->make(call));
            std::cout << call.report;
            continue;
        }
        steps.push_back(makeStep(*session, call, static_cast<int>(index) + 2));
        if (asText) {
            std::cout << '\n' << textStep<Session>(steps.back(), colour) << std::flush;
        }
    }
    if (fatalIndex < script.calls.size()) {
        const Call& call = script.calls[fatalIndex];
        if (asText || options.format == LabOptions::Format::Transcript) {
            // Made for real, here: the process ends inside the call, with the call's own bytes
            // last on standard output and the real status.
            if (asText) {
                std::cout << '\n'
                          << fatalIndex + 2 << "  " << call.shown() << "   ends the process:\n";
            }
            endTheProcessWith(*session, call);
        }
        steps.push_back(fatalStep<typename Session::State>(program, script, fatalIndex,
                                                           lab::makeFatalCallInChild(self, text)));
    }
    if (!asText && options.format != LabOptions::Format::Transcript) {
        writeDrawing<Session>(options, script, steps, fatalIndex);
    }
    return lab::finish(program);
}

// The interactive lab: a prompt, and each line run and drawn as it is typed.
template <typename Session>
int runSession(const std::string& program) {
    const Grammar& grammar = Session::grammar();
    const bool colour = lab::colourWanted();
    std::cout << program << ": type one call a line, starting with " << grammar.constructorShown()
              << ". End with Ctrl-D.\n";
    std::optional<Session> session;
    Script script;
    int lineNumber = 0;
    int stepNumber = 1;
    std::string line;
    while (true) {
        std::cout << "> " << std::flush;
        if (!std::getline(std::cin, line)) {
            break;
        }
        ++lineNumber;
        try {
            const ScriptLine parsed =
                parseScriptLine(line, lineNumber, grammar, session.has_value());
            if (parsed.kind == ScriptLine::Kind::Nothing) {
                continue;
            }
            if (parsed.kind == ScriptLine::Kind::Constructor) {
                script.capacity = parsed.capacity;
                script.constructorLine = lineNumber;
                refuseIfTooLargeToDraw<Session>(script, "<stdin>");
                construct<Session>(script, program, session);
                std::cout << textStep<Session>(constructorStep(*session, script), colour)
                          << std::flush;
                continue;
            }
            const Call& call = parsed.call;
            const std::string why = session->refusal(call);
            if (!why.empty()) {
                throw lab::refusedCall(program, "<stdin>", call, why);
            }
            ++stepNumber;
            if (session->endsTheProcess(call)) {
                std::cout << stepNumber << "  " << call.shown() << "   ends the process:\n";
                endTheProcessWith(*session, call);
            }
            std::cout << textStep<Session>(makeStep(*session, call, stepNumber), colour)
                      << std::flush;
        } catch (const ScriptError& error) {
            std::cerr << program << ": <stdin>:" << error.what() << '\n';
        } catch (const LabFailure& failure) {
            if (failure.status == 1 && session) {
                throw;
            }
            std::cerr << failure.message << '\n';
        }
    }
    std::cout << '\n';
    return lab::finish(program);
}

// Runs a lab: the whole of its main.
template <typename Session>
int runLab(int argc, char** argv) {
    const std::string program = Session::grammar().program;
    try {
        const LabOptions options = lab::parseOptions({argv + 1, argv + argc}, program);
        const bool interactive =
            options.scriptPath == "-" && options.format == LabOptions::Format::Text &&
            !options.makeFatalCall && options.checkMain.empty() && lab::isTerminal(0);
        if (interactive) {
            return runSession<Session>(program);
        }
        const std::string text = lab::readScript(options, program);
        const Script script = lab::parseForLab(text, Session::grammar(), options);
        if (!options.checkMain.empty()) {
            lab::checkAgainstMain(script, Session::grammar(), options, readFile(options.checkMain));
            return 0;
        }
        if (options.format != LabOptions::Format::Transcript && !options.makeFatalCall) {
            refuseIfTooLargeToDraw<Session>(script, lab::scriptName(options));
        }
        return runScript<Session>(options, script, text, argv[0]);
    } catch (const LabFailure& failure) {
        std::cout.flush();
        (failure.status == 0 ? std::cout : std::cerr) << failure.message << '\n';
        return failure.status;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << program << ": " << error.what() << '\n';
        return 1;
    }
}
