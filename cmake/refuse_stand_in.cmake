# Read by cpack and by cmake --install of the stand-in's build: installed on
# a Pi, its sendbits would exit 0 and drive nothing.
message(FATAL_ERROR "This build links the GPIO stand-in, which drives no pin: it is for trying frames "
  "off a Pi, not for installing on one. Configure a build folder of its own with -DSENDBITS_GPIO=wiringpi "
  "(wiringPi installed) or -DSENDBITS_GPIO=cdev (the kernel's GPIO character device) and install or package that.")
