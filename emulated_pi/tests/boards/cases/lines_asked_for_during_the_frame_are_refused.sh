# shellcheck shell=dash
# shellcheck disable=SC2086 # numbers and paths, of no space
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
one_processor
sendbits 0 1 @frame@ & stop_once_it_holds_its_lines $!
/opt/gpiod-1/bin/gpioget @node@ 17 >/dev/null 2>&1 && exit 9
for c in /sys/class/gpio/gpiochip*
do [ "$(cut -c1-12 $c/label)" = @label12@ ] && { echo $(($(cat $c/base) + 17)) >/sys/class/gpio/export
} 2>/dev/null && exit 10
done
kill -CONT $!
wait $!
