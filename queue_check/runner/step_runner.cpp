// One queue, made to take calls one at a time from another process: the child a queue is
// checked in. Built once with the program's own queue.cpp and once with the one being
// checked, against the same queue.hpp, with FIFO_RING or FIFO_CHAIN saying which queue.
//
// Descriptor 3 brings one command a line. After each call the runner reports on descriptor
// 4 (step_report.hpp), by write(2) alone, twice: "called" as soon as the call returns, and,
// once the checker has read what the call flushed itself and answered "flush", the answer,
// after the runner has flushed std::cout, std::cerr, std::clog and every C stream. So what
// reaches descriptors 1 and 2 before the first report was flushed by the call, and what
// comes between the two was written by it and not flushed. A call that ends the process
// sends no report.
//
// Commands: "new N" (ring) or "new" (chain); one a row of the queue's table of calls
// (ring_calls.def, chain_calls.def), named as the row names it, with its value where it
// takes one ("enqueue 5", "isFull"; the chain's reads by their end, "front", answered "no
// node" where that end is no node); and for both "end", main's return, which destroys the
// queue, reports, and exits with status 0.
//
// A command the runner cannot read ends it with runnerRefusedStatus; a report it cannot
// write, or a command descriptor that fails, with runnerLostStatus.

#include "queue.hpp"
#include "step_report.hpp"
#include "write_all.hpp"
#if defined(FIFO_RING)
#include "ring_probe.hpp"
#endif

#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr int commands = 3;
constexpr int reports = 4;

