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

# BOARD's names: board_name for people, processor for the builds it shares.
# shellcheck disable=SC2034 # for the script that sources this
board_names() {  # BOARD
  case $1 in
    pizero) board_name="Pi Zero" processor=arm1176 processor_name="the ARM1176 (the Pi Zero's)" ;;
    pi3) board_name="Pi 3 B" processor=arm64 processor_name="arm64 (the Pi 3's and Pi 4's)" ;;
    pi4) board_name="Pi 4 B" processor=arm64 processor_name="arm64 (the Pi 3's and Pi 4's)" ;;
    *) fail "-b takes pizero, pi3 or pi4, not '$1'" ;;
  esac
}
