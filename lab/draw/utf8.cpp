/*
 * Splits UTF-8 text into pieces, one per character, and classifies them. The decoder never fails
 * outright: a byte that starts no valid character becomes an invalid piece of size 1, so a caller
 * stepping by piece size always moves on. The width count is such a walk, and the safety test
 * relies on the same validity mark.
 */
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lab {

// `at` must lie inside `text`, as its byte is read unchecked.
Piece pieceAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80U) {
        return {1, byte, true};
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (byte >= 0xC2U && byte <= 0xDFU) {
        length = 2;
        code = byte & 0x1FU;
        least = 0x80;
    } else if ((byte & 0xF0U) == 0xE0U) {
        length = 3;
        code = byte & 0x0FU;
        least = 0x800;
    } else if (byte >= 0xF0U && byte <= 0xF4U) {
        length = 4;
        code = byte & 0x07U;
        least = 0x10000;
    } else {
        return {1, byte, false};
    }
    if (text.size() - at < length) {
        return {1, byte, false};
    }
    for (std::size_t next = 1; next < length; ++next) {
        const auto continuation = static_cast<unsigned char>(text[at + next]);
        if ((continuation & 0xC0U) != 0x80U) {
            return {1, byte, false};
        }
        code = (code << 6U) | (continuation & 0x3FU);
    }
    // Refuses overlong forms, surrogates and codes past Unicode's end: ED A0 80 decodes to 0xD800,
    // F4 90 80 80 to 0x110000.
    if (code < least || (code >= 0xD800U && code <= 0xDFFFU) || code > 0x10FFFFU) {
        return {1, byte, false};
    }
    return {length, code, true};
}

bool isUnsafe(const Piece& piece) {
    const char32_t code = piece.code;
    const bool control = code < 0x20U || code == 0x7FU || (code >= 0x80U && code <= 0x9FU);
    // The marks that turn text round or break a line where none shows: they make a line
    // read other than it is written.
    const bool bidiOrBreak = code == 0x061CU || code == 0x200EU || code == 0x200FU ||
                             (code >= 0x2028U && code <= 0x202EU) ||
                             (code >= 0x2066U && code <= 0x2069U);
    // Validity has to be tested by itself, because an invalid piece carries its raw byte as code,
    // and 0xE9 alone would pass the other tests.
    return !piece.valid || control || bidiOrBreak || code == 0xFFFEU || code == 0xFFFFU;
}

bool isWide(char32_t code) {
    // Both ends of a range are included.
    static constexpr std::array<std::pair<char32_t, char32_t>, 14> wide{{
        {0x1100, 0x115F},
        {0x2E80, 0x303E},
        {0x3041, 0x33FF},
        {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF},
        {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},
        {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},
        {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF},
        {0x20000, 0x3FFFD},
    }};
    return std::any_of(wide.begin(), wide.end(), [code](const auto& range) {
        return code >= range.first && code <= range.second;
    });
}

// A wide character takes two columns and any other piece one, an invalid byte included: "a"
// followed by U+4E00 is four bytes but three columns.
int columnsOf(std::string_view text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Piece piece = pieceAt(text, at);
        columns += piece.valid && isWide(piece.code) ? 2 : 1;
        at += piece.size;
    }
    return columns;
}

}  // namespace lab
