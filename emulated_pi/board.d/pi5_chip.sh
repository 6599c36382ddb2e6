# shellcheck shell=dash
# The Pi 5's header chip, on the emulated Pi 4: the kernel's GPIO simulator
# (its module built for the guest's kernel), one bank of 54 lines labelled
# pinctrl-rp1 and named GPIO0 to GPIO53 as the Pi 5's are, made through
# configfs; the board's own BCM2711 chip taken out of /dev, as a Pi 5 has
# none. Sourced by init. The simulated lines drive nothing a register shows:
# their every change is in the kernel's gpio_value and gpio_direction events.
pi5_bank=/sys/kernel/config/gpio-sim/pi5/gpio-bank0
# The cases name the chip's node: the next after the BCM2711's and the
# firmware's expander, so not gpiochip0, where a program that takes the
# first chip, or chip 0, would look.
pi5_chip=gpiochip2

pi5_set_up() {
  while read -r module; do
    insmod "/lib/modules/$module" || return 1
  done </lib/modules/load_order
  mount -t configfs configfs /sys/kernel/config && mkdir -p "$pi5_bank" && echo 54 >"$pi5_bank/num_lines" &&
    echo pinctrl-rp1 >"$pi5_bank/label" || return 1
  line=0
  while [ "$line" -lt 54 ]; do
    mkdir "$pi5_bank/line$line" && echo "GPIO$line" >"$pi5_bank/line$line/name" || return 1
    line=$((line + 1))
  done
  # Line 7 (SPI CE1) held by a hog, as the other boards' device tree holds
  # their BCM line 7, for the cases of a line a driver holds.
  mkdir "$pi5_bank/line7/hog" && echo sendbits-test-hog >"$pi5_bank/line7/hog/name" &&
    echo output-low >"$pi5_bank/line7/hog/direction" && echo 1 >"${pi5_bank%/*}/live" || return 1
  made=$(cat "$pi5_bank/chip_name")
  if [ "$made" != "$pi5_chip" ]; then
    echo "the simulated chip came up as $made, not $pi5_chip"
    return 1
  fi
  for device in /sys/bus/gpio/devices/gpiochip*; do
    case $(readlink "$device") in
      *200000.gpio/*) rm "/dev/${device##*/}" || return 1 ;;
    esac
  done
  # The events name a line by its global number, the chip's base plus its
  # offset.
  for chip in /sys/class/gpio/gpiochip*; do
    [ "$(cat "$chip/label")" = pinctrl-rp1 ] && pi5_base=$(cat "$chip/base")
  done
  [ -n "$pi5_base" ]
}
set_ups="$set_ups pi5_set_up"
trace_events="$trace_events gpio/gpio_value gpio/gpio_direction"

# Each line: its direction and whether it is in use, as the kernel tells
# any program (gpioinfo), and the level the simulator holds on it.
pi5_state() {
  echo "chip pinctrl-rp1 base $pi5_base lines 54"
  /opt/gpiod-2/bin/gpioinfo -c "$pi5_chip" | awk -v levels="/sys/devices/platform/gpio-sim.0/$pi5_chip" '
    $1 == "line" {
      offset = $2; sub(/:$/, "", offset)
      level = "?"; file = levels "/sim_gpio" offset "/value"
      if ((getline level < file) <= 0) level = "?"
      close(file)
      print "line", offset, "direction", (/\toutput/ ? 1 : 0), "level", level, "used", (/consumer=/ ? 1 : 0)
    }'
}
states="$states pi5_state"
