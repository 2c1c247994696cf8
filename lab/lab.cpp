/*
 * Does the work around a run of a script: it parses the command line, reads the script, makes a
 * call that ends the process in a child process, and words the results as text, Markdown or JSON.
 * Problems travel as LabFailure, which carries an exit status and a finished message, so errors
 * from the script reader, file reading and child processes are caught here and given the program's
 * name. A fatal call passes through makeFatalCall(), then checkFatalOutcome(), and only then
 * fatalNote(), which relies on what the check has ruled out.
 */
#include "lab.hpp"

#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

// isatty: POSIX declares it in <unistd.h>, Windows in <io.h> (with _setmode); fstat, for
// standard input's kind, is in <sys/stat.h> on both.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lab {

namespace {

// Only builds the text: parseOptions() puts it after the reason in its failures, or uses it alone
// for --help. --make-fatal-call is left out, as it is what makeFatalCall() passes to the lab's own
// child process on Windows.
std::string usage(const std::string& program) {
    return "usage: " + program +
           " [--format text|markdown|svg|transcript] [--layout rows|circle] [--picture PATH]... "
           "[--lines] [SCRIPT]\n"
           "       " +
           program +
           " --predict [--ask LIST] [--lines] SCRIPT\n"
           "       " +
           program +
           " --check-main MAIN.cpp [--shown-at WHERE] SCRIPT\n"
           "       " +
           program +
           " --calls markdown|json\n"
           "       " +
           program +
           " --check-queue PATH/queue.cpp [SCRIPT]...\n"
           "SCRIPT is a main.cpp, or its statements, one a line; with - or none, standard "
           "input. On a\n"
           "terminal, each line is run as it is typed. --lines shows the lines of queue.cpp that "
           "each\ncall ran, in the text and Markdown formats.\n"
           "--predict asks what each step will do before it is shown, reads one answer a line "
           "from\nstandard input, and keeps the score; --ask LIST names what it asks, from "
           "state, slots\n(the ring's), written, returned and ended, separated by commas: "
           "state by default.\n"
           "--check-queue builds a learner's queue.cpp and checks it against the program's "
           "(the README's\n\"Check your own queue.cpp\" gives its options), each compile and "
           "run in a sandbox:\nbubblewrap and a seccomp filter, or Landlock where user "
           "namespaces are refused; its first\nline says what is missing where anything "
           "is, and a folder then needs --unsandboxed.\n"
           "Exit status: 0 when main runs to its end; the status of a call that ends the process "
           "(1),\n"
           "in every format; 2 for a wrong command line or script, which runs nothing; 3 for a "
           "run\n"
           "that cannot be shown (a call the lab will not make, a constructor that throws); 4 "
           "when\n"
           "the lab itself fails (a write error, a child process that cannot be run).";
}

// Names are matched exactly, so "Text" is refused like any unknown word.
LabOptions::Format formatNamed(const std::string& format, const std::string& program) {
    if (format == "text") {
        return LabOptions::Format::Text;
    }
    if (format == "markdown") {
        return LabOptions::Format::Markdown;
    }
    if (format == "svg") {
        return LabOptions::Format::Svg;
    }
    if (format == "transcript") {
        return LabOptions::Format::Transcript;
    }
    throw LabFailure{2, program + ": --format " + format +
                            ": expected text, markdown, svg or transcript\n" + usage(program)};
}

// Throws LabFailure (status 2, with the usage) where --predict and --ask do not fit the rest
// of the command line: --ask alone, no script file, a format other than text, --calls.
void checkPredictOptions(const LabOptions& options, bool askGiven, const std::string& formatGiven,
                         const std::string& program) {
    // Returns the failure instead of throwing it, so that each use below reads as a throw and
    // plainly ends the function.
    const auto refuse = [&program](const std::string& why) {
        return LabFailure{statusBadInput, program + ": " + why + "\n" + usage(program)};
    };
    // This must come before the early return below, or --ask without --predict would be ignored
    // without a word.
    if (askGiven && !options.predict) {
        throw refuse("--ask names what --predict asks: give --predict too");
    }
    if (!options.predict) {
        return;
    }
    if (options.scriptPath == "-") {
        throw refuse("--predict needs a SCRIPT file: standard input carries the answers");
    }
    // options.format holds only the enumerator, so the word typed is passed in separately for the
    // message.
    if (options.format != LabOptions::Format::Text) {
        throw refuse("--predict shows the steps in the text format only, not --format " +
                     formatGiven);
    }
    if (!options.calls.empty() || !options.checkMain.empty()) {
        throw refuse("--predict runs the script: it takes no --calls or --check-main");
    }
}

LabOptions::Layout layoutNamed(const std::string& layout, const std::string& program) {
    if (layout == "rows") {
        return LabOptions::Layout::Rows;
    }
    if (layout == "circle") {
        return LabOptions::Layout::Circle;
    }
    throw LabFailure{
        2, program + ": --layout " + layout + ": expected rows or circle\n" + usage(program)};
}

}  // namespace

