# Draws one program's README sections and pictures from its real queue, then checks the
# committed documents against them or writes them in place; or renders the committed
# pictures, to prove that each one is a well-formed picture.
#
# cmake -DMODE=check|write -DPROGRAM=<name> -DSCENES=<scene program> -DSYNC=<doc_sync>
#       -DTRANSCRIPT=<expected transcript> -DWORK=<scratch folder> -DSOURCE_DIR=<clone>
#       -P sync.cmake
# cmake -DMODE=render -DPROGRAM=<name> -DRSVG=<rsvg-convert> -DWORK=<scratch folder>
#       -DSOURCE_DIR=<clone> -P sync.cmake
cmake_minimum_required(VERSION 3.25)

set(pictures "${SOURCE_DIR}/docs/pictures")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

if(MODE STREQUAL "render")
  file(GLOB svgs "${pictures}/${PROGRAM}-*.svg")
  if(NOT svgs)
    message(FATAL_ERROR "no pictures of ${PROGRAM} in ${pictures}")
  endif()
  foreach(svg IN LISTS svgs)
    get_filename_component(stem "${svg}" NAME_WE)
    execute_process(COMMAND "${RSVG}" --format=png --output "${WORK}/${stem}.png" "${svg}"
      RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
      message(FATAL_ERROR "${svg} does not render (status ${status}): ${errors}")
    endif()
    message(STATUS "rendered ${svg}")
  endforeach()
  return()
endif()

# Each fatal call is made for real, in a process of its own; what it wrote and its exit
# status go to files that the drawing reads.
execute_process(COMMAND "${SCENES}" --fatal-calls OUTPUT_VARIABLE calls RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SCENES} --fatal-calls failed (status ${status})")
endif()
string(REPLACE "\n" ";" calls "${calls}")
foreach(call IN LISTS calls)
  if(call STREQUAL "")
    continue()
  endif()
  execute_process(COMMAND "${SCENES}" --make-fatal-call "${call}"
    OUTPUT_FILE "${WORK}/${call}.stdout" ERROR_FILE "${WORK}/${call}.stderr"
    RESULT_VARIABLE status)
  file(WRITE "${WORK}/${call}.status" "${status}")
endforeach()

execute_process(COMMAND "${SCENES}" --draw "${WORK}" "${TRANSCRIPT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SCENES} could not draw the scenes (status ${status})")
endif()
file(GLOB fatal_files "${WORK}/*.stdout" "${WORK}/*.stderr" "${WORK}/*.status")
if(fatal_files)
  file(REMOVE ${fatal_files})
endif()

execute_process(COMMAND "${SYNC}" "${MODE}" "${PROGRAM}" "${WORK}" "${pictures}"
    "${SOURCE_DIR}/README.md"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "README.md or docs/pictures differ from what ${PROGRAM}'s queue produces")
endif()
