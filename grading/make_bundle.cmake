# Writes one lab's grading bundle from the project's tracked files, run by the targets of
# grading/CMakeLists.txt as
#   cmake -DBUNDLE=autograder|github-template -DLAB=ring_fifo_lab -DSOURCE=... -DOUTPUT=...
#         -DGIT=... -DSEED=... -DPOINTS=... -DVISIBILITY=... -DRANDOM=... -P make_bundle.cmake
# autograder: OUTPUT/autograder.zip, as Gradescope takes it (setup.sh and run_autograder at
# its top, the sources beside them). github-template: the folder OUTPUT/github-template,
# the files of a template repository for learners, with its workflow.
# The tracked files alone are copied, never a build tree or a file left lying about.
cmake_minimum_required(VERSION 3.25)

if(NOT GIT OR NOT EXISTS "${SOURCE}/.git")
  message(FATAL_ERROR "The ${BUNDLE} copies the project's tracked files, which takes git "
    "(Debian: git) and a git checkout of the project; ${SOURCE} is none")
endif()
execute_process(COMMAND "${GIT}" -c core.quotePath=false ls-files
  WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SOURCE}")
endif()
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE "\n" ";" files "${listed}")

if(BUNDLE STREQUAL "autograder")
  set(stage "${OUTPUT}/autograder")
  set(project "${stage}/project")
  set(settings "${stage}/settings.sh")
elseif(BUNDLE STREQUAL "github-template")
  set(stage "${OUTPUT}/github-template")
  set(project "${stage}/.github/fifo/project")
  set(settings "${stage}/.github/fifo/settings.sh")
else()
  message(FATAL_ERROR "BUNDLE=${BUNDLE}: autograder or github-template")
endif()
file(REMOVE_RECURSE "${stage}")

foreach(file IN LISTS files)
  # A tracked file deleted in the working tree is left out, as the next commit would.
  if(EXISTS "${SOURCE}/${file}" AND NOT IS_DIRECTORY "${SOURCE}/${file}")
    get_filename_component(folder "${file}" DIRECTORY)
    file(COPY "${SOURCE}/${file}" DESTINATION "${project}/${folder}")
  endif()
endforeach()

# Every value was checked at configure time: a whole number, a word, GROUP=N lists.
file(WRITE "${settings}"
"# Written by the project's grading/make_bundle.cmake: the check that every submission gets.
lab='${LAB}'
seed='${SEED}'
random='${RANDOM}'
points='${POINTS}'
visibility='${VISIBILITY}'
")

set(here "${CMAKE_CURRENT_LIST_DIR}")
if(BUNDLE STREQUAL "autograder")
  file(COPY "${here}/gradescope/setup.sh" "${here}/gradescope/run_autograder"
    "${here}/find_queue.sh" DESTINATION "${stage}")
  file(REMOVE "${OUTPUT}/autograder.zip")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}/autograder.zip" --format=zip
      --mtime=2000-01-01 -- setup.sh run_autograder find_queue.sh settings.sh project
    WORKING_DIRECTORY "${stage}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot write ${OUTPUT}/autograder.zip")
  endif()
  message(STATUS "${OUTPUT}/autograder.zip: ${LAB}, seed ${SEED}, ${RANDOM} random scripts, "
    "points '${POINTS}', random scripts ${VISIBILITY}")
else()
  file(COPY "${here}/github/.github/workflows/check-queue.yml"
    DESTINATION "${stage}/.github/workflows")
  file(COPY "${here}/github/check_queue.sh" "${here}/find_queue.sh"
    DESTINATION "${stage}/.github/fifo")
  string(REGEX REPLACE "_fifo_lab$" "_fifo_demo" program "${LAB}")
  file(COPY "${SOURCE}/${program}/queue.hpp" DESTINATION "${stage}")
  file(WRITE "${stage}/.gitignore" "/.fifo-check/\n")
  message(STATUS "${stage}: ${LAB}, seed ${SEED}, ${RANDOM} random scripts, points '${POINTS}'")
endif()