// Goes through the arguments once, left to right. A repeated option overwrites its earlier value,
// except --picture, which collects its paths. The first bad argument ends the parsing, and so does
// --help, so what follows either is not looked at.
LabOptions parseOptions(const std::vector<std::string>& args, const std::string& program) {
    LabOptions options;
    bool scriptGiven = false;
    bool askGiven = false;
    std::string formatGiven = "text";
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        // Takes the next argument and moves index past it, so that the loop does not read it again
        // as an option. The value is taken whatever it looks like: in "--picture --lines", the
        // path is "--lines". arg still refers to the option itself afterwards, which keeps the
        // message right.
        const auto value = [&]() -> const std::string& {
            if (index + 1 >= args.size()) {
                throw LabFailure{2, program + ": " + arg + " needs a value\n" + usage(program)};
            }
            return args[++index];
        };
        if (arg == "--format") {
            formatGiven = value();
            options.format = formatNamed(formatGiven, program);
        } else if (arg == "--layout") {
            options.layout = layoutNamed(value(), program);
        } else if (arg == "--picture") {
            options.pictures.push_back(value());
        } else if (arg == "--check-main") {
            options.checkMain = value();
        } else if (arg == "--shown-at") {
            options.shownAt = value();
        } else if (arg == "--calls") {
            options.calls = value();
            // An empty value is refused too: an empty options.calls is what checkPredictOptions()
            // takes to mean that --calls was not given.
            if (options.calls != "markdown" && options.calls != "json") {
                throw LabFailure{statusBadInput, program + ": --calls " + printable(options.calls) +
                                                     ": expected markdown or json\n" +
                                                     usage(program)};
            }
        } else if (arg == "--lines") {
            options.lines = true;
        } else if (arg == "--predict") {
            options.predict = true;
        } else if (arg == "--ask") {
            options.askList = value();
            // The list may be given as an empty string, so this flag, and not the list, records
            // that --ask was there.
            askGiven = true;
        } else if (arg == "--make-fatal-call") {
            options.makeFatalCall = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help leaves by the same path as a failure, with status 0 and the usage as its
            // message.
            throw LabFailure{0, usage(program)};
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1 and so passes this test: it is taken below as the script's
            // path, meaning standard input.
            throw LabFailure{2, program + ": unknown option " + arg + "\n" + usage(program)};
        } else if (scriptGiven) {
            throw LabFailure{2, program + ": one SCRIPT at most, found " + options.scriptPath +
                                    " and " + arg + "\n" + usage(program)};
        } else {
            options.scriptPath = arg;
            scriptGiven = true;
        }
    }
    // Options that must fit together are checked only after the loop, so their order on the
    // command line does not matter.
    checkPredictOptions(options, askGiven, formatGiven, program);
    return options;
}

// asksFrom() is given only the list, so its failure is caught and thrown again with the program,
// the option and the usage around it, and its status kept. An empty list is written as "" so that
// the message shows something where the value belongs.
std::vector<Ask> predictAsks(const LabOptions& options, const std::string& program, bool ring) {
    try {
        return asksFrom(options.askList, ring);
    } catch (const LabFailure& failure) {
        throw LabFailure{failure.status,
                         program + ": --ask " +
                             (options.askList.empty() ? "\"\"" : printable(options.askList)) +
                             ": " + failure.message + "\n" + usage(program)};
    }
}

