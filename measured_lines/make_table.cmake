# Writes the C++ table that turns the return addresses of the coverage calls in one
# instrumented queue.cpp into the lines of queue.cpp that each basic block holds, and the
# text of that queue.cpp, read from the object the build links and from the file it compiled.
#
# cmake -DOBJDUMP=<objdump> -DOBJECT=<instrumented object> -DSECTION=<its code section>
#       -DSOURCE=<queue.cpp as compiled> -DOUTPUT=<generated header> -P make_table.cmake
# or, with -DLISTING=<file> in place of OBJDUMP and OBJECT, from a listing that objdump wrote
# so (the tests' own listings).
#
# The object's code was compiled -O0 with a call to __sanitizer_cov_trace_pc at the start of
# every basic block, and its .text renamed SECTION, so that the linker marks its start in the
# program as __start_SECTION and an address there, less __start_SECTION, is the offset
# objdump shows here. A block is known at run time by the address its coverage call
# returns to; its lines are those of the instructions objdump places in it:
#   - from that return address up to the next coverage call;
#   - except that code which only a jump can reach (after an unconditional jump, a return or
#     a trap, before the next coverage call: a landing pad's first moves, say) belongs to the
#     block whose coverage call follows it;
#   - and a function's entry (its prologue, up to its first coverage call or jump) belongs to
#     every block of the function, since none runs unless the function was entered;
#   - and a function of SECTION with no coverage call at all runs straight through its entry,
#     whose lines belong to every block that calls it;
#   - and not the coverage calls themselves, nor code from any file but SOURCE (templates of
#     the headers sit in sections of their own, not in SECTION at all), nor a line that holds
#     a closing brace alone (see below).
# Anything this cannot read stops the build: a table that guessed would show wrong lines.
cmake_minimum_required(VERSION 3.25)

set(required SECTION SOURCE OUTPUT)
if(NOT DEFINED LISTING)
  list(APPEND required OBJDUMP OBJECT)
endif()
foreach(variable IN LISTS required)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "make_table.cmake: -D${variable}=... is missing")
  endif()
endforeach()

if(DEFINED LISTING)
  set(OBJECT "${LISTING}")
  file(READ "${LISTING}" listing)
else()
  execute_process(
    COMMAND "${OBJDUMP}" --disassemble --line-numbers --reloc --wide --no-show-raw-insn
      --section=${SECTION} "${OBJECT}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${OBJDUMP} could not read ${SECTION} of ${OBJECT} (status ${status}):\n"
      "${errors}")
  endif()
endif()
if(NOT listing MATCHES "Disassembly of section ${SECTION}:")
  message(FATAL_ERROR "${OBJECT} has no section ${SECTION}:\n${listing}")
endif()

