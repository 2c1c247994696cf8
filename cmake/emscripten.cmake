# The web preset's toolchain: emscripten's own CMake toolchain, wherever it is installed.
# An emsdk install is found from EMSDK, which its emsdk_env script sets; any other from
# em-config on the path (EMSCRIPTEN_ROOT); Debian's package, in /usr/share/emscripten,
# otherwise.
if(DEFINED ENV{EMSDK} AND NOT "$ENV{EMSDK}" STREQUAL "")
  set(fifo_emscripten_root "$ENV{EMSDK}/upstream/emscripten")
else()
  find_program(fifo_em_config em-config)
  if(fifo_em_config)
    execute_process(COMMAND "${fifo_em_config}" EMSCRIPTEN_ROOT
      OUTPUT_VARIABLE fifo_emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE fifo_em_config_status ERROR_QUIET)
    if(NOT fifo_em_config_status EQUAL 0)
      set(fifo_emscripten_root "")
    endif()
  endif()
  if(NOT fifo_emscripten_root)
    set(fifo_emscripten_root "/usr/share/emscripten")
  endif()
endif()
set(fifo_emscripten_toolchain "${fifo_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
if(NOT EXISTS "${fifo_emscripten_toolchain}")
  message(FATAL_ERROR "No emscripten toolchain at ${fifo_emscripten_toolchain}: install "
    "Debian's emscripten, or an emsdk with EMSDK set (source emsdk_env.sh)")
endif()

# Debian's emcc runs node for its JavaScript passes, which need Debian's acorn: a node that is
# not Debian's own must be told where Debian keeps its modules, here and in every emcc the
# build runs. An emsdk brings its own node and modules.
if(fifo_emscripten_root STREQUAL "/usr/share/emscripten" AND EXISTS "/usr/share/nodejs/acorn")
  set(ENV{NODE_PATH} "/usr/share/nodejs")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
  set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
  set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
  set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")
endif()

include("${fifo_emscripten_toolchain}")
