# shellcheck shell=dash
# shellcheck disable=SC2016 # the inner shell expands these
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
one_processor
sendbits 0 1 @frame@ & stop_once_it_holds_its_lines $!
unshare -m sh -c 'd=$(cat /sys/bus/gpio/devices/@node@/dev) && rm -f /tmp/chip2 && mknod /tmp/chip2 c ${d%:*} ${d#*:} && mount --bind /tmp/chip2 /dev/@node@ && sendbits 0 1 1'
s=$?
kill -CONT $!
wait
exit $s