// Looks at what descriptor 0 is without reading from it, so no answer is used up. fstat fails on a
// closed descriptor but succeeds on a folder, which is why the two are tested apart.
void checkAnswersReadable(const std::string& program) {
#ifdef _WIN32
    struct _stat info {};
    const bool known = _fstat(0, &info) == 0;
    const bool folder = known && (info.st_mode & _S_IFMT) == _S_IFDIR;
#else
    // The word struct is needed here, because stat is also the name of a function.
    struct stat info {};
    const bool known = fstat(0, &info) == 0;
    const bool folder = known && S_ISDIR(info.st_mode);
#endif
    if (!known || folder) {
        throw LabFailure{statusBadInput, program +
                                             ": --predict reads the answers from standard input, "
                                             "which cannot be read: it is " +
                                             (folder ? "a folder" : "closed")};
    }
}

std::string scriptName(const LabOptions& options) {
    return options.scriptPath == "-" ? "<stdin>" : options.scriptPath;
}

std::string readScript(const LabOptions& options, const std::string& program) {
    if (options.scriptPath != "-") {
        std::error_code error;
        // Asked first because opening a folder can succeed on POSIX and fail only on reading, with
        // a less helpful message. The form that takes an error code does not throw: a path that
        // does not exist gives false, and readFile() then reports it.
        if (std::filesystem::is_directory(options.scriptPath, error)) {
            throw LabFailure{statusBadInput, program + ": " + printable(options.scriptPath) +
                                                 " is a folder, not a script"};
        }
        try {
            return readFile(options.scriptPath);
        } catch (const std::runtime_error& failure) {
            // A script that cannot be read counts as bad input, not as a failure of the lab, so
            // readFile()'s exception is given that status.
            throw LabFailure{statusBadInput, program + ": " + printable(failure.what())};
        }
    }
    // std::cin reads through C's stdin, which alone keeps the error that ended the read: a
    // closed descriptor or a folder would otherwise look like an empty script.
    errno = 0;
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    // Saved at once, before another library call can change errno.
    const int why = errno;
    // The iterators take bytes straight from the stream's buffer and leave the stream's own flags
    // alone, so it is ferror that notices a failed read.
    if (std::cin.bad() || std::ferror(stdin) != 0) {
        std::string reason = why == EBADF    ? "it is closed"
                             : why == EISDIR ? "it is a folder"
                                             : std::strerror(why);
        throw LabFailure{statusBadInput,
                         program + ": cannot read the script from standard input: " + reason};
    }
    return text;
}

// Call this before anything is read from standard input or written to standard output, since the
// mode affects only what follows. On POSIX it does nothing, as there is no text mode to leave.
void useBinaryStreams() {
#ifdef _WIN32
    // The parent reads the child's bytes as they are: no \n may become \r\n, and a Ctrl-Z
    // in the script is a byte, not the end of the file.
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
#endif
}

bool isTerminal(int descriptor) {
#ifdef _WIN32
    return _isatty(descriptor) != 0;
#else
    return isatty(descriptor) != 0;
#endif
}

// Only standard output is asked about. NO_COLOR set to an empty string counts as not set, while
// any other value, "0" included, turns colour off.
bool colourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    return isTerminal(1) && (noColour == nullptr || *noColour == '\0');
}

// Picks the whole numbers out of a child's report. A number is kept only when some other byte
// follows it, so one cut short at the end is dropped: "12\n34\n5" gives 12 and 34. That is what
// lets writeReport() ignore a failed write.
std::vector<int> reportedLines(const std::string& report) {
    std::vector<int> lines;
    int number = 0;
    bool digits = false;
    for (const char byte : report) {
        // The bound keeps the int from overflowing: 999999 may still take a digit and become
        // 9999999, but the next digit ends the number as a separator would and is itself dropped.
        if (byte >= '0' && byte <= '9' && number < 1'000'000) {
            number = number * 10 + (byte - '0');
            digits = true;
        } else if (digits) {
            lines.push_back(number);
            number = 0;
            digits = false;
        }
    }
    return lines;
}

