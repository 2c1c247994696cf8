# The lines of queue.cpp that each call runs, measured under emscripten: each program's own
# queue.cpp compiled a second time, at -O0 with clang's coverage guards on the basic blocks of
# its own functions (wasm/allowlist.txt), and a table of each guard's lines of queue.cpp. The
# table is read at build time from an -O0 -g link of that very object (its DWARF line table,
# through llvm-objdump): the shipped link strips the debug information, and the guards keep
# their order, since the object is the same in both.

find_program(FIFO_NODE node REQUIRED)
# An emsdk's own LLVM first, which reads what its clang writes; Debian's emscripten depends on
# llvm-14, which holds llvm-objdump-14.
find_program(FIFO_LLVM_OBJDUMP NAMES llvm-objdump llvm-objdump-14 HINTS "$ENV{EMSDK}/upstream/bin")
if(NOT FIFO_LLVM_OBJDUMP)
  message(FATAL_ERROR "llvm-objdump not found (Debian: llvm-14): the playground's measured "
    "lines are read from its disassembly")
endif()

set(fifo_measured_root "${CMAKE_CURRENT_SOURCE_DIR}")
set(fifo_measured_dir "${fifo_measured_root}/wasm")

# The coverage callbacks, which the table's own link needs as well, and the interface read
# through the table. Built for size like the playground's modules.
add_library(fifo_measured_guards OBJECT "${fifo_measured_dir}/guards.cpp"
  "${fifo_measured_dir}/guards.hpp")
add_library(fifo_measured_runtime OBJECT "${fifo_measured_dir}/measured_lines.cpp"
  "${fifo_measured_dir}/table.hpp" measured_lines.hpp)
foreach(target IN ITEMS fifo_measured_guards fifo_measured_runtime)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${fifo_measured_dir}")
  target_compile_features(${target} PRIVATE cxx_std_17)
  target_compile_options(${target} PRIVATE -Oz -flto)
endforeach()

# fifo_add_measured_queue(<target> <program folder> <queue.cpp>)
# A library of the program's queue.cpp (the file named, compiled with the program folder's
# headers), instrumented, with its table and the implementation of measured_lines.hpp.
function(fifo_add_measured_queue target folder queue_source)
  add_library(${target}_instrumented OBJECT "${queue_source}")
  target_include_directories(${target}_instrumented PRIVATE "${folder}")
  target_compile_features(${target}_instrumented PRIVATE cxx_std_17)
  # -O0: every block of every member stays where the source put it, none merged or inlined.
  # -g: the table's link reads the line table; the shipped link drops it.
  target_compile_options(${target}_instrumented PRIVATE -O0 -g
    -fsanitize-coverage=trace-pc-guard,no-prune
    "-fsanitize-coverage-allowlist=${fifo_measured_dir}/allowlist.txt")
  set_property(SOURCE "${queue_source}" APPEND PROPERTY OBJECT_DEPENDS
    "${fifo_measured_dir}/allowlist.txt")

  # Linked without dropping unused code, so that every block's guard is in the table.
  add_executable(${target}_table_link "${fifo_measured_dir}/table_link.cpp")
  target_link_libraries(${target}_table_link PRIVATE ${target}_instrumented fifo_measured_guards)
  target_link_options(${target}_table_link PRIVATE -O0 -g -Wl,--no-gc-sections)
  set_target_properties(${target}_table_link PROPERTIES SUFFIX ".js"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/table_links")

  set(table "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  add_custom_command(OUTPUT "${table}"
    COMMAND "${FIFO_NODE}" "${fifo_measured_dir}/write_table.mjs" "${FIFO_LLVM_OBJDUMP}"
      "${CMAKE_CURRENT_BINARY_DIR}/table_links/${target}_table_link.wasm" "${queue_source}"
      "${table}"
    DEPENDS ${target}_table_link "${fifo_measured_dir}/write_table.mjs" "${queue_source}"
    VERBATIM)

  add_library(${target} STATIC "${table}" $<TARGET_OBJECTS:${target}_instrumented>
    $<TARGET_OBJECTS:fifo_measured_guards> $<TARGET_OBJECTS:fifo_measured_runtime>)
  target_include_directories(${target} PUBLIC "${folder}" "${fifo_measured_root}")
  target_include_directories(${target} PRIVATE "${fifo_measured_dir}")
  target_compile_features(${target} PUBLIC cxx_std_17)
  target_compile_options(${target} PRIVATE -Oz -flto)
endfunction()

fifo_add_measured_queue(ring_fifo_measured "${PROJECT_SOURCE_DIR}/ring_fifo_demo"
  "${PROJECT_SOURCE_DIR}/ring_fifo_demo/queue.cpp")
fifo_add_measured_queue(chain_fifo_measured "${PROJECT_SOURCE_DIR}/chain_fifo_demo"
  "${PROJECT_SOURCE_DIR}/chain_fifo_demo/queue.cpp")

if(FIFO_BUILD_WEB_TESTS)
  add_subdirectory(wasm/tests)
endif()
