# shellcheck shell=dash
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
one_processor
sendbits 0 1 @also1@ & stop_once_it_holds_its_lines $!
sendbits 2 3 @also2@
s=$?
kill -CONT $!
wait
exit $s