void writeReport(int descriptor, const std::string& text) {
#ifdef _WIN32
    // Nothing is reported on Windows, where makeFatalCall() has no descriptor to hand on.
    static_cast<void>(descriptor);
    static_cast<void>(text);
#else
    // A write that fails leaves the parent the lines cut short, never wrong ones: it reads
    // whole numbers.
    static_cast<void>(writeAll(descriptor, text));
#endif
}

// Runs the call where its exit cannot end the lab. On POSIX the child runs `here`, which gets the
// descriptor for its line report; on Windows the lab starts itself again with the script on
// standard input. Each platform ignores the argument that the other one uses.
FatalOutcome makeFatalCall(const std::function<void(int)>& here, const std::string& scriptText) {
    ChildOutcome child;
    try {
#ifdef _WIN32
        // No fork: the lab runs itself on the script, which replays it unseen and makes the
        // fatal call for real.
        static_cast<void>(here);
        child = runSelfInChild({"--make-fatal-call", "-"}, scriptText);
#else
        static_cast<void>(scriptText);
        child = runInChild([&here](int reportDescriptor) { here(reportDescriptor); });
#endif
    } catch (const ChildProcessError& error) {
        throw LabFailure{statusLabFailed,
                         std::string("cannot make the call in a process of its own: ") +
                             printable(error.what())};
    }
    // Only a child that exited or came back by itself gives an outcome to draw. One that ended in
    // another way is a failure of the lab, worded by describe().
    if (child.end != ChildOutcome::End::Exited && child.end != ChildOutcome::End::Returned) {
        throw LabFailure{statusLabFailed, "the process of its own that made the call " +
                                              child.describe() + "; it is not drawn"};
    }
    // A child whose call came back is given status 0, which checkFatalOutcome() then refuses,
    // because a fatal call must not return.
    return FatalOutcome{child.out, child.err,
                        child.end == ChildOutcome::End::Exited ? child.status : 0,
                        reportedLines(child.report)};
}

// Call this before drawing an outcome or passing it to fatalNote(). It throws unless the call
// ended the process with a status other than 0 and -1 and left standard error empty.
void checkFatalOutcome(const std::string& program, const std::string& call,
                       const FatalOutcome& outcome) {
    if (outcome.status == 0 || outcome.status == -1) {
        throw LabFailure{
            statusLabFailed,
            program + ": " + call + ", made for real in a process of its own, " +
                (outcome.status == 0 ? "returned and exited with status 0"
                                     : "did not exit normally") +
                "; it is not drawn as ending the process. It wrote \"" + escapedBytes(outcome.out) +
                "\"" +
                (outcome.err.empty() ? "" : ", and on standard error: " + printable(outcome.err))};
    }
    // Reached only when the status is acceptable. Even then, output on standard error is refused,
    // since fatalNote() states that there was none.
    if (!outcome.err.empty()) {
        throw LabFailure{statusLabFailed, program + ": " + call + " wrote to standard error: " +
                                              printable(outcome.err)};
    }
}

// The count is taken from the raw output, before bytesSpan() makes it fit to show, so a newline
// counts as one byte.
std::string fatalNote(const std::string& call, const FatalOutcome& outcome) {
    return "The last call was made for real, in a process of its own: " + codeSpan(call) +
           " wrote exactly " + bytesSpan(outcome.out) + " (" + std::to_string(outcome.out.size()) +
           " bytes) to standard output, nothing to standard error, and the process exited with "
           "status " +
           std::to_string(outcome.status) + ".\n";
}

std::string scriptErrorMessage(const std::string& program, const std::string& scriptShown,
                               const std::string& text, const ScriptError& error, int firstLine) {
    std::string message = program + ": " + printable(scriptShown) + ":" + error.what();
    const std::string shown =
        excerpt(text, error.line() - firstLine + 1, error.column(), error.line());
    if (!shown.empty()) {
        message += "\n" + shown;
    }
    if (!error.hint().empty()) {
        message += "\n    " + error.hint();
    }
    return message;
}

