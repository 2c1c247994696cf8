#pragma once

// What ring_fifo_lab and chain_fifo_lab share: the command line, reading a script, running it
// on a program's real queue (run.hpp), and showing the steps as text, a Markdown table, an
// SVG picture or the bare transcript. Each lab supplies a Session for its own queue (see
// ring_session.hpp and chain_session.hpp); the two queues are never linked into one program.
//
// Besides run.hpp's members, a lab's Session has:
//     static constexpr bool drawsACircle;         // whether circlePicture draws anything
//     static std::string tooLargeToDraw(const Script&);  // why not, or empty
//     static std::string title(const Script&, const std::string& fallback);
//     static std::vector<std::pair<std::string, std::string>> stateHeader(const Script&);
//                                                 // Markdown columns and their alignment
//     static std::vector<std::string> stateCells(const State&);
//     static std::string textState(const State&, bool colour);      // for a terminal
//     static std::string rowPicture(const std::string& title, const Script&,
//                                   const std::vector<Step<State>>&);
//     static std::string circlePicture(const std::string& title,
//                                      const std::vector<Step<State>>&);
//     static std::string changedText(const State* before, const Step<State>&);
//                                                 // what the step changed, for the text format
//
// The lab's exit status is the run's, in every format: 0 when main runs to its end, and the
// status of the call that ended the process (1) when one does. Its own are 2 for a wrong
// command line or script (nothing runs), 3 for a run it cannot show (a call it will not
// make, a constructor that throws; nothing is written), and 4 when it fails itself (a write
// error, a child that cannot be run).

