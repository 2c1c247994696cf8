/*
 * Parses JSON text held in memory into a tree of Value nodes. parsed() builds a Reader and calls
 * document(), which has next() read one value; next() calls itself for array items and object
 * members, and string() serves both string values and member names. All of them move one shared
 * position forward through the text, and a mistake throws from fail() with that position.
 */
#pragma once

// A JSON document read back, strictly (RFC 8259: no trailing commas, no bare words, strings
// of escapes JSON knows), so that a test can check a file the checker wrote against its
// format and read its fields.

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace json_check {

// kind tells which field was filled; the others keep their defaults, so a number has empty items
// and members.
struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    // The member `name` of an object; throws std::out_of_range where there is none.
    [[nodiscard]] const Value& operator[](const std::string& name) const {
        return members.at(name);
    }
};

// Good for one document() call: after it succeeds the position stands at the end, and a second
// call fails.
class Reader {
public:
    explicit Reader(const std::string& text) : json(text) {}

    // The whole document; throws std::runtime_error naming the offset of the first mistake.
    Value document() {
        Value value = next();
        blanks();
        if (at != json.size()) {
            fail("text after the document");
        }
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(at));
    }
    void blanks() {
        while (at < json.size() &&
               (json[at] == ' ' || json[at] == '\n' || json[at] == '\t' || json[at] == '\r')) {
            ++at;
        }
    }
    // Moves past word only on a full match, so callers can try alternatives in turn from the same
    // position.
    bool take(const std::string& word) {
        if (json.compare(at, word.size(), word) == 0) {
            at += word.size();
            return true;
        }
        return false;
    }
    std::string string() {
        if (!take("\"")) {
            fail("expected a string");
        }
        std::string text;
        while (at < json.size() && json[at] != '"') {
            // Where char is signed, bytes from 0x80 up are negative and would pass for control
            // bytes without the cast.
            const auto byte = static_cast<unsigned char>(json[at]);
            if (byte < 0x20) {
                fail("a control byte in a string");
            }
            if (json[at] == '\\') {
                ++at;
                if (at >= json.size()) {
                    fail("an escape cut off");
                }
                const char escape = json[at++];
                const std::string simple = "\"\\/bfnrt";
                const std::string meant = "\"\\/\b\f\n\r\t";
                // One index serves both strings: 'n' is found at 5, and meant[5] is the newline.
                const std::size_t which = simple.find(escape);
                if (which != std::string::npos) {
                    text += meant[which];
                } else if (escape == 'u' && at + 4 <= json.size()) {
                    const unsigned long code = std::stoul(json.substr(at, 4), nullptr, 16);
                    at += 4;
                    text += code < 0x80 ? std::string(1, static_cast<char>(code)) : "?";
                } else {
                    fail("an escape JSON does not know");
                }
            } else {
                text += json[at++];
            }
        }
        if (!take("\"")) {
            fail("a string not closed");
        }
        return text;
    }
    Value next() {
        blanks();
        Value value;
        if (at >= json.size()) {
            fail("the document ends early");
        }
        if (json[at] == '{') {
            value.kind = Value::Kind::Object;
            ++at;
            blanks();
            if (take("}")) {
                return value;
            }
            do {
                blanks();
                const std::string name = string();
                blanks();
                if (!take(":")) {
                    fail("expected ':'");
                }
                // emplace reports false for a name already there: {"a":1,"a":2} fails at byte 12,
                // just after the second value.
                if (!value.members.emplace(name, next()).second) {
                    fail("the member " + name + " twice");
                }
                blanks();
            } while (take(","));
            if (!take("}")) {
                fail("expected '}'");
            }
        } else if (json[at] == '[') {
            value.kind = Value::Kind::Array;
            ++at;
            blanks();
            if (take("]")) {
                return value;
            }
            // A comma commits to another item: in "[1,]" next() meets ']' at byte 3 and fails.
            do {
                value.items.push_back(next());
                blanks();
            } while (take(","));
            if (!take("]")) {
                fail("expected ']'");
            }
        } else if (json[at] == '"') {
            value.kind = Value::Kind::String;
            value.text = string();
        } else if (take("true") || take("false")) {
            value.kind = Value::Kind::Bool;
            // One of the two words has just been passed, and its last two letters tell which:
            // "true" ends in "ue", "false" in "se".
            value.boolean = json[at - 1] == 'e' && json[at - 2] == 'u';
        } else if (take("null")) {
            value.kind = Value::Kind::Null;
        } else {
            const std::size_t start = at;
            if (json[at] == '-') {
                ++at;
            }
            while (at < json.size() &&
                   ((json[at] >= '0' && json[at] <= '9') || json[at] == '.' || json[at] == 'e' ||
                    json[at] == 'E' || json[at] == '+' || json[at] == '-')) {
                ++at;
            }
            // Nothing was consumed, so the text here begins no value, as with a bare word; the
            // offset reported is its first character.
            if (at == start) {
                fail("expected a value");
            }
            value.kind = Value::Kind::Number;
            value.number = std::stod(json.substr(start, at - start));
        }
        return value;
    }

    // Held by reference, so the text must outlive the Reader; the Value tree keeps its own copies.
    const std::string& json;
    std::size_t at = 0;
};

inline Value parsed(const std::string& text) { return Reader(text).document(); }

}  // namespace json_check
