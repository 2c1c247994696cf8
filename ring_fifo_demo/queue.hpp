#pragma once

// A first-in, first-out queue of ints in one fixed-size heap array used as a ring.
//
// The queue reports on standard output: each successful enqueue and dequeue writes a
// trace line, and an impossible operation (enqueue on a full queue, dequeue or peek on
// an empty one) writes a two-line notice and ends the process with exit status 1.
class Queue {
public:
    // Allocates `slotCount` uninitialised slots; a negative count, or one whose array does
    // not fit std::size_t in bytes, throws std::bad_array_new_length, and 0 gives a queue
    // that is both empty and full.
    explicit Queue(int slotCount);

    // Releases the array, whatever the queue still holds.
    ~Queue();

    // Two queues would own one array and free it twice, so a queue is never copied or moved.
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    Queue(Queue&&) = delete;
    Queue& operator=(Queue&&) = delete;

    // Traces "Inserting <value>" and adds the value at the rear; on a full queue it writes
    // only the overflow notice and exits with status 1.
    void enqueue(int value);

    // Traces "Removing <value>" and removes and returns the front value; on an empty queue
    // it writes only the underflow notice and exits with status 1.
    int dequeue();

    // Returns the front value and writes nothing; on an empty queue it writes the underflow
    // notice and exits with status 1.
    [[nodiscard]] int peek();

    // Returns the number of values held, 0 for a new queue.
    [[nodiscard]] int size();

    // Returns whether no value is held; true from the start at any capacity.
    [[nodiscard]] bool isEmpty();

    // Returns whether every slot holds a value; true from the start at capacity 0.
    [[nodiscard]] bool isFull();

private:
    // The one door to the fields from outside, for the tests and the labs
    // (ring_fifo_demo/ring_probe.hpp); the program never reads them.
    friend class RingProbe;

    // The ring, written down once:
    //   0 <= itemCount <= capacity.
    //   The values sit in slots front, front+1, ..., rear (mod capacity), oldest first;
    //   every other slot is stale and never read.
    //   (rear + 1) % capacity == (front + itemCount) % capacity, so an empty queue's next
    //   value lands in slot front, and a full queue's rear is the slot just before front.
    //   rear starts at -1, so the first value lands in slot 0.
    //   front and rear are never reset when the queue empties: they keep travelling.
    // Every modulo runs only after the full or empty test has passed, so capacity 0 never
    // reaches a division.
    int* arr;      // capacity slots, owned: allocated once here, released in ~Queue
    int capacity;  // fixed for the queue's life
    int front = 0;
    int rear = -1;
    int itemCount = 0;
};
