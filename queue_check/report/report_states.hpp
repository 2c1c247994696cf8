#pragma once

// A state as a runner reports it, read back as a lab's Session reads its own queue's state:
// the one part of the report that knows which queue it is, reached by the rest through
// QueueStates, so that the report itself is compiled once (report*.cpp).

#include "check_queue.hpp"
#include "drawing.hpp"

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace queue_check {

// A whole number written in decimal, an optional minus and digits alone, that an int
// holds; none for any other text, so that no state text can throw or overflow.
std::optional<int> wholeNumber(const std::string& word);

// A state's cells for the Markdown table and the picture, and what is wrong with it: the
// ring's three fields and each slot ("3", "(3)" stale, "·"), or the chain's values from
// front; a state with a field out of range keeps the fields that read and leaves the rest
// "?", and names the field in `wrong`.
struct StateCells {
    std::vector<std::string> cells;
    std::string
        wrong;  // "front, out of range", "destroyed", "unreadable"; "" for a state that reads
};

// The state a runner reported, as the lab's State, where it reads as a runner writes a
// state whose fields are in range; none for a field out of range ("bad ..."), a queue
// destroyed, or text that does not read so (unreadable).
template <typename Session>
std::optional<typename Session::State> stateFromReport(const std::string& report) {
    using State = typename Session::State;
    if (report.find(" bad ") != std::string::npos ||
        report.find("destroyed") != std::string::npos) {
        return std::nullopt;
    }
    std::istringstream words(report);
    std::string kind;
    words >> kind;
    State state{};
    if constexpr (Session::drawsACircle) {
        std::string fields[4];
        if (kind != "ring" || !(words >> fields[0] >> fields[1] >> fields[2] >> fields[3]) ||
            fields[3].size() < 2 || fields[3].back() != ':') {
            return std::nullopt;
        }
        fields[3].pop_back();
        const std::optional<int> front = wholeNumber(fields[0]);
        const std::optional<int> rear = wholeNumber(fields[1]);
        const std::optional<int> count = wholeNumber(fields[2]);
        const std::optional<int> capacity = wholeNumber(fields[3]);
        // The ranges the runner holds a state to before it writes its slots: rear is -1
        // until the first value, a ring of no slots has no index to be out of, and a count
        // from 0 to the capacity leaves no capacity below 0.
        if (!front || !rear || !count || !capacity || *count < 0 || *count > *capacity ||
            (*capacity > 0 && (*front < 0 || *front >= *capacity)) || *rear < -1 ||
            (*capacity > 0 && *rear >= *capacity)) {
            return std::nullopt;
        }
        state.front = *front;
        state.rear = *rear;
        state.itemCount = *count;
        state.capacity = *capacity;
        std::string slot;
        for (int index = 0; index < state.capacity; ++index) {
            if (!(words >> slot)) {
                return std::nullopt;
            }
            const std::optional<int> value = wholeNumber(slot);
            if (slot != "-" && !value) {
                return std::nullopt;
            }
            state.slots.push_back(value);
            // In long long, which holds the sum of any two ints.
            const long long offset =
                (static_cast<long long>(index) - state.front + state.capacity) % state.capacity;
            state.held.push_back(offset < state.itemCount);
        }
        if (words >> slot) {
            return std::nullopt;
        }
    } else {
        if (kind != "chain:") {
            return std::nullopt;
        }
        std::string value;
        while (words >> value) {
            if (value == "empty" && state.length == 0) {
                return words >> value ? std::nullopt : std::optional<State>(state);
            }
            const std::optional<int> number = wholeNumber(value);
            if (!number) {
                return std::nullopt;
            }
            if (state.values.size() < State::mostDrawn) {
                state.values.push_back(*number);
            }
            state.rearValue = *number;
            ++state.length;
        }
        if (state.length == 0) {
            return std::nullopt;  // "chain:" alone: the runner writes "chain: empty"
        }
        if (state.length > State::mostDrawn) {
            state.values.resize(State::shownFromFront);
        }
    }
    return state;
}

// Whether a state text reads neither as a state nor as one with a field out of range
// ("bad ...") or destroyed: text no runner writes for a state.
template <typename Session>
bool unreadable(const std::string& report) {
    return !stateFromReport<Session>(report) && report.find(" bad ") == std::string::npos &&
           report.find("destroyed") == std::string::npos;
}

// What differs between two states as a runner reports them: "front, rear", "the values".
template <typename Session>
std::string differingFields(const std::string& expected, const std::string& found) {
    const auto wanted = stateFromReport<Session>(expected);
    const auto seen = stateFromReport<Session>(found);
    if (!wanted || !seen) {
        return "";
    }
    std::string fields;
    const auto add = [&fields](bool differs, const char* name) {
        if (differs) {
            fields += (fields.empty() ? "" : ", ") + std::string(name);
        }
    };
    if constexpr (Session::drawsACircle) {
        add(wanted->front != seen->front, "front");
        add(wanted->rear != seen->rear, "rear");
        add(wanted->itemCount != seen->itemCount, "itemCount");
        bool slots = false;
        for (std::size_t index = 0; index < wanted->slots.size() && index < seen->slots.size();
             ++index) {
            slots = slots || wanted->held[index] != seen->held[index] ||
                    (wanted->held[index] && wanted->slots[index] != seen->slots[index]);
        }
        add(slots, "the held slots");
    } else {
        add(wanted->values != seen->values || wanted->length != seen->length,
            "the values from front to rear");
    }
    return fields;
}

// A state as the report shows it: drawn as the lab's text format draws it, or, where a field
// is out of range, the fields as read and which is wrong.
template <typename Session>
std::string drawnState(const std::string& report) {
    const auto state = stateFromReport<Session>(report);
    if (state) {
        return Session::textState(*state, false);
    }
    if (unreadable<Session>(report)) {
        return "   unreadable: " + lab::printable(report) + "\n";
    }
    const std::size_t bad = report.find(" bad ");
    std::string fields = report.substr(0, bad == std::string::npos ? report.size() : bad);
    if constexpr (Session::drawsACircle) {
        // "ring F R C N:" as the lab writes the three fields.
        std::istringstream words(fields);
        std::string kind;
        long long front = 0;
        long long rear = 0;
        long long count = 0;
        long long capacity = 0;
        if (words >> kind >> front >> rear >> count >> capacity) {
            fields = "front " + std::to_string(front) + ", rear " + std::to_string(rear) +
                     ", itemCount " + std::to_string(count) + " (capacity " +
                     std::to_string(capacity) + ")";
        }
    } else if (fields.rfind("chain:", 0) == 0) {
        fields = "from front:" + fields.substr(6);
    }
    return "   " + lab::printable(fields) +
           (bad == std::string::npos ? std::string()
                                     : "\n   wrong: " + lab::printable(report.substr(bad + 5))) +
           "\n";
}

template <typename Session>
StateCells stateCells(const std::string& report) {
    StateCells shown;
    const auto state = stateFromReport<Session>(report);
    if constexpr (Session::drawsACircle) {
        if (state) {
            shown.cells = {std::to_string(state->front), std::to_string(state->rear),
                           std::to_string(state->itemCount)};
            for (int index = 0; index < state->capacity; ++index) {
                shown.cells.push_back(state->slotText(index));
            }
        } else {
            std::istringstream words(report);
            std::string kind;
            words >> kind;
            for (int field = 0; field < 3; ++field) {
                std::string word;
                words >> word;
                const std::optional<int> number = wholeNumber(word);
                shown.cells.push_back(number ? std::to_string(*number) : "?");
            }
        }
    } else if (state) {
        for (const int value : state->values) {
            shown.cells.push_back(std::to_string(value));
        }
        if (state->elided()) {
            shown.cells.push_back("… (" + std::to_string(state->length - state->values.size() - 1) +
                                  " more)");
            shown.cells.push_back(std::to_string(state->rearValue));
        }
    } else if (report.rfind("chain:", 0) == 0 && report.find(" bad ") != std::string::npos) {
        // The runner writes the nodes it walked before the one that is wrong: "chain: 4 5
        // bad link, a cycle".
        std::istringstream words(report.substr(6, report.find(" bad ") - 6));
        std::string word;
        while (words >> word && shown.cells.size() < Session::State::mostDrawn) {
            const std::optional<int> number = wholeNumber(word);
            shown.cells.push_back(number ? std::to_string(*number) : "?");
        }
    }
    const std::size_t bad = report.find(" bad ");
    shown.wrong = bad != std::string::npos                        ? report.substr(bad + 5)
                  : state                                         ? std::string()
                  : report.find("destroyed") != std::string::npos ? std::string("destroyed")
                                                                  : std::string("unreadable");
    return shown;
}

// What the report needs of a queue's states, made from its Session by statesOf: whether the
// queue is drawn as a ring (its fields and slots) or as a chain (its values from the front),
// and its states read back from a runner's report.
struct QueueStates {
    bool drawsACircle;
    std::string (*differingFields)(const std::string& expected, const std::string& found);
    std::string (*drawnState)(const std::string& report);
    StateCells (*cells)(const std::string& report);
};

template <typename Session>
const QueueStates& statesOf() {
    static const QueueStates states{Session::drawsACircle, &differingFields<Session>,
                                    &drawnState<Session>, &stateCells<Session>};
    return states;
}

}  // namespace queue_check
