# shellcheck shell=dash
# shellcheck disable=SC2010 # ls shows where a descriptor points
mkdir -p /run && mkdir -m 1777 /run/lock && su pi -c 'cd /run/lock && mkdir sendbits-gpio17.lock && mkfifo sendbits-gpio18.lock && ln -s /dev/@node@ sendbits-gpio27.lock && : >sendbits-gpio22.lock && chmod 0600 sendbits-gpio22.lock
exec 3</dev/@node@' 2>/dev/null && exit 9
taskset -p 1 $$ >/dev/null || exit 6
sendbits 0 1 @frame@ & kill -STOP $! || exit 8
until ls -l /proc/$!/fd 2>/dev/null | grep -q gpio-line
do p=$(cut -d" " -f3 /proc/$!/stat 2>/dev/null)
  [ -n "$p" ] && [ "$p" != Z ] || exit 7
  kill -CONT $!
  sleep 0.01
  kill -STOP $!
done
sendbits 0 1 1
s=$?
kill -CONT $!
wait
rm -rf /run/lock
exit $s
