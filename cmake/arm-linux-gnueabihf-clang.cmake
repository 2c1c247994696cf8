# Cross-compiles for 32-bit ARM Linux (armhf: Raspberry Pi OS 32-bit on ARMv7 and later) with
# clang++ and the libraries of Debian's g++-arm-linux-gnueabihf, and runs what it builds,
# tests included, under qemu-user. clang++ is the compiler here because on a 32-bit target
# it, unlike g++, leaves an array length whose bytes overflow std::size_t to the code to
# refuse; the tests check that the ring does. The presets link everything statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
# Debian's armhf: ARMv7-A, Thumb-2, VFPv3-D16, hard-float calls.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mthumb -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# What readelf must show for every object compiled here, all of whose code is Thumb; a test
# checks it.
set(FIFO_EXPECTED_THUMB_CODE ON)
set(FIFO_EXPECTED_ARM_ATTRIBUTES
  "Tag_ARM_ISA_use: Yes" "Tag_THUMB_ISA_use: Thumb-2" "Tag_FP_arch: VFPv3-D16"
  "Tag_ABI_VFP_args: VFP registers")

include("${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake")
fifo_cross_linux(arm-linux-gnueabihf qemu-arm)
