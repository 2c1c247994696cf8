# Draws the README's sections and pictures with the labs, from the scene scripts in
# docs/scenes/PROGRAM/, then checks the committed README and pictures against them or writes
# them in place; renders the committed pictures; or checks a demonstration scene's calls
# against its program's main.cpp.
#
# cmake -DMODE=check|write -DPROGRAMS=<name;...> -DLABS=<lab;...> -DCIRCLES=<PROGRAM/SCENE;...>
#       [-DSTAGE_STEPS=<PROGRAM/SCENE=STEP;...>] -DSYNC=<doc_sync> -DWORK=<scratch folder>
#       -DSOURCE_DIR=<clone> -P sync.cmake
# cmake -DMODE=render -DRSVG=<rsvg-convert> -DWORK=<scratch folder> -DSOURCE_DIR=<clone> -P sync.cmake
# cmake -DMODE=main -DPROGRAM=<name> -DLAB=<lab> -DSOURCE_DIR=<clone> -P sync.cmake
cmake_minimum_required(VERSION 3.25)

set(pictures "${SOURCE_DIR}/docs/pictures")
set(scenes "${SOURCE_DIR}/docs/scenes")
set(readme "${SOURCE_DIR}/README.md")

# run_lab(<output file> <lab> <arg>...): runs a lab from the top of the clone, so that every
# path it prints is the clone's own, and stops on any failure or any text on standard error.
# A lab exits as its script's main would, so a scene whose last call ends the process exits
# with that call's status, 1; its statuses of its own start at 2.
function(run_lab output lab)
  execute_process(COMMAND "${lab}" ${ARGN} WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_FILE "${output}" ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT (status EQUAL 0 OR status EQUAL 1) OR NOT errors STREQUAL "")
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "${lab} ${shown} failed (status ${status}):\n${errors}")
  endif()
endfunction()

