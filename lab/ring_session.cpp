#include "ring_session.hpp"

namespace {

std::string shownBool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string RingSession::tooLargeToDraw(const Script& script) {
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
    const std::string& name = call.form->name;
    if (name == "enqueue") {
        return queue.isFull();
    }
    return (name == "dequeue" || name == "peek") && queue.isEmpty();
}

std::string RingSession::make(const Call& call) {
    const std::string& name = call.form->name;
    if (name == "enqueue") {
        probe.enqueue(call.value);
        return "";
    }
    if (name == "dequeue") {
        return std::to_string(queue.dequeue());
    }
    if (name == "peek") {
        return std::to_string(queue.peek());
    }
    if (name == "size") {
        return std::to_string(queue.size());
    }
    if (name == "isEmpty") {
        return shownBool(queue.isEmpty());
    }
    return shownBool(queue.isFull());
}

RingState RingSession::state() const {
    RingState state;
    state.capacity = probe.capacity();
    state.front = probe.front();
    state.rear = probe.rear();
    state.itemCount = probe.itemCount();
    for (int index = 0; index < state.capacity; ++index) {
        state.slots.push_back(probe.slot(index));
        state.held.push_back(probe.holds(index));
    }
    return state;
}
