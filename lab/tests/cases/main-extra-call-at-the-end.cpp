#include "queue.hpp"

#include <iostream>

// The demonstration script: fill part of a capacity-5 ring, look at it, and drain it.
// The command line is never read.
int main() {
    Queue queue(5);

    queue.enqueue(1);
    queue.enqueue(2);
    queue.enqueue(3);

    const int frontValue = queue.peek();
    std::cout << "The front element is " << frontValue << std::endl;

    queue.dequeue();
    queue.enqueue(4);

    const int count = queue.size();
    std::cout << "The queue size is " << count << std::endl;

    queue.dequeue();
    queue.dequeue();
    queue.dequeue();

    if (queue.isEmpty()) {
        std::cout << "The queue is empty\n";
    } else {
        std::cout << "The queue is not empty\n";
    }

    // The transcript is the whole product, so output that could not be written is a
    // failure: flush now, while the status can still say so.
    queue.size();

    std::cout.flush();
    if (!std::cout) {
        std::cerr << "ring_fifo_demo: write error\n";
        return 1;
    }
    return 0;
}
