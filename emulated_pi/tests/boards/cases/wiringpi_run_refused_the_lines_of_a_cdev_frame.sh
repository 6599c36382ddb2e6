# shellcheck shell=dash
# shellcheck disable=SC2010 # ls shows where a descriptor points
taskset -p 1 $$ >/dev/null || exit 6
sendbits-cdev 0 1 @frame@ & kill -STOP $! || exit 8
until ls -l /proc/$!/fd 2>/dev/null | grep -q gpio-line
do p=$(cut -d" " -f3 /proc/$!/stat 2>/dev/null)
  [ -n "$p" ] && [ "$p" != Z ] || exit 7
  kill -CONT $!
  sleep 0.01
  kill -STOP $!
done
sendbits 2 0 1
s=$?
kill -CONT $!
wait
exit $s
