#pragma once

// What the build measured of one queue.cpp, written by write_table.mjs into the program's
// generated table: for each coverage slot, in the linker's order, the lines of queue.cpp that
// its block's instructions carry, with the lines of any uninstrumented function of queue.cpp
// that the block calls (the compiler leaves out a function whose first block ends in a call
// that never returns).

#include <cstddef>

namespace measured::table {

// The table is written at build time as plain constant arrays, whose sizes only the generated
// file knows; they are constant-initialised there, and read by index.
// NOLINTBEGIN(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays,bugprone-dynamic-static-initializers)

// The number of slots the table describes; a program whose slots differ in number linked
// another build of queue.cpp, or dropped some of its functions.
extern const std::size_t slotCount;

// Slot i's lines are lines[firstLine[i]] up to lines[firstLine[i + 1]], ascending.
extern const std::size_t firstLine[];
extern const int lines[];

// The highest line in lines, 0 for none.
extern const int lastLine;

// queue.cpp's bytes, as compiled, and how many there are.
extern const char source[];
extern const std::size_t sourceSize;
// NOLINTEND(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays,bugprone-dynamic-static-initializers)

}  // namespace measured::table
