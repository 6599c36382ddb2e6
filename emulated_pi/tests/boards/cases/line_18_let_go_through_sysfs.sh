# shellcheck shell=dash
# shellcheck disable=SC2086 # numbers and paths, of no space
for c in /sys/class/gpio/gpiochip*
do [ "$(cut -c1-12 $c/label)" = @label12@ ] && echo $(($(cat $c/base) + 18)) >/sys/class/gpio/unexport
done
true
