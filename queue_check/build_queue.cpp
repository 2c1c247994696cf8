#include "build_queue.hpp"

#include <unistd.h>  // environ
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace queue_check {

std::string replacedPath(std::string text, const std::string& from,
                         const std::string& replacement) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + replacement.size())) {
        text.replace(at, from.size(), replacement);
    }
    return text;
}

Built buildQueue(const BuildFacts& facts, const std::string& learnerFile,
                 const std::string& scratch, const Limits& limits) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(scratch) / "queue.cpp";
    fs::copy_file(learnerFile, copy, fs::copy_options::overwrite_existing);
    Built built;
    built.runner = (fs::path(scratch) / "runner").string();
    std::vector<std::string> arguments = facts.flags;
    for (const std::string& argument : {std::string("-iquote"), facts.headers, copy.string(),
                                        facts.runnerObject, std::string("-o"), built.runner}) {
        arguments.push_back(argument);
    }
    // The compiler finds its assembler and linker on the caller's PATH, and keeps its own
    // temporary files in the scratch folder, so that a compiler stopped mid-way leaves
    // nothing behind once the folder goes.
    const fs::path temporary = fs::path(scratch) / "tmp";
    fs::create_directory(temporary);
    std::vector<std::string> variables{"TMPDIR=" + temporary.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string(*variable).rfind("TMPDIR=", 0) != 0) {
            variables.emplace_back(*variable);
        }
    }
    SteppedChild compiler(facts.compiler, arguments, scratch, limits, variables);
    const SteppedChild::End end = compiler.finish();
    built.timedOut = end.timedOut;
    built.messages = replacedPath(end.out + end.err, copy.string(), learnerFile);
    if (end.timedOut) {
        built.messages += "the compiler ran out of time, " +
                          std::to_string(limits.time.count() / 1000) + " s, and was stopped\n";
    }
    built.built = !end.timedOut && !end.signalled && end.status == 0 && fs::exists(built.runner);
    return built;
}

}  // namespace queue_check