#include "cout_redirect.hpp"
#include "drawing.hpp"
#include "failure.hpp"
#include "files.hpp"
#include "in_words.hpp"
#include "prediction.hpp"
#include "run.hpp"
#include "script.hpp"

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace lab {

struct LabOptions {
    enum class Format { Text, Markdown, Svg, Transcript };
    enum class Layout { Rows, Circle };
    Format format = Format::Text;
    Layout layout = Layout::Rows;
    std::string scriptPath = "-";       // "-": standard input
    std::vector<std::string> pictures;  // links put before a Markdown table
    bool makeFatalCall = false;         // the child's part: the run unseen, then the fatal call
    std::string checkMain;              // a main.cpp whose calls the script must make
    std::string shownAt;                // where the script's table is shown, for that check
    std::string calls;                  // "markdown" or "json": the table of calls, and no run
    bool lines = false;                 // show the lines of queue.cpp each call ran
    bool predict = false;               // ask for each step before it is shown, and score it
    std::string askList = "state";      // --ask's list, as given
    std::vector<Ask> asks;              // what --predict asks, read from askList by predictAsks
};

// Reads the command line; throws LabFailure (status 2, with the usage) on a mistake.
LabOptions parseOptions(const std::vector<std::string>& args, const std::string& program);

// What --predict asks, read from `options.askList` for a queue that has slots (`ring`) or not;
// throws LabFailure (status 2, with the usage) naming the word that is not an ask.
std::vector<Ask> predictAsks(const LabOptions& options, const std::string& program, bool ring);

// Throws LabFailure (status 2) where the answers of --predict cannot be read from standard
// input: it is closed, or a folder.
void checkAnswersReadable(const std::string& program);

// The script's text, from its file or standard input; throws LabFailure (status 2) naming
// what could not be read, a folder or a closed standard input among them.
std::string readScript(const LabOptions& options, const std::string& program);

// How a message names the script: its path, or "<stdin>".
std::string scriptName(const LabOptions& options);

// Whether a descriptor (0 standard input, 1 standard output) is a terminal.
bool isTerminal(int descriptor);

// Whether text output may use colour: standard output is a terminal and NO_COLOR is unset.
bool colourWanted();

// Makes the call that ends the process in a process of its own and returns what it did.
// On POSIX the lab forks, and the child runs `here` with a descriptor for its report (the
// lines it ran, as reportLinesAtExit writes them), with the queue as the run left it; on
// Windows the lab starts itself on `scriptText` with --make-fatal-call. Throws LabFailure
// (status 4) when no child can be run, or when it is killed or throws.
FatalOutcome makeFatalCall(const std::function<void(int)>& here, const std::string& scriptText);

// The lines of queue.cpp in a report as reportLinesAtExit writes it: numbers, each followed
// by a space; a number cut short at the end is dropped.
std::vector<int> reportedLines(const std::string& report);

// Writes `text` whole to `descriptor`, or as much as it takes (POSIX; nothing on Windows).
void writeReport(int descriptor, const std::string& text);

// In the child that makes the call that ends the process: writes the lines of queue.cpp the
// call ran (makeTheFatalCallHere starts the measure) to `descriptor` as the process ends,
// from std::exit's own handlers, each number followed by a space.
inline void reportLinesAtExit(int descriptor) {
    static int reportTo = -1;
    reportTo = descriptor;
    std::atexit([] {
        std::string report;
        for (const int line : measured::lines()) {
            report += std::to_string(line) + " ";
        }
        writeReport(reportTo, report);
    });
}

// Puts standard input and output in binary mode where the platform has a text mode, for the
// child of --make-fatal-call, whose bytes its parent reads as they are.
void useBinaryStreams();

// Throws LabFailure (status 4) unless `outcome` is what a call that ends the process
// leaves: a non-zero status, nothing on standard error.
void checkFatalOutcome(const std::string& program, const std::string& call,
                       const FatalOutcome& outcome);

// The Markdown lines that follow a table whose last step ended the process.
std::string fatalNote(const std::string& call, const FatalOutcome& outcome);

// The message for a ScriptError in `text`, read from `scriptShown`, whose first line is
// line `firstLine` of the script.
std::string scriptErrorMessage(const std::string& program, const std::string& scriptShown,
                               const std::string& text, const ScriptError& error,
                               int firstLine = 1);

// The failure (status 3) of a run that cannot be shown, naming where the script stopped it.
LabFailure stopped(const std::string& program, const std::string& scriptShown,
                   const std::string& constructor, const RunStopped& why);

// stopped(), for a run that wrote nothing: a refusal says so.
LabFailure stoppedBeforeAnything(const std::string& program, const std::string& scriptShown,
                                 const std::string& constructor, const RunStopped& why);

// Checks the calls of `mainSource` against those of the script, `scriptText`, reading both
// a statement at a time; throws LabFailure naming both places at the first difference, or
// at a mistake in either.
void checkAgainstMain(const std::string& scriptText, const Grammar& grammar,
                      const LabOptions& options, const std::string& mainSource);

// The queue's calls as a Markdown table: each call, what it returns, when it ends the
// process or is not made, and where its code is.
std::string callsMarkdown(const Grammar& grammar);

// The same as JSON, for the page, which draws its buttons and shows each member's code from
// it: {"program", "constructor": {...}, "destructor": {...} where main's return is a step,
// "calls": [{"name", "usage", "takesValue", "returns", "when", "source", "start"}]}, with
// source the file's path from the top of the clone.
std::string callsJson(const Grammar& grammar);

// Standard output could not be written: the lab's output is its product, so that fails it
// with status 4; otherwise `status`.
int finish(const std::string& program, int status);

// How many line feeds `text` holds.
std::size_t lineCount(const std::string& text);

// The step as the text format draws it, without its state.
std::string textStepHead(const std::string& label, const std::string& call,
                         const std::string& before, const std::string& wrote,
                         const std::string& after, const std::string& returned,
                         const std::optional<FatalOutcome>& fatal);

// `text` after `label` in the text format's column, "   why     ...", wrapped at 80 columns
// under its own start; printable's escapes for anything from outside.
std::string labelledText(const std::string& label, const std::string& text);

// The lines of queue.cpp a step ran, for the text format: their numbers, then each line of
// `source` with its number; "ran no line of queue.cpp" for none.
std::string linesText(const std::vector<int>& lines, const std::string& source);

// The Writes cell of a Markdown row: the call's bytes, and main's marked as main's.
std::string writesCell(const std::string& before, const std::string& wrote,
                       const std::string& after);

// Whether the lines each call ran are shown; where this build cannot measure them, says so
// on standard error, once, and shows none.
inline bool linesShown(const std::string& program, bool asked) {
    if (asked && !measured::measures()) {
        std::cerr << program << ": " << measured::whyNot() << ", so no lines are shown\n";
        return false;
    }
    return asked;
}

template <typename Session>
std::string textStep(const Step<typename Session::State>& step, bool colour, bool lines) {
    // main's return is no call: it writes nothing and returns main's 0, so only its label.
    std::string text =
        step.endOfMain
            ? step.label + (step.label.size() < 3 ? std::string(3 - step.label.size(), ' ') : " ") +
                  step.call + "\n"
            : lab::textStepHead(step.label, step.call, step.before, step.wrote, step.after,
                                step.returned, step.fatal);
    if (step.label.empty()) {
        return text;
    }
    const std::string changed = Session::changedText(step.previous(), step);
    text += lab::labelledText("why", step.why);
    if (!changed.empty()) {
        const std::string line = lab::labelledText("changed", changed);
        text += colour ? "\033[33m" + line.substr(0, line.size() - 1) + "\033[0m\n" : line;
    }
    if (lines) {
        text += lab::linesText(step.lines, measured::source());
    }
    if (step.fatal) {
        return text;
    }
    return text + Session::textState(step.state, colour);
}

// The lines a step ran as a Markdown cell: "40–41, 44–48", or "none".
std::string linesCell(const std::vector<int>& lines);

template <typename Session>
std::string markdownHeader(const Script& script, bool lines) {
    std::vector<std::string> header{"Step", "Call", "Writes", "Returns"};
    std::vector<std::string> alignment{"---:", "---", "---", "---"};
    for (const auto& [column, align] : Session::stateHeader(script)) {
        header.push_back(column);
        alignment.push_back(align);
    }
    header.emplace_back("Why");
    alignment.emplace_back("---");
    if (lines) {
        header.emplace_back("Lines of `queue.cpp` run");
        alignment.emplace_back("---");
    }
    return tableRow(header) + "\n" + tableRow(alignment) + "\n";
}

template <typename Session>
std::string markdownRow(const Script& script, const Step<typename Session::State>& step,
                        bool lines) {
    const std::string call = step.endOfMain ? "end of main" : codeSpan(step.call);
    std::vector<std::string> cells{
        step.label,
        step.label.empty() ? "main" : call + (step.reported() ? ", main reports it" : ""),
        lab::writesCell(step.before, step.wrote, step.after)};
    if (step.fatal) {
        cells.push_back("never: exit status " + std::to_string(step.fatal->status));
        cells.resize(4 + Session::stateHeader(script).size(), "—");
    } else {
        const bool truth = step.returned == "true" || step.returned == "false";
        cells.push_back(truth ? codeSpan(step.returned) : step.returned);
        for (const std::string& cell : Session::stateCells(step.state)) {
            cells.push_back(cell);
        }
    }
    cells.push_back(markdownText(step.why));
    if (lines) {
        cells.push_back(step.label.empty() ? "" : lab::linesCell(step.lines));
    }
    return tableRow(cells) + "\n";
}

// Makes the call that ends the process here, for real, after everything before it is
// flushed, so that its own bytes come last; if it returns after all, says so on standard
// output and exits with status 0, which the parent refuses to draw as a fatal call.
template <typename Session>
[[noreturn]] void makeTheFatalCallHere(Session& session, const Call& call) {
    std::cout.flush();
    measured::start();  // what the replay before it ran is not the call's
    static_cast<void>(session.make(call));
    std::cout << "returned" << std::flush;
    std::exit(0);
}

// Throws LabFailure (status 2) when the script's queue is too large to draw, naming the
// constructor's line.
template <typename Session>
void refuseIfTooLargeToDraw(const Script& script, const std::string& scriptShown) {
    const std::string why = Session::tooLargeToDraw(script);
    if (!why.empty()) {
        throw LabFailure{lab::statusBadInput,
                         Session::grammar().program + ": " + printable(scriptShown) + ":" +
                             std::to_string(script.constructorLine) + ": " + why,
                         script.constructorLine};
    }
}

// Reads and runs `text` on a real queue, making what `walk` makes, and turns a mistake in the
// script, a refused call or a constructor that throws into the lab's failure; `build` makes
// the run at the constructor, into `run`.
template <typename Session>
void readAndRun(const std::string& text, const LabOptions& options, Script& script,
                std::optional<Run<Session>>& run, const std::function<void()>& build,
                bool readToTheEnd) {
    const Grammar& grammar = Session::grammar();
    try {
        ScriptReader reader(text, grammar, script, 1, true);
        walk(reader, run, build, readToTheEnd);
    } catch (const ScriptError& error) {
        throw LabFailure{
            lab::statusBadInput,
            lab::scriptErrorMessage(grammar.program, lab::scriptName(options), text, error),
            error.line()};
    } catch (const RunStopped& why) {
        throw lab::stoppedBeforeAnything(grammar.program, lab::scriptName(options),
                                         constructorText(grammar, script.capacity), why);
    }
}

// Reads and runs `text` on a queue of its own with nothing shown, `makeFatal` standing for
// the call that ends the process; `readToTheEnd` where a mistake after that call counts too.
template <typename Session>
void runUnseen(const std::string& text, const LabOptions& options,
               const typename Run<Session>::MakeFatal& makeFatal, bool readToTheEnd) {
    Script script;
    std::optional<Run<Session>> run;
    readAndRun<Session>(
        text, options, script, run,
        [&] {
            run.emplace(
                script, false, [](Step<typename Session::State>&& /*step*/) {}, makeFatal);
        },
        readToTheEnd);
}

// Reads and runs the script once, unseen and to the end of its text: a mistake, or a run that
// cannot be shown, throws LabFailure before anything is written. The call that ends the
// process is not made; a queue too large to draw is refused by the run that draws it, before
// it writes.
template <typename Session>
void rehearse(const std::string& text, const LabOptions& options) {
    runUnseen<Session>(
        text, options,
        [](Session& /*session*/, const Call& /*call*/) {
            return FatalOutcome{"", "", 1, {}};
        },
        true);
}

// The child's part in --make-fatal-call, where the lab cannot fork: the run unseen, then the
// call that ends the process made here, for real.
template <typename Session>
int makeTheFatalCallOf(const std::string& text, const LabOptions& options) {
    runUnseen<Session>(
        text, options,
        [](Session& session, const Call& call) -> FatalOutcome {
            makeTheFatalCallHere(session, call);
        },
        false);
    std::cout << "returned";
    return lab::finish(Session::grammar().program, 0);
}

// Makes `call`, the one that ends the process, in a process of its own, the queue as the run
// left it (`scriptText` read again where the lab cannot fork); throws LabFailure unless it
// ended as such a call ends.
template <typename Session>
FatalOutcome fatalCallMade(Session& session, const Call& call, const std::string& scriptText) {
    FatalOutcome outcome = lab::makeFatalCall(
        [&session, &call](int report) {
            reportLinesAtExit(report);
            makeTheFatalCallHere(session, call);
        },
        scriptText);
    lab::checkFatalOutcome(Session::grammar().program, call.text(), outcome);
    return outcome;
}

// Writes each step as it is whole, in the format asked for; the SVG, whose size comes from
// every row, keeps its rows until the run ends.
template <typename Session>
class FormatWriter {
public:
    using State = typename Session::State;

    FormatWriter(const LabOptions& asked, const Script& run)
        : options(asked),
          script(run),
          colour(asked.format == LabOptions::Format::Text && lab::colourWanted()),
          lines(asked.format != LabOptions::Format::Transcript &&
                asked.format != LabOptions::Format::Svg &&
                linesShown(Session::grammar().program, asked.lines)) {}

    // What comes before the first step: the text's title line, or the Markdown's picture
    // links and table header.
    void head(const std::string& title) const {
        if (options.format == LabOptions::Format::Text) {
            std::cout << Session::grammar().program << ": " << printable(title) << "\n\n";
        } else if (options.format == LabOptions::Format::Markdown) {
            for (std::size_t index = 0; index < options.pictures.size(); ++index) {
                std::cout << markdownImage(title + (index == 0 ? "" : ", round the ring"),
                                           options.pictures[index])
                          << "\n";
            }
            std::cout << (options.pictures.empty() ? "" : "\n")
                      << markdownHeader<Session>(script, lines);
        }
    }

    void operator()(Step<State>&& step) {
        if (step.fatal) {
            status = step.fatal->status;
        }
        switch (options.format) {
        case LabOptions::Format::Transcript:
            std::cout << step.written();
            break;
        case LabOptions::Format::Text:
            std::cout << (step.label == "1" ? "" : "\n") << textStep<Session>(step, colour, lines);
            break;
        case LabOptions::Format::Markdown:
            std::cout << markdownRow<Session>(script, step, lines)
                      << (step.fatal ? "\n" + lab::fatalNote(step.call, *step.fatal) : "");
            break;
        case LabOptions::Format::Svg:
            rows.push_back(std::move(step));
            break;
        }
    }

    // What comes after the last step: the picture.
    void tail(const std::string& title) const {
        if (options.format == LabOptions::Format::Svg) {
            std::cout << (options.layout == LabOptions::Layout::Circle
                              ? Session::circlePicture(title, rows)
                              : Session::rowPicture(title, script, rows));
        }
    }

    // The run's exit status: that of the call that ended the process, or 0.
    [[nodiscard]] int runStatus() const { return status; }

private:
    const LabOptions& options;
    const Script& script;
    bool colour;
    bool lines;                     // the lines each call ran are shown
    std::vector<Step<State>> rows;  // the SVG's: the one format that must hold them
    int status = 0;
};

// The learner's side of --predict: before each step is shown, its questions, one answer a
// line read from standard input for each, an unreadable one asked again, and the verdicts.
// Once the answers end, the steps left are shown without questions.
template <typename Session>
class Predictor {
public:
    using State = typename Session::State;

    Predictor(std::vector<Ask> asked, bool echoed) : asks(std::move(asked)), echo(echoed) {}

    // Asks `step`'s questions and says the verdicts, and returns whether it wrote anything:
    // nothing for a step after the answers ended, or for main's bytes without a step.
    bool operator()(const Step<State>& step) {
        if (step.label.empty()) {
            return false;
        }
        ++steps;
        if (ended) {
            return false;
        }
        std::cout << "Predict step " << step.label << ": " << printable(step.call) << "\n";
        std::vector<Judgement> verdicts;
        for (const Ask ask : asks) {
            std::optional<Judgement> judgement = answer(ask, step);
            if (!judgement) {
                ended = true;
                std::cout << "\n   the answers have ended: this step and the rest are shown "
                             "without questions\n";
                return true;
            }
            verdicts.push_back(std::move(*judgement));
        }
        ++answered;
        bool allRight = true;
        for (std::size_t index = 0; index < asks.size(); ++index) {
            const Judgement& judgement = verdicts[index];
            std::cout << labelledText(
                askName(asks[index]),
                judgement.right ? "right" : "wrong, the answer is " + judgement.expected);
            allRight = allRight && judgement.right;
        }
        scored += allRight ? 1 : 0;
        return true;
    }

    // The score: a point a step whose every answer was right, of the steps answered.
    [[nodiscard]] std::string score() const {
        const std::string all = std::to_string(steps) + (steps == 1 ? " step" : " steps");
        if (!ended) {
            return "score: " + std::to_string(scored) + " of " + all;
        }
        return "score: " + std::to_string(scored) + " of the " + std::to_string(answered) +
               (answered == 1 ? " step" : " steps") + " answered (" + all + " in all)";
    }

private:
    // The verdict on an answer read for `ask`, the question put again after an unreadable
    // one; nothing at the end of the input.
    std::optional<Judgement> answer(Ask ask, const Step<State>& step) {
        const std::string name = askName(ask);
        const std::string question = labelledText(name, Session::question(ask, step));
        std::cout << question;
        while (true) {
            std::cout << "   >       " << std::flush;
            std::string line;
            if (!std::getline(std::cin, line)) {
                return std::nullopt;
            }
            const std::string given = printable(withoutLineEnd(line));
            if (echo) {
                std::cout << given << "\n";
            }
            Judgement judgement = Session::judge(ask, step, line);
            if (judgement.readable) {
                return judgement;
            }
            std::cout << labelledText(name, "cannot read \"" + given + "\": " + judgement.message)
                      << question;
        }
    }

    std::vector<Ask> asks;
    bool echo;                 // standard input is no terminal, which would show what was typed
    bool ended = false;        // standard input has ended
    std::size_t steps = 0;     // the steps shown so far
    std::size_t answered = 0;  // those whose every question was answered
    std::size_t scored = 0;    // those whose every answer was right
};

// --predict: the script run as the text format shows it, each step first predicted.
template <typename Session>
int predictScript(const LabOptions& options, const std::string& text) {
    rehearse<Session>(text, options);
    const bool colour = lab::colourWanted();
    const bool lines = linesShown(Session::grammar().program, options.lines);
    Predictor<Session> predictor(options.asks, !lab::isTerminal(0));
    int status = 0;
    Script script;
    std::optional<Run<Session>> run;
    readAndRun<Session>(
        text, options, script, run,
        [&] {
            refuseIfTooLargeToDraw<Session>(script, lab::scriptName(options));
            std::cout << Session::grammar().program << ": "
                      << printable(Session::title(script, lab::scriptName(options))) << "\n";
            run.emplace(
                script, true,
                [&](Step<typename Session::State>&& step) {
                    std::cout << "\n";
                    const bool asked = predictor(step);
                    status = step.fatal ? step.fatal->status : status;
                    std::cout << (asked ? "\n" : "") << textStep<Session>(step, colour, lines);
                },
                [&text](Session& session, const Call& call) {
                    return fatalCallMade(session, call, text);
                });
        },
        false);
    run->finish();
    std::cout << "\n" << predictor.score() << "\n";
    return lab::finish(Session::grammar().program, status);
}

template <typename Session>
int runScript(const LabOptions& options, const std::string& text) {
    const std::string& program = Session::grammar().program;
    if (options.makeFatalCall) {
        return makeTheFatalCallOf<Session>(text, options);
    }
    if (options.predict) {
        return predictScript<Session>(options, text);
    }
    // The SVG holds its rows until the end, so one run shows a mistake before anything is
    // written; every other format writes as it goes, after a rehearsal.
    const bool held = options.format == LabOptions::Format::Svg;
    if (!held) {
        rehearse<Session>(text, options);
    }
    Script script;
    FormatWriter<Session> writer(options, script);
    std::optional<Run<Session>> run;
    readAndRun<Session>(
        text, options, script, run,
        [&] {
            if (options.format != LabOptions::Format::Transcript) {
                refuseIfTooLargeToDraw<Session>(script, lab::scriptName(options));
            }
            writer.head(Session::title(script, lab::scriptName(options)));
            run.emplace(
                script, options.format != LabOptions::Format::Transcript,
                [&writer](Step<typename Session::State>&& step) { writer(std::move(step)); },
                [&text](Session& session, const Call& call) {
                    return fatalCallMade(session, call, text);
                });
        },
        held);
    run->finish();
    writer.tail(Session::title(script, lab::scriptName(options)));
    return lab::finish(program, writer.runStatus());
}

// The interactive lab: a prompt, and each statement run and drawn as it is typed. A mistake,
// a refused call or a constructor that throws is said, and the session goes on without it.
template <typename Session>
class TypedSession {
public:
    using State = typename Session::State;

    explicit TypedSession(bool linesAsked)
        : program(Session::grammar().program),
          colour(lab::colourWanted()),
          lines(linesShown(program, linesAsked)) {}

    int run() {
        std::cout << program << ": type main's statements, one a line, starting with "
                  << Session::grammar().constructorUsage() << ". End with Ctrl-D.\n";
        std::string line;
        while (true) {
            std::cout << (chunk.empty() ? "> " : "... ") << std::flush;
            if (!std::getline(std::cin, line)) {
                break;
            }
            ++lineNumber;
            chunk += line + "\n";
            static_cast<void>(takeChunk(false));
            if (ended) {
                return lab::finish(program, status);
            }
        }
        // The end of the input ends what is still open: an if whose else never came is whole,
        // and anything else unfinished is a mistake.
        if (!chunk.empty()) {
            static_cast<void>(takeChunk(true));
        }
        // main's return, which frees what the queue holds, is the session's last step.
        std::cout << '\n';
        if (running && !ended) {
            running->finish();
        }
        return lab::finish(program, status);
    }

private:
    // Reads the lines typed since the last whole statement and runs them; returns false
    // while the statement goes on, as an if's open brace does.
    bool takeChunk(bool last) {
        Script more = script;
        std::vector<Statement> statements;
        try {
            statements = parseMore(more, chunk, chunkStart, Session::grammar(), last);
        } catch (const ScriptError& error) {
            if (error.atTheEnd() && !last) {
                return false;
            }
            std::cerr << lab::scriptErrorMessage(program, "<stdin>", chunk, error, chunkStart)
                      << "\n    nothing ran: the next call is still step " << nextStep() << "\n";
            startChunk();
            return true;
        }
        const std::string typedBefore = typed;
        typed +=
            std::string(static_cast<std::size_t>(chunkStart - 1) - lab::lineCount(typed), '\n') +
            chunk;
        startChunk();
        const Script before = script;
        script = std::move(more);
        try {
            for (const Statement& statement : statements) {
                runStatement(statement);
                if (ended) {
                    break;
                }
            }
            if (running) {
                running->flush();
            }
        } catch (const LabFailure& failure) {
            // A capacity too large to draw: said, and the session goes on without the queue.
            std::cerr << failure.message << "\n    the session goes on: build a queue again\n";
            script = before;
            typed = typedBefore;
        } catch (const RunStopped& why) {
            // What the chunk would have done from the refused call on is dropped, and the
            // session goes on from the queue as it stands.
            std::cerr << lab::stopped(program, "<stdin>",
                                      constructorText(Session::grammar(), script.capacity), why)
                             .message
                      << "\n    the session goes on: the next call is still step " << nextStep()
                      << "\n";
            if (!running) {
                script = before;
            }
            // The chunk's kept values go with it: their calls were not all made.
            script.variables.resize(before.variables.size());
            script.inScope = before.inScope;
            typed = typedBefore;
        }
        return true;
    }

    void runStatement(const Statement& statement) {
        if (statement.constructs) {
            const std::string why = Session::tooLargeToDraw(script);
            if (!why.empty()) {
                throw LabFailure{
                    lab::statusBadInput,
                    program + ": <stdin>:" + std::to_string(script.constructorLine) + ": " + why};
            }
            running.emplace(
                script, true, [this](Step<State>&& step) { show(std::move(step)); },
                [this](Session& session, const Call& call) {
                    return fatalCallMade(session, call, typed);
                });
        } else if (running) {
            ended = !running->runOn(statement);
        }
    }

    void show(Step<State>&& step) {
        if (step.fatal) {
            status = step.fatal->status;
        }
        std::cout << textStep<Session>(step, colour, lines) << std::flush;
    }

    void startChunk() {
        chunk.clear();
        chunkStart = lineNumber + 1;
    }

    [[nodiscard]] int nextStep() const { return running ? running->nextStep() : 1; }

    std::string program;
    bool colour;
    bool lines;  // the lines each call ran are shown
    Script script;
    std::string typed;  // every statement run so far, for a child that reads them again
    std::optional<Run<Session>> running;
    std::string chunk;  // the lines of a statement not yet whole, such as an open if
    int lineNumber = 0;
    int chunkStart = 1;  // the line that `chunk` starts on
    int status = 0;
    bool ended = false;  // a call ended the process
};

// Runs a lab: the whole of its main.
template <typename Session>
int runLab(int argc, char** argv) {
    const std::string program = Session::grammar().program;
    try {
        LabOptions options = lab::parseOptions({argv + 1, argv + argc}, program);
        if (options.predict) {
            options.asks = lab::predictAsks(options, program, Session::hasSlots);
            lab::checkAnswersReadable(program);
        }
        const bool interactive =
            options.scriptPath == "-" && options.format == LabOptions::Format::Text &&
            !options.makeFatalCall && options.checkMain.empty() && lab::isTerminal(0);
        if (interactive) {
            return TypedSession<Session>(options.lines).run();
        }
        if (options.makeFatalCall) {
            lab::useBinaryStreams();
        }
        if (!options.calls.empty()) {
            std::cout << (options.calls == "json" ? lab::callsJson(Session::grammar())
                                                  : lab::callsMarkdown(Session::grammar()));
            return lab::finish(program, 0);
        }
        const std::string text = lab::readScript(options, program);
        if (!options.checkMain.empty()) {
            LabOptions ofMain;
            ofMain.scriptPath = options.checkMain;
            lab::checkAgainstMain(text, Session::grammar(), options,
                                  lab::readScript(ofMain, program));
            return 0;
        }
        return runScript<Session>(options, text);
    } catch (const LabFailure& failure) {
        std::cout.flush();
        if (failure.status == 0) {
            std::cout << failure.message << '\n';
            return lab::finish(program, 0);  // the usage asked for, which must reach its reader
        }
        std::cerr << failure.message << '\n';
        return failure.status;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << program << ": " << printable(error.what()) << '\n';
        return lab::statusLabFailed;
    } catch (...) {
        std::cerr << program << ": an unknown exception\n";
        return lab::statusLabFailed;
    }
}

}  // namespace lab
