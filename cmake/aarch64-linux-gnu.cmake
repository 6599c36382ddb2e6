# 64-bit Raspberry Pi OS (Pi 3, 4, 5 and Zero 2 W): AArch64, built with
# Debian's cross compiler (g++-aarch64-linux-gnu) for the oldest 64-bit Pi's
# core, the Cortex-A53. The tests run under qemu-aarch64 with that CPU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SENDBITS_DEB_ARCH arm64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# -Wno-psabi: GCC notes that passing some structures changed in GCC 9.1;
# nothing here links objects built by an older compiler.
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-a53 -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-a53 -Wno-psabi")

set(target_root /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH "${target_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross root has no loader cache of its own, so the emulated loader
# reads the machine's, which lists Debian's multiarch arm64 libraries where
# those are installed (for dpkg-shlibdeps): a C library of another build
# than the loader's. The cross root's own come first.
# The same for the build tree's programs run by hand under qemu-aarch64 -L.
set(CMAKE_BUILD_RPATH /lib)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu cortex-a53 -L "${target_root}" -E LD_LIBRARY_PATH=/lib)
