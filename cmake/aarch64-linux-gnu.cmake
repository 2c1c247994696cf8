# Cross-compiles for 64-bit ARM Linux (arm64: Raspberry Pi OS 64-bit, ARM laptops and servers)
# with Debian's g++-aarch64-linux-gnu, and runs what it builds, tests included, under
# qemu-user. The presets link everything statically; a dynamic build runs too, with the
# libraries of the cross tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

include("${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake")
fifo_cross_linux(aarch64-linux-gnu qemu-aarch64)
