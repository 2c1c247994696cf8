#include "build_queue.hpp"

#include <unistd.h>  // environ
#include <filesystem>
#include <fstream>
#include <stdexcept>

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
    // The compiler finds its assembler and linker on the caller's PATH.
    SteppedChild compiler(facts.compiler, arguments, scratch, limits, environ);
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
