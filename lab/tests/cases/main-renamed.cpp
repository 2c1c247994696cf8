#include "queue.hpp"

#include <iostream>

using namespace std;

// The demonstration script: fill part of a capacity-5 ring, look at it, and drain it.
// The command line is never read.
int main() {
    Queue ring{5};

    ring.enqueue(1);
    ring.enqueue(2);
    ring.enqueue(3);

    cout << "The front element is " << ring.peek() << endl;

    ring.dequeue();
    ring.enqueue(4);

    const int count = ring.size();
    cout << "The queue size is " << count << endl;

    ring.dequeue();
    ring.dequeue();
    ring.dequeue();

    if (ring.isEmpty()) {
        cout << "The queue is empty\n";
    } else {
        cout << "The queue is not empty\n";
    }

    // The transcript is the whole product, so output that could not be written is a
    // failure: flush now, while the status can still say so.
    cout.flush();
    if (!cout) {
        cerr << "ring_fifo_demo: write error\n";
        return 1;
    }
    return 0;
}
