# shellcheck shell=dash
rm -f /tmp/held
chip_lock_holder /dev/@node@ record 500 >/tmp/held & h=$!
until [ -s /tmp/held ]
do kill -0 $h 2>/dev/null || exit 7
done
sendbits-cdev 0 1 @frame@
s=$?
p=$(cut -d" " -f3 /proc/$h/stat 2>/dev/null)
[ -z "$p" ] || [ "$p" = Z ] || exit 11
wait
exit $s
