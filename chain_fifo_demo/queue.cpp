#include "queue.hpp"

QNode::QNode(int value) : data(value) {}

Queue::~Queue() {
    while (front != nullptr) {
        deQueue();
    }
}

void Queue::enQueue(int value) {
    // Allocating before touching either end keeps the queue whole if allocation throws.
    auto* node = new QNode(value);
    if (rear == nullptr) {
        front = node;
        rear = node;
        return;
    }
    rear->link = node;
    rear = node;
}

void Queue::deQueue() {
    if (front == nullptr) {
        return;
    }
    const QNode* removed = front;
    front = front->link;
    if (front == nullptr) {
        rear = nullptr;
    }
    delete removed;
}
