# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix), and
# runs what it builds, tests included, under Wine (wine, with wine64) with a prefix of the
# build tree's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)

# Libraries and headers come from the MinGW tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(FIFO_WINE wine)
if(NOT FIFO_WINE)
  # wine64 alone only recommends the package that holds the wine command.
  message(FATAL_ERROR "wine not found (Debian: wine wine64): nothing built here could run")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
  bash "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${FIFO_WINE}" "${CMAKE_BINARY_DIR}/wine-prefix")
