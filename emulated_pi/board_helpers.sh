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

# BOARD's row of the board table (boards.txt, read by boards.sh), and from
# it: board_name for people, processor for the programs it runs and the
# builds it shares, fragments (what the board adds to the guest's init,
# board.d/); a board with any keeps a record of each line (run-N.record,
# records=true): on the 64-bit boards the times of the writes
# (phase_events.sh), on the Pi 5 its chip's changes too (pi5_chip.sh).
# has_wiringpi: whether the guest has wiringPi, its library and gpio, and
# sendbits built on it.
# shellcheck source=emulated_pi/boards.sh
. "$project/emulated_pi/boards.sh"
# shellcheck disable=SC2034 # for the script that sources this
board_names() {  # BOARD
  read_board "$1" || fail "-b takes $board_boards, not '$1'"
  processor=$board_processor processor_name=$board_processor_name fragments=$board_board_d
  has_wiringpi=false
  [[ " $board_builds " == *" wiringpi "* ]] && has_wiringpi=true
  records=false
  [[ -z "$fragments" ]] || records=true
}
