#pragma once

// A lab's main: the lab itself, or with --check-queue the queue checker, which only native
// POSIX build trees have (queue_check/); elsewhere the option is refused with a word on
// where it can be found.

#include "lab.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#if defined(FIFO_CHECKS_QUEUES)
#include "run_check.hpp"
#endif

namespace lab {

template <typename Session>
int labMain(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::find(arguments.begin(), arguments.end(), "--check-queue") == arguments.end()) {
        return runLab<Session>(argc, argv);
    }
    const std::string program = Session::grammar().program;
#if defined(FIFO_CHECKS_QUEUES)
    try {
        return queue_check::checkQueues<Session>(program, !Session::freesAtTheEnd,
                                                 queue_check::checkOptions(program, arguments));
    } catch (const Interrupted& interrupted) {
        // Every child is stopped and every scratch folder gone: end as the signal would.
        std::cout.flush();
        queue_check::endByInterrupt();
        return 128 + interrupted.signal;
    } catch (const LabFailure& failure) {
        std::cout.flush();
        std::cerr << failure.message << "\n";
        return failure.status;
    } catch (const ChildProcessError& failure) {
        // A child the check itself needs (a compiler, a cgroup) that could not be had.
        std::cout.flush();
        std::cerr << program << ": a child process could not be run: " << failure.what() << "\n";
        return statusLabFailed;
    }
#else
    std::cerr << program
              << ": --check-queue builds and runs a learner's queue.cpp, which only a native "
                 "build on Linux or another POSIX system can do, not this one (see BUILDING.md)\n";
    return statusBadInput;
#endif
}

}  // namespace lab
