#pragma once

// The steps in words, for a reader without the picture: a picture's <desc> and the page's
// words for the step on view.

#include "run.hpp"

#include <string>
#include <vector>

namespace lab {

// The step in words, for a reader without its picture: the call, why it did what it did,
// and the state after it, "Step 3, enqueue(2): rear moves ... . front 0, rear 1, itemCount
// 2; slots 1, 2, unwritten."; main's bytes alone give "".
template <typename Session>
std::string stepInWords(const Step<typename Session::State>& step) {
    if (step.label.empty()) {
        return "";
    }
    const std::string said = "Step " + step.label + ", " + step.call + ": " + step.why + ".";
    return step.fatal ? said : said + " " + Session::stateInWords(step.state) + ".";
}

// Each step in words, one after another: a picture's <desc>.
template <typename Session>
std::string stepsInWords(const std::vector<Step<typename Session::State>>& steps) {
    std::string words;
    for (const auto& step : steps) {
        const std::string one = stepInWords<Session>(step);
        if (!one.empty()) {
            words += (words.empty() ? "" : " ") + one;
        }
    }
    return words;
}

}  // namespace lab
