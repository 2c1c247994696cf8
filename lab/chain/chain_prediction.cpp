// A prediction of a chain's step: the questions put before it is shown, and the verdict on
// each answer, judged against the chain the real queue left. No call of the chain ends the
// process, so its state is always there to judge.
#include "chain_session.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace lab {

namespace {

std::invalid_argument noSlots() {
    return std::invalid_argument("the chain has no slots: asksFrom refuses \"slots\" for it");
}

// The chain as an answer writes it: "2 3 4", "empty"; an elided chain's first values, the
// count it leaves out, and rear's.
std::string chainAnswer(const ChainState& state) {
    if (state.length == 0) {
        return "empty";
    }
    std::string text;
    for (const int value : state.values) {
        text += (text.empty() ? "" : " ") + std::to_string(value);
    }
    if (state.elided()) {
        text += " \u2026 (" + std::to_string(state.length - state.values.size() - 1) + " more) " +
                std::to_string(state.rearValue);
    }
    return text;
}

// Whether `values`, front to rear, are the chain. A chain too long to keep whole is known by
// its length, its first values and rear's, and an answer that agrees on all of those is
// right: its middle was never read.
bool isTheChain(const std::vector<int>& values, const ChainState& state) {
    if (!state.elided()) {
        return values == state.values;
    }
    return values.size() == state.length &&
           std::equal(state.values.begin(), state.values.end(), values.begin()) &&
           values.back() == state.rearValue;
}

}  // namespace

std::string ChainSession::question(Ask ask, const Step<ChainState>& step) {
    switch (ask) {
    case Ask::State: {
        std::string text =
            "the values from front to rear after it, separated by spaces, commas or -> "
            "(\"2 3 4\"), or \"empty\"";
        // Only a step that finds a chain this long can leave one too long to keep whole.
        const ChainState* before = step.previous();
        if (before != nullptr && before->length >= ChainState::mostDrawn) {
            text += "; a chain of more than " + std::to_string(ChainState::mostDrawn) +
                    " nodes is judged on its length, its first " +
                    std::to_string(ChainState::shownFromFront) + " values and rear's";
        }
        return text;
    }
    case Ask::Slots:
        throw noSlots();
    case Ask::Written:
    case Ask::Returned:
    case Ask::Ended:
        break;
    }
    return outcomeQuestion(ask);
}

Judgement ChainSession::judge(Ask ask, const Step<ChainState>& step, const std::string& answer) {
    switch (ask) {
    case Ask::State: {
        const std::string given = trimmedAnswer(answer);
        const std::string expected = chainAnswer(step.state);
        if (isWord(given, "empty")) {
            return verdict(step.state.length == 0, expected);
        }
        // A blank answer holds no values: the empty chain.
        const auto values = integersIn(given, true);
        if (!values) {
            return unreadable(expected,
                              "expected the values from front to rear, separated by spaces, "
                              "commas or -> (\"2 3 4\"), or \"empty\"");
        }
        return verdict(isTheChain(*values, step.state), expected);
    }
    case Ask::Slots:
        throw noSlots();
    case Ask::Written:
    case Ask::Returned:
    case Ask::Ended:
        break;
    }
    return judgeOutcome(ask, outcomeOf(step), answer);
}

}  // namespace lab
