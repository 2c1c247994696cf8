#pragma once

// ring_fifo_lab's side of a run: ring_fifo_demo's own Queue, watched through RingProbe, and
// how its state is written in a table, drawn for a terminal, and drawn as rows of slots or as
// a circle of them.

#include "lab.hpp"
#include "queue.hpp"
#include "ring_probe.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lab {

// The ring after a step, copied out of the real queue.
struct RingState {
    int capacity = 0;
    int front = 0;
    int rear = 0;
    int itemCount = 0;
    std::vector<std::optional<int>> slots;  // empty for a slot never written
    std::vector<bool> held;                 // held[i]: slot i holds a queued value

    // A slot as the tables write it: "3" held, "(3)" stale, "·" never written.
    [[nodiscard]] std::string slotText(int index) const;
};

class RingSession {
public:
    using State = RingState;
    using Steps = std::vector<Step<RingState>>;

    // A ring is drawn round a circle too (circlePicture).
    static constexpr bool drawsACircle = true;

    // The most slots a row picture and an 80-column terminal show in full.
    static constexpr int mostSlotsDrawn = 12;

    // The ring's calls, made from its table of calls.
    static const Grammar& grammar();

    // Why a capacity cannot be drawn (above mostSlotsDrawn); empty when it can.
    static std::string tooLargeToDraw(const Script& script);

    // Builds the real queue; throws whatever its constructor throws for the capacity.
    explicit RingSession(const Script& script) : queue(script.capacity), probe(queue) {}

    // Every call of the ring may be made: "" always.
    [[nodiscard]] static std::string refusal(const Call& call);

    // Whether the real call would end the process now, as its table row says.
    bool endsTheProcess(const Call& call);

    // Makes the call on the real queue, and returns what it returned, 0 for nothing.
    int make(const Call& call);

    [[nodiscard]] RingState state() const;

    // The script's title, or `fallback` without one, with the capacity after it.
    static std::string title(const Script& script, const std::string& fallback);

    // The Markdown columns after Step, Call, Writes and Returns, with their alignment.
    static std::vector<std::pair<std::string, std::string>> stateHeader(const Script& script);
    static std::vector<std::string> stateCells(const RingState& state);

    // The state for an 80-column terminal, in colour if asked.
    static std::string textState(const RingState& state, bool colour);

    // The steps as rows of slots, one a step, sized to fit everything drawn.
    static std::string rowPicture(const std::string& title, const Script& script,
                                  const Steps& steps);

    // The steps as circles of slots, four to a line, sized to fit everything drawn.
    static std::string circlePicture(const std::string& title, const Steps& steps);

private:
    Queue queue;
    RingProbe probe;  // watches queue, which it must not outlive: declared after it
};

}  // namespace lab
