# shellcheck shell=dash
rm -f /tmp/held
chip_lock_holder /dev/@node@ description 6000 >/tmp/held & h=$!
until [ -s /tmp/held ]
do kill -0 $h 2>/dev/null || exit 7
done
sendbits-cdev 0 1 1
s=$?
kill $h
wait
exit $s