// Adds to stopped() only for a refused call: the message for a constructor that threw already says
// that no call was made.
LabFailure stoppedBeforeAnything(const std::string& program, const std::string& scriptShown,
                                 const std::string& constructor, const RunStopped& why) {
    LabFailure failure = stopped(program, scriptShown, constructor, why);
    if (why.why == RunStopped::Why::Refused) {
        failure.message += "; nothing ran";
    }
    return failure;
}

// Words both ways a run can stop. A constructor that threw is placed by its line alone, and any
// other reason by line and column of the call that was not made. The line is also stored in the
// failure itself, apart from the message.
LabFailure stopped(const std::string& program, const std::string& scriptShown,
                   const std::string& constructor, const RunStopped& why) {
    if (why.why == RunStopped::Why::ConstructorThrew) {
        return LabFailure{statusNotShown,
                          program + ": " + printable(scriptShown) + ":" +
                              std::to_string(why.call.line) + ": " + constructor + " threw " +
                              why.message + ", as the real constructor does; no call was made",
                          why.call.line};
    }
    return LabFailure{statusNotShown,
                      program + ": " + printable(scriptShown) + ":" +
                          std::to_string(why.call.line) + ":" + std::to_string(why.call.column) +
                          ": " + why.call.text() + " is not made: " + why.message,
                      why.call.line};
}

namespace {

// A script's calls one at a time, the constructor first, read a statement at a time.
class CallsOf {
public:
    // Only references to the source and the grammar are kept, so both must outlive this object.
    // The name is its own copy.
    CallsOf(const std::string& source, const Grammar& rules, std::string named)
        : text(source),
          grammar(rules),
          shown(std::move(named)),
          reader(source, rules, script, 1, true) {}

    // The next call as a table writes it, with its line; false after the last.
    bool next(std::string& call, int& line) {
        // One statement can hold several calls or none, so statements are read until there is a
        // call to hand out. Three calls in one statement are queued together, and the two next()
        // calls after the first read nothing new.
        while (pending.empty()) {
            Statement statement;
            if (!read(statement)) {
                return false;
            }
            // The constructor is queued ahead of the calls in the same statement, which keeps the
            // order in which they run. By now the reader has filled in the capacity and line in
            // script.
            if (statement.constructs) {
                pending.emplace_back(constructorText(grammar, script.capacity),
                                     script.constructorLine);
            }
            for (const Call& made : statement.calls) {
                pending.emplace_back(made.text(), made.line);
            }
        }
        // Call and line are set only here, so they keep their old values when next() returns
        // false.
        std::tie(call, line) = pending.front();
        pending.pop_front();
        return true;
    }

private:
    bool read(Statement& statement) {
        try {
            // A ScriptError is turned into a LabFailure here, where the name and the text needed
            // for the excerpt are both at hand.
            return reader.next(statement);
        } catch (const ScriptError& error) {
            throw LabFailure{statusBadInput,
                             scriptErrorMessage(grammar.program, shown, text, error)};
        }
    }

    const std::string& text;
    const Grammar& grammar;
    std::string shown;
    // Must stay declared before reader, whose constructor takes it, because members are built in
    // the order of their declaration.
    Script script;
    ScriptReader reader;
    std::deque<std::pair<std::string, int>> pending;
};

}  // namespace

