#include "random_scripts.hpp"

#include <climits>
#include <vector>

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

// A call as a random script makes it, one row of the queue's table of calls each: how often,
// and, for the model of the queue the script is written against, when it is not to be made
// and what it does to the values held.
struct RandomCall {
    const char*
        text;  // as a script writes it, before its "(" or alone: "enqueue", "queue.front->data"
    bool takesValue;
    int weight;
    bool (*notMade)(int size, int capacity);  // it would end the process, or read no node
    int (*held)(int size);                    // the values it adds to `size`
};

constexpr bool takesValue(const char* shape) { return shape[0] == 'V'; }
constexpr bool readsAField(const char* shape) { return shape[0] == 'F'; }

const std::vector<RandomCall> ringCalls{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE)         \
    {#NAME, takesValue(#SHAPE), WEIGHT,                                             \
     []([[maybe_unused]] int size, [[maybe_unused]] int capacity) { return ENDS; }, \
     []([[maybe_unused]] int size) { return HELD; }},
#include "ring_calls.def"
};

const std::vector<RandomCall> chainCalls{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
    /* NOLINTNEXTLINE(bugprone-macro-parentheses): a literal joined to a literal */                \
    {readsAField(#SHAPE) ? "queue." NAME : NAME, takesValue(#SHAPE), WEIGHT,                       \
     [](int size, int /*capacity*/) { return readsAField(#SHAPE) && size == 0; },                  \
     []([[maybe_unused]] int size) { return NODES; }},
#include "chain_calls.def"
};

// A call of `calls` chosen by their weights from `choice` (below their sum): the one it
// names, or where that one is not to be made on a queue of `size` and `capacity`, the next
// in the table that is; none where no call is.
const RandomCall* chosen(const std::vector<RandomCall>& calls, int choice, int size, int capacity) {
    std::size_t at = 0;
    for (int passed = calls[0].weight; passed <= choice; passed += calls[at].weight) {
        ++at;
    }
    for (std::size_t tried = 0; tried < calls.size(); ++tried) {
        const RandomCall& call = calls[(at + tried) % calls.size()];
        if (!call.notMade(size, capacity)) {
            return &call;
        }
    }
    return nullptr;
}

int totalWeight(const std::vector<RandomCall>& calls) {
    int total = 0;
    for (const RandomCall& call : calls) {
        total += call.weight;
    }
    return total;
}

// A call in a script's words, its value from `random` where it takes one: "enqueue(7)".
std::string callText(const RandomCall& call, std::mt19937& random) {
    std::string text = call.text;
    if (text.find("->") != std::string::npos) {
        return text;
    }
    return text + "(" + (call.takesValue ? std::to_string(valueFrom(random)) : "") + ")";
}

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
            oneCall();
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
    // A call of the ring's table, chosen by its weight, that does not end the process.
    void oneCall() {
        const RandomCall* call =
            chosen(ringCalls, below(random, totalWeight(ringCalls)), count, capacity);
        if (call != nullptr) {
            script += callText(*call, random) + "\n";
            count += call->held(count);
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
    for (int made = 0; made < calls; ++made) {
        // deQueue is made on an empty chain too, where it does nothing; a read only where
        // the chain holds a node.
        const RandomCall* call =
            chosen(chainCalls, below(random, totalWeight(chainCalls)), count, 0);
        if (call != nullptr) {
            script += callText(*call, random) + "\n";
            count += call->held(count);
        }
    }
    return script;
}

}  // namespace queue_check
