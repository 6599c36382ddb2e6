#!/usr/bin/env bash
# Decodes the emulated board's frames of whole bytes with sigrok's SPI
# decoder (clock and MOSI, rising edge, most significant bit first), a
# reader that is not ours, from the VCD of the chip's registers.
# Usage: sigrok_decode.sh FOLDER [BOARD]
set -euo pipefail
folder=$1
# The Pi Zero's VCD is in guest nanoseconds, as is the Pi 5's simulated
# chip's: samples every microsecond keep every phase. The other 64-bit
# boards' writes are 1 ns apart: every one a sample. The Pi 5 runs the
# character-device build alone, as sendbits and as sendbits-cdev.
board=${2:-pizero}
input=vcd program=sendbits
[[ "$board" == pizero || "$board" == pi5 ]] && input=vcd:downsample=1000
[[ "$board" == pi5 ]] && program='sendbits(-cdev)?'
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