// Reads both sources in step, one call from each a round, and throws at the first difference. Only
// the text of the calls is compared, so the same call may stand on different lines.
void checkAgainstMain(const std::string& scriptText, const Grammar& grammar,
                      const LabOptions& options, const std::string& mainSource) {
    CallsOf inMain(mainSource, grammar, options.checkMain);
    CallsOf inScript(scriptText, grammar, scriptName(options));
    const std::string shown = options.shownAt.empty() ? "" : " (shown at " + options.shownAt + ")";
    std::string mainCall;
    std::string scriptCall;
    int mainLine = 0;
    int scriptLine = 0;
    while (true) {
        // Both sides are advanced before either result is tested; joining the two calls with &&
        // would skip the second and put the sources out of step. Neither side is asked again after
        // its end, since the round either returns or throws.
        const bool mainDone = !inMain.next(mainCall, mainLine);
        const bool scriptDone = !inScript.next(scriptCall, scriptLine);
        if (mainDone && scriptDone) {
            return;
        }
        if (!mainDone && !scriptDone && mainCall == scriptCall) {
            continue;
        }
        // mainLine is used only when main still had a call, since otherwise it is left over from
        // the round before. The script's side below does the same with scriptLine.
        const std::string mainSide = mainDone ? options.checkMain + ": main makes no more calls"
                                              : options.checkMain + ":" + std::to_string(mainLine) +
                                                    ": main makes " + mainCall;
        const std::string scriptSide =
            scriptDone ? "the script " + scriptName(options) + shown + " has no more calls"
                       : "the script " + scriptName(options) + ":" + std::to_string(scriptLine) +
                             shown + " has " + scriptCall;
        throw LabFailure{1, grammar.program + ": " + printable(mainSide) + ", where " +
                                printable(scriptSide) +
                                ". The two must make the same calls: mend whichever is wrong."};
    }
}

// Output is buffered, so a full disk may show only at this flush. A write error replaces the run's
// own status, so that incomplete output does not pass for a finished run.
int finish(const std::string& program, int status) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << program << ": write error\n";
        return statusLabFailed;
    }
    return status;
}

namespace {

// The switch has no default, which lets a compiler warn when a Result is added without its words.
// The last return serves only a value outside the enumeration.
const char* resultWords(CallForm::Result result) {
    switch (result) {
    case CallForm::Result::Nothing:
        return "nothing";
    case CallForm::Result::Int:
        return "an int";
    case CallForm::Result::Bool:
        return "true or false";
    }
    return "nothing";
}

// Writes one JSON object. `shown` is a parameter because the text to show differs: the calls use
// their usage(), the constructor has its own form and the destructor is shown as "end of main".
std::string callJson(const Grammar& grammar, const CallForm& form, const std::string& shown) {
    return std::string(R"({"name":)") + jsonString(form.name) + R"(,"usage":)" + jsonString(shown) +
           R"(,"takesValue":)" + (form.shape == CallForm::Shape::Value ? "true" : "false") +
           R"(,"returns":)" + jsonString(resultWords(form.result)) + R"(,"when":)" +
           jsonString(form.when) + R"(,"source":)" +
           jsonString(grammar.folder + "/" + form.source) + R"(,"start":)" +
           jsonString(form.start) + "}";
}

}  // namespace

std::string callsMarkdown(const Grammar& grammar) {
    std::string table =
        tableRow({"Call", "Returns", "Ends the process, or is not made", "Its code"}) + "\n" +
        tableRow({"---", "---", "---", "---"}) + "\n";
    // Cutting after the last byte that is not "(", "{" or a space turns "void Queue::enqueue("
    // into "void Queue::enqueue", and the step below takes off "void ". If no such byte is found,
    // npos + 1 wraps to 0 and the name is empty.
    const auto row = [&grammar](const CallForm& form, const std::string& shown) {
        // The definition's start without its "(" or " {": Queue::enqueue, struct QNode.
        std::string member = form.start.substr(0, form.start.find_last_not_of("( {") + 1);
        if (member.rfind("void ", 0) == 0) {
            member.erase(0, 5);
        }
        // The constructor is recognised by its address, so row must be given grammar.constructor
        // itself and not a copy.
        const bool constructor = &form == &grammar.constructor;
        return tableRow(
                   {codeSpan(shown), constructor ? "—" : resultWords(form.result),
                    form.when.empty() ? "never" : markdownText(form.when),
                    "[" + codeSpan(member) + "](" + grammar.folder + "/" + form.source + ")"}) +
               "\n";
    };
    table += row(grammar.constructor, grammar.constructorUsage());
    for (const CallForm& form : grammar.calls) {
        table += row(form, form.usage());
    }
    return table;
}

