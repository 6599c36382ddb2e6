# cpack -G DEB: the program and its man page, for the board's wiringPi.
if(NOT sendbits_gpio STREQUAL "wiringPi::wiringPi")
  message(STATUS "sendbits links the GPIO stand-in: a package built here will not run on a Pi "
    "(configure with -DSENDBITS_GPIO=wiringpi where wiringPi is installed)")
endif()

set(CPACK_PACKAGE_NAME sendbits)
set(CPACK_PACKAGE_VENDOR "sendbits maintainers")
set(CPACK_PACKAGE_CONTACT "sendbits maintainers <maintainers@users.noreply.c-seed-60d6267c.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "sendbits clocks a string of 0 and 1 digits out of a Raspberry Pi over two \
GPIO lines, one for the data level and one for a clock pulse per bit, with 24 us \
phases and a 5 ms pause that ends the frame. For shift registers, LED drivers \
and radio modules driven from shell scripts.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps cannot tell which package holds libwiringPi.so, so the
# dependencies are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wiringpi, libc6")
# The host's dpkg architecture, unless this is the cross build for the Pi.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
endif()

include(CPack)
