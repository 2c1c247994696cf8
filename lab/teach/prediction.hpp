#pragma once

// Predicting a step before it is shown: what a prediction asks, and the verdict on an answer.
// The labs' --predict and the playground ask the same questions and judge an answer alike,
// through each Session's question() and judge().

#include "run.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lab {

// What a prediction asks of a step, named in a link's "ask=" and the lab's --ask as
// "state", "slots", "written", "returned" and "ended".
enum class Ask {
    State,     // the ring's front, rear and itemCount; the chain's values from front to rear
    Slots,     // the ring's slots, one by one: held, stale or never written
    Written,   // the bytes the call writes, escaped as the tables write them
    Returned,  // the value the call returns, as the tables write it
    Ended,     // whether the call ends the process, and with what status
};

// The name of `ask`, as asksFrom reads it: "state" for Ask::State.
const char* askName(Ask ask);

// The asks named in `list`, comma-separated and each once, in the order given; throws
// LabFailure{2, ...} naming the first word that is not one, is repeated, or (for the chain,
// `ring` false) is "slots", which only the ring has. An empty list is refused too.
std::vector<Ask> asksFrom(const std::string& list, bool ring);

// The verdict on one answer to one ask. An answer that cannot be read as the ask's form
// (letters where numbers go) is neither right nor wrong: `readable` is false and `message`
// says what was expected, so that the learner answers again and nothing is scored.
struct Judgement {
    bool readable = false;
    bool right = false;
    std::string expected;  // the true answer, in the form an answer takes ("1 2 2")
    std::string message;   // why an answer cannot be read; empty when it can
};

// What the asks that every queue shares (written, returned, ended) need of a step.
struct StepOutcome {
    std::string wrote;          // the call's own bytes; a fatal call's from its process
    std::string returned;       // the Returns cell, "" for nothing
    std::optional<int> status;  // the exit status of a call that ends the process
    bool mainReturns = false;   // main's return: no call ends the process, yet it ends (0)
};

template <typename State>
StepOutcome outcomeOf(const Step<State>& step) {
    return {step.wrote, step.returned,
            step.fatal ? std::optional<int>(step.fatal->status) : std::nullopt, step.endOfMain};
}

// The question for Ask::Written, Ask::Returned or Ask::Ended, the same for every step and
// queue; throws std::invalid_argument for a state ask, which is each queue's own.
std::string outcomeQuestion(Ask ask);

// The verdict for Ask::Written, Ask::Returned or Ask::Ended; throws std::invalid_argument
// for a state ask. A written answer wrapped in double quotes is unreadable: the tables'
// escapes never start with one. At main's return, "no" and "yes 0" are both right.
Judgement judgeOutcome(Ask ask, const StepOutcome& outcome, const std::string& answer);

// `answer` without its own line end ("\n", "\r\n" or "\r"), as every ask compares it.
std::string withoutLineEnd(const std::string& answer);

// withoutLineEnd(answer) without the spaces and tabs at either end.
std::string trimmedAnswer(const std::string& answer);

// Whether `text` is `word`, in any case: "Empty" is "empty".
bool isWord(const std::string& text, const char* word);

// The integers in `text`, in order, separated by runs of spaces, tabs and commas and, where
// `arrows`, of "->" and "→"; nothing where any other text stands between them, where two
// touch ("1-2"), or where one does not fit an int.
std::optional<std::vector<int>> integersIn(const std::string& text, bool arrows);

// A readable answer's verdict, right or not, with the true answer.
Judgement verdict(bool right, std::string expected);

// The verdict on an answer in no form the ask takes: `message` says the form.
Judgement unreadable(std::string expected, std::string message);

}  // namespace lab