// Node allocations, counted by the replaced operator new and delete below: those of a
// QNode's size, for the chain; nothing for the ring, which allocates only when built. Only
// those replacements and run() use them, in a program of one thread.
std::size_t nodeSize = 0;  // NOLINT(*-avoid-non-const-global-variables): the counters' key
long made = 0;             // NOLINT(*-avoid-non-const-global-variables): counted by new
long freed = 0;            // NOLINT(*-avoid-non-const-global-variables): counted by delete
// The addresses of the nodes alive, so that a walk along the chain reads only real nodes.
// Its own allocations go through malloc, never through the counted operator new, which is
// why this file manages memory by hand.
// NOLINTBEGIN(cppcoreguidelines-no-malloc)
template <typename T>
struct Untracked {
    using value_type = T;
    Untracked() = default;
    template <typename U>
    explicit Untracked(const Untracked<U>& /*other*/) {}
    T* allocate(std::size_t count) {
        void* memory = std::malloc(count * sizeof(T));
        if (memory == nullptr) {
            std::abort();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t /*count*/) { std::free(memory); }
    bool operator==(const Untracked& /*other*/) const { return true; }
    bool operator!=(const Untracked& /*other*/) const { return false; }
};
std::set<const void*, std::less<>, Untracked<const void*>>& alive() {
    // Never destroyed: the replaced operator delete may run after static destructors.
    // NOLINTNEXTLINE(*-avoid-non-const-global-variables)
    static auto* nodes =
        new (std::malloc(sizeof(std::set<const void*, std::less<>, Untracked<const void*>>)))
            std::set<const void*, std::less<>, Untracked<const void*>>();
    return *nodes;
}

void* counted(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    if (nodeSize != 0 && size == nodeSize) {
        ++made;
        alive().insert(memory);
    }
    return memory;
}

void uncounted(void* memory) {
    if (memory != nullptr && alive().erase(memory) > 0) {
        ++freed;
    }
    std::free(memory);
}
// NOLINTEND(cppcoreguidelines-no-malloc)

using queue_check::encodedReport;
using queue_check::ReportKind;
using queue_check::StepReport;

// Writes all of `text` to `descriptor`, or ends the runner: a parent gone takes no more.
void send(int descriptor, const std::string& text) {
    if (!lab::writeAll(descriptor, text)) {
        std::_Exit(queue_check::runnerLostStatus);
    }
}

// The next command, without its line end; nothing at the end of the commands.
std::optional<std::string> nextCommand() {
    std::string line;
    char character = 0;
    for (;;) {
        const ssize_t got = ::read(commands, &character, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        }
        if (character == '\n') {
            return line;
        }
        line += character;
    }
}

// The int after `name` and a space in `command`, if that is what it holds.
std::optional<int> argumentOf(const std::string& command, const std::string& name) {
    if (command.compare(0, name.size() + 1, name + " ") != 0) {
        return std::nullopt;
    }
    const std::string digits = command.substr(name.size() + 1);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || errno != 0 || value < -2147483648L ||
        value > 2147483647L) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

[[noreturn]] void refuse() { std::_Exit(queue_check::runnerRefusedStatus); }

// Reports that the call has returned, waits for the checker to have read what it flushed
// itself, flushes every stream, and reports `answer`.
void answer(const StepReport& answer) {
    send(reports, encodedReport(StepReport{ReportKind::Called, "-", 0, 0, ""}));
    const std::optional<std::string> next = nextCommand();
    if (!next) {
        std::_Exit(queue_check::runnerLostStatus);
    }
    if (*next != "flush") {
        refuse();
    }
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    static_cast<void>(std::fflush(nullptr));
    send(reports, encodedReport(answer));
}

// What a call returned, as a report gives it: "-" for nothing, "true" or "false", an int.
enum class Result { Nothing, Int, Bool };

template <typename Row>
std::string returnedText(const Row& call, int returned) {
    switch (call.result) {
    case Result::Nothing:
        return "-";
    case Result::Bool:
        return returned != 0 ? "true" : "false";
    case Result::Int:
        break;
    }
    return std::to_string(returned);
}

// The row of `rows` that `command` names, "NAME" or "NAME V" as the row's shape says, and
// its value; a command that names none, or takes a value otherwise than its row, is refused.
template <typename Row, std::size_t Count>
std::pair<const Row&, int> rowFor(const std::array<Row, Count>& rows, const std::string& command) {
    for (const Row& row : rows) {
        if (!row.takesValue && command == row.command) {
            return {row, 0};
        }
        if (const auto value = row.takesValue ? argumentOf(command, row.command) : std::nullopt) {
            return {row, *value};
        }
    }
    refuse();
}

#if defined(FIFO_RING)
constexpr int mostSlots = queue_check::mostReportedSlots;

// The ring's calls as the runner makes them, one row of ring_calls.def each.
struct RingRow {
    const char* command;
    bool takesValue;
    Result result;
    int (*make)(Queue& queue, RingProbe& probe, int value);
};

constexpr bool takesValue(const char* shape) { return shape[0] == 'V'; }

const std::array ringRows{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE)      \
    RingRow{#NAME, takesValue(#SHAPE), Result::RESULT,                           \
            []([[maybe_unused]] Queue& queue, [[maybe_unused]] RingProbe& probe, \
               [[maybe_unused]] int value) { return MAKE; }},
#include "ring_calls.def"
};

std::pair<const RingRow&, int> callFor(const std::string& command) {
    return rowFor(ringRows, command);
}

std::string stateOf(const RingProbe& probe) {
    const int capacity = probe.capacity();
    const int front = probe.front();
    const int rear = probe.rear();
    const int count = probe.itemCount();
    std::string state = "ring " + std::to_string(front) + " " + std::to_string(rear) + " " +
                        std::to_string(count) + " " + std::to_string(capacity) + ":";
    // rear is -1 until the first value; every other field names a slot or a count of them.
    if (capacity < 0) {
        return state + " bad capacity, out of range";
    }
    if (count < 0 || count > capacity) {
        return state + " bad itemCount, out of range";
    }
    if (capacity > 0 && (front < 0 || front >= capacity)) {
        return state + " bad front, out of range";
    }
    if (rear < -1 || (capacity > 0 && rear >= capacity)) {
        return state + " bad rear, out of range";
    }
    if (capacity > mostSlots) {
        return state + " bad capacity, out of range";
    }
    for (int index = 0; index < capacity; ++index) {
        const std::optional<int> value = probe.slot(index);
        state += " " + (value ? std::to_string(*value) : std::string("-"));
    }
    return state;
}

