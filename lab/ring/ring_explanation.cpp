// What each step did to the ring, worked out from the call and the real states before and
// after it: the parts a picture marks, and the sentence that says why.
#if defined(__GNUC__)
// A call of the table without its sentence is an error in every build, not a warning.
#pragma GCC diagnostic error "-Wswitch"
#endif
#include "ring_session.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace lab {

namespace {

std::string slotName(int index) { return "slot [" + std::to_string(index) + "]"; }

// How an index moved on by one, as the queue works it out: "rear moves from 1 to 2:
// (1 + 1) % 5 is 2", a wrap named as one.
std::string moved(const char* name, int from, int onto, int capacity) {
    // The sum is rebuilt from from and capacity, while onto comes from the state the queue really
    // reached, so the sentence sets the arithmetic beside the outcome and does not compute the
    // outcome itself.
    const std::string sum = "(" + std::to_string(from) + " + 1) % " + std::to_string(capacity);
    // From the last slot the remainder is 0. With capacity 5 and from 4 the text is "moves from 4
    // to 0: (4 + 1) % 5 wraps to the first slot". With capacity 1 the index goes from 0 to 0, so
    // it "stays at 0" although the step was taken.
    if (from + 1 == capacity) {
        const std::string wrap =
            capacity == 1 ? " wraps to the one slot" : " wraps to the first slot";
        return std::string(name) +
               (from == onto
                    ? " stays at " + std::to_string(onto)
                    : " moves from " + std::to_string(from) + " to " + std::to_string(onto)) +
               ": " + sum + wrap;
    }
    // The first enqueue comes here too, even with one slot: rear -1 gives (-1 + 1) % capacity,
    // which is 0.
    return std::string(name) + " moves from " + std::to_string(from) + " to " +
           std::to_string(onto) + ": " + sum + " is " + std::to_string(onto);
}

// Why a call that ends the process when the ring is empty ended it.
std::string underflowed(const char* member) {
    return std::string("isEmpty() is true, as itemCount is 0: ") + member +
           " writes the underflow notice, and std::exit(1) ends the process";
}

std::string truth(bool value) { return value ? "true" : "false"; }

}  // namespace

// Puts a whole state on one line. With three slots it may read "front 1, rear 1, itemCount 1;
// slots stale 4, 7, unwritten".
std::string RingSession::stateInWords(const RingState& state) {
    std::string words = "front " + std::to_string(state.front) + ", rear " +
                        std::to_string(state.rear) + ", itemCount " +
                        std::to_string(state.itemCount) + "; ";
    if (state.capacity == 0) {
        return words + "no slots";
    }
    words += "slots ";
    for (int index = 0; index < state.capacity; ++index) {
        const auto& value = state.slots[static_cast<std::size_t>(index)];
        words += index == 0 ? "" : ", ";
        // An empty value means the slot was never written, so it must be ruled out before the
        // value is read. Only a written slot is then split into held, shown bare, and stale.
        if (!value) {
            words += "unwritten";
        } else {
            words += (state.held[static_cast<std::size_t>(index)] ? "" : "stale ") +
                     std::to_string(*value);
        }
    }
    return words;
}

// Works out the change by comparing two states, without looking at which call was made. The
// constructor's step has no state before it, and a fatal step or the end of main is not compared,
// so these return the change as it was created.
RingChange RingSession::changeOf(const RingState* before, const Step<RingState>& step) {
    RingChange change;
    if (before == nullptr || step.fatal || step.endOfMain) {
        return change;
    }
    const RingState& after = step.state;
    // The count tells an enqueue from a dequeue, because the indexes cannot always do so: in a
    // ring of one slot, rear goes from 0 to 0 when a value is written over a stale one.
    if (after.itemCount > before->itemCount) {
        change.written = after.rear;
        // Read from the state before, since the state after already holds the new value there. It
        // stays empty if the slot had never been written.
        change.overwritten = before->slots[static_cast<std::size_t>(after.rear)];
    } else if (after.itemCount < before->itemCount) {
        // The value given up was at the old front; after.front has already moved past it.
        change.staled = before->front;
    }
    change.frontMoved = after.front != before->front;
    change.rearMoved = after.rear != before->rear;
    change.countChanged = after.itemCount != before->itemCount;
    return change;
}

