# shellcheck shell=bash
# Sourced by the scripts of the emulated-board command: what every one says
# carries one name, the command's, so that a user meets one program (its
# front exports BOARD_COMMAND_NAME to them); one run on its own speaks as
# itself. Sets the board's names, and stops on a failed command, saying which.
set -euo pipefail
trap 'printf "%s: line %d failed (status %d): %s\n" "$0" "$LINENO" "$?" "$BASH_COMMAND" >&2' ERR
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=shell/stoppable.sh
. "$project/shell/stoppable.sh"
stoppable_name=${0##*/}
stoppable_name=${BOARD_COMMAND_NAME:-${stoppable_name%.sh}}
log() { printf '%s: %s\n' "$stoppable_name" "$*" >&2; }
fail() { log "$*"; exit 1; }

# BOARD's names: board_name for people, machine for the emulated board and
# its kernel, processor for the programs it runs and the builds it shares.
# pi3-32bit and pi4-32bit are 32-bit Raspberry Pi OS on those boards: the
# Pi Zero's ARMv6 programs on the 64-bit kernel, through its 32-bit layer.
# pi5 is the Pi 4 B with a simulated chip of the Pi 5's in place of its own
# (board.d/pi5_chip.sh), whose changes the kernel's events record.
# fragments: what the board adds to the guest's init (board.d/); a board
# with any keeps a record of each line (run-N.record, records=true): on the
# 64-bit boards the times of the writes (phase_events.sh), on the Pi 5 its
# chip's changes too (pi5_chip.sh). has_wiringpi: whether the guest has
# wiringPi, its library and gpio, and sendbits built on it; the Pi 5's has
# none: its sendbits is the character-device build, as its owner installs it.
# shellcheck disable=SC2034 # for the script that sources this
board_names() {  # BOARD
  local armv6="ARMv6 (the Pi Zero's and the 32-bit boards')" arm64="arm64 (the Pi 3's and Pi 4's)"
  fragments='' has_wiringpi=true
  case $1 in
    pizero) board_name="Pi Zero" machine=pizero processor=arm1176 processor_name=$armv6 ;;
    pi3) board_name="Pi 3 B" machine=pi3 processor=arm64 processor_name=$arm64 fragments=phase_events.sh ;;
    pi4) board_name="Pi 4 B" machine=pi4 processor=arm64 processor_name=$arm64 fragments=phase_events.sh ;;
    pi3-32bit) board_name="Pi 3 B with 32-bit programs" machine=pi3 processor=arm1176 processor_name=$armv6 ;;
    pi4-32bit) board_name="Pi 4 B with 32-bit programs" machine=pi4 processor=arm1176 processor_name=$armv6 ;;
    pi5) board_name="Pi 5 (its chip simulated, on a Pi 4 B)" machine=pi4 processor=arm64 processor_name=$arm64
      fragments="pi5_chip.sh phase_events.sh" has_wiringpi=false ;;
    *) fail "-b takes pizero, pi3, pi4, pi3-32bit, pi4-32bit or pi5, not '$1'" ;;
  esac
  records=false
  [[ -z "$fragments" ]] || records=true
}
