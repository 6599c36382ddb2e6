# Raspberry Pi Zero and Pi 1: ARMv6 with VFPv2, hard-float ABI, built with
# Debian's arm-linux-gnueabihf cross compiler (g++-arm-linux-gnueabihf).
#
# Without a sysroot the program links Debian's armhf C library, which is built
# for ARMv7: such a binary runs under qemu-arm (the tests do), not on an ARMv6
# board. For a real Pi Zero or Pi 1, point RPI_SYSROOT at a Raspberry Pi OS
# root file system (with wiringPi installed to link the board's library):
#   cmake --preset armv6 -DRPI_SYSROOT=/path/to/raspios-root
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SENDBITS_DEB_ARCH armhf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# -Wno-psabi: GCC notes that passing some structures changed in GCC 7.1;
# nothing here links objects built by an older compiler.
set(CMAKE_C_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm -Wno-psabi")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RPI_SYSROOT)
if(RPI_SYSROOT)
  set(CMAKE_SYSROOT "${RPI_SYSROOT}")
  set(target_root "${RPI_SYSROOT}")
  set(emulated_environment)
else()
  set(target_root /usr/arm-linux-gnueabihf)
  set(CMAKE_FIND_ROOT_PATH "${target_root}")
  # The cross root has no loader cache of its own, so the emulated loader
  # reads the machine's, which lists Debian's multiarch armhf libraries
  # where those are installed (for dpkg-shlibdeps): a C library of another
  # build than the loader's. The cross root's own come first.
  set(emulated_environment -E LD_LIBRARY_PATH=/lib)
  # The same for the build tree's programs run by hand under qemu-arm -L:
  # their own libraries first, as the loader finds them in the cross root.
  set(CMAKE_BUILD_RPATH /lib)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user runs the tests; this machine cannot start an ARM binary itself.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${target_root}" ${emulated_environment})
