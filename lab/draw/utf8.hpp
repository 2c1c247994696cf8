#pragma once

// UTF-8 as the labs read it: a script's text is checked with it before it is read, and every
// escape and every width in a picture or a message is reckoned with it, so that the reader
// and the drawing agree on what a character is.

#include <cstddef>
#include <string_view>

namespace lab {

// One piece of text: a whole character of valid UTF-8, or one byte that is not part of one
// (a stray continuation, a lead byte cut short, an overlong form, a surrogate, a code past
// U+10FFFF).
struct Piece {
    std::size_t size;  // in bytes, 1 for a bad byte
    char32_t code;     // the character, or the bad byte itself
    bool valid;
};

// The piece that starts at byte `at`, which must be inside `text`.
Piece pieceAt(std::string_view text, std::size_t at);

// Whether a piece may not be shown as it is, anywhere: a bad byte, a C0 control, DEL or a C1
// control (which terminals act on), a bidirectional mark or a line or paragraph separator
// (which make a line read other than it is written), or U+FFFE and U+FFFF (which XML
// forbids).
bool isUnsafe(const Piece& piece);

// Whether a character is drawn about twice as wide as a Latin one: the East Asian wide and
// full-width blocks and the emoji, in the fonts a picture falls back on and in a terminal.
bool isWide(char32_t code);

// How many columns text takes in a terminal or a line of a picture: two for a wide
// character, one for any other piece, a bad byte included.
int columnsOf(std::string_view text);

}  // namespace lab
