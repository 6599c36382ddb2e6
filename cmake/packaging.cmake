# cpack -G DEB: the program, its man page, copyright and changelog, for the
# board's wiringPi or for the kernel's GPIO character device.
if(sendbits_gpio STREQUAL "gpio_sim")
  message(STATUS "sendbits links the GPIO stand-in: a package built here will not run on a Pi "
    "(configure with -DSENDBITS_GPIO=wiringpi where wiringPi is installed, or -DSENDBITS_GPIO=gpiod)")
endif()

set(CPACK_PACKAGE_NAME sendbits)
set(CPACK_PACKAGE_VENDOR "sendbits maintainers")
set(CPACK_PACKAGE_CONTACT "sendbits maintainers <maintainers@users.noreply.c-seed-60d6267c.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clock a string of bits out over two GPIO lines")
# One line of the control file a line here: lintian wants them within 80.
set(CPACK_PACKAGE_DESCRIPTION "sendbits clocks a string of 0 and 1 digits out of a Raspberry Pi over
two GPIO lines, one for the data level and one for a clock pulse per bit,
with phases of 24 microseconds and a 5 ms pause that ends the frame. It
drives shift registers, LED drivers and radio modules from shell scripts.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names every library but wiringPi's, which no Debian package
# holds and whose soname carries no version. The character-device build
# needs no library of its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NOT sendbits_gpio STREQUAL "gpio_cdev")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS wiringpi)
endif()
# The host's dpkg architecture, or the cross build's.
if(SENDBITS_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SENDBITS_DEB_ARCH})
endif()

include(CPack)
