#pragma once

// One basic block of an instrumented queue.cpp, as make_table.cmake writes it into that
// queue's table (queue_table.hpp, in the build tree): the offset from the start of the
// instrumented code at which the block's coverage call returns, and the block's lines of
// queue.cpp, blockLines[firstLine] .. blockLines[firstLine + lineCount - 1], ascending.

namespace measured::table {

struct Block {
    unsigned offset;
    unsigned firstLine;
    unsigned lineCount;
};

}  // namespace measured::table
