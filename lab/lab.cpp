#include "lab.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <new>
#include <random>
#include <typeinfo>

// isatty, and the exit status inside std::system's result: POSIX declares them in
// <unistd.h> and <sys/wait.h>; Windows in <io.h>, where std::system returns the status itself.
#ifdef _WIN32
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lab {

namespace {

std::string usage(const std::string& program) {
    return "usage: " + program +
           " [--format text|markdown|svg|transcript] [--layout rows|circle] [--picture PATH]... "
           "[SCRIPT]\n"
           "       " +
           program +
           " --check-main MAIN.cpp [--shown-at WHERE] SCRIPT\n"
           "SCRIPT is a file of calls, one a line; with - or none, standard input. On a "
           "terminal, each line is run as it is typed.";
}

// Files for the child's script and output, under names that no other process takes: each
// is created exclusively (C's "x" mode), retried on a clash, and all are removed however
// the scope that holds them is left.
class TemporaryFiles {
public:
    TemporaryFiles() = default;
    ~TemporaryFiles() {
        for (const std::string& path : paths) {
            std::remove(path.c_str());
        }
    }
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;
    TemporaryFiles(TemporaryFiles&&) = delete;
    TemporaryFiles& operator=(TemporaryFiles&&) = delete;

    // A new, empty file whose name starts with `stem`; throws LabFailure when none can be made.
    std::string reserve(const std::string& stem) {
        static std::random_device randomSource;
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path =
                (folder / (stem + "-" + std::to_string(randomSource()) + std::to_string(attempt)))
                    .string();
            if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
                std::fclose(file);
                paths.push_back(path);
                return path;
            }
        }
        throw LabFailure{1, "cannot make a temporary file in " + folder.string()};
    }

private:
    std::vector<std::string> paths;
};

// `text` quoted for the shell that std::system runs.
std::string quoted(const std::string& text) {
#ifdef _WIN32
    return "\"" + text + "\"";
#else
    std::string result = "'";
    for (const char character : text) {
        result += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return result + "'";
#endif
}

// The exit status inside what std::system returned; -1 if the child did not exit normally.
int exitStatus(int result) {
#ifdef _WIN32
    return result;
#else
    return result != -1 && WIFEXITED(result) ? WEXITSTATUS(result) : -1;
#endif
}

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

LabOptions parseOptions(const std::vector<std::string>& args, const std::string& program) {
    LabOptions options;
    bool scriptGiven = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        const auto value = [&]() -> const std::string& {
            if (index + 1 >= args.size()) {
                throw LabFailure{2, program + ": " + arg + " needs a value\n" + usage(program)};
            }
            return args[++index];
        };
        if (arg == "--format") {
            options.format = formatNamed(value(), program);
        } else if (arg == "--layout") {
            options.layout = layoutNamed(value(), program);
        } else if (arg == "--picture") {
            options.pictures.push_back(value());
        } else if (arg == "--check-main") {
            options.checkMain = value();
        } else if (arg == "--shown-at") {
            options.shownAt = value();
        } else if (arg == "--make-fatal-call") {
            options.makeFatalCall = true;
        } else if (arg == "--help" || arg == "-h") {
            throw LabFailure{0, usage(program)};
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw LabFailure{2, program + ": unknown option " + arg + "\n" + usage(program)};
        } else if (scriptGiven) {
            throw LabFailure{2, program + ": one SCRIPT at most, found " + options.scriptPath +
                                    " and " + arg + "\n" + usage(program)};
        } else {
            options.scriptPath = arg;
            scriptGiven = true;
        }
    }
    return options;
}

std::string scriptName(const LabOptions& options) {
    return options.scriptPath == "-" ? "<stdin>" : options.scriptPath;
}

std::string readScript(const LabOptions& options, const std::string& program) {
    if (options.scriptPath != "-") {
        try {
            return readFile(options.scriptPath);
        } catch (const std::runtime_error& error) {
            throw LabFailure{2, program + ": " + error.what()};
        }
    }
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad()) {
        throw LabFailure{2, program + ": cannot read standard input"};
    }
    return text;
}

bool isTerminal(int descriptor) {
#ifdef _WIN32
    return _isatty(descriptor) != 0;
#else
    return isatty(descriptor) != 0;
#endif
}

bool colourWanted() {
    const char* noColour = std::getenv("NO_COLOR");
    return isTerminal(1) && (noColour == nullptr || *noColour == '\0');
}

