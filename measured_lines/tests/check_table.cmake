# Runs make_table.cmake on a listing written as objdump writes one, whose location lines name
# the source as @SOURCE@, and fails unless the table it writes is the expected one, byte for
# byte.
#
# cmake -DLISTING=<listing> -DSOURCE=<source> -DSECTION=<section> -DEXPECTED=<header>
#       -DOUTPUT=<header written> -DMAKE_TABLE=<make_table.cmake> -P check_table.cmake
cmake_minimum_required(VERSION 3.25)

file(READ "${LISTING}" listing)
string(REPLACE "@SOURCE@" "${SOURCE}" listing "${listing}")
get_filename_component(folder "${OUTPUT}" DIRECTORY)
get_filename_component(name "${LISTING}" NAME)
file(WRITE "${folder}/${name}" "${listing}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DLISTING=${folder}/${name}" "-DSECTION=${SECTION}"
    "-DSOURCE=${SOURCE}" "-DOUTPUT=${OUTPUT}" -P "${MAKE_TABLE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_table.cmake failed on ${LISTING} (status ${status})")
endif()
# EXPECTED is a saved output: the command in FIFO_BLESS, which sets FIFO_REDRAW, draws it again.
if("$ENV{FIFO_REDRAW}" STREQUAL "1" AND NOT "$ENV{FIFO_BLESS}" STREQUAL "")
  file(COPY_FILE "${OUTPUT}" "${EXPECTED}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  file(READ "${OUTPUT}" made)
  set(bless "")
  if(NOT "$ENV{FIFO_BLESS}" STREQUAL "")
    set(bless "\nIf the change is meant, $ENV{FIFO_BLESS} draws it again.")
  endif()
  message(FATAL_ERROR "The table made from ${LISTING} is not ${EXPECTED}. It is:\n${made}${bless}")
endif()
