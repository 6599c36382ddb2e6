#!/usr/bin/env bash
# Lays out an emulated board's whole file system and packs it as the
# initramfs it boots: busybox and the first process (emulated_pi/init),
# this project's programs, libgpiod's tools of both generations, the users,
# and the lines to run with their time limit.
#
# Usage: emulated_pi/assemble_guest.sh BOARD PROGRAMS GUEST LINES LIMIT INITRAMFS
#   PROGRAMS: what build_guest_programs.sh made; GUEST: what fetch_guest.sh
#   fetched; LINES: a file of shell lines, one a line; LIMIT: each line's
#   time limit, in whole seconds of the guest's clock. Writes INITRAMFS
#   (gzip'd cpio).
#   GUEST_GPIO_SIM_MODULE: the folder build_gpio_sim_module.sh printed: its
#   modules go to /lib/modules/, with load_order, the order in which a line
#   insmods them (gpio-sim.ko last); none when unset. The pi5 board needs
#   them: its chip is the simulator's.
# shellcheck source=emulated_pi/board_helpers.sh
. "$(dirname "$0")/board_helpers.sh"
(($# == 6)) || fail "usage: assemble_guest.sh BOARD PROGRAMS GUEST LINES LIMIT INITRAMFS"
board=$1 programs=$2 guest=$3 lines=$4 line_limit=$5 initramfs=$6
root=$(mktemp -d "$(dirname "$initramfs")/root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,lib,usr/bin,etc,tmp,opt/sendbits-cdev/bin}
chmod 0755 "$root"
chmod 1777 "$root/tmp"
cp "$guest/busybox" "$root/bin/busybox"
cp "$project/emulated_pi/init" "$root/init"
# The steps the boards' suite's cases share.
mkdir -p "$root/usr/share/boards-suite"
cp "$project/emulated_pi/tests/boards/guest_steps.sh" "$root/usr/share/boards-suite/steps.sh"
cp -a "$programs/usr/bin/." "$root/usr/bin/"
cp -a "$programs/lib/." "$root/lib/"
ln -s /usr/bin/sendbits-cdev "$root/opt/sendbits-cdev/bin/sendbits"
# libgpiod's tools run on Debian's own C library for the kernel's
# architecture, which the ARMv6 programs (musl's) do not use.
board_names "$board"
[[ "$processor" == arm1176 ]] && cp -a "$guest/libc/lib/." "$root/lib/"
for generation in 1 2; do
  mkdir -p "$root/opt/gpiod-$generation"
  cp -a "$guest/gpiod-$generation/bin" "$root/opt/gpiod-$generation/"
  cp -a "$guest/gpiod-$generation/lib/." "$root/lib/"
done
# The board's additions to init (board.d/), with what each needs: the 64-bit
# kernel's clock is not in the emulator's trace, so the guest times the
# writes itself, the wiringPi build's by a probe at digitalWrite's offset
# where the board has wiringPi; the Pi 5's chip is the simulator's module.
mkdir "$root/board.d"
for fragment in $fragments; do
  case $fragment in
    pi5_chip.sh) [[ -n "${GUEST_GPIO_SIM_MODULE:-}" ]] || fail "the Pi 5's chip needs GUEST_GPIO_SIM_MODULE" ;;
    phase_events.sh)
      if $has_wiringpi; then
        [[ -r "$programs/digitalWrite.offset" ]] || fail "no digitalWrite.offset in $programs"
        cp "$programs/digitalWrite.offset" "$root/board.d/"
      fi ;;
  esac
  cp "$project/emulated_pi/board.d/$fragment" "$root/board.d/"
done
if [[ -n "${GUEST_GPIO_SIM_MODULE:-}" ]]; then
  # The module is built for the arm64 kernel of the Pi 3 and Pi 4 only.
  [[ "$board_architecture" == arm64 ]] ||
    fail "GUEST_GPIO_SIM_MODULE: the $board_name's $board_architecture kernel cannot load it"
  [[ -r "$GUEST_GPIO_SIM_MODULE/load_order" ]] ||
    fail "GUEST_GPIO_SIM_MODULE: no load_order in $GUEST_GPIO_SIM_MODULE"
  mkdir -p "$root/lib/modules"
  while read -r module; do
    cp "$GUEST_GPIO_SIM_MODULE/$module" "$root/lib/modules/" || fail "GUEST_GPIO_SIM_MODULE: no $module there"
  done <"$GUEST_GPIO_SIM_MODULE/load_order"
  cp "$GUEST_GPIO_SIM_MODULE/load_order" "$root/lib/modules/"
fi
printf 'root:x:0:0:root:/tmp:/bin/sh\npi:x:1000:1000:pi:/tmp:/bin/sh\n' >"$root/etc/passwd"
# pi has no GPIO rights; a line may give them through the gpio group, as
# Raspberry Pi OS does.
printf 'root:x:0:\npi:x:1000:\ngpio:x:997:pi\n' >"$root/etc/group"
cp "$lines" "$root/commands"
echo "$line_limit" >"$root/line_limit"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$initramfs"
