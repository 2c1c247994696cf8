# The functions that add each program's tests: the end-to-end runs, the GoogleTest
# programs and the benchmark runs.

# fifo_add_run_tests(<program target> <expected transcript file>)
# Runs the built program as a user would (through the emulator, in a cross build) and checks
# standard output byte for byte, standard error and the exit status: a plain run, a run with
# arguments that a shell or an option parser would treat specially, runs whose output cannot
# be written, and, where the tools are found, runs under strace and valgrind memcheck.
function(fifo_add_run_tests program transcript)
  if(NOT FIFO_BASH)
    return()
  endif()
  set(check "${FIFO_BASH}" "${PROJECT_SOURCE_DIR}/test_support/check_run.sh")
  set(run -- ${CMAKE_CROSSCOMPILING_EMULATOR} "$<TARGET_FILE:${program}>")

  # The one transcript file holds the program's bytes with "\n" line ends. Standard output
  # and standard error are text streams, and Windows writes each "\n" to them as "\r\n", so
  # there the tests compare with a copy in the build tree; elsewhere with the file itself,
  # which a mismatch message then names.
  if(WIN32)
    set(line_end "\r\n")
    file(READ "${transcript}" text)
    string(REPLACE "\n" "${line_end}" text "${text}")
    set(stdout "${CMAKE_CURRENT_BINARY_DIR}/${program}.stdout")
    file(WRITE "${stdout}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${transcript}")
  else()
    set(line_end "\n")
    set(stdout "${transcript}")
  endif()
  set(write_error "${CMAKE_CURRENT_BINARY_DIR}/${program}.write_error")
  file(WRITE "${write_error}" "${program}: write error${line_end}")

  add_test(NAME ${program}.transcript
    COMMAND ${check} --expect-stdout "${stdout}" ${run})
  add_test(NAME ${program}.transcript_ignores_arguments
    COMMAND ${check} --expect-stdout "${stdout}" ${run} "*" "--help" "-v" "?" "" "a b")
  add_test(NAME ${program}.write_error_on_full_device
    COMMAND ${check} --stdout-to /dev/full --expect-status 1 --expect-stderr "${write_error}"
      ${run})
  add_test(NAME ${program}.write_error_on_closed_stdout
    COMMAND ${check} --stdout-to closed --expect-status 1 --expect-stderr "${write_error}"
      ${run})
  # check_run.sh says why and exits 77 where a test needs what the system lacks (/dev/full).
  set_tests_properties(${program}.write_error_on_full_device PROPERTIES SKIP_RETURN_CODE 77)

  if(FIFO_STRACE)
    # Every line of either transcript is flushed as it is written, so each reaches standard
    # output in a write of its own; and a failure of the very last write still fails the run.
    add_test(NAME ${program}.one_write_per_line
      COMMAND ${check} --expect-stdout "${stdout}" --one-write-per-line "${FIFO_STRACE}" ${run})
    add_test(NAME ${program}.write_error_on_last_line
      COMMAND ${check} --expect-stdout "${stdout}" --fail-last-write "${FIFO_STRACE}"
        --expect-status 1 --expect-stderr "${write_error}" ${run})
    set_tests_properties(${program}.one_write_per_line ${program}.write_error_on_last_line
      PROPERTIES LABELS strace)
  endif()

  if(FIFO_MEMCHECK_TESTS AND FIFO_VALGRIND AND NOT FIFO_STATIC_LINK)
    # Any error, and any heap block left at exit, fails the run with status 99.
    add_test(NAME ${program}.memcheck
      COMMAND ${check} --expect-stdout "${stdout}"
        -- "${FIFO_VALGRIND}" -q --error-exitcode=99 --leak-check=full
           --show-leak-kinds=all --errors-for-leak-kinds=all "$<TARGET_FILE:${program}>")
    set_tests_properties(${program}.memcheck PROPERTIES LABELS memcheck)
  endif()
endfunction()

# fifo_discover_tests(<test program> <program>)
# Lists a GoogleTest program's tests for ctest, each named after its program. Each test's
# scratch files go in the build tree's own folder (TEST_TMPDIR), so that two build trees, or
# two users, never share a name. A Windows build runs in a Wine prefix of the build tree's
# own, whose temporary folder is already the tree's alone.
function(fifo_discover_tests target program)
  set(properties "")
  if(NOT WIN32)
    set(scratch "${PROJECT_BINARY_DIR}/test-scratch")
    file(MAKE_DIRECTORY "${scratch}")
    set(properties PROPERTIES ENVIRONMENT "TEST_TMPDIR=${scratch}")
  endif()
  # Listing the tests runs the program; in a Windows build that can be Wine's first start,
  # which takes seconds.
  gtest_discover_tests(${target} TEST_PREFIX ${program}. DISCOVERY_TIMEOUT 60 ${properties})
endfunction()

# fifo_add_bench_smoke_test(<program> <benchmark target>)
# Runs every benchmark once, briefly, so that the benchmarks keep building and running.
# It checks nothing else: the figures come from real runs (see PERFORMANCE.md).
function(fifo_add_bench_smoke_test program bench)
  if(fifo_tests)
    add_test(NAME ${program}.benchmarks_run COMMAND ${bench} --benchmark_min_time=0.001)
    set_tests_properties(${program}.benchmarks_run PROPERTIES LABELS benchmark)
  endif()
endfunction()

# fifo_saved_outputs(<test>...)
# Marks tests whose expected files are saved outputs of the code: the bless target (in the
# top CMakeLists.txt) runs them with FIFO_REDRAW=1, which makes each write what the code gave
# over its expected files, and a test that fails names that command. A test left unmarked
# never rewrites what it expects, whatever the environment: the demonstrations' transcripts
# are saved by hand, from what the programs are meant to print.
function(fifo_saved_outputs)
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS saved_outputs)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
    "FIFO_BLESS=cmake --build ${PROJECT_BINARY_DIR} --target bless")
endfunction()

# fifo_saved_output_gtests(<test program> <test name regex>)
# The same for GoogleTest tests that hold a saved output through test_support/saved_output.hpp:
# bless runs the tests of <test program> whose names match the regex with FIFO_REDRAW=1.
function(fifo_saved_output_gtests target regex)
  target_compile_definitions(${target} PRIVATE
    "FIFO_BLESS_COMMAND=\"cmake --build ${PROJECT_BINARY_DIR} --target bless\"")
  set_property(GLOBAL APPEND PROPERTY FIFO_BLESS_GTESTS "${regex}")
  set_property(GLOBAL APPEND PROPERTY FIFO_BLESS_NEEDS ${target})
endfunction()
