# shellcheck shell=dash
echo pull-up >/sys/devices/platform/gpio-sim.0/@node@/sim_gpio17/pull && sendbits-cdev 0 3 @frame@
s=$?
echo pull-down >/sys/devices/platform/gpio-sim.0/@node@/sim_gpio17/pull
exit $s
