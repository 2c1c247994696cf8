#pragma once

// How a lab, the page or the checker gives up on what it was asked: the failure that carries
// the message and the exit status, and the statuses the labs' own failures use.

#include <string>

namespace lab {

// What ends the lab early: `message` on standard error with `status`, or, with status 0 (the
// usage asked for by --help), on standard output.
struct LabFailure {
    int status;
    std::string message;
    int line = 0;  // the script's line that the failure names, or 0 for none
};

constexpr int statusBadInput = 2;
constexpr int statusNotShown = 3;
constexpr int statusLabFailed = 4;

}  // namespace lab
