# The grading bundles' settings, refused at configure time, naming the variable, rather than
# in every learner's results on the service. Included by grading/CMakeLists.txt, and run
# alone by its tests: cmake -DFIFO_AUTOGRADER_...=... -P check_settings.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
if(NOT FIFO_AUTOGRADER_SEED MATCHES "^[0-9]+$" OR FIFO_AUTOGRADER_SEED GREATER 4294967295)
  message(FATAL_ERROR "FIFO_AUTOGRADER_SEED=${FIFO_AUTOGRADER_SEED}: a whole number from 0 to 4294967295")
endif()
if(NOT FIFO_AUTOGRADER_RANDOM MATCHES "^[0-9]+$" OR FIFO_AUTOGRADER_RANDOM GREATER 100000)
  message(FATAL_ERROR "FIFO_AUTOGRADER_RANDOM=${FIFO_AUTOGRADER_RANDOM}: a whole number from 0 to 100000")
endif()
if(NOT FIFO_AUTOGRADER_RANDOM_VISIBILITY MATCHES "^(visible|after_due_date)$")
  message(FATAL_ERROR
    "FIFO_AUTOGRADER_RANDOM_VISIBILITY=${FIFO_AUTOGRADER_RANDOM_VISIBILITY}: visible or after_due_date")
endif()
if(NOT FIFO_AUTOGRADER_POINTS STREQUAL "")
  string(REPLACE "," ";" items "${FIFO_AUTOGRADER_POINTS}")
  set(named "")
  foreach(item IN LISTS items)
    if(NOT item MATCHES "^(scenes|main|random|fatal|state|sanitizers|flush|yours)=([0-9]+)$"
       OR CMAKE_MATCH_2 GREATER 1000000)
      message(FATAL_ERROR "FIFO_AUTOGRADER_POINTS=${FIFO_AUTOGRADER_POINTS}: '${item}' is no "
        "GROUP=N, each GROUP one of scenes, main, random, fatal, state, sanitizers, flush, yours "
        "and N from 0 to 1000000")
    endif()
    if(CMAKE_MATCH_1 IN_LIST named)
      message(FATAL_ERROR "FIFO_AUTOGRADER_POINTS=${FIFO_AUTOGRADER_POINTS}: ${CMAKE_MATCH_1} named twice")
    endif()
    list(APPEND named "${CMAKE_MATCH_1}")
  endforeach()
endif()

