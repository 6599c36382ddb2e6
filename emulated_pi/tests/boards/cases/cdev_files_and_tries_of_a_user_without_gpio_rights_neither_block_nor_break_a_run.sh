# shellcheck shell=dash
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
mkdir -p /run && mkdir -m 1777 /run/lock && su pi -c 'cd /run/lock && mkdir sendbits-gpio17.lock && mkfifo sendbits-gpio18.lock && ln -s /dev/@node@ sendbits-gpio27.lock && : >sendbits-gpio22.lock && chmod 0600 sendbits-gpio22.lock
exec 3</dev/@node@' 2>/dev/null && exit 9
one_processor
sendbits-cdev 0 1 @frame@ & stop_once_it_holds_its_lines $!
sendbits-cdev 0 1 1
s=$?
kill -CONT $!
wait
rm -rf /run/lock
exit $s
