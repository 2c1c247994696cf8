#pragma once

// Builds a learner's queue.cpp into the child it is checked in: against the program's own
// queue.hpp, with the compiler, standard and standard-library flags the lab was built with,
// the project's warnings (reported, never errors) and the sanitizers where the compiler has
// them.

#include "stepped_child.hpp"

#include <string>
#include <vector>

namespace queue_check {

// How this build of the lab builds a learner's queue, as its build tree found it.
struct BuildFacts {
    std::string compiler;            // an absolute path
    std::vector<std::string> flags;  // to compile the learner's file and link it
    std::string headers;             // the program's folder, where queue.hpp is
    std::string runnerObject;        // step_runner.cpp compiled for this queue, sanitized
    bool sanitized = false;          // whether the flags hold the sanitizers
    std::string projectRunner;       // the runner built with the program's own queue.cpp
    std::string scenes;              // the README's scenes and exercises for the program
    std::string mainFile;            // the program's main.cpp
    bool projectSanitized = false;   // whether the program's runner was built sanitized
    std::string mainObject;          // the program's main.cpp compiled, sanitized
    std::string transcript;          // what the program's main.cpp writes, byte for byte
    std::string bubblewrap;          // bubblewrap, where configure found it; else ""
    std::string containedRun;        // fifo_contained_run, a sandbox's first program
};

// `text` with every `from` replaced by `replacement`: a scratch copy's path by the learner's.
std::string replacedPath(std::string text, const std::string& from, const std::string& replacement);

// The facts this build recorded for the ring (`ring`) or the chain.
BuildFacts buildFacts(bool ring);

struct Built {
    bool built = false;
    std::string runner;    // the step runner built with it, in the scratch folder
    std::string program;   // the program's main.cpp built with it, beside the runner
    std::string messages;  // the compiler's, warnings and errors, naming the learner's file
                           // by the path given
    bool timedOut = false;
};

// Copies `learnerFile` into `scratch` alone, so that its #include "queue.hpp" finds the
// program's header and no other, compiles it there once and links it with the runner and
// with the program's main.cpp, each within `limits`. Every failure of the learner's file
// (an error, the compiler's time running out) comes back as a Built that is not built; a
// compiler that cannot be started throws lab::ChildProcessError.
Built buildQueue(const BuildFacts& facts, const std::string& learnerFile,
                 const std::string& scratch, const Limits& limits);

}  // namespace queue_check
