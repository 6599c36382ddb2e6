# shellcheck shell=dash
# shellcheck disable=SC2046 # pids and paths, of no space
kill $(pidof gpioset)
i=0
while pidof gpioset >/dev/null
do i=$((i+1))
  [ $i -lt 200 ] || exit 9
  sleep 0.05
done
