#!/usr/bin/env bash
# Opens the stand-in's waveform of random frames in sigrok, a logic-analyser
# program of its own, and decodes it with its SPI decoder (clock and MOSI,
# sampled on the rising edge, most significant bit first). The last frames
# follow a run that left the clock pin high on a kept board.
# Usage: sigrok_decode.sh [LAUNCHER...] SENDBITS   (SEED=N replays a run)
set -euo pipefail

seed=${SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
echo "seed $seed (SEED=$seed replays it)"
RANDOM=$seed

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

decode() {  # BYTES LABEL [ENVIRONMENT...]
  local bytes=$1 label=$2 bits='' byte bit
  shift 2
  for ((byte = 0; byte < bytes; byte++)); do
    local value=$((RANDOM % 256))
    for ((bit = 7; bit >= 0; bit--)); do bits+=$(((value >> bit) & 1)); done
  done
  local expected
  expected=$(for ((at = 0; at < ${#bits}; at += 8)); do printf '%02X\n' "$((2#${bits:at:8}))"; done)

  env "$@" GPIO_SIM_VCD="$scratch/frame.vcd" "${program[@]}" 5 6 "$bits"
  local decoded
  decoded=$(sigrok-cli -I vcd -i "$scratch/frame.vcd" -P spi:clk=pin6:mosi=pin5:wordsize=8 -A spi=mosi-data |
    sed -n 's/^spi-1: //p')
  if [[ "$decoded" != "$expected" ]]; then
    printf 'frame %s\n  sent:    %s\n  decoded: %s\n' "$bits" "${expected//$'\n'/ }" "${decoded//$'\n'/ }" >&2
    exit 1
  fi
  echo "$bytes bytes decoded as sent$label"
}

program=("$@")
for bytes in 1 2 16 125; do
  decode "$bytes" ""
done

# Pin 6 as the data pin of a frame that ends on a 1: the clock of the next.
for bytes in 1 3; do
  env GPIO_SIM_BOARD="$scratch/board" "${program[@]}" 6 9 1
  grep -q '^ *6 1$' "$scratch/board" || { echo "the board did not keep pin 6 high" >&2; exit 1; }
  decode "$bytes" ", after a run that left the clock high" GPIO_SIM_BOARD="$scratch/board"
done
