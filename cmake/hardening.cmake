# Debian's hardening for the program, as dpkg-buildflags gives it to a
# package build: fortify, stack protector, format checks, relro and bindnow
# (PIE is the compiler's default). Without its -g and -O2, which the build
# type decides, and fortify only where there is optimisation to work with.
add_library(sendbits_hardening INTERFACE)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(build_options "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath")
  set(host_arch)
  if(SENDBITS_DEB_ARCH)
    set(host_arch "DEB_HOST_ARCH=${SENDBITS_DEB_ARCH}")
  endif()
  foreach(flags CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env ${build_options} "DEB_${flags}_MAINT_STRIP=-g -O2" ${host_arch}
        "${DPKG_BUILDFLAGS}" --get ${flags}
      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${flags} failed")
    endif()
    separate_arguments(hardening_${flags} UNIX_COMMAND "${value}")
  endforeach()
else()
  set(hardening_CXXFLAGS -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  set(hardening_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
  set(hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

target_compile_options(sendbits_hardening INTERFACE ${hardening_CXXFLAGS}
  "$<$<NOT:$<CONFIG:Debug>>:${hardening_CPPFLAGS}>")
target_link_options(sendbits_hardening INTERFACE ${hardening_LDFLAGS})
