// What each step did to the chain, worked out from the call and the real states before and
// after it: the parts a picture marks, and the sentence that says why.
#if defined(__GNUC__)
// A call of the table without its sentence is an error in every build, not a warning.
#pragma GCC diagnostic error "-Wswitch"
#endif
#include "chain_session.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace lab {

namespace {

std::string nodes(std::size_t count) {
    return count == 1 ? "the one node" : "the " + std::to_string(count) + " nodes";
}

}  // namespace

std::string ChainSession::stateInWords(const ChainState& state) {
    if (state.length == 0) {
        return "the chain is empty: front and rear are null";
    }
    std::string words = "the chain holds ";
    for (std::size_t index = 0; index < state.values.size(); ++index) {
        words += (index == 0 ? "" : ", ") + std::to_string(state.values[index]);
    }
    if (state.elided()) {
        const std::size_t left = state.length - state.values.size() - 1;
        words += (left == 0 ? "" : ", " + std::to_string(left) + " more") + ", " +
                 std::to_string(state.rearValue);
    }
    return words + " from front to rear";
}

ChainChange ChainSession::changeOf(const ChainState* before, const Step<ChainState>& step) {
    ChainChange change;
    if (before == nullptr) {
        return change;
    }
    if (step.endOfMain) {
        change.freedAtTheEnd = before->length;
        return change;
    }
    const ChainState& after = step.state;
    change.added = after.length > before->length;
    if (after.length < before->length) {
        change.freed = before->values.front();
    }
    return change;
}

std::string ChainSession::changedText(const ChainState* before, const Step<ChainState>& step) {
    const ChainChange change = changeOf(before, step);
    if (change.added) {
        return "node " + std::to_string(step.state.rearValue) + " added at rear";
    }
    if (change.freed) {
        return "node " + std::to_string(*change.freed) + " freed";
    }
    if (change.freedAtTheEnd > 0) {
        return std::to_string(change.freedAtTheEnd) +
               (change.freedAtTheEnd == 1 ? " node freed" : " nodes freed");
    }
    return "";
}

std::string ChainSession::why(const ChainState* before, const Step<ChainState>& step) {
    if (before == nullptr) {
        return "the queue starts empty: front and rear are both null";
    }
    if (step.endOfMain) {
        if (before->length == 0) {
            return "main returns, and ~Queue finds front null: there is nothing to free";
        }
        return "main returns, and ~Queue calls deQueue until front is null: it frees " +
               nodes(before->length) + " still held";
    }
    if (step.form == nullptr) {
        throw std::logic_error("a step after the constructor's without its call: " + step.call);
    }
    const ChainState& after = step.state;
    const ChainChange change = changeOf(before, step);
    // One case a row of chain_calls.def, each for what its real call does: a row added there
    // without its sentence here does not build (-Wswitch, an error in this file).
    switch (member(*step.form)) {
    case ChainMember::enQueue: {
        const std::string made = "new QNode(" + std::to_string(after.rearValue) + ")";
        if (before->length == 0) {
            return made + " becomes both front and rear: the chain was empty";
        }
        return made + " is linked after rear's " + std::to_string(before->rearValue) +
               ", and rear moves on to it";
    }
    case ChainMember::deQueue:
        if (!change.freed) {
            return "front is null, so deQueue returns at once and changes nothing";
        }
        if (after.length == 0) {
            return "the last node, " + std::to_string(*change.freed) +
                   ", is freed, so front and rear are null again";
        }
        return "the front node, " + std::to_string(*change.freed) +
               ", is freed, and front moves on to " + std::to_string(after.values.front());
    case ChainMember::front:
        return "front->data is " + step.returned + ", the oldest value; nothing changes";
    case ChainMember::rear:
        return "rear->data is " + step.returned + ", the newest value; nothing changes";
    }
    throw std::logic_error("no row of chain_calls.def is " + step.form->name);
}

}  // namespace lab