FatalOutcome makeFatalCallInChild(const std::string& self, const std::string& scriptText) {
    TemporaryFiles files;
    const std::string scriptPath = files.reserve("fifo-lab-script");
    const std::string outPath = files.reserve("fifo-lab-stdout");
    const std::string errPath = files.reserve("fifo-lab-stderr");
    writeFile(scriptPath, scriptText);
    std::cout.flush();
    std::string command = quoted(self) + " --make-fatal-call " + quoted(scriptPath) + " >" +
                          quoted(outPath) + " 2>" + quoted(errPath);
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd /c drops the outer quotes of its command
#endif
    FatalOutcome outcome;
    outcome.status = exitStatus(std::system(command.c_str()));
    outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    return outcome;
}

void checkFatalOutcome(const std::string& program, const std::string& call,
                       const FatalOutcome& outcome) {
    if (outcome.status == 0 || outcome.status == -1) {
        throw LabFailure{
            1, program + ": " + call + ", made for real in a process of its own, " +
                   (outcome.status == 0 ? "returned and exited with status 0"
                                        : "did not exit normally") +
                   "; it is not drawn as ending the process. It wrote \"" +
                   escapedBytes(outcome.out) + "\"" +
                   (outcome.err.empty() ? "" : ", and on standard error: " + outcome.err)};
    }
    if (!outcome.err.empty()) {
        throw LabFailure{1, program + ": " + call + " wrote to standard error: " + outcome.err};
    }
}

std::string fatalNote(const std::string& call, const FatalOutcome& outcome, int linesNotRun) {
    std::string note = "The last call was made for real, in a process of its own: `" + call +
                       "` wrote exactly " + shownBytes(outcome.out) + " (" +
                       std::to_string(outcome.out.size()) +
                       " bytes) to standard output, nothing to standard error, and the process "
                       "exited with status " +
                       std::to_string(outcome.status) + ".";
    if (linesNotRun > 0) {
        note += " The script's " + std::to_string(linesNotRun) +
                (linesNotRun == 1 ? " call after it never ran." : " calls after it never ran.");
    }
    return note + "\n";
}

std::string writtenShown(const std::string& bytes) {
    return bytes.empty() ? "nothing" : "\"" + escapedBytes(bytes) + "\"";
}

Script parseForLab(const std::string& text, const Grammar& grammar, const LabOptions& options) {
    try {
        return parseScript(text, grammar);
    } catch (const ScriptError& error) {
        throw LabFailure{2, grammar.program + ": " + scriptName(options) + ":" + error.what()};
    }
}

LabFailure refusedCall(const std::string& program, const std::string& scriptShown, const Call& call,
                       const std::string& why) {
    return LabFailure{3, program + ": " + scriptShown + ":" + std::to_string(call.line) + ":" +
                             std::to_string(call.column) + ": " + call.shown() +
                             " is not made: " + why};
}

std::string exceptionName(const std::exception& error) {
    if (typeid(error) == typeid(std::bad_array_new_length)) {
        return "std::bad_array_new_length";
    }
    if (typeid(error) == typeid(std::bad_alloc)) {
        return "std::bad_alloc";
    }
    return std::string("an exception (") + error.what() + ")";
}

void checkAgainstMain(const Script& script, const Grammar& grammar, const LabOptions& options,
                      const std::string& mainSource) {
    const std::vector<SourceCall> inMain = callsInSource(mainSource, grammar);
    std::vector<SourceCall> inScript{
        {constructorShown(grammar, script.capacity), script.constructorLine}};
    for (const Call& call : script.calls) {
        inScript.push_back({call.shown(), call.line});
    }
    const std::string shown = options.shownAt.empty() ? "" : " (shown at " + options.shownAt + ")";
    const std::size_t common = std::min(inMain.size(), inScript.size());
    for (std::size_t index = 0; index <= common; ++index) {
        const bool mainDone = index >= inMain.size();
        const bool scriptDone = index >= inScript.size();
        if (mainDone && scriptDone) {
            return;
        }
        if (!mainDone && !scriptDone && inMain[index].shown == inScript[index].shown) {
            continue;
        }
        const std::string mainSide = mainDone ? options.checkMain + ": main makes no more calls"
                                              : options.checkMain + ":" +
                                                    std::to_string(inMain[index].line) +
                                                    ": main makes " + inMain[index].shown;
        const std::string scriptSide =
            scriptDone
                ? "the script " + scriptName(options) + shown + " has no more calls"
                : "the script " + scriptName(options) + ":" + std::to_string(inScript[index].line) +
                      shown + " has " + inScript[index].shown;
        throw LabFailure{1, grammar.program + ": " + mainSide + ", where " + scriptSide +
                                ". The two must make the same calls: mend whichever is wrong."};
    }
}

int finish(const std::string& program) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << program << ": write error\n";
        return 1;
    }
    return 0;
}

}  // namespace lab
