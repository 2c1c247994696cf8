#include "random_scripts.hpp"

#include <climits>

namespace queue_check {

namespace {

// A number from 0 to bound - 1: the generator's output reduced, the same everywhere.
int below(std::mt19937& random, int bound) {
    return static_cast<int>(random() % static_cast<std::uint32_t>(bound));
}

// A value to add: mostly small, sometimes negative, now and then an end of int's range.
int valueFrom(std::mt19937& random) {
    switch (below(random, 10)) {
    case 0:
        return INT_MIN;
    case 1:
        return INT_MAX;
    case 2:
    case 3:
        return -below(random, 1000);
    default:
        return below(random, 100);
    }
}

// Each script has a generator of its own, seeded from the seed and its index, so that one
// script is the same however many are asked for.
std::mt19937 generatorFor(std::uint32_t seed, int index, std::uint32_t kind) {
    std::seed_seq sequence{seed, static_cast<std::uint32_t>(index), kind};
    return std::mt19937(sequence);
}

enum class RingEnd { Any, Overflow, Underflow, PeekUnderflow, Wrap };

std::string ringScript(std::mt19937& random, int capacity, RingEnd end) {
    std::string script = "Queue queue(" + std::to_string(capacity) + ")\n";
    int count = 0;
    const auto enqueue = [&] {
        script += "enqueue(" + std::to_string(valueFrom(random)) + ")\n";
        ++count;
    };
    const auto dequeue = [&] {
        script += "dequeue()\n";
        --count;
    };
    if (end == RingEnd::Wrap) {
        for (int round = 0; round < 3; ++round) {
            while (count < capacity) {
                enqueue();
            }
            while (count > 0) {
                dequeue();
            }
        }
        return script + "isEmpty()\n";
    }
    const int calls = 1 + below(random, 30);
    for (int call = 0; call < calls; ++call) {
        const int choice = below(random, 20);
        if (choice < 9 && count < capacity) {
            enqueue();
        } else if (choice < 14 && count > 0) {
            dequeue();
        } else if (choice < 16 && count > 0) {
            script += "peek()\n";
        } else if (choice < 17) {
            script += "size()\n";
        } else if (choice < 19) {
            script += "isEmpty()\n";
        } else {
            script += "isFull()\n";
        }
    }
    if (end == RingEnd::Any) {
        const int fatal = below(random, 9);
        end = fatal == 0   ? RingEnd::Overflow
              : fatal == 1 ? RingEnd::Underflow
              : fatal == 2 ? RingEnd::PeekUnderflow
                           : RingEnd::Any;
    }
    switch (end) {
    case RingEnd::Overflow:
        while (count < capacity) {
            enqueue();
        }
        return script + "enqueue(" + std::to_string(valueFrom(random)) + ")\n";
    case RingEnd::Underflow:
    case RingEnd::PeekUnderflow:
        while (count > 0) {
            dequeue();
        }
        return script + (end == RingEnd::Underflow ? "dequeue()\n" : "peek()\n");
    default:
        return script;
    }
}

}  // namespace

std::string randomRingScript(std::uint32_t seed, int index) {
    std::mt19937 random = generatorFor(seed, index, 1);
    switch (index) {
    case 0:
        return ringScript(random, 0, RingEnd::Any);
    case 1:
        return ringScript(random, 1, RingEnd::Any);
    case 2:
        return ringScript(random, 1 + below(random, 6), RingEnd::Overflow);
    case 3:
        return ringScript(random, 1 + below(random, 6), RingEnd::Underflow);
    case 4:
        return ringScript(random, 1 + below(random, 6), RingEnd::PeekUnderflow);
    case 5:
        return ringScript(random, 2 + below(random, 5), RingEnd::Wrap);
    default:
        return ringScript(random, below(random, 13), RingEnd::Any);
    }
}

std::string randomChainScript(std::uint32_t seed, int index) {
    std::mt19937 random = generatorFor(seed, index, 2);
    std::string script = "Queue queue\n";
    int count = 0;
    const int calls = 1 + below(random, 30);
    for (int call = 0; call < calls; ++call) {
        const int choice = below(random, 10);
        if (choice < 5) {
            script += "enQueue(" + std::to_string(valueFrom(random)) + ")\n";
            ++count;
        } else if (choice < 8) {
            script += "deQueue()\n";  // on an empty chain too, where it does nothing
            count = count > 0 ? count - 1 : 0;
        } else if (count > 0) {
            script += choice == 8 ? "queue.front->data\n" : "queue.rear->data\n";
        }
    }
    return script;
}

}  // namespace queue_check
