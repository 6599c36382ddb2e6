# shellcheck shell=dash
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
one_processor
sendbits-cdev 0 1 @frame@ & stop_once_it_holds_its_lines $!
sendbits 2 0 1
s=$?
kill -CONT $!
wait
exit $s
