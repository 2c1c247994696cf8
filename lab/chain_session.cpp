#include "chain_session.hpp"

std::string ChainSession::tooLargeToDraw(const Script& /*script*/) { return ""; }

std::string ChainSession::refusal(const Call& call) {
    const std::string& name = call.form->name;
    if ((name == "front->data" || name == "rear->data") && queue.front == nullptr) {
        const std::string end = name.substr(0, name.find("->"));
        return "the chain is empty, so queue." + end +
               " is null, and reading data through a null pointer is undefined behaviour: the "
               "real program could crash, or print any number and go on";
    }
    return "";
}

bool ChainSession::endsTheProcess(const Call& /*call*/) { return false; }

std::string ChainSession::make(const Call& call) {
    const std::string& name = call.form->name;
    if (name == "enQueue") {
        queue.enQueue(call.value);
        ++length;
        return "";
    }
    if (name == "deQueue") {
        if (queue.front != nullptr) {
            --length;
        }
        queue.deQueue();
        return "";
    }
    return std::to_string(name == "front->data" ? queue.front->data : queue.rear->data);
}

ChainState ChainSession::state() const {
    ChainState state;
    state.length = length;
    const std::size_t shown = length > ChainState::mostDrawn ? ChainState::shownFromFront : length;
    const QNode* node = queue.front;
    for (std::size_t index = 0; index < shown && node != nullptr; ++index, node = node->link) {
        state.values.push_back(node->data);
    }
    if (queue.rear != nullptr) {
        state.rearValue = queue.rear->data;
    }
    return state;
}
