// The bare replay that the labs' scale benchmark sets beside them: the same calls as its
// scripts, made in a loop on the program's own queue, with no reading, drawing or steps.
//
// usage: fifo_lab_replay_ring N    N calls on a ring of 3: enqueue(k) and dequeue() in turn
//        fifo_lab_replay_chain N   N calls of enQueue(k) on a chain
#include "queue.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " N\n";
        return 2;
    }
    const long calls = std::strtol(argv[1], nullptr, 10);
#ifdef FIFO_RING
    Queue queue(3);
    for (long call = 0; call < calls; ++call) {
        if (call % 2 == 0) {
            queue.enqueue(static_cast<int>(call / 2));
        } else {
            static_cast<void>(queue.dequeue());
        }
    }
#else
    Queue queue;
    for (long call = 0; call < calls; ++call) {
        queue.enQueue(static_cast<int>(call));
    }
#endif
    std::cout.flush();
    return std::cout ? 0 : 1;
}
