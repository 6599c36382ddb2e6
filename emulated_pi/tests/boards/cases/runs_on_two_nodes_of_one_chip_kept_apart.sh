# shellcheck shell=dash
# shellcheck disable=SC2010,SC2016 # ls shows where a descriptor points; the inner shell expands these
taskset -p 1 $$ >/dev/null || exit 6
sendbits 0 1 @frame@ & kill -STOP $! || exit 8
until ls -l /proc/$!/fd 2>/dev/null | grep -q gpio-line
do p=$(cut -d" " -f3 /proc/$!/stat 2>/dev/null)
  [ -n "$p" ] && [ "$p" != Z ] || exit 7
  kill -CONT $!
  sleep 0.01
  kill -STOP $!
done
unshare -m sh -c 'd=$(cat /sys/bus/gpio/devices/@node@/dev) && rm -f /tmp/chip2 && mknod /tmp/chip2 c ${d%:*} ${d#*:} && mount --bind /tmp/chip2 /dev/@node@ && sendbits 0 1 1'
s=$?
kill -CONT $!
wait
exit $s
