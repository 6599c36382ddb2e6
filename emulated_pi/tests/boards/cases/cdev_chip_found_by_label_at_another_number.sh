# shellcheck shell=dash
# shellcheck disable=SC2016 # the inner shell expands these
unshare -m sh -c 'for c in /sys/bus/gpio/devices/gpiochip*
do d=$(cat $c/dev)
  case $(readlink $c) in @chip_device@) h=$d;; *) o=$d;; esac
done
mount -t tmpfs none /dev && { [ -z "$o" ] || mknod /dev/gpiochip4 c ${o%:*} ${o#*:}
} && mknod /dev/gpiochip13 c ${h%:*} ${h#*:} && sendbits-cdev 0 1 @frame@'
