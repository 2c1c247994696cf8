/*
 * Turns the rows of ring_calls.def into a table of functions and runs a real Queue through it. The
 * grammar copies each row's form, member() turns a form back into its row number, and
 * endsTheProcess() and make() use that number to pick the function to run. Both act on the
 * session's one queue and probe, so a question about a call has to be put before the call is made.
 * state() then copies the result out, and later calls leave that copy unchanged.
 */
#include "ring_session.hpp"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace lab {

namespace {

// The ring's calls, each with the member it makes and when it ends the process, one row of
// ring_calls.def each. The grammar, the run, the messages and the page's buttons are all
// made from this table, so a call added there is a call everywhere.
struct RingCall {
    CallForm form;
    // The row's MAKE expression, which refers to queue, probe and value by these names. The lambda
    // captures nothing, which is what lets it be stored as a plain function pointer.
    int (*make)(Queue& queue, RingProbe& probe, int value) = nullptr;
    // The row's ENDS expression, which may also use size and capacity; both are read afresh each
    // time it is asked.
    bool (*endsTheProcess)(Queue& queue, RingProbe& probe) = nullptr;
};

const std::vector<RingCall> ringCalls{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE)       \
    {{#NAME, CallForm::Shape::SHAPE, CallForm::Result::RESULT, WHEN, "queue.cpp", \
      "Queue::" #NAME "("},                                                       \
     []([[maybe_unused]] Queue& queue, [[maybe_unused]] RingProbe& probe,         \
        [[maybe_unused]] int value) { return MAKE; },                             \
     []([[maybe_unused]] Queue& queue, [[maybe_unused]] RingProbe& probe) {       \
         [[maybe_unused]] const int size = queue.size();                          \
         [[maybe_unused]] const int capacity = probe.capacity();                  \
         return ENDS;                                                             \
     }},
#include "ring_calls.def"
};

}  // namespace

const Grammar& RingSession::grammar() {
    // Built on the first call and shared by every later one. It reads ringCalls, so that first
    // call must come after this file's table has been constructed, as any call from main on does.
    static const Grammar made = [] {
        Grammar grammar{"ring_fifo_lab",
                        true,
                        {},
                        {{"enQueue", "enqueue"}, {"deQueue", "dequeue"}},
                        "ring_fifo_demo",
                        {"constructor", CallForm::Shape::Value, CallForm::Result::Nothing, "",
                         "queue.cpp", "Queue::Queue("},
                        {}};
        for (const RingCall& call : ringCalls) {
            grammar.calls.push_back(call.form);
        }
        return grammar;
    }();
    return made;
}

RingMember RingSession::member(const CallForm& form) {
    // The row number can be cast because RingMember is generated from the same .def file in the
    // same order: a match at row 2 is the enumerator with value 2. Names must be unique, as the
    // first match wins.
    for (std::size_t row = 0; row < ringCalls.size(); ++row) {
        if (ringCalls[row].form.name == form.name) {
            return static_cast<RingMember>(row);
        }
    }
    throw std::logic_error("no row of ring_calls.def is " + form.name);
}

std::string RingSession::tooLargeToDraw(const Script& script) {
    // A capacity of 12 passes and 13 gets the message. Zero and negative capacities pass too,
    // since only the upper limit is checked here.
    if (script.capacity <= mostSlotsDrawn) {
        return "";
    }
    return "Queue queue(" + std::to_string(script.capacity) + ") is too large to draw: at most " +
           std::to_string(mostSlotsDrawn) +
           " slots fit a picture and an 80-column terminal (--format transcript draws nothing, "
           "and takes any capacity)";
}

std::string RingSession::refusal(const Call& /*call*/) { return ""; }

bool RingSession::endsTheProcess(const Call& call) {
    // at() throws std::out_of_range for a member that is no row of the table, rather than calling
    // through a bad pointer.
    return ringCalls.at(call.member).endsTheProcess(queue, probe);
}

int RingSession::make(const Call& call) {
    return ringCalls.at(call.member).make(queue, probe, call.value);
}

RingState RingSession::state() const {
    RingState state;
    state.capacity = probe.capacity();
    state.front = probe.front();
    state.rear = probe.rear();
    state.itemCount = probe.itemCount();
    // slots and held grow together, so one index is valid in both, as slotText() needs; at
    // capacity 0 both stay empty.
    for (int index = 0; index < state.capacity; ++index) {
        state.slots.push_back(probe.slot(index));
        state.held.push_back(probe.holds(index));
    }
    return state;
}

}  // namespace lab
