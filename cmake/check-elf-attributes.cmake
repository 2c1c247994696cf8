# Fails unless readelf -A shows every expected attribute for every object in each file, and,
# with THUMB set, unless all their code is Thumb: the check that a toolchain's architecture
# flags reached the compiler. The attributes alone cannot tell Thumb code from ARM code (an
# ARMv7-A object permits both); the mapping symbols that start each stretch of code can:
# $t for Thumb, $a for ARM.
#
# cmake -DREADELF=<readelf> -DFILES=<file;...> -DEXPECTED=<attribute;...> [-DTHUMB=ON]
#       -P check-elf-attributes.cmake
cmake_minimum_required(VERSION 3.25)

foreach(file IN LISTS FILES)
  execute_process(COMMAND "${READELF}" -A "${file}" OUTPUT_VARIABLE shown RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} -A ${file} failed (status ${status})")
  endif()
  # An archive lists each member after a "File: " line; a program or object is one part.
  string(REGEX MATCHALL "File: [^\n]*" members "${shown}")
  list(LENGTH members member_count)
  if(member_count EQUAL 0)
    set(member_count 1)
  endif()
  foreach(attribute IN LISTS EXPECTED)
    string(REGEX MATCHALL "  ${attribute}\n" found "${shown}")
    list(LENGTH found found_count)
    if(NOT found_count EQUAL member_count)
      message(FATAL_ERROR "${file}: '${attribute}' in ${found_count} of ${member_count} "
        "objects. readelf -A shows:\n${shown}")
    endif()
  endforeach()
  if(THUMB)
    execute_process(COMMAND "${READELF}" -s "${file}" OUTPUT_VARIABLE symbols
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${READELF} -s ${file} failed (status ${status})")
    endif()
    string(REGEX MATCHALL " \\$a(\\.[0-9]+)?\n" arm "${symbols}")
    string(REGEX MATCHALL " \\$t(\\.[0-9]+)?\n" thumb "${symbols}")
    list(LENGTH arm arm_count)
    list(LENGTH thumb thumb_count)
    if(arm_count GREATER 0 OR thumb_count EQUAL 0)
      message(FATAL_ERROR "${file}: ${arm_count} stretches of ARM code and ${thumb_count} of "
        "Thumb code; all of it should be Thumb")
    endif()
  endif()
  message(STATUS "${file}: ${EXPECTED}; ${thumb_count} stretches of Thumb code")
endforeach()
