# shellcheck shell=dash
# shellcheck disable=SC2010,SC2086 # ls shows where a descriptor points; numbers and paths, of no space
taskset -p 1 $$ >/dev/null || exit 6
sendbits-cdev 0 1 @frame@ & kill -STOP $! || exit 8
until ls -l /proc/$!/fd 2>/dev/null | grep -q gpio-line
do p=$(cut -d" " -f3 /proc/$!/stat 2>/dev/null)
  [ -n "$p" ] && [ "$p" != Z ] || exit 7
  kill -CONT $!
  sleep 0.01
  kill -STOP $!
done
/opt/gpiod-1/bin/gpioget @node@ 17 >/dev/null 2>&1 && exit 9
for c in /sys/class/gpio/gpiochip*
do [ "$(cut -c1-12 $c/label)" = @label12@ ] && { echo $(($(cat $c/base) + 17)) >/sys/class/gpio/export
} 2>/dev/null && exit 10
done
kill -CONT $!
wait $!