# predict_link(<variable> <program> <lab> <lab name> <script>): the sentence under an
# exercise's script that opens it in predict mode, asking what the script's "// predict:
# ASKS" line names. The lab runs that command first, with no answers, so that a link the lab
# would refuse stops here.
function(predict_link variable program lab lab_name script)
  file(STRINGS "${SOURCE_DIR}/${script}" asked REGEX "^// predict: ")
  if(NOT asked)
    message(FATAL_ERROR "${script} has no '// predict: ASKS' line: each exercise names what it "
      "asks, such as '// predict: state,slots'")
  endif()
  list(GET asked 0 asked)
  string(REGEX REPLACE "^// predict: " "" asks "${asked}")
  execute_process(COMMAND "${lab}" --predict --ask "${asks}" "${script}"
    WORKING_DIRECTORY "${SOURCE_DIR}" INPUT_FILE /dev/null OUTPUT_QUIET
    ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT (status EQUAL 0 OR status EQUAL 1) OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${lab} --predict --ask ${asks} ${script} failed (status ${status}):\n"
      "${errors}")
  endif()
  string(REGEX REPLACE "_fifo_demo$" "" kind "${program}")
  execute_process(COMMAND "${SYNC}" link "${kind}" "${lab_name}" "${asks}" "${script}"
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE sentence ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "doc_sync link failed for ${script} (status ${status}):\n${errors}")
  endif()
  set(${variable} "${sentence}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "render")
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  file(GLOB svgs "${pictures}/*.svg")
  if(NOT svgs)
    message(FATAL_ERROR "no pictures in ${pictures}")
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

if(MODE STREQUAL "main")
  # The README line where the scene's table is shown, for the message.
  file(READ "${readme}" text)
  string(FIND "${text}" "<!-- generated: ${PROGRAM}/script -->" at)
  set(shown_at "README.md")
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX MATCHALL "\n" line_feeds "${before}")
    list(LENGTH line_feeds line)
    math(EXPR line "${line} + 1")
    set(shown_at "README.md:${line}")
  endif()
  execute_process(COMMAND "${LAB}" --check-main "${PROGRAM}/main.cpp" --shown-at "${shown_at}"
      "docs/scenes/${PROGRAM}/script.script"
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM}/main.cpp and its demonstration scene make different calls")
  endif()
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
foreach(program lab IN ZIP_LISTS PROGRAMS LABS)
  set(out "${WORK}/${program}")
  file(MAKE_DIRECTORY "${out}")
  file(GLOB scripts RELATIVE "${SOURCE_DIR}" "${scenes}/${program}/*.script")
  if(NOT scripts)
    message(FATAL_ERROR "no scene scripts in ${scenes}/${program}")
  endif()
  foreach(script IN LISTS scripts)
    get_filename_component(scene "${script}" NAME_WE)
    set(picture "docs/pictures/${program}-${scene}.svg")
    set(links --picture "${picture}")
    run_lab("${out}/${scene}.svg" "${lab}" --format svg "${script}")
    if("${program}/${scene}" IN_LIST CIRCLES)
      list(APPEND links --picture "docs/pictures/${program}-${scene}-circle.svg")
      run_lab("${out}/${scene}-circle.svg" "${lab}" --format svg --layout circle "${script}")
    endif()
    get_filename_component(lab_name "${lab}" NAME_WE)
    if(scene MATCHES "^exercise")
      # An exercise shows its script and hides the lab's answer until the reader opens it.
      run_lab("${out}/${scene}.answer" "${lab}" --format markdown ${links} "${script}")
      file(READ "${SOURCE_DIR}/${script}" question)
      # The closing fence needs a line of its own, after a last line without its line feed too.
      if(NOT question MATCHES "\n$")
        string(APPEND question "\n")
      endif()
      file(READ "${out}/${scene}.answer" answer)
      # The lab as the README's Run command builds it, so that the command runs as written
      # from the top of the clone.
      predict_link(link "${program}" "${lab}" "./build/demos/lab/${lab_name}" "${script}")
      file(WRITE "${out}/${scene}.md" "```cpp\n${question}```\n\n${link}\n<details>\n<summary>Answer, drawn by <code>${lab_name}</code></summary>\n\n${answer}\n</details>\n")
      file(REMOVE "${out}/${scene}.answer")
    else()
      run_lab("${out}/${scene}.md" "${lab}" --format markdown ${links} "${script}")
      # And the link that opens it on the playground's stage, at the step STAGE_STEPS names.
      set(step last)
      foreach(named IN LISTS STAGE_STEPS)
        if(named MATCHES "^${program}/${scene}=([0-9]+)$")
          set(step "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      string(REGEX REPLACE "_fifo_demo$" "" kind "${program}")
      execute_process(COMMAND "${SYNC}" scene "${kind}" "${step}" "${script}"
        WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE sentence ERROR_VARIABLE errors
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
        message(FATAL_ERROR "doc_sync scene failed for ${script} (status ${status}):\n${errors}")
      endif()
      file(APPEND "${out}/${scene}.md" "\n${sentence}")
    endif()
  endforeach()

  # The lab's table of calls, as its own --calls draws it.
  run_lab("${out}/calls.md" "${lab}" --calls markdown)

  # The demonstration scene must write what the program writes: its expected transcript,
  # which the end-to-end tests hold to the real program byte for byte.
  run_lab("${out}/transcript.txt" "${lab}" --format transcript "docs/scenes/${program}/script.script")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${out}/transcript.txt"
      "${SOURCE_DIR}/${program}/tests/expected_transcript.txt"
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "docs/scenes/${program}/script.script, run on the real queue, no longer "
      "writes ${program}/tests/expected_transcript.txt: its calls or main's reports differ")
  endif()
endforeach()

execute_process(COMMAND "${SYNC}" "${MODE}" "${WORK}" "${pictures}" "${readme}" ${PROGRAMS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  if(MODE STREQUAL "check")
    message(FATAL_ERROR "README.md or docs/pictures differ from what the labs draw")
  endif()
  message(FATAL_ERROR "the documents are not all written: see TO DO above")
endif()
