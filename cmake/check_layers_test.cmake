# The check of the layers (check_layers.cmake) on scratch trees of three layers, a case each:
#   cmake -DSCRATCH=<empty folder> -P cmake/check_layers_test.cmake
# Each case writes one file with its includes over the same small tree, runs the check, and
# holds its status and its message; then the drawing is held to the table and redrawn.
cmake_minimum_required(VERSION 3.25)

if(NOT SCRATCH)
  message(FATAL_ERROR "usage: cmake -DSCRATCH=<folder> -P cmake/check_layers_test.cmake")
endif()
set(check "${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake")
set(failures "")

# The tree: top/ above left/ and right/, which stand beside each other, above low/; a name
# (twice.hpp) in both top/ and low/, and one (near.hpp) in top/ and beside a file of low/.
function(make_tree)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(WRITE "${SCRATCH}/cmake/layers.txt"
    "# a comment, and a blank line\n\ntop        | the top\nleft right | beside each other\nlow        | the floor\n")
  file(WRITE "${SCRATCH}/top/top.hpp" "#pragma once\n")
  file(WRITE "${SCRATCH}/top/twice.hpp" "#pragma once\n")
  file(WRITE "${SCRATCH}/top/near.hpp" "#pragma once\n")
  file(WRITE "${SCRATCH}/left/left.hpp" "#pragma once\n")
  file(WRITE "${SCRATCH}/right/right.hpp" "#pragma once\n")
  file(WRITE "${SCRATCH}/low/low.hpp" "#pragma once\n")
  file(WRITE "${SCRATCH}/low/twice.hpp" "#pragma once\n")
  file(WRITE "${SCRATCH}/low/deep/near.hpp" "#pragma once\n")
endfunction()

# expect(<case> <file> <its text> <status> <a line the message must hold, or "">)
function(expect name file text status said)
  make_tree()
  file(WRITE "${SCRATCH}/${file}" "${text}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SCRATCH}" -P "${check}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ok TRUE)
  if(status EQUAL 0 AND NOT result EQUAL 0)
    set(ok FALSE)
  elseif(NOT status EQUAL 0 AND result EQUAL 0)
    set(ok FALSE)
  endif()
  if(said)
    # CMake wraps a long message where it likes: the words are compared, not the breaks.
    string(REGEX REPLACE "[ \t\n]+" " " told "${out}${err}")
    string(FIND "${told}" "${said}" at)
    if(at EQUAL -1)
      set(ok FALSE)
    endif()
  endif()
  if(NOT ok)
    set(failures "${failures}\n${name}: status ${result}, expected ${status}; said:\n${out}${err}"
      PARENT_SCOPE)
  endif()
endfunction()

#      case                         file              its text                                      status  what the message holds
expect(going_down_passes            top/a.cpp         "#include \"left.hpp\"\n#include \"low.hpp\"\n"     0 "include only their own folder")
expect(own_folder_passes            low/a.cpp         "#include \"low.hpp\"\n"                            0 "")
expect(outside_the_table_passes     low/a.cpp         "#include \"gtest/gtest.h\"\n#include <vector>\n"   0 "")
expect(going_up_fails               low/a.cpp         "#include \"top.hpp\"\n"                            1 "low/a.cpp (low/) includes \"top.hpp\" of top/, a higher layer")
expect(going_up_with_spaces_fails   low/a.hpp         "  #  include \"left.hpp\" // why\n"                1 "low/a.hpp (low/) includes \"left.hpp\" of left/, a higher layer")
expect(going_up_from_a_def_fails    low/calls.def     "#include \"right.hpp\"\n"                          1 "of right/, a higher layer")
expect(going_up_from_deeper_fails   low/deep/a.cpp    "#include \"top.hpp\"\n"                            1 "low/deep/a.cpp (low/) includes")
expect(going_up_by_a_path_fails     low/a.cpp         "#include \"../top/top.hpp\"\n"                     1 "of top/, a higher layer")
expect(beside_fails                 left/a.cpp        "#include \"right.hpp\"\n"                          1 "left/a.cpp (left/) includes \"right.hpp\" of right/, a folder beside its own")
expect(a_name_in_two_layers_is_the_higher left/a.cpp  "#include \"twice.hpp\"\n"                          1 "of top/, a higher layer")
expect(a_name_beside_the_file_is_that_one low/deep/a.cpp "#include \"near.hpp\"\n"                        0 "")
expect(a_name_in_its_own_folder_is_that_one low/deep/a.cpp "#include \"twice.hpp\"\n"                     0 "")

# The drawing: none in HACKING.md fails, a wrong one fails naming the command that redraws it,
# and the redrawn one passes.
make_tree()
file(WRITE "${SCRATCH}/HACKING.md" "# Hacking\n\nno drawing here\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SCRATCH}" -DDRAWING=ON -P "${check}"
  RESULT_VARIABLE result ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\n]+" " " err "${err}")
if(result EQUAL 0 OR NOT err MATCHES "no drawing of the layers")
  string(APPEND failures "\nno_drawing_fails: status ${result}: ${err}")
endif()
set(begin "<!-- The layers, drawn from cmake/layers.txt: cmake -DWRITE=ON -P cmake/check_layers.cmake -->")
file(WRITE "${SCRATCH}/HACKING.md"
  "# Hacking\n\n${begin}\n```text\ntop/  the top\n```\n<!-- end of the layers -->\n\nafter\n")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SCRATCH}" -DDRAWING=ON -P "${check}"
  RESULT_VARIABLE result ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\n]+" " " err "${err}")
if(result EQUAL 0 OR NOT err MATCHES "redraw it with cmake -DWRITE=ON")
  string(APPEND failures "\nwrong_drawing_fails: status ${result}: ${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SCRATCH}" -DWRITE=ON -P "${check}"
  RESULT_VARIABLE result)
execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SCRATCH}" -DDRAWING=ON -P "${check}"
  RESULT_VARIABLE drawn ERROR_VARIABLE err)
file(READ "${SCRATCH}/HACKING.md" hacking)
set(want "${begin}\n```text\ntop/                                    the top\n    ↓\nleft/  right/                           beside each other\n    ↓\nlow/                                    the floor\n```\n<!-- end of the layers -->\n\nafter\n")
string(FIND "${hacking}" "${want}" at)
if(NOT result EQUAL 0 OR NOT drawn EQUAL 0 OR at EQUAL -1)
  string(APPEND failures "\nredrawn_drawing_passes: status ${result}, then ${drawn}: ${err}\n${hacking}")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
  message(FATAL_ERROR "The layer check went wrong:${failures}")
endif()