int run() {
    std::optional<std::string> command = nextCommand();
    const std::optional<int> capacity = command ? argumentOf(*command, "new") : std::nullopt;
    if (!capacity) {
        refuse();
    }
    std::optional<Queue> queue;
    queue.emplace(*capacity);
    std::optional<RingProbe> probe;
    probe.emplace(*queue);
    answer({ReportKind::Answered, "-", 0, 0, stateOf(*probe)});
    while ((command = nextCommand())) {
        if (*command == "end") {
            probe.reset();
            queue.reset();
            answer({ReportKind::Answered, "-", 0, 0, "ring: destroyed"});
            return 0;
        }
        const auto [call, value] = callFor(*command);
        answer({ReportKind::Answered, returnedText(call, call.make(*queue, *probe, value)), 0, 0,
                stateOf(*probe)});
    }
    return 0;
}
#else
// The chain's calls as the runner makes them, one row of chain_calls.def each: `through`
// gives the end a field read goes through, null for a call that reads none.
struct ChainRow {
    const char* command;
    bool takesValue;
    Result result;
    const QNode* (*through)(const Queue& queue);
    int (*make)(Queue& queue, int value);
};

constexpr bool takesValue(const char* shape) { return shape[0] == 'V'; }

#define FIFO_THROUGH_none nullptr
#define FIFO_THROUGH_front [](const Queue& queue) -> const QNode* { return queue.front; }
#define FIFO_THROUGH_rear [](const Queue& queue) -> const QNode* { return queue.rear; }

const std::array chainRows{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
    ChainRow{#COMMAND, takesValue(#SHAPE), Result::RESULT, FIFO_THROUGH_##THROUGH,                 \
             []([[maybe_unused]] Queue& queue, [[maybe_unused]] int value) { return MAKE; }},
#include "chain_calls.def"
};

std::pair<const ChainRow&, int> callFor(const std::string& command) {
    return rowFor(chainRows, command);
}

// The chain from front, walked no further than the nodes alive: a longer walk is a cycle.
std::string stateOf(const Queue& queue) {
    if (queue.front == nullptr || queue.rear == nullptr) {
        if (queue.front == nullptr && queue.rear == nullptr) {
            return "chain: empty";
        }
        return queue.front == nullptr ? "chain: bad front, null while rear is not"
                                      : "chain: bad rear, null while front is not";
    }
    std::string state = "chain:";
    const QNode* node = queue.front;
    for (std::size_t walked = 0;; ++walked) {
        if (alive().count(node) == 0) {
            return state + (walked == 0 ? " bad front, no node" : " bad link, to no node");
        }
        if (walked == alive().size()) {
            return state + " bad link, a cycle";
        }
        state += " " + std::to_string(node->data);
        if (node->link == nullptr) {
            break;
        }
        node = node->link;
    }
    if (node != queue.rear) {
        return state + " bad rear, not the last node";
    }
    return state;
}

int run() {
    std::optional<std::string> command = nextCommand();
    if (!command || *command != "new") {
        refuse();
    }
    nodeSize = sizeof(QNode);
    std::optional<Queue> queue;
    queue.emplace();
    answer({ReportKind::Answered, "-", 0, 0, stateOf(*queue)});
    while ((command = nextCommand())) {
        made = 0;
        freed = 0;
        if (*command == "end") {
            queue.reset();
            answer({ReportKind::Answered, "-", made, freed,
                    "chain: destroyed, " + std::to_string(alive().size()) + " left"});
            return 0;
        }
        const auto [call, value] = callFor(*command);
        // A read goes through an end that must be a node; one that is not reads nothing.
        const bool readable = call.through == nullptr || alive().count(call.through(*queue)) > 0;
        const std::string returned =
            readable ? returnedText(call, call.make(*queue, value)) : std::string("no node");
        answer({ReportKind::Answered, returned, made, freed, stateOf(*queue)});
    }
    return 0;
}
#endif

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* memory) noexcept { uncounted(memory); }
void operator delete[](void* memory) noexcept { uncounted(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { uncounted(memory); }
void operator delete[](void* memory, std::size_t /*size*/) noexcept { uncounted(memory); }

int main() { return run(); }
