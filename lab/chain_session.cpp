/*
 * Runs a script's calls on a real Queue and reads the chain back as a ChainState. One table drives
 * it: grammar() publishes each row's form in table order, and refusal() and make() find the row
 * again by call.member. refusal() has to be asked first, since make() does not check for null
 * before a field read. The table's functions keep the node count in parts, and state() relies on
 * it.
 */
#include "chain_session.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace lab {

namespace {

// The chain's calls, each with the member it makes and when it is not made. The grammar,
// the run, the messages and the page's buttons are all made from this table.
struct ChainCall {
    CallForm form;
    int (*make)(ChainSession::Parts& parts, int value) = nullptr;
    const char* nullEnd =
        nullptr;  // the end a field read goes through, which must not be null; or null
};

const std::array<ChainCall, 4> chainCalls{{
    {{"enQueue", CallForm::Shape::Value, CallForm::Result::Nothing, "", "queue.cpp",
      "void Queue::enQueue("},
     [](ChainSession::Parts& parts, int value) {
         parts.queue.enQueue(value);
         ++parts.length;
         return 0;
     },
     nullptr},
    {{"deQueue", CallForm::Shape::NoValue, CallForm::Result::Nothing, "", "queue.cpp",
      "void Queue::deQueue("},
     [](ChainSession::Parts& parts, int /*value*/) {
         // Tested and counted before deQueue runs, because that call changes front. On an empty
         // chain the count stays 0, where an unconditional decrement would wrap the unsigned
         // length to its largest value.
         if (parts.queue.front != nullptr) {
             --parts.length;
         }
         parts.queue.deQueue();
         return 0;
     },
     nullptr},
    {{"front->data", CallForm::Shape::FieldRead, CallForm::Result::Int,
      "not made on an empty chain: front is null", "queue.hpp", "struct QNode {"},
     [](ChainSession::Parts& parts, int /*value*/) { return parts.queue.front->data; },
     "front"},
    {{"rear->data", CallForm::Shape::FieldRead, CallForm::Result::Int,
      "not made on an empty chain: rear is null", "queue.hpp", "struct QNode {"},
     [](ChainSession::Parts& parts, int /*value*/) { return parts.queue.rear->data; },
     "rear"},
}};

}  // namespace

const Grammar& ChainSession::grammar() {
    static const Grammar made = [] {
        Grammar grammar{"chain_fifo_lab",
                        false,
                        {},
                        {{"enqueue", "enQueue"}, {"dequeue", "deQueue"}},
                        "chain_fifo_demo",
                        {"constructor", CallForm::Shape::NoValue, CallForm::Result::Nothing, "",
                         "queue.hpp", "struct Queue {"},
                        {"destructor", CallForm::Shape::NoValue, CallForm::Result::Nothing, "",
                         "queue.cpp", "Queue::~Queue("}};
        for (const ChainCall& call : chainCalls) {
            grammar.calls.push_back(call.form);
        }
        return grammar;
    }();
    return made;
}

std::string ChainSession::tooLargeToDraw(const Script& /*script*/) { return ""; }

std::string ChainSession::refusal(const Call& call) const {
    const char* end = chainCalls.at(call.member).nullEnd;
    // front is tested for either end, so the rear read relies on both being null together.
    if (end == nullptr || parts.queue.front != nullptr) {
        return "";
    }
    return std::string("the chain is empty, so queue.") + end +
           " is null, and reading data through a null pointer is undefined behaviour: the real "
           "program could crash, or print any number and go on";
}

bool ChainSession::endsTheProcess(const Call& /*call*/) { return false; }

int ChainSession::make(const Call& call) {
    return chainCalls.at(call.member).make(parts, call.value);
}

std::vector<int> ChainSession::linesOfTheEnd(std::size_t length) {
    std::optional<Queue> queue;
    queue.emplace();
    // A length of 5 builds 2 nodes, 1 builds 1 and 0 none.
    for (std::size_t node = 0; node < std::min<std::size_t>(length, 2); ++node) {
        queue->enQueue(0);
    }
    // Started once the nodes are in, so that enQueue's lines stay out of the result; reset() then
    // runs the destructor before the lines are collected, which a plain local could not do.
    measured::start();
    queue.reset();
    return measured::lines();
}

ChainState ChainSession::state() const {
    ChainState state;
    state.length = parts.length;
    // With 12 nodes all 12 values are kept; with 13 only the first 8, leaving 13 - 8 - 1 = 4
    // undrawn before rear.
    const std::size_t shown =
        parts.length > ChainState::mostDrawn ? ChainState::shownFromFront : parts.length;
    const QNode* node = parts.queue.front;
    for (std::size_t index = 0; index < shown && node != nullptr; ++index, node = node->link) {
        state.values.push_back(node->data);
    }
    // Read straight from rear, as the walk may stop short of it; an empty chain keeps the 0.
    if (parts.queue.rear != nullptr) {
        state.rearValue = parts.queue.rear->data;
    }
    return state;
}

}  // namespace lab