std::string callsJson(const Grammar& grammar) {
    std::string calls;
    for (const CallForm& form : grammar.calls) {
        // The comma goes in front of each object but the first, which is the one added while the
        // string is still empty.
        calls += (calls.empty() ? "" : ",") + callJson(grammar, form, form.usage());
    }
    // main's return is a step only where the queue frees what it holds, the chain's.
    const std::string destructor =
        grammar.destructor.start.empty()
            ? ""
            : R"(,"destructor":)" + callJson(grammar, grammar.destructor, "end of main");
    // Where the grammar has no destructor, its key is left out altogether, so a reader of the JSON
    // must treat it as optional.
    return std::string(R"({"program":)") + jsonString(grammar.program) + R"(,"constructor":)" +
           callJson(grammar, grammar.constructor, grammar.constructorUsage()) + destructor +
           R"(,"calls":[)" + calls + "]}\n";
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Writes the lines of one step in the order things happen: main's own output before the call, the
// call's output, main's output after it, then the result. Empty output from main gets no line. A
// step labelled "1" has no "writes" or "returns" line, and an empty label drops the heading as
// well.
std::string textStepHead(const std::string& label, const std::string& call,
                         const std::string& before, const std::string& wrote,
                         const std::string& after, const std::string& returned,
                         const std::optional<FatalOutcome>& fatal) {
    std::string text;
    if (!label.empty()) {
        // Pads short labels to three columns so that the calls line up: "7" gets two spaces and
        // "12" one. A longer label still gets one space.
        text = label + (label.size() < 3 ? std::string(3 - label.size(), ' ') : " ") + call + "\n";
    }
    if (!before.empty()) {
        text += "   main    " + quotedBytes(before) + "\n";
    }
    if (label != "1" && !label.empty()) {
        text += "   writes  " + quotedBytes(wrote) + "\n";
    }
    if (!after.empty()) {
        text += "   main    " + quotedBytes(after) + "\n";
    }
    // A fatal call does not return, so this ending takes the place of the "returns" line.
    if (fatal) {
        return text + "   ends the process with exit status " + std::to_string(fatal->status) +
               ": nothing after it in main runs\n";
    }
    if (label != "1" && !label.empty()) {
        text += "   returns " + (returned.empty() ? std::string("nothing") : returned) + "\n";
    }
    return text;
}

namespace {

// Ascending line numbers with each run of neighbours written as one range: "40-41, 44".
std::string lineRanges(const std::vector<int>& lines, const char* dash) {
    std::string ranges;
    for (std::size_t index = 0; index < lines.size();) {
        std::size_t end = index;
        // Extends the run while the next number is exactly one more. A repeated number therefore
        // starts a new range: 40, 40 is written "40, 40".
        while (end + 1 < lines.size() && lines[end + 1] == lines[end] + 1) {
            ++end;
        }
        ranges += (ranges.empty() ? "" : ", ") + std::to_string(lines[index]) +
                  (end > index ? dash + std::to_string(lines[end]) : "");
        // Jumps past the whole run, which is why the loop's header has no step of its own.
        index = end + 1;
    }
    return ranges;
}

}  // namespace

// Puts the label in a field of eight after three spaces and wraps the text at 80 columns, with
// later lines indented to column 11 under the first. A label of eight characters or more gets one
// space, so only the first line starts further right.
std::string labelledText(const std::string& label, const std::string& text) {
    constexpr std::size_t columns = 80;
    constexpr std::size_t indent = 3 + 8;
    // The sentences are the labs' own words and numbers, printable ASCII, which printable()
    // leaves as they are; anything else goes through it.
    const bool plain =
        std::all_of(text.begin(), text.end(), [](char byte) { return byte >= ' ' && byte <= '~'; });
    // shown is only a view, so the escaped text needs a named string that lives as long as the
    // loop. Plain text is viewed in place and not copied.
    const std::string escaped = plain ? std::string() : printable(text);
    const std::string_view shown = plain ? std::string_view(text) : std::string_view(escaped);
    std::string result;
    result.reserve(indent + shown.size() + 8);
    result.append("   ").append(label).append(label.size() < 8 ? 8 - label.size() : 1, ' ');
    std::size_t column = result.size();
    std::size_t at = 0;
    bool first = true;
    while (at < shown.size()) {
        // After the last word find() gives npos, which min() brings back to the end of the text.
        const std::size_t end = std::min(shown.find(' ', at), shown.size());
        const std::string_view word = shown.substr(at, end - at);
        // The 1 is for the space before the word: at column 75 a word of four just fits, 75 + 1 +
        // 4 = 80, and one of five moves down. Words are not cut, so one wider than the line runs
        // past it.
        if (!first && column + 1 + word.size() > columns) {
            result.append(1, '\n').append(indent, ' ');
            column = indent;
        } else if (!first) {
            result += ' ';
            ++column;
        }
        result.append(word);
        column += word.size();
        first = false;
        at = end + 1;
    }
    result += '\n';
    return result;
}

// Names the lines as ranges first, then quotes each one from source. The numbers must belong to
// that same source, or the wrong code is shown beside them.
std::string linesText(const std::vector<int>& lines, const std::string& source) {
    constexpr std::size_t columns = 80;
    if (lines.empty()) {
        return "   ran     no line of queue.cpp\n";
    }
    std::string text = std::string("   ran     queue.cpp ") +
                       (lines.size() == 1 ? "line " : "lines ") + lineRanges(lines, "-") + "\n";
    std::vector<std::string_view> sourceLines;
    // Splits the source into views without copying it. A last line without a newline is kept, and
    // a final newline does not add an empty line.
    for (std::size_t at = 0; at < source.size();) {
        std::size_t end = source.find('\n', at);
        if (end == std::string::npos) {
            end = source.size();
        }
        sourceLines.emplace_back(source.data() + at, end - at);
        at = end + 1;
    }
    for (const int line : lines) {
        const std::string number = std::to_string(line);
        const auto index = static_cast<std::size_t>(line - 1);
        const std::string code = line >= 1 && index < sourceLines.size()
                                     ? printable(std::string(sourceLines[index]))
                                     : "";
        // A line too long for the terminal goes on under itself, cut at a space where it has one.
        std::string prefix =
            std::string(number.size() < 6 ? 6 - number.size() : 1, ' ') + number + " | ";
        std::string rest = code;
        while (prefix.size() + rest.size() > columns) {
            const std::size_t room = columns - prefix.size();
            // The search starts at room itself, because a space there can be dropped and the piece
            // still fits. With the usual prefix of 9 columns, room is 71, and a space at 71 leaves
            // 71 characters before it.
            const std::size_t space = rest.rfind(' ', room);
            // A space at position 0 would give a line with no code on it, so the cut is then made
            // at room.
            const bool atASpace = space != std::string::npos && space > 0;
            const std::size_t cut = atASpace ? space : room;
            text += prefix + rest.substr(0, cut) + "\n";
            // The space at a cut is dropped, while a cut inside a word keeps every character.
            rest = rest.substr(atASpace ? cut + 1 : cut);
            // The new prefix is as wide as the old one, with spaces for the number, so the bars
            // stand under each other.
            prefix = std::string(prefix.size() - 2, ' ') + "| ";
        }
        text += prefix + rest + "\n";
    }
    return text;
}

// Uses the same ranges as linesText(), but joined by an en dash for the Markdown table instead of
// a hyphen.
std::string linesCell(const std::vector<int>& lines) {
    if (lines.empty()) {
        return "none";
    }
    return lineRanges(lines, "–");
}

std::string writesCell(const std::string& before, const std::string& wrote,
                       const std::string& after) {
    // When main wrote nothing before and at most one of the other two has text, that piece stands
    // alone with no word on whose it is. Joining them is harmless, as at least one is empty.
    if (before.empty() && (wrote.empty() || after.empty())) {
        return bytesSpan(wrote + after);
    }
    std::string cell;
    // Empty pieces are skipped, so ", then " stands only between real ones: "a" before and "b"
    // from the call read as main's a, then b.
    const auto add = [&cell](const std::string& part, const char* whose) {
        if (!part.empty()) {
            cell += (cell.empty() ? "" : ", then ") + std::string(whose) + bytesSpan(part);
        }
    };
    add(before, "main ");
    add(wrote, "");
    add(after, "main ");
    return cell;
}

}  // namespace lab
