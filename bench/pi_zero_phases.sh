#!/usr/bin/env bash
# The timing of the real wiringPi and of the character-device build
# (sendbits-cdev) on the emulated Pi Zero, in one boot: one long frame each,
# the time between each two level writes on the guest's clock (its system
# timer, read by the guest itself, to the microsecond), what a digit costs,
# and what a write costs beyond its 24 us wait.
# Not a test: a figure. Usage: bench/pi_zero_phases.sh [DIGITS]   (default 3000)
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
digits=${1:-3000}
bits=$(od -An -v -N"$digits" -tu1 /dev/urandom | tr -s ' ' '\n' | sed '/^$/d' | awk '{ printf "%d", $1 % 2 }')
folder=$project/build-boards/phases
# The folder is this script's own: made anew each time.
rm -rf "$folder"
"$project/emulated_pi/run_on_board.sh" -o "$folder" "sendbits 0 1 $bits" "sendbits-cdev 0 1 $bits" >/dev/null
printf 'the emulated Pi Zero (%s), wiringPi %s, %d digits, guest microseconds:\n' "$(head -n1 "$folder/versions")" \
  "$(grep -m1 '^wiringPi' "$folder/versions" | cut -d' ' -f2)" "$digits"
for run in 1 2; do
  name=$([[ $run == 1 ]] && echo "real wiringPi" || echo "character device")
  # The opening clock-low write, three writes a digit, the closing one; the
  # driver's own writes before them, and on release, are left out.
  grep -E ' GP(SET|CLR)0 ' "$folder/run-$run.writes" | awk '{ print $1 }' | tail -n $((3 * digits + 2)) >"$folder/times-$run"
  awk 'NR > 2 { print $1 - previous } { previous = $1 }' "$folder/times-$run" | head -n $((3 * digits)) | sort -n \
    >"$folder/phases-$run"
  phases=$(wc -l <"$folder/phases-$run")
  ((phases == 3 * digits)) || { echo "$name: expected $((3 * digits)) phases, found $phases" >&2; exit 1; }
  median=$(sed -n "$(((phases + 1) / 2))p" "$folder/phases-$run")
  over=$(awk '$1 > 24' "$folder/phases-$run" | wc -l)
  first=$(sed -n 2p "$folder/times-$run")
  last=$(tail -n1 "$folder/times-$run")
  perDigit=$(awk -v a="$first" -v b="$last" -v n="$digits" 'BEGIN { printf "%.3f", (b - a) / n }')
  printf '%s: phase min %d, median %d, max %d; %d phases (%.2f %%) over 24; per digit %s us (72 asked);' \
    "$name" "$(head -n1 "$folder/phases-$run")" "$median" "$(tail -n1 "$folder/phases-$run")" "$over" \
    "$(awk -v o="$over" -v p="$phases" 'BEGIN { print 100 * o / p }')" "$perDigit"
  printf ' a write and its wait beyond 24 us: %.3f us\n' "$(awk -v d="$perDigit" 'BEGIN { print (d - 72) / 3 }')"
done
