#pragma once

#include "queue.hpp"

#include <cstddef>
#include <optional>
#include <vector>

// A view of one ring's private fields, for the tests and the labs; the program never uses it.
//
// A slot's value can be read only if the slot has been written, and the probe knows that
// from the run, not from memory: it is attached to a new queue, and values are added
// through it, so it sees each slot that an enqueue fills. Reading a slot that was never
// written (an uninitialised int) is therefore impossible through it.
class RingProbe {
public:
    // Watches `watched`, which must be new (nothing added yet); the probe must not outlive it.
    explicit RingProbe(Queue& watched)
        : queue(watched),
          written(watched.capacity > 0 ? static_cast<std::size_t>(watched.capacity) : 0, false) {}

    // The queue's own enqueue, then notes slot rear as written; an overflow ends the
    // process inside the call, as it would without the probe. A rear outside the slots,
    // which only a broken queue.cpp leaves, marks nothing.
    void enqueue(int value) {
        queue.enqueue(value);
        if (queue.rear >= 0 && queue.rear < static_cast<int>(written.size())) {
            written[static_cast<std::size_t>(queue.rear)] = true;
        }
    }

    [[nodiscard]] int capacity() const { return queue.capacity; }
    [[nodiscard]] int front() const { return queue.front; }
    [[nodiscard]] int rear() const { return queue.rear; }
    [[nodiscard]] int itemCount() const { return queue.itemCount; }

    // The value last stored in slot `index`, or nothing for a slot never written through
    // this probe (or outside 0 .. capacity - 1).
    [[nodiscard]] std::optional<int> slot(int index) const {
        if (index < 0 || index >= queue.capacity || !written[static_cast<std::size_t>(index)]) {
            return std::nullopt;
        }
        return queue.arr[index];
    }

    // Whether slot `index` holds a queued value, in the run front, front+1, ... of itemCount
    // slots (mod capacity); a written slot outside that run is stale, and an index outside
    // 0 .. capacity - 1 holds nothing.
    [[nodiscard]] bool holds(int index) const {
        return inRun(index, queue.front, queue.itemCount, queue.capacity);
    }

    // Whether slot `index` of a ring of `slots` slots is one of the `count` slots that run
    // from slot `first` (0 <= first < slots) past the last slot round to slot 0; false for
    // an index outside 0 .. slots - 1. Apart from the queue, so that a test can ask it of a
    // ring of nearly INT_MAX slots without allocating one.
    [[nodiscard]] static bool inRun(int index, int first, int count, int slots) {
        if (index < 0 || index >= slots) {
            return false;
        }
        // index - first + slots would overflow int above 2^30 slots; both branches here stay
        // within 0 .. slots - 1.
        const int offset = index >= first ? index - first : slots - (first - index);
        return offset < count;
    }

private:
    Queue& queue;
    std::vector<bool> written;  // written[i]: slot i has been filled by an enqueue
};
