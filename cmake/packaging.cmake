# cpack -G DEB: the program, its man page, copyright and changelog, for the
# board's wiringPi or for the kernel's GPIO character device.
# The stand-in's build is for trying frames off a Pi: a package of it would
# put a sendbits on a Pi that exits 0 and drives nothing, so cpack refuses.
if(gpio_choice STREQUAL "sim")
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/refuse_stand_in.cmake")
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
if(gpio_choice STREQUAL "wiringpi")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS wiringpi)
  # dpkg-shlibdeps must find the library to read it, wherever it was linked from.
  get_filename_component(wiringpi_folder "${WIRINGPI_LIBRARY}" DIRECTORY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${wiringpi_folder}")
endif()
# The host's dpkg architecture, or the cross build's.
if(SENDBITS_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SENDBITS_DEB_ARCH})
endif()

include(CPack)
