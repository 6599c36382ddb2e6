#!/usr/bin/env bash
# The real wiringPi's timing on the emulated Pi Zero: one long frame, the
# time between each two level writes on the guest's clock (its system timer,
# read by the guest itself, to the microsecond), and what a digit costs.
# Not a test: a figure. Usage: bench/pi_zero_phases.sh [DIGITS]   (default 3000)
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
digits=${1:-3000}
bits=$(od -An -v -N"$digits" -tu1 /dev/urandom | tr -s ' ' '\n' | sed '/^$/d' | awk '{ printf "%d", $1 % 2 }')
folder=$project/build-pizero/phases
"$project/emulated_pi/run_on_pi_zero.sh" -o "$folder" "sendbits 0 1 $bits" >/dev/null
# The opening clock-low write, three writes a digit, the closing one.
grep -E ' GP(SET|CLR)0 ' "$folder/run-1.writes" | awk '{ print $1 }' >"$folder/times"
awk 'NR > 2 { print $1 - previous } { previous = $1 }' "$folder/times" | head -n $((3 * digits)) | sort -n >"$folder/phases"
phases=$(wc -l <"$folder/phases")
((phases == 3 * digits)) || { echo "expected $((3 * digits)) phases, found $phases" >&2; exit 1; }
median=$(sed -n "$(((phases + 1) / 2))p" "$folder/phases")
over=$(awk '$1 > 24' "$folder/phases" | wc -l)
first=$(sed -n 2p "$folder/times")
last=$(tail -n1 "$folder/times")
printf 'real wiringPi %s on the emulated Pi Zero (%s), %d digits, %d phases, guest microseconds:\n' \
  "$(grep -m1 '^wiringPi' "$folder/versions" | cut -d' ' -f2)" "$(head -n1 "$folder/versions")" "$digits" "$phases"
printf '  phase: min %d, median %d, max %d; %d phases (%.2f %%) over 24\n' "$(head -n1 "$folder/phases")" "$median" \
  "$(tail -n1 "$folder/phases")" "$over" "$(awk -v o="$over" -v p="$phases" 'BEGIN { print 100 * o / p }')"
printf '  per digit: %.3f us (72 asked)\n' "$(awk -v a="$first" -v b="$last" -v n="$digits" 'BEGIN { print (b - a) / n }')"
