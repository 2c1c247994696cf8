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

// A ring's script as it is written, with the count of values it holds at each line, so
// that every call chosen is one the script means (a dequeue only where a value is held,
// unless it is the underflow the script ends in).
class RingScript {
public:
    RingScript(std::mt19937& generator, int slots)
        : random(generator),
          capacity(slots),
          script("Queue queue(" + std::to_string(slots) + ")\n") {}

    // Fills and drains the ring three times, so that rear and front pass the last slot.
    std::string wrapped() {
        for (int round = 0; round < 3; ++round) {
            fill();
            drain();
        }
        return script + "isEmpty()\n";
    }

    // Up to 30 calls chosen at random, then, for RingEnd::Any, one chance in three of a call
    // that ends the process; `end` names one to end with.
    std::string randomCallsEnding(RingEnd end) {
        const int calls = 1 + below(random, 30);
        for (int call = 0; call < calls; ++call) {
            oneCall(below(random, 20));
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
            fill();
            return script + "enqueue(" + std::to_string(valueFrom(random)) + ")\n";
        case RingEnd::Underflow:
        case RingEnd::PeekUnderflow:
            drain();
            return script + (end == RingEnd::Underflow ? "dequeue()\n" : "peek()\n");
        default:
            return script;
        }
    }

private:
    void enqueue() {
        script += "enqueue(" + std::to_string(valueFrom(random)) + ")\n";
        ++count;
    }
    void dequeue() {
        script += "dequeue()\n";
        --count;
    }
    void fill() {
        while (count < capacity) {
            enqueue();
        }
    }
    void drain() {
        while (count > 0) {
            dequeue();
        }
    }
    // The call that `choice`, from 0 to 19, names where the ring allows it.
    void oneCall(int choice) {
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

    std::mt19937& random;
    int capacity;
    std::string script;
    int count = 0;  // the values the ring holds after the script so far
};

std::string ringScript(std::mt19937& random, int capacity, RingEnd end) {
    RingScript script(random, capacity);
    return end == RingEnd::Wrap ? script.wrapped() : script.randomCallsEnding(end);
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
