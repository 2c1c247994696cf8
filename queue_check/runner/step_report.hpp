#pragma once

// What the step runner (step_runner.cpp) says after a call, as it crosses the runner's report
// descriptor: one struct, written by encodedReport in the runner and read by decodedReport
// in the checker. The learner's code runs in the runner's process and can write on that
// descriptor too, so the reader takes any bytes at all: what is not a report, whole and in
// range, is no report, and never throws, overflows or aborts.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace queue_check {

enum class ReportKind {
    Called,    // the call has returned; the runner waits for "flush" before it flushes
    Answered,  // the streams are flushed: what the call returned, and the queue after it
};

// The runner's exit statuses of its own, which no queue of the program's ends with.
constexpr int runnerRefusedStatus = 2;  // a command it cannot read
constexpr int runnerLostStatus = 3;     // its command or report descriptor failed

// The most slots a reported ring has: a capacity beyond it is a field gone wrong, since no
// script the checker runs builds a larger ring.
constexpr int mostReportedSlots = 1 << 16;

struct StepReport {
    ReportKind kind = ReportKind::Answered;
    std::string returned = "-";  // "-" for nothing, "true" or "false", an int, or "no node"
    long made = 0;               // nodes (allocations of a QNode's size) the call made
    long freed = 0;              // and freed
    // The queue as its fields are read back, every field range-checked before it is used:
    //   "ring FRONT REAR ITEMCOUNT CAPACITY: S S S", each slot from [0] its value or "-" for
    //   one never written; "ring F R C N: bad FIELD, why" for a field out of range;
    //   "chain: V V V" from front to rear, "chain: empty", or "chain: [V ...] bad WHAT, why";
    //   after "end": "ring: destroyed", or "chain: destroyed, N left" with the nodes left.
    std::string state;
};

// What a state's " bad " names, one of these, the runner's whole vocabulary for a field gone
// wrong.
constexpr std::string_view badFields[] = {
    "capacity, out of range",
    "itemCount, out of range",
    "front, out of range",
    "rear, out of range",
    "front, null while rear is not",
    "rear, null while front is not",
    "front, no node",
    "link, to no node",
    "link, a cycle",
    "rear, not the last node",
};

namespace step_report_detail {

constexpr std::string_view mark = "fifo-step-report";

// The words of `text` split at single spaces; none empty where the text is well formed.
inline std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == ' ') {
            found.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    return found;
}

// The whole number `word` spells in decimal, from `least` to `most`, or none.
inline std::optional<long long> number(std::string_view word, long long least, long long most) {
    long long value = 0;
    const char* end = word.data() + word.size();
    const auto [stopped, error] = std::from_chars(word.data(), end, value);
    if (word.empty() || error != std::errc() || stopped != end || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

inline std::optional<int> anInt(std::string_view word) {
    const auto value = number(word, INT32_MIN, INT32_MAX);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

inline bool isBadField(std::string_view text) {
    for (const std::string_view field : badFields) {
        if (text == field) {
            return true;
        }
    }
    return false;
}

// Whether `state` is a ring's state as the runner writes it, its fields in range where no
// field is said to be bad.
inline bool isRingState(std::string_view state) {
    if (state == "ring: destroyed") {
        return true;
    }
    const std::size_t colon = state.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::vector<std::string_view> head = words(state.substr(0, colon));
    if (head.size() != 5 || head[0] != "ring") {
        return false;
    }
    const auto front = anInt(head[1]);
    const auto rear = anInt(head[2]);
    const auto count = anInt(head[3]);
    const auto capacity = anInt(head[4]);
    if (!front || !rear || !count || !capacity) {
        return false;
    }
    const std::string_view rest = state.substr(colon + 1);
    if (rest.substr(0, 5) == " bad ") {
        return isBadField(rest.substr(5));
    }
    const bool inRange = *capacity >= 0 && *capacity <= mostReportedSlots && *count >= 0 &&
                         *count <= *capacity &&
                         (*capacity == 0 || (*front >= 0 && *front < *capacity)) && *rear >= -1 &&
                         (*capacity == 0 || *rear < *capacity);
    if (!inRange) {
        return false;
    }
    if (*capacity == 0) {
        return rest.empty();
    }
    const std::vector<std::string_view> slots = words(rest);
    if (slots.size() != static_cast<std::size_t>(*capacity) + 1 || !slots[0].empty()) {
        return false;
    }
    for (std::size_t index = 1; index < slots.size(); ++index) {
        if (slots[index] != "-" && !anInt(slots[index])) {
            return false;
        }
    }
    return true;
}

// Whether `state` is a chain's state as the runner writes it.
inline bool isChainState(std::string_view state) {
    constexpr std::string_view destroyed = "chain: destroyed, ";
    if (state.substr(0, destroyed.size()) == destroyed) {
        const std::vector<std::string_view> rest = words(state.substr(destroyed.size()));
        return rest.size() == 2 && number(rest[0], 0, INT32_MAX) && rest[1] == "left";
    }
    if (state == "chain: empty") {
        return true;
    }
    if (state.substr(0, 6) != "chain:") {
        return false;
    }
    std::string_view rest = state.substr(6);
    const std::size_t bad = rest.find(" bad ");
    if (bad != std::string_view::npos) {
        if (!isBadField(rest.substr(bad + 5))) {
            return false;
        }
        rest = rest.substr(0, bad);
    } else if (rest.empty()) {
        return false;
    }
    if (rest.empty()) {
        return true;
    }
    const std::vector<std::string_view> values = words(rest);
    if (!values[0].empty()) {
        return false;
    }
    for (std::size_t index = 1; index < values.size(); ++index) {
        if (!anInt(values[index])) {
            return false;
        }
    }
    return true;
}

}  // namespace step_report_detail

// The report as one line, with a line end before it too, so that a line the learner's code
// left unended on the descriptor stays apart from it.
inline std::string encodedReport(const StepReport& report) {
    namespace detail = step_report_detail;
    if (report.kind == ReportKind::Called) {
        return "\n" + std::string(detail::mark) + " called\n";
    }
    const std::string returned = report.returned == "no node" ? "nonode" : report.returned;
    return "\n" + std::string(detail::mark) + " answered " + returned + " " +
           std::to_string(report.made) + " " + std::to_string(report.freed) + " " + report.state +
           "\n";
}

// The report that `line` (without its line end) holds, where it is one whole and in range.
inline std::optional<StepReport> decodedReport(std::string_view line) {
    namespace detail = step_report_detail;
    const std::string called = std::string(detail::mark) + " called";
    if (line == called) {
        return StepReport{ReportKind::Called, "-", 0, 0, ""};
    }
    const std::string answered = std::string(detail::mark) + " answered ";
    if (line.substr(0, answered.size()) != answered) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(answered.size());
    std::vector<std::string_view> head;
    for (int field = 0; field < 3; ++field) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        head.push_back(rest.substr(0, space));
        rest = rest.substr(space + 1);
    }
    const std::string_view returned = head[0];
    const bool returnedWell = returned == "-" || returned == "true" || returned == "false" ||
                              returned == "nonode" || detail::anInt(returned);
    const auto made = detail::number(head[1], 0, INT32_MAX);
    const auto freed = detail::number(head[2], 0, INT32_MAX);
    if (!returnedWell || !made || !freed ||
        !(detail::isRingState(rest) || detail::isChainState(rest))) {
        return std::nullopt;
    }
    return StepReport{ReportKind::Answered,
                      returned == "nonode" ? std::string("no node") : std::string(returned),
                      static_cast<long>(*made), static_cast<long>(*freed), std::string(rest)};
}

}  // namespace queue_check