// Lists the parts in a fixed order, joined by "; ". A first enqueue gives "slot [0] written; rear
// -1 -> 0; itemCount 0 -> 1", and a step that changed nothing gives an empty string.
std::string RingSession::changedText(const RingState* before, const Step<RingState>& step) {
    const RingChange change = changeOf(before, step);
    std::vector<std::string> parts;
    if (change.written >= 0) {
        parts.push_back(slotName(change.written) + " written");
    }
    const auto moves = [&parts](const char* name, int from, int onto) {
        parts.push_back(std::string(name) + " " + std::to_string(from) + " -> " +
                        std::to_string(onto));
    };
    // before can be dereferenced under these flags, because changeOf sets them only after it has
    // found before non-null.
    if (change.frontMoved) {
        moves("front", before->front, step.state.front);
    }
    if (change.rearMoved) {
        moves("rear", before->rear, step.state.rear);
    }
    if (change.countChanged) {
        moves("itemCount", before->itemCount, step.state.itemCount);
    }
    if (change.staled >= 0) {
        parts.push_back(slotName(change.staled) + " left stale");
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// A null before marks the constructor's step, which is explained from its capacity alone. Later
// steps are explained by the member their call names, with the numbers taken from the states on
// either side.
std::string RingSession::why(const RingState* before, const Step<RingState>& step) {
    const RingState& after = step.state;
    if (before == nullptr) {
        if (after.capacity == 0) {
            return "the constructor allocates an array of no slots: itemCount 0 equals capacity "
                   "0, so the ring is empty and full at once";
        }
        const std::string slots =
            after.capacity == 1 ? "1 slot" : std::to_string(after.capacity) + " slots";
        return "the constructor allocates " + slots +
               " and writes none of them: front is 0 and rear -1, so the first value goes to "
               "slot [0]";
    }
    // The switch dereferences form, so a step without one is stopped here, with its call in the
    // message.
    if (step.form == nullptr) {
        throw std::logic_error("a step after the constructor's without its call: " + step.call);
    }
    // One case a row of ring_calls.def, each for what its real call does: a row added there
    // without its sentence here does not build (-Wswitch, an error in this file).
    switch (member(*step.form)) {
    case RingMember::enqueue: {
        // A fatal enqueue is explained from the state it found, which is the one that made
        // isFull() true.
        if (step.fatal) {
            return "isFull() is true, as itemCount " + std::to_string(before->itemCount) +
                   " equals capacity " + std::to_string(before->capacity) +
                   ": enqueue writes the overflow notice, and std::exit(1) ends the process";
        }
        const RingChange change = changeOf(before, step);
        // written is usable as an index because an enqueue that returns has raised itemCount, and
        // that is when changeOf sets it.
        const int value = after.slots[static_cast<std::size_t>(change.written)].value_or(0);
        std::string sentence = moved("rear", before->rear, after.rear, after.capacity) + ", and " +
                               slotName(change.written) + " takes " + std::to_string(value);
        // A slot outside the held run may still hold an old value: the new one goes over it.
        if (change.overwritten) {
            sentence += " over the stale " + std::to_string(*change.overwritten);
        }
        return sentence;
    }
    case RingMember::dequeue: {
        if (step.fatal) {
            return underflowed("dequeue");
        }
        const RingChange change = changeOf(before, step);
        // The value is looked up in the state before, at the slot front has just left. Taking 4
        // from slot [0] of three reads "front moves from 0 to 1: (0 + 1) % 3 is 1; slot [0] keeps
        // 4, now stale: dequeue does not clear it".
        const int value = before->slots[static_cast<std::size_t>(change.staled)].value_or(0);
        return moved("front", before->front, after.front, after.capacity) + "; " +
               slotName(change.staled) + " keeps " + std::to_string(value) +
               ", now stale: dequeue does not clear it";
    }
    case RingMember::peek:
        if (step.fatal) {
            return underflowed("peek");
        }
        return "peek returns " + step.returned + ", the oldest value, from " +
               slotName(after.front) + " at front, and changes nothing";
    case RingMember::size:
        return "size returns itemCount, " + step.returned + ", and changes nothing";
    case RingMember::isEmpty: {
        const bool empty = after.itemCount == 0;
        return "isEmpty compares size() with 0: " + std::to_string(after.itemCount) +
               (empty ? " is 0" : " is not 0") + ", so it returns " + truth(empty) +
               " and changes nothing";
    }
    case RingMember::isFull: {
        // In a ring of no slots this compares 0 with 0 and gives true, just as isEmpty does.
        const bool full = after.itemCount == after.capacity;
        return "isFull compares size() with capacity: " + std::to_string(after.itemCount) +
               (full ? " is " : " is not ") + std::to_string(after.capacity) + ", so it returns " +
               truth(full) + " and changes nothing";
    }
    }
    // Each case returns, so this is reached only if member gives a value that matches none of
    // them.
    throw std::logic_error("no row of ring_calls.def is " + step.form->name);
}

}  // namespace lab
