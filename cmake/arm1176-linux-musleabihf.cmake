# The Pi Zero's and Pi 1's ARM1176 with every instruction ARMv6: the GCC and
# musl toolchain that cmake/build_arm1176_toolchain.sh builds, whose C and
# C++ libraries are ARMv6 too (Debian's armhf ones are ARMv7). It proves the
# program and the stand-in on emulation; for a real board, see
# armv6-rpi-linux-gnueabihf.cmake. The tests run under qemu-arm -cpu arm1176.
#
# ARM1176_TOOLCHAIN (a cache variable or the environment) is the folder the
# script printed; without it, the newest one in its default cache.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SENDBITS_DEB_ARCH armhf)  # for dpkg-buildflags: ARM's hardening flags

if(NOT ARM1176_TOOLCHAIN AND DEFINED ENV{ARM1176_TOOLCHAIN})
  set(ARM1176_TOOLCHAIN "$ENV{ARM1176_TOOLCHAIN}")
endif()
if(NOT ARM1176_TOOLCHAIN)
  file(GLOB built LIST_DIRECTORIES true "$ENV{HOME}/.cache/sendbits/armv6-musl/*/.complete")
  list(SORT built)
  list(POP_BACK built newest)
  if(newest)
    get_filename_component(ARM1176_TOOLCHAIN "${newest}" DIRECTORY)
  endif()
endif()
if(NOT EXISTS "${ARM1176_TOOLCHAIN}/.complete")
  message(FATAL_ERROR "No ARM1176 toolchain: run cmake/build_arm1176_toolchain.sh and set ARM1176_TOOLCHAIN "
    "to the folder it prints")
endif()
set(ARM1176_TOOLCHAIN "${ARM1176_TOOLCHAIN}" CACHE PATH "The ARM1176 musl toolchain")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARM1176_TOOLCHAIN)

set(target_root "${ARM1176_TOOLCHAIN}/arm-linux-musleabihf")
set(CMAKE_C_COMPILER "${ARM1176_TOOLCHAIN}/bin/arm-linux-musleabihf-gcc")
set(CMAKE_CXX_COMPILER "${ARM1176_TOOLCHAIN}/bin/arm-linux-musleabihf-g++")
# The compiler defaults to ARMv6, VFPv2, hard-float and ARM code.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
set(CMAKE_FIND_ROOT_PATH "${target_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176 -L "${target_root}")
