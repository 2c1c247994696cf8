#pragma once

// ring_fifo_lab's side of a run: ring_fifo_demo's own Queue, watched through RingProbe, and
// how its state is written in a table, drawn for a terminal, and drawn as rows of slots or as
// a circle of them.

#include "drawing.hpp"
#include "failure.hpp"
#include "in_words.hpp"
#include "prediction.hpp"
#include "queue.hpp"
#include "ring_probe.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lab {

// The ring's calls, one a row of ring_calls.def and in its order: a switch over them (the
// step's sentence) that misses a row does not build.
enum class RingMember {
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE) NAME,
#include "ring_calls.def"
};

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

// What one step did to the ring, from the states before and after it; nothing for the
// constructor and for a call that ended the process.
struct RingChange {
    int written = -1;                // the slot an enqueue wrote, or -1
    std::optional<int> overwritten;  // the stale value that slot held before, if any
    int staled = -1;                 // the slot a dequeue left stale, or -1
    bool frontMoved = false;
    bool rearMoved = false;
    bool countChanged = false;
};

class RingSession {
public:
    using State = RingState;
    using Steps = std::vector<Step<RingState>>;

    // A ring is drawn round a circle too (circlePicture).
    static constexpr bool drawsACircle = true;

    // Freeing the array at main's return changes nothing that is drawn: no step of its own.
    static constexpr bool freesAtTheEnd = false;

    // The most slots a row picture and an 80-column terminal show in full.
    static constexpr int mostSlotsDrawn = 12;

    // The ring's calls, made from its table of calls.
    static const Grammar& grammar();

    // The row of the table that `form`, one of grammar().calls, was made from.
    static RingMember member(const CallForm& form);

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

    // What `step` changed, `before` being the state before it (null for the constructor).
    static RingChange changeOf(const RingState* before, const Step<RingState>& step);

    // The state in words, for a reader without the picture: "front 1, rear 0, itemCount 3;
    // slots 4, stale 2, 3" ("unwritten" for a slot never written; "no slots" at capacity 0).
    static std::string stateInWords(const RingState& state);

    // What `step` changed, for the text format: "slot [2] written; rear 1 -> 2"; "" where
    // it changed nothing.
    static std::string changedText(const RingState* before, const Step<RingState>& step);

    // The step in one sentence, from its call and the states before and after it: "rear
    // moves from 4 to 0: (4 + 1) % 5 wraps to the first slot, ..."; `before` is null for the
    // constructor.
    static std::string why(const RingState* before, const Step<RingState>& step);

    // Whether a prediction may ask for the slots (Ask::Slots): the ring's slots are its own.
    static constexpr bool hasSlots = true;

    // The question `ask` puts before `step` is shown, naming the form its answer takes.
    static std::string question(Ask ask, const Step<RingState>& step);

    // The verdict on `answer` to `ask` for `step`; an answer in no form the ask takes is
    // unreadable (Judgement::readable false), never wrong.
    static Judgement judge(Ask ask, const Step<RingState>& step, const std::string& answer);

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

    // One step for a screen `width` pixels wide: its call above its slots, which wrap into
    // as many lines as keep each inside `width`, each slot's index over it; wider only where
    // one slot, the call or an exit's notice is wider than `width` by itself.
    static std::string wrappedPicture(const std::string& title, const Step<RingState>& step,
                                      int width);

private:
    Queue queue;
    RingProbe probe;  // watches queue, which it must not outlive: declared after it
};

}  // namespace lab
