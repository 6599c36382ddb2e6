# Which GPIO library the program links, named by SENDBITS_GPIO or found:
# sets gpio_choice (wiringpi, cdev or sim) and reports it with where it came
# from, in one line that .ci/check_build_choice.sh and README quote.
# Where a named build came from, for the line that reports it: this
# configure, or a folder's cache that has held it since an earlier one.
if(DEFINED SENDBITS_GPIO_CONFIGURED AND SENDBITS_GPIO STREQUAL SENDBITS_GPIO_CONFIGURED)
  set(gpio_origin "kept in this folder's cache from an earlier configure")
else()
  set(gpio_origin "given to this configure")
endif()
set(SENDBITS_GPIO auto CACHE STRING
  "GPIO library to link: auto, wiringpi (the board's), cdev (the kernel's GPIO character device) or sim (the stand-in)")
set_property(CACHE SENDBITS_GPIO PROPERTY STRINGS auto wiringpi cdev sim)

# auto decides anew at each configure, from what it finds then: a folder
# keeps no earlier choice but one asked for by name.
set(gpio_choice "${SENDBITS_GPIO}")
if(gpio_choice STREQUAL "auto" OR gpio_choice STREQUAL "wiringpi")
  # wiringPi ships neither a pkg-config nor a CMake package file. One found
  # at an earlier configure and removed since is looked for again.
  foreach(found WIRINGPI_LIBRARY WIRINGPI_INCLUDE_DIR)
    if(${found} AND NOT EXISTS "${${found}}")
      unset(${found} CACHE)
    endif()
  endforeach()
  find_library(WIRINGPI_LIBRARY NAMES wiringPi)
  find_path(WIRINGPI_INCLUDE_DIR wiringPi.h)
  set(wiringpi_found OFF)
  if(WIRINGPI_LIBRARY AND WIRINGPI_INCLUDE_DIR)
    set(wiringpi_found ON)
  endif()
  # A Pi is an ARM Linux machine building for itself.
  set(on_a_pi OFF)
  if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
     AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
    set(on_a_pi ON)
  endif()
  if(wiringpi_found)
    set(gpio_choice wiringpi)
    set(gpio_reason "wiringPi is installed (${WIRINGPI_LIBRARY})")
  elseif(SENDBITS_GPIO STREQUAL "wiringpi")
    message(FATAL_ERROR "SENDBITS_GPIO=wiringpi, but wiringPi was not found "
      "(library: ${WIRINGPI_LIBRARY}, header: ${WIRINGPI_INCLUDE_DIR}). "
      "Install wiringPi's own package, or configure with -DSENDBITS_GPIO=cdev "
      "for the build on the kernel's GPIO character device, which needs no library.")
  elseif(on_a_pi)
    set(gpio_choice cdev)
    set(gpio_reason "no wiringPi here, and this ${CMAKE_SYSTEM_PROCESSOR} Linux machine may be a Pi")
  else()
    set(gpio_choice sim)
    if(CMAKE_CROSSCOMPILING)
      set(gpio_reason "no wiringPi for the cross build's target (name wiringpi or cdev to build for a Pi)")
    else()
      set(gpio_reason "no wiringPi, and this ${CMAKE_SYSTEM_PROCESSOR} machine is no Pi")
    endif()
  endif()
  if(SENDBITS_GPIO STREQUAL "wiringpi")
    set(gpio_reason "asked for by SENDBITS_GPIO, ${gpio_origin}; ${gpio_reason}")
  endif()
elseif(gpio_choice STREQUAL "cdev" OR gpio_choice STREQUAL "sim")
  set(gpio_reason "asked for by SENDBITS_GPIO, ${gpio_origin}")
else()
  message(FATAL_ERROR "SENDBITS_GPIO must be auto, wiringpi, cdev or sim, not '${SENDBITS_GPIO}'")
endif()

if(gpio_choice STREQUAL "sim")
  set(gpio_name "the GPIO stand-in, which drives no pin")
elseif(gpio_choice STREQUAL "cdev")
  set(gpio_name "the kernel's GPIO character device")
else()
  set(gpio_name "wiringPi")
endif()
message(STATUS "sendbits GPIO build (SENDBITS_GPIO=${SENDBITS_GPIO}): ${gpio_choice}, on ${gpio_name}: ${gpio_reason}")
set(SENDBITS_GPIO_CONFIGURED "${SENDBITS_GPIO}" CACHE INTERNAL "The SENDBITS_GPIO of this folder's last configure")
