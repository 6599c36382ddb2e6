# shellcheck shell=dash
# shellcheck disable=SC2016 # the inner shell expands these
mkdir -p /run && mkdir -m 0755 /run/lock && chgrp gpio /dev/gpiochip* && chmod 0660 /dev/gpiochip* && su pi -c 'taskset -p 1 $$ >/dev/null || exit 6
sendbits-cdev 0 1 @frame@ & kill -STOP $! || exit 8
until ls -l /proc/$!/fd 2>/dev/null | grep -q gpio-line
do p=$(cut -d" " -f3 /proc/$!/stat 2>/dev/null)
  [ -n "$p" ] && [ "$p" != Z ] || exit 7
  kill -CONT $!
  sleep 0.01
  kill -STOP $!
done
sendbits-cdev 0 1 1
s=$?
kill -CONT $!
wait
exit $s'
s=$?
chgrp root /dev/gpiochip*
chmod 0600 /dev/gpiochip*
rmdir /run/lock
exit $s
