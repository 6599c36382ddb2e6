#!/usr/bin/env bash
# Decodes the emulated board's frames of whole bytes with sigrok's SPI
# decoder (clock and MOSI, rising edge, most significant bit first), a
# reader that is not ours, from the VCD of the chip's registers.
# Usage: sigrok_decode.sh FOLDER [BOARD]
set -euo pipefail
folder=$1
# A VCD of writes timed by the trace's timer is in guest nanoseconds, as is
# a simulated chip's: samples every microsecond keep every phase. The other
# boards' writes are 1 ns apart: every one a sample. A board whose sendbits
# is the character-device build runs it as sendbits and as sendbits-cdev.
# shellcheck source=emulated_pi/boards.sh
. "$(dirname "$0")/../../boards.sh"
board=${2:-$(first_board)}
read_board "$board" || { echo "no board $board in $boards_table" >&2; exit 1; }
input=vcd program=sendbits
[[ "$board_timing" == timer || "$board_chip" == simulated ]] && input=vcd:downsample=1000
[[ "$board_sendbits" == cdev ]] && program='sendbits(-cdev)?'
decoded=0
number=0
while IFS= read -r line; do
  number=$((number + 1))
  [[ "$line" =~ ^$program\ 0\ 1\ ([01]+)$ ]] || continue
  bits=${BASH_REMATCH[-1]}
  ((${#bits} % 8 == 0)) || continue
  expected=$(for ((at = 0; at < ${#bits}; at += 8)); do printf '%02X\n' "$((2#${bits:at:8}))"; done)
  actual=$(sigrok-cli -I "$input" -i "$folder/run-$number.vcd" \
    -P spi:clk=bcm18_wpi1:mosi=bcm17_wpi0:wordsize=8 -A spi=mosi-data | sed -n 's/^spi-1: //p')
  if [[ "$actual" != "$expected" ]]; then
    printf 'run %d: %s\n  sent:    %s\n  decoded: %s\n' "$number" "$line" "${expected//$'\n'/ }" "${actual//$'\n'/ }" >&2
    exit 1
  fi
  decoded=$((decoded + 1))
done <"$folder/commands"
((decoded > 0)) || { echo "no frame of whole bytes in $folder/commands" >&2; exit 1; }
echo "$decoded frames decoded by sigrok as sent"
