# shellcheck shell=dash
# shellcheck disable=SC2046 # pids and paths, of no space
rm -f /tmp/pid
(while [ ! -s /tmp/pid ]
do :
done
i=0
while [ $i -lt 3000 ]
do i=$((i+1))
done
kill -KILL $(cat /tmp/pid)) & sh -c 'echo $$ >/tmp/pid
exec sendbits 0 1 @random 10000@'
