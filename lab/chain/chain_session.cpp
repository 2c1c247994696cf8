#include "chain_session.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lab {

namespace {

// The end a field read goes through, as a message names it: "front"; null for "none".
constexpr const char* endName(const char* through) { return through[0] == 'n' ? nullptr : through; }

// The chain's calls, each with the member it makes and when it is not made, one row of
// chain_calls.def each. The grammar, the run, the messages and the page's buttons are all
// made from this table.
struct ChainCall {
    CallForm form;
    int (*make)(ChainSession::Parts& parts, int value) = nullptr;
    const char* nullEnd =
        nullptr;  // the end a field read goes through, which must not be null; or null
};

const std::vector<ChainCall> chainCalls{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
    {{NAME, CallForm::Shape::SHAPE, CallForm::Result::RESULT, WHEN, SOURCE, START},                \
     [](ChainSession::Parts& parts, [[maybe_unused]] int value) {                                  \
         Queue& queue = parts.queue;                                                               \
         [[maybe_unused]] const std::size_t size = parts.length;                                   \
         const long nodes = NODES;                                                                 \
         parts.length = static_cast<std::size_t>(static_cast<long>(parts.length) + nodes);         \
         return MAKE;                                                                              \
     },                                                                                            \
     endName(#THROUGH)},
#include "chain_calls.def"
};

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

ChainMember ChainSession::member(const CallForm& form) {
    for (std::size_t row = 0; row < chainCalls.size(); ++row) {
        if (chainCalls[row].form.name == form.name) {
            return static_cast<ChainMember>(row);
        }
    }
    throw std::logic_error("no row of chain_calls.def is " + form.name);
}

std::string ChainSession::tooLargeToDraw(const Script& /*script*/) { return ""; }

std::string ChainSession::refusal(const Call& call) const {
    const char* end = chainCalls.at(call.member).nullEnd;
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
    for (std::size_t node = 0; node < std::min<std::size_t>(length, 2); ++node) {
        queue->enQueue(0);
    }
    measured::start();
    queue.reset();
    return measured::lines();
}

ChainState ChainSession::state() const {
    ChainState state;
    state.length = parts.length;
    const std::size_t shown =
        parts.length > ChainState::mostDrawn ? ChainState::shownFromFront : parts.length;
    const QNode* node = parts.queue.front;
    for (std::size_t index = 0; index < shown && node != nullptr; ++index, node = node->link) {
        state.values.push_back(node->data);
    }
    if (parts.queue.rear != nullptr) {
        state.rearValue = parts.queue.rear->data;
    }
    return state;
}

}  // namespace lab