# One CMake list item a line of the listing: the characters that a list would read
# specially (";", "[", "]", "\") are never part of what is read here.
string(REPLACE "\\" "/" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\n" ";" rows "${listing}")

# Instructions that never go on to the next one: an unconditional jump or branch, a return,
# a trap, on x86-64, AArch64 and Arm (Thumb included).
set(no_fall_through
  "^((notrack|bnd) )?(jmp|jmpq|ljmp|ret|retq|ud2|hlt|b|b\\.n|b\\.w|br|bx|udf|brk)( |$)"
  "^pop(\\.w)? \\{.*pc\\}" "^ldr(\\.w)? pc," "^ldm.*pc\\}")

set(file "")           # the source file of the instructions that follow
set(line 0)            # their line there
set(block "")          # return offset of the block the next instruction belongs to; "" none
set(in_entry OFF)      # the next instruction is still the function's entry, before any call
set(entry "")          # the lines of the function's entry
set(waiting "")        # lines of code that only a jump reaches, for the next block
set(function_blocks "")  # the return offsets of the function's blocks
set(after_call OFF)    # the previous instruction was a coverage call
set(cut OFF)           # the previous instruction does not fall through
set(offsets "")        # every block's return offset, in order
set(function "")       # the function being read
set(functions "")      # every function of SECTION
set(files_seen "")
set(instructions 0)

# The entry of a function runs whenever any of its blocks does, within a measurement that
# holds whole calls: so its lines go to every block of the function. (g++ leaves a block with
# no statement of its own uninstrumented, such as an entry that only jumps to a loop's test.)
macro(fifo_end_function)
  foreach(offset IN LISTS function_blocks)
    list(APPEND lines_${offset} ${entry})
    list(APPEND calls_${offset} ${entry_calls_${function}})
  endforeach()
  if(NOT function STREQUAL "")
    set(entry_${function} ${entry})
  endif()
  set(function_blocks "")
  set(entry "")
  set(waiting "")
  set(block "")
  set(cut OFF)
  set(after_call OFF)
endmacro()

foreach(row IN LISTS rows)
  if(row MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(name "${CMAKE_MATCH_1}")
    fifo_end_function()
    set(function "${name}")
    list(APPEND functions "${function}")
    set(in_entry ON)
    continue()
  endif()
  # A location (the file and line of the instructions that follow), never indented.
  if(row MATCHES "^([^ \t].*):([0-9]+)( \\(discriminator [0-9]+\\))?$")
    set(file "${CMAKE_MATCH_1}")
    set(line "${CMAKE_MATCH_2}")
    list(APPEND files_seen "${file}")
    continue()
  endif()
  # An instruction: its address, its text (with a tab or spaces between mnemonic and
  # operands, by architecture) and, after a tab, any relocation of it.
  if(NOT row MATCHES "^ *([0-9a-f]+):\t(.*)$")
    continue()
  endif()
  math(EXPR instructions "${instructions} + 1")
  math(EXPR address "0x${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  set(relocation "")
  if(text MATCHES "^(.*)\t([0-9a-f]+: R_.*)$")
    set(text "${CMAKE_MATCH_1}")
    set(relocation "${CMAKE_MATCH_2}")
  endif()
  string(REGEX REPLACE "[ \t]+" " " text "${text}")
  if(after_call)
    # The first instruction after a coverage call: a new block starts here.
    set(block "${address}")
    list(APPEND offsets "${address}")
    list(APPEND function_blocks "${address}")
    set(lines_${address} ${waiting})
    set(waiting "")
    set(after_call OFF)
  elseif(cut)
    set(block "")
  endif()
  if(relocation MATCHES "R_[A-Z0-9_]+\t+__sanitizer_cov_trace_pc([-+]0x[0-9a-f]+)?$")
    set(after_call ON)
    set(in_entry OFF)
    set(cut OFF)
    set(covered_${function} ON)
    continue()
  endif()
  if(relocation MATCHES "__sanitizer_cov")
    message(FATAL_ERROR "${OBJECT}: a coverage call that is not __sanitizer_cov_trace_pc: ${row}")
  endif()
  # A direct call, by the symbol it is relocated against or else the address objdump names.
  if(text MATCHES "^(call|callq|bl|blx) ")
    set(callee "")
    if(relocation MATCHES "R_[A-Z0-9_]+\t+([^-+ ]+)")
      set(callee "${CMAKE_MATCH_1}")
    elseif(text MATCHES "<([^+>]+)>$")
      set(callee "${CMAKE_MATCH_1}")
    endif()
    if(in_entry)
      list(APPEND entry_calls_${function} "${callee}")
    elseif(NOT block STREQUAL "")
      list(APPEND calls_${block} "${callee}")
    endif()
  endif()
  if(file STREQUAL SOURCE AND line GREATER 0)
    if(in_entry)
      list(APPEND entry ${line})
    elseif(block STREQUAL "")
      list(APPEND waiting ${line})
    else()
      list(APPEND lines_${block} ${line})
    endif()
  endif()
  set(cut OFF)
  foreach(pattern IN LISTS no_fall_through)
    if(text MATCHES "${pattern}")
      set(cut ON)
      set(in_entry OFF)
    endif()
  endforeach()
endforeach()
if(after_call)
  message(FATAL_ERROR "${OBJECT}: a coverage call ends ${SECTION}, with no block after it")
endif()
fifo_end_function()

# clang++ instruments no function whose entry block cannot end but by a call that never
# returns (endRun): such a function runs straight through its entry, so its lines are those
# of its entry, and they run whenever a block calls it. A block gains them, and those of what
# they call in turn, once each.
foreach(offset IN LISTS offsets)
  set(to_visit ${calls_${offset}})
  set(visited "")
  while(to_visit)
    list(POP_FRONT to_visit callee)
    if(callee IN_LIST visited OR NOT callee IN_LIST functions OR covered_${callee})
      continue()
    endif()
    list(APPEND visited "${callee}")
    list(APPEND lines_${offset} ${entry_${callee}})
    list(APPEND to_visit ${entry_calls_${callee}})
  endwhile()
endforeach()
if(instructions EQUAL 0 OR offsets STREQUAL "")
  message(FATAL_ERROR "${OBJECT}: no coverage calls in ${SECTION}: was it compiled with "
    "-fsanitize-coverage=trace-pc?")
endif()
list(FIND files_seen "${SOURCE}" found)
if(found LESS 0)
  list(REMOVE_DUPLICATES files_seen)
  message(FATAL_ERROR "${OBJECT}: no line of ${SOURCE} in its debug information (it names: "
    "${files_seen}): was it compiled with -g from that file?")
endif()

# A line that holds a closing brace alone never counts, whatever code a compiler places there:
# g++ gives every function's return to its closing brace, clang++ only a void function's and
# the others' to their return statement. Every other line counts by its code alone.
file(READ "${SOURCE}" text)
string(REPLACE "\\" "/" text "${text}")
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REPLACE "\n" ";" text_lines "${text}")
set(number 0)
foreach(text_line IN LISTS text_lines)
  math(EXPR number "${number} + 1")
  if(text_line MATCHES "^[ \t]*}[ \t\r]*$")
    set(brace_only_${number} ON)
  endif()
endforeach()

# The table: each block's return offset with the first of its lines in one array of lines.
set(blocks "")
set(all_lines "")
set(index 0)
set(largest 0)
foreach(offset IN LISTS offsets)
  set(these "")
  foreach(one IN LISTS lines_${offset})
    if(NOT brace_only_${one})
      list(APPEND these ${one})
    endif()
  endforeach()
  if(these)
    list(REMOVE_DUPLICATES these)
    list(SORT these COMPARE NATURAL)
  endif()
  list(LENGTH these count)
  string(APPEND blocks "    {${offset}U, ${index}U, ${count}U},\n")
  foreach(one IN LISTS these)
    string(APPEND all_lines "${one}, ")
  endforeach()
  math(EXPR index "${index} + ${count}")
  if(offset GREATER largest)
    set(largest ${offset})
  endif()
endforeach()
if(all_lines STREQUAL "")
  set(all_lines "0")  # no block holds a line; an array may not be empty
endif()
math(EXPR slots "${largest} + 1")

# queue.cpp's bytes as they were compiled, whatever they hold.
file(READ "${SOURCE}" source_hex HEX)
string(LENGTH "${source_hex}" hex_length)
math(EXPR source_size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," source_bytes "${source_hex}")
string(REPEAT "0x..," 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " source_bytes "${source_bytes}")

get_filename_component(object_name "${OBJECT}" NAME)
get_filename_component(source_name "${SOURCE}" NAME)
file(WRITE "${OUTPUT}.new" "\
// Made by measured_lines/make_table.cmake from ${object_name} and ${source_name}.
#pragma once

#include <cstddef>

#include \"block.hpp\"

// The linker's start of the instrumented code; weak, so that a program which links none of
// that code still links, and measures nothing.
extern \"C\" const char __start_${SECTION}[] __attribute__((weak));  // NOLINT

// NOLINTBEGIN(*-avoid-c-arrays): tables of constants, sized by what they hold
namespace measured::table {

inline const char* codeStart() { return __start_${SECTION}; }  // NOLINT

constexpr std::size_t slotCount = ${slots}U;

constexpr Block blocks[] = {
${blocks}};

constexpr int blockLines[] = {${all_lines}};

constexpr unsigned char sourceBytes[] = {
    ${source_bytes}};
constexpr std::size_t sourceSize = ${source_size}U;

}  // namespace measured::table
// NOLINTEND(*-avoid-c-arrays)
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
