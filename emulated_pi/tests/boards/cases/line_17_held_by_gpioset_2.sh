# shellcheck shell=dash
setsid /opt/gpiod-2/bin/gpioset -c @node@ 17=1 </dev/null >/dev/null 2>&1 & i=0
until /opt/gpiod-2/bin/gpioinfo -c @node@ | grep -q gpioset
do i=$((i+1))
  [ $i -lt 200 ] || exit 9
  sleep 0.05
done
