// A prediction of a ring's step: the questions put before it is shown, and the verdict on
// each answer, judged against the states the real queue left.
#include "ring_session.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace lab {

namespace {

// Added to the state and slots questions whether or not the step is fatal, so the wording does not
// give away that the call ends the process.
const char* const ifItEnds = ", or \"ended\" if it ends the process";

// A call that ends the process leaves no state: the step's state is judged as "ended".
constexpr const char* endedState = "ended";

// The ring the step found or left: a fatal step's is the one it found, since it left none.
const RingState& ringOf(const Step<RingState>& step) {
    return step.fatal ? step.stateBefore : step.state;
}

// The slots as an answer writes them, one letter a slot from [0]: "H S -".
std::string slotLetters(const RingState& state) {
    std::string letters;
    for (std::size_t index = 0; index < state.slots.size(); ++index) {
        letters += index == 0 ? "" : " ";
        // held is tested first, since a held slot has a value as well and would otherwise come out
        // as S.
        letters += state.held[index] ? 'H' : state.slots[index] ? 'S' : '-';
    }
    return letters;
}

// Tries the word "ended" first, then three integers. An answer that is neither is unreadable,
// which is kept apart from a wrong one.
Judgement judgeState(const Step<RingState>& step, const std::string& answer) {
    const std::string given = trimmedAnswer(answer);
    const RingState& after = step.state;
    const std::string expected = step.fatal ? endedState
                                            : std::to_string(after.front) + " " +
                                                  std::to_string(after.rear) + " " +
                                                  std::to_string(after.itemCount);
    if (isWord(given, endedState)) {
        return verdict(static_cast<bool>(step.fatal), expected);
    }
    const auto values = integersIn(given, false);
    if (!values || values->size() != 3) {
        return unreadable(expected,
                          R"(expected three integers, front rear itemCount ("1 2 2"), or "ended")");
    }
    // Three integers are always wrong for a fatal step, so after is not compared then.
    return verdict(!step.fatal && (*values)[0] == after.front && (*values)[1] == after.rear &&
                       (*values)[2] == after.itemCount,
                   expected);
}

Judgement judgeSlots(const Step<RingState>& step, const std::string& answer) {
    const std::string given = trimmedAnswer(answer);
    // Taken through ringOf, so that a fatal step is still measured by the ring it found.
    const int capacity = ringOf(step).capacity;
    // Fatal is tested before capacity: an enqueue on a ring of no slots ends the process, and its
    // answer is "ended", not "none".
    const std::string expected = step.fatal      ? endedState
                                 : capacity == 0 ? "none"
                                                 : slotLetters(step.state);
    if (isWord(given, endedState)) {
        return verdict(static_cast<bool>(step.fatal), expected);
    }
    if (capacity == 0) {
        // With no slots to describe, a blank answer counts as "none".
        if (given.empty() || isWord(given, "none")) {
            return verdict(!step.fatal, expected);
        }
        return unreadable(expected, R"(the ring has no slots: expected "none", or "ended")");
    }
    std::string letters;
    for (const char character : given) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF, which a plain char may hold. Lower case is accepted as well.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        if (letter == 'H' || letter == 'S' || letter == '-') {
            // Respaces the answer the way slotLetters writes it, so "hs-" and "H  S -" both become
            // "H S -" and can be compared as strings.
            letters += letters.empty() ? "" : " ";
            letters += letter;
        } else if (character != ' ' && character != '\t') {
            return unreadable(expected,
                              "expected one letter a slot, H held, S stale, - never written, "
                              "or \"ended\"");
        }
    }
    // n letters with single spaces between them take 2n - 1 characters: "H S -" has 5, and (5 + 1)
    // / 2 is 3. An empty string gives 1 / 2, which is 0.
    const auto count = static_cast<int>((letters.size() + 1) / 2);
    if (count != capacity) {
        return unreadable(expected, "expected " + std::to_string(capacity) +
                                        (capacity == 1 ? " letter" : " letters") +
                                        ", one a slot, found " + std::to_string(count));
    }
    // Reached by a fatal step too, when the answer has the right number of letters; it is then
    // wrong, and expected is "ended".
    return verdict(!step.fatal && letters == expected, expected);
}

// An example of the slots' answer with one letter a slot: "H S -" for three.
std::string slotsExample(int capacity) {
    std::string example;
    for (int index = 0; index < capacity; ++index) {
        // The remainder repeats the pattern and keeps at() within the three letters: five slots
        // give "H S - H S".
        example += (index == 0 ? "" : " ") +
                   std::string(1, std::string_view("HS-").at(static_cast<std::size_t>(index % 3)));
    }
    return example;
}

}  // namespace

std::string RingSession::question(Ask ask, const Step<RingState>& step) {
    switch (ask) {
    case Ask::State:
        return std::string("front, rear and itemCount after it: three integers (\"1 2 2\")") +
               ifItEnds;
    case Ask::Slots: {
        // The number of slots sets both the range and the example, so three slots ask for "[0] to
        // [2]" and show "H S -".
        const int capacity = ringOf(step).capacity;
        if (capacity == 0) {
            return std::string("each slot after it: the ring has none, so \"none\"") + ifItEnds;
        }
        const std::string last = std::to_string(capacity - 1);
        return "each slot after it, " + (capacity == 1 ? "[0]" : "[0] to [" + last + "]") +
               ": a letter a slot, H held, S stale, - never written (\"" + slotsExample(capacity) +
               "\")" + ifItEnds;
    }
    // Named one by one, without a default, so that a compiler's switch warning can point out an
    // Ask added without a case.
    case Ask::Written:
    case Ask::Returned:
    case Ask::Ended:
        break;
    }
    return outcomeQuestion(ask);
}

// Splits the asks as question does: the ring's own two are judged here against its states, and the
// rest go to judgeOutcome with the step's outcome.
Judgement RingSession::judge(Ask ask, const Step<RingState>& step, const std::string& answer) {
    switch (ask) {
    case Ask::State:
        return judgeState(step, answer);
    case Ask::Slots:
        return judgeSlots(step, answer);
    case Ask::Written:
    case Ask::Returned:
    case Ask::Ended:
        break;
    }
    return judgeOutcome(ask, outcomeOf(step), answer);
}

}  // namespace lab
