# One recipe for every sendbits: the command line and the frame, compiled
# against the wiringPi.h of the GPIO library GPIO names, which also brings
# the lines' claims it takes on the board (or the stand-in's, none).
function(add_sendbits_program name gpio)
  add_executable(${name} "${PROJECT_SOURCE_DIR}/command_line/main.cpp")
  target_link_libraries(${name} PRIVATE bit_output ${gpio} sendbits_diagnostic sendbits_warnings sendbits_abi sendbits_hardening)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
endfunction()
