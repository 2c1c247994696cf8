#pragma once

// The calls a script makes on the program's own queue, as the commands of a step runner
// (step_runner.cpp).

#include "replayed.hpp"

#include <string>

namespace queue_check {

// The runner's command for a call as the tables write it: "enqueue(5)" is "enqueue 5",
// "dequeue()" "dequeue", "queue.front->data" "front", "Queue queue(3)" "new 3", "Queue
// queue" "new", and "end of main" "end".
inline std::string commandFor(const std::string& call) {
    if (call == "end of main") {
        return "end";
    }
    if (call.rfind("Queue queue", 0) == 0) {
        const std::size_t open = call.find('(');
        return open == std::string::npos ? "new"
                                         : "new " + call.substr(open + 1, call.size() - open - 2);
    }
    // A field read, by the end it goes through, whichever row of the table it is.
    if (call.rfind("queue.", 0) == 0) {
        return call.substr(6, call.find("->") - 6);
    }
    const std::size_t open = call.find('(');
    const std::string name = call.substr(0, open);
    const std::string argument = call.substr(open + 1, call.size() - open - 2);
    return argument.empty() ? name : name + " " + argument;
}

}  // namespace queue_check
