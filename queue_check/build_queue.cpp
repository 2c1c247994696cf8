#include "build_queue.hpp"

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace queue_check {

std::string replacedPath(std::string text, const std::string& from,
                         const std::string& replacement) {
    // The search resumes after the inserted text, so a replacement that contains `from` cannot
    // loop: "a" by "aa" turns "aba" into "aabaa". An empty `from` would match everywhere and
    // leaves the text as it is.
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + replacement.size())) {
        text.replace(at, from.size(), replacement);
    }
    return text;
}

namespace {

// What one run of the compiler did: whether it made `output`, and what it said.
struct CompilerRun {
    bool made = false;
    bool timedOut = false;
    std::string messages;
};

CompilerRun runCompiler(const BuildFacts& facts, std::vector<std::string> arguments,
                        const std::string& output, const std::string& scratch,
                        const std::vector<std::string>& environment, const Limits& limits) {
    std::vector<std::string> all = facts.flags;
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.insert(all.end(), {"-o", output});
    SteppedChild compiler(facts.compiler, all, scratch, limits, environment);
    const SteppedChild::End end = compiler.finish();
    CompilerRun run;
    run.timedOut = end.timedOut;
    run.messages = end.out + end.err;
    run.made =
        !end.timedOut && !end.signalled && end.status == 0 && std::filesystem::exists(output);
    return run;
}

}  // namespace

Built buildQueue(const BuildFacts& facts, const std::string& learnerFile,
                 const std::string& scratch, const Limits& limits) {
    namespace fs = std::filesystem;
    // The learner's file and a copy of the program's header, alone in the folder: its
    // #include "queue.hpp" finds the header beside it, and no include path leads into the
    // project, whose own queue.cpp a learner could otherwise include and pass as theirs.
    const fs::path copy = fs::path(scratch) / "queue.cpp";
    fs::copy_file(learnerFile, copy, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(facts.headers) / "queue.hpp", fs::path(scratch) / "queue.hpp",
                  fs::copy_options::overwrite_existing);
    Built built;
    built.runner = (fs::path(scratch) / "runner").string();
    built.program = (fs::path(scratch) / "program").string();
    const std::string object = (fs::path(scratch) / "queue.o").string();
    // The compiler keeps its temporary files in the scratch folder, so that a compiler
    // stopped mid-way leaves nothing behind once the folder goes; it runs with no variable
    // of the checker's but a plain PATH, where it finds its assembler and linker.
    const fs::path temporary = fs::path(scratch) / "tmp";
    fs::create_directory(temporary);
    const std::vector<std::string> variables{"PATH=/usr/local/bin:/usr/bin:/bin",
                                             "TMPDIR=" + temporary.string(), "LC_ALL=C"};
    Limits compiling = limits;
    compiling.confinement.scratch = scratch;
    compiling.confinement.compiler = facts.compiler;
    compiling.confinement.inputs = {facts.runnerObject, facts.mainObject};
    if (compiling.confinement.as != Confined::No) {
        giveFolder(scratch, jobUid(compiling.confinement.job));
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> steps{
        {{"-c", copy.string()}, object},
        {{object, facts.runnerObject}, built.runner},
        {{object, facts.mainObject}, built.program},
    };
    CompilerRun run;
    for (const auto& [arguments, output] : steps) {
        run = runCompiler(facts, arguments, output, scratch, variables, compiling);
        built.messages += run.messages;
        if (!run.made) {
            break;
        }
    }
    built.timedOut = run.timedOut;
    built.messages =
        replacedPath(replacedPath(built.messages, copy.string(), learnerFile), scratch + "/", "");
    if (run.timedOut) {
        built.messages += "the compiler ran out of time, " +
                          std::to_string(limits.time.count() / 1000) + " s, and was stopped\n";
    }
    built.built = run.made;
    // Taken back from the compile's uid before anything built runs: a run may execute the
    // runner and the program, and change neither.
    if (compiling.confinement.as != Confined::No) {
        giveFolder(scratch, ::geteuid());
    }
    return built;
}

}  // namespace queue_check
