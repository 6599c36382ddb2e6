# shellcheck shell=dash
# shellcheck disable=SC2046,SC2086 # pids and paths, of no space; numbers and paths, of no space
for p in $(for n in sendbits sendbits-cdev gpio
do command -v $n
done) /lib/libwiringPi.so
do echo ${p##*/} $(od -An -tx1 -j4 -N1 $p) $(od -An -tx1 -j18 -N1 $p)
done
