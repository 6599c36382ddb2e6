#!/usr/bin/env bash
# Opens the stand-in's waveform of random frames in sigrok, a logic-analyser
# program of its own, and decodes it with its SPI decoder (clock and MOSI,
# sampled on the rising edge, most significant bit first).
# Usage: sigrok_decode.sh [LAUNCHER...] SENDBITS
set -euo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for bytes in 1 2 16 125; do
  bits=$(od -An -v -tu1 -N"$bytes" /dev/urandom | tr -s ' ' '\n' | grep . |
    while read -r byte; do
      for ((bit = 7; bit >= 0; bit--)); do printf '%d' $(((byte >> bit) & 1)); done
    done)
  expected=$(for ((at = 0; at < ${#bits}; at += 8)); do printf '%02X\n' "$((2#${bits:at:8}))"; done)

  GPIO_SIM_VCD="$scratch/frame.vcd" "$@" 5 6 "$bits"
  decoded=$(sigrok-cli -I vcd -i "$scratch/frame.vcd" -P spi:clk=pin6:mosi=pin5:wordsize=8 -A spi=mosi-data |
    sed -n 's/^spi-1: //p')

  if [[ "$decoded" != "$expected" ]]; then
    printf 'frame %s\n  sent:    %s\n  decoded: %s\n' "$bits" "$(echo $expected)" "$(echo $decoded)" >&2
    exit 1
  fi
  echo "$bytes bytes decoded as sent"
done
