/*
 * Makes a script's calls on the real queue by looking each one up in a table, and copies the
 * ring's state out through the probe. A call carries its row's index, which the grammar hands out
 * by listing the forms in table order. Before each call the run asks whether it would end the
 * process, and makes it here just when it would not. The queue and its probe are shared by all
 * these steps, so each answer depends on the calls made before it.
 */
#include "ring_session.hpp"

#include <array>
#include <cstddef>

namespace lab {

namespace {

// The ring's calls, each with the member it makes and when it ends the process. The
// grammar, the run, the messages and the page's buttons are all made from this table, so a
// call added here is a call everywhere.
struct RingCall {
    CallForm form;
    // The result is an int for every call: 0 where nothing is returned, 0 or 1 for a bool. The
    // form's result kind tells the run how to show it.
    int (*make)(Queue& queue, RingProbe& probe, int value) = nullptr;
    bool (*endsTheProcess)(Queue& queue) = nullptr;  // null for a call that never does
};

// A row's position is its Call::member. The size must match the rows: one row too few would leave
// an empty row whose make is null.
const std::array<RingCall, 6> ringCalls{{
    {{"enqueue", CallForm::Shape::Value, CallForm::Result::Nothing,
      "on a full ring: the overflow notice, exit status 1", "queue.cpp", "Queue::enqueue("},
     [](Queue& /*queue*/, RingProbe& probe, int value) {
         probe.enqueue(value);
         return 0;
     },
     [](Queue& queue) { return queue.isFull(); }},
    {{"dequeue", CallForm::Shape::NoValue, CallForm::Result::Int,
      "on an empty ring: the underflow notice, exit status 1", "queue.cpp", "Queue::dequeue("},
     [](Queue& queue, RingProbe& /*probe*/, int /*value*/) { return queue.dequeue(); },
     [](Queue& queue) { return queue.isEmpty(); }},
    {{"peek", CallForm::Shape::NoValue, CallForm::Result::Int,
      "on an empty ring: the underflow notice, exit status 1", "queue.cpp", "Queue::peek("},
     [](Queue& queue, RingProbe& /*probe*/, int /*value*/) { return queue.peek(); },
     [](Queue& queue) { return queue.isEmpty(); }},
    {{"size", CallForm::Shape::NoValue, CallForm::Result::Int, "", "queue.cpp", "Queue::size("},
     [](Queue& queue, RingProbe& /*probe*/, int /*value*/) { return queue.size(); },
     nullptr},
    {{"isEmpty", CallForm::Shape::NoValue, CallForm::Result::Bool, "", "queue.cpp",
      "Queue::isEmpty("},
     [](Queue& queue, RingProbe& /*probe*/, int /*value*/) {
         return static_cast<int>(queue.isEmpty());
     },
     nullptr},
    {{"isFull", CallForm::Shape::NoValue, CallForm::Result::Bool, "", "queue.cpp",
      "Queue::isFull("},
     [](Queue& queue, RingProbe& /*probe*/, int /*value*/) {
         return static_cast<int>(queue.isFull());
     },
     nullptr},
}};

}  // namespace

// Built on first use and kept until the program ends, because each Call the reader makes points at
// a form inside it.
const Grammar& RingSession::grammar() {
    static const Grammar made = [] {
        Grammar grammar{"ring_fifo_lab",
                        true,
                        {},
                        {{"enQueue", "enqueue"}, {"deQueue", "dequeue"}},
                        "ring_fifo_demo",
                        {"constructor", CallForm::Shape::Value, CallForm::Result::Nothing, "",
                         "queue.cpp", "Queue::Queue("},
                        {}};
        // Keep the table's order and skip no row, or a call's index would pick another row's
        // function.
        for (const RingCall& call : ringCalls) {
            grammar.calls.push_back(call.form);
        }
        return grammar;
    }();
    return made;
}

std::string RingSession::tooLargeToDraw(const Script& script) {
    // A capacity of 12 passes and 13 is refused. A negative one passes too, and is left to the
    // queue's constructor.
    if (script.capacity <= mostSlotsDrawn) {
        return "";
    }
    return "Queue queue(" + std::to_string(script.capacity) + ") is too large to draw: at most " +
           std::to_string(mostSlotsDrawn) +
           " slots fit a picture and an 80-column terminal (--format transcript draws nothing, "
           "and takes any capacity)";
}

// An enqueue on a full ring is not refused either: endsTheProcess picks it out.
std::string RingSession::refusal(const Call& /*call*/) { return ""; }

// Answers for the queue as it stands, so it must be asked just before the call, not ahead for a
// whole script.
bool RingSession::endsTheProcess(const Call& call) {
    const auto ends = ringCalls.at(call.member).endsTheProcess;
    return ends != nullptr && ends(queue);
}

// Ask endsTheProcess first: a call that overflows or underflows here would end the lab's own
// process.
int RingSession::make(const Call& call) {
    return ringCalls.at(call.member).make(queue, probe, call.value);
}

RingState RingSession::state() const {
    RingState state;
    state.capacity = probe.capacity();
    state.front = probe.front();
    state.rear = probe.rear();
    state.itemCount = probe.itemCount();
    // Both vectors grow together, in array order from [0] rather than from front, so one index
    // serves both. Capacity 0 leaves them empty.
    for (int index = 0; index < state.capacity; ++index) {
        state.slots.push_back(probe.slot(index));
        state.held.push_back(probe.holds(index));
    }
    return state;
}

}  // namespace lab
