#include "queue.hpp"

#include <iostream>

// The demonstration script: fill and drain the chain completely, refill it, drop one value,
// and report the two ends. The command line is never read.
int main() {
    Queue queue;

    queue.enQueue(10);
    queue.enQueue(20);
    queue.deQueue();
    queue.deQueue();  // the last value: both ends become null again

    queue.enQueue(30);
    queue.enQueue(40);
    queue.enQueue(50);
    queue.deQueue();

    // Two values are queued here, so both ends point at nodes.
    std::cout << "Queue Front : " << queue.front->data << std::endl;
    std::cout << "Queue Rear : " << queue.rear->data;

    // The transcript is the whole product, so output that could not be written is a
    // failure: flush now, while the status can still say so.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "chain_fifo_demo: write error\n";
        return 1;
    }
    return 0;
}
