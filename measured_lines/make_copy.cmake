# Writes a copy of a queue.cpp changed in one known way, for the measurement's tests, which
# hold the measured lines to the change; queue.cpp itself never changes.
#
# cmake -DINPUT=<queue.cpp> -DOUTPUT=<copy> -DCHANGE=shifted -P make_copy.cmake
#   a blank line first, so every line of the copy sits one below the original's;
# cmake -DINPUT=<queue.cpp> -DOUTPUT=<copy> -DCHANGE=forty_two -DFUNCTION=<opening line>
#       -P make_copy.cmake
#   a counter before the function whose opening line is FUNCTION, and a statement first in
#   it that only the value 42 runs: "fortyTwos = fortyTwos + 1;" on a line of its own.
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" text)
if(CHANGE STREQUAL "shifted")
  set(text "\n${text}")
elseif(CHANGE STREQUAL "forty_two")
  string(FIND "${text}" "${FUNCTION}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${INPUT} has no line '${FUNCTION}' to add the statement for 42 to: "
      "change measured_lines/tests/CMakeLists.txt to fit it")
  endif()
  string(LENGTH "${FUNCTION}\n" length)
  math(EXPR rest "${at} + ${length}")
  string(SUBSTRING "${text}" 0 ${at} before)
  string(SUBSTRING "${text}" ${rest} -1 after)
  set(text "${before}namespace { volatile int fortyTwos = 0; }\n\n${FUNCTION}\n    if (value == 42) {\n        fortyTwos = fortyTwos + 1;\n    }\n${after}")
else()
  message(FATAL_ERROR "make_copy.cmake: CHANGE=${CHANGE}: use shifted or forty_two")
endif()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
