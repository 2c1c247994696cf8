# Finding the test and benchmark packages as FIFO_BUILD_TESTS and FIFO_BUILD_BENCHMARKS ask.

# fifo_find_package(<result> <mode> <package> <name> <Debian package> <what needs it>)
# Finds a package as its option's mode (AUTO, ON or OFF) asks, and sets <result> to whether
# it is used. AUTO does without a missing package and says so in one line; ON stops
# configure, naming the Debian package.
function(fifo_find_package result mode package name debian needs)
  set(found OFF)
  if(NOT mode STREQUAL "OFF")
    find_package(${package} CONFIG QUIET)
    set(found ${${package}_FOUND})
    if(NOT found AND mode STREQUAL "ON")
      message(FATAL_ERROR "${name} not found (Debian: ${debian}), and ${needs} are asked for")
    elseif(NOT found)
      message(STATUS "${name} not found (Debian: ${debian}): ${needs} are skipped")
    endif()
  endif()
  set(${result} ${found} PARENT_SCOPE)
endfunction()
