# shellcheck shell=dash
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
[ ! -e /run/lock ] || exit 9
one_processor
sendbits 0 1 @frame@ & stop_once_it_holds_its_lines $!
sendbits 0 1 1
s=$?
kill -CONT $!
wait
exit $s
