#pragma once

// chain_fifo_lab's side of a run: chain_fifo_demo's own Queue, read as its user reads it,
// from front along link to rear, and how its state is written in a table, drawn for a
// terminal and drawn as a picture of nodes.

#include "drawing.hpp"
#include "failure.hpp"
#include "in_words.hpp"
#include "prediction.hpp"
#include "queue.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lab {

// The chain's calls, one a row of chain_calls.def and in its order, each by its step
// runner's command: a switch over them (the step's sentence) that misses a row does not build.
enum class ChainMember {
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
    COMMAND,
#include "chain_calls.def"
};

// The chain after a step, read from the real queue from front along link. A long chain is
// read only as far as it is drawn, so that a step costs the same however long the chain is.
struct ChainState {
    // A chain longer than this is drawn with its middle elided: its first shownFromFront
    // values, "… (n more)", and rear's value.
    static constexpr std::size_t mostDrawn = 12;
    static constexpr std::size_t shownFromFront = 8;

    // The values from front: all of them, or the first shownFromFront of a longer chain.
    std::vector<int> values;
    std::size_t length = 0;  // the nodes in the chain
    int rearValue = 0;       // rear->data; meaningful only in a non-empty chain

    // Whether values stops short of rear: length - values.size() - 1 nodes are not drawn.
    [[nodiscard]] bool elided() const { return length > values.size(); }
};

// What one step did to the chain, from the states before and after it.
struct ChainChange {
    bool added = false;             // enQueue made a node, now rear
    std::optional<int> freed;       // the value of the node deQueue freed, if it freed one
    std::size_t freedAtTheEnd = 0;  // the nodes the destructor freed at main's return
};

class ChainSession {
public:
    using State = ChainState;
    using Steps = std::vector<Step<ChainState>>;

    // A chain has no circle to draw (circlePicture refuses).
    static constexpr bool drawsACircle = false;

    // main's return frees the nodes still held, which is drawn as a step: "end of main".
    static constexpr bool freesAtTheEnd = true;

    // The chain's calls, made from its table of calls.
    static const Grammar& grammar();

    // The row of the table that `form`, one of grammar().calls, was made from.
    static ChainMember member(const CallForm& form);

    // A chain of any length can be drawn: "" always.
    static std::string tooLargeToDraw(const Script& script);

    // Builds the real queue, empty.
    explicit ChainSession(const Script& /*script*/) {}

    // Why queue.front->data or queue.rear->data on an empty chain is not made: the end is null,
    // and the real program would read through a null pointer; "" for every other call.
    [[nodiscard]] std::string refusal(const Call& call) const;

    // The chain never ends the process: false always.
    static bool endsTheProcess(const Call& call);

    // Makes the call on the real queue, and returns what it returned, 0 for nothing.
    int make(const Call& call);

    [[nodiscard]] ChainState state() const;

    // What `step` changed, `before` being the state before it (null for the constructor).
    static ChainChange changeOf(const ChainState* before, const Step<ChainState>& step);

    // The state in words, for a reader without the picture: "the chain holds 40, 50 from
    // front to rear", with the count of those an elided chain leaves out; "the chain is
    // empty: front and rear are null".
    static std::string stateInWords(const ChainState& state);

    // What `step` changed, for the text format: "slot [2] written; rear 1 -> 2"; "" where
    // it changed nothing.
    static std::string changedText(const ChainState* before, const Step<ChainState>& step);

    // The step in one sentence, from its call and the states before and after it: "the last
    // node, 7, is freed, so front and rear are null again"; `before` is null for the
    // constructor.
    static std::string why(const ChainState* before, const Step<ChainState>& step);

    // Whether a prediction may ask for the slots (Ask::Slots): only the ring has slots.
    static constexpr bool hasSlots = false;

    // The question `ask` puts before `step` is shown, naming the form its answer takes;
    // throws std::invalid_argument for Ask::Slots.
    static std::string question(Ask ask, const Step<ChainState>& step);

    // The verdict on `answer` to `ask` for `step`; an answer in no form the ask takes is
    // unreadable (Judgement::readable false), never wrong; throws std::invalid_argument for
    // Ask::Slots.
    static Judgement judge(Ask ask, const Step<ChainState>& step, const std::string& answer);

    // The script's title, or `fallback` without one.
    static std::string title(const Script& script, const std::string& fallback);

    static std::vector<std::pair<std::string, std::string>> stateHeader(const Script& script);
    static std::vector<std::string> stateCells(const ChainState& state);
    static std::string textState(const ChainState& state, bool colour);

    // The steps as rows of nodes, one a step, sized to fit the longest chain.
    static std::string rowPicture(const std::string& title, const Script& script,
                                  const Steps& steps);

    // A chain has no circle to draw: throws LabFailure.
    static std::string circlePicture(const std::string& title, const Steps& steps);

    // One step for a screen `width` pixels wide: its call above its nodes, which wrap into
    // as many lines as keep each inside `width`, a line's first node linked from the line
    // before by an arrow in from the left; wider only where one node or the call is wider
    // than `width` by itself.
    static std::string wrappedPicture(const std::string& title, const Step<ChainState>& step,
                                      int width);

    // The lines of queue.cpp that the destructor runs on a chain of `length` nodes, measured
    // on a real queue of that shape, built and destroyed here: the page, whose run goes on,
    // shows main's return without ending it. Lines 0, 1 and 2 or more nodes each run a
    // different set of lines, and any longer chain runs the set of two.
    static std::vector<int> linesOfTheEnd(std::size_t length);

    // The parts of a session that the table of calls works on.
    struct Parts {
        Queue queue;
        std::size_t length = 0;  // nodes in the chain, counted as enQueue adds and deQueue frees
    };

private:
    Parts parts;
};

}  // namespace lab
