#pragma once

// One held value in the queue's chain.
struct QNode {
    int data;
    QNode* link = nullptr;  // the node added just after this one; null for the newest

    // Holds `value` with a null link; any int, zero and negatives included.
    explicit QNode(int value);
};

// A first-in, first-out queue of ints in a singly linked chain of heap nodes, with no
// capacity limit. It writes nothing. Its user reads the values at the ends directly, as
// front->data and rear->data, and only while the queue is not empty.
struct Queue {
    // The chain, written down once:
    //   front and rear are both null (empty) or both non-null.
    //   Following link from front reaches rear, and rear's link is null.
    //   Every node in the chain was allocated by enQueue and belongs to this queue.
    //   No count is kept.
    QNode* front = nullptr;  // the oldest node
    QNode* rear = nullptr;   // the newest node

    // Starts empty, with both ends null.
    Queue() = default;

    // Releases every node still in the chain; a queue left holding values leaks nothing.
    ~Queue();

    // Two queues would own one chain and free it twice, so a queue is never copied or moved.
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    Queue(Queue&&) = delete;
    Queue& operator=(Queue&&) = delete;

    // Appends a new node holding `value` at the rear; on an empty queue the node becomes
    // both ends. A failed allocation throws std::bad_alloc and leaves the queue unchanged.
    void enQueue(int value);

    // Removes and releases the front node, clearing both ends when it was the last; on an
    // empty queue it does nothing at all.
    void deQueue();
};
