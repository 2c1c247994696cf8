# How a program folder is laid out and built: its Queue as a library, its main, and its
# tests and benchmarks beside them.

# fifo_add_demo(<program> <queue library>)
# Each program folder holds the same shape: its Queue in queue.hpp and queue.cpp, built as a
# library so that the program and its tests run the same code; main.cpp, the program; and
# tests/ and bench/ beside them.
function(fifo_add_demo program queue)
  add_library(${queue} STATIC queue.cpp queue.hpp)
  target_include_directories(${queue} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_features(${queue} PUBLIC cxx_std_17)

  add_executable(${program} main.cpp)
  target_link_libraries(${program} PRIVATE ${queue})
  target_link_options(${program} PRIVATE ${FIFO_STATIC_LINK_OPTIONS})
  install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

  # valgrind 3.19 cannot read clang's default DWARF 5 debug information; it reads DWARF 4.
  if(FIFO_MEMCHECK_TESTS AND FIFO_VALGRIND AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${queue} PUBLIC $<$<CONFIG:Debug,RelWithDebInfo>:-gdwarf-4>)
  endif()

  if(fifo_tests)
    add_subdirectory(tests)
    # A toolchain that names the ELF attributes of its target has them checked on the objects
    # compiled here, since a cache entry could silently override its flags. (A static program
    # also holds the C library's objects, which are built for more than the target.)
    if(FIFO_EXPECTED_ARM_ATTRIBUTES)
      find_program(FIFO_READELF NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-readelf
        ${CMAKE_CXX_COMPILER_TARGET}-readelf readelf REQUIRED)
      add_test(NAME ${program}.objects_have_the_target_attributes
        COMMAND "${CMAKE_COMMAND}" "-DREADELF=${FIFO_READELF}"
          "-DFILES=$<TARGET_FILE:${queue}>;$<TARGET_OBJECTS:${program}>"
          "-DEXPECTED=${FIFO_EXPECTED_ARM_ATTRIBUTES}" "-DTHUMB=${FIFO_EXPECTED_THUMB_CODE}"
          -P "${PROJECT_SOURCE_DIR}/cmake/check-elf-attributes.cmake")
    endif()
  endif()
  if(fifo_benchmarks)
    add_subdirectory(bench)
  endif()
endfunction()
