#!/usr/bin/env bash
# The timing of the real wiringPi and of the character-device build
# (sendbits-cdev) on the emulated Pi 3 B or Pi 4 B, in one boot: one long
# frame each, timed by the guest's record of the calls that make the level
# writes (emulated_pi/board.d/phase_events.sh), on the guest's clock.
# Not a test: a figure. Usage: bench/board_phases.sh pi3|pi4 [DIGITS]   (default 3000)
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
board=${1:-}
[[ "$board" == pi3 || "$board" == pi4 ]] || { echo "usage: bench/board_phases.sh pi3|pi4 [DIGITS]" >&2; exit 1; }
digits=${2:-3000}
bits=$(od -An -v -N"$digits" -tu1 /dev/urandom | tr -s ' ' '\n' | sed '/^$/d' | awk '{ printf "%d", $1 % 2 }')
folder=$project/build-boards/phases-$board
# The folder is this script's own: made anew each time.
rm -rf "$folder"
"$project/emulated_pi/run_on_board.sh" -b "$board" -o "$folder" "sendbits 0 1 $bits" "sendbits-cdev 0 1 $bits" >/dev/null
printf 'the emulated %s (%s), wiringPi %s, %d digits, guest microseconds:\n' "$board" "$(head -n1 "$folder/versions")" \
  "$(grep -m1 '^wiringPi' "$folder/versions" | cut -d' ' -f2)" "$digits"
# Each level call of the run's record: its process, its start and its end
# (digitalWrite's entry for both; an ioctl's entry and its task's next
# ioctl return).
calls() {  # RECORD
  awk '
    match($0, /-[0-9]+ +\[[0-9]+\] [^ ]+ +[0-9]+\.[0-9]+: /) {
      context = substr($0, RSTART + 1, RLENGTH - 3); event = substr($0, RSTART + RLENGTH)
      split(context, field, " ")
      pid = field[1]; split(field[4], time, "."); at = time[1] * 1000000 + time[2]
      if (event ~ /^digital_write: /) print pid, at, at
      else if (event ~ /^sys_ioctl\(.*cmd: c010b40f,/) entered[pid] = at
      else if (event ~ /^sys_ioctl -> / && pid in entered) { print pid, entered[pid], at; delete entered[pid] }
    }' "$1"
}
figures() {  # NAME FILE [WHAT]: one figure a line, of a phase unless WHAT says
  sort -n "$2" | awk -v name="$1" -v what="${3:-phases}" '{ phase[NR] = $1 }
    END { printf "%s: min %d, median %d, p99 %d, max %d (%d %s)\n", name, phase[1], phase[int((NR + 1) / 2)],
      phase[int(NR * 0.99 + 0.5)], phase[NR], NR, what }'
}
for run in 1 2; do
  # The opening clock low, three calls a digit, the closing low: the last
  # ones of the run; the phases from the first data level's on.
  calls "$folder/run-$run.record" | tail -n $((3 * digits + 2)) >"$folder/calls-$run"
  found=$(wc -l <"$folder/calls-$run")
  ((found == 3 * digits + 2)) || { echo "run $run: expected $((3 * digits + 2)) level calls, found $found" >&2; exit 1; }
  ((run == 1)) || awk 'NR > 2 { print $2 - end } { end = $3 }' "$folder/calls-$run" >"$folder/waits-$run"
  awk 'NR > 2 { print $2 - start } { start = $2 }' "$folder/calls-$run" >"$folder/starts-$run"
  if ((run == 1)); then
    figures "real wiringPi, digitalWrite entry to entry" "$folder/starts-1"
  else
    figures "character device, a level ioctl's return to the next one's entry" "$folder/waits-2"
    figures "character device, ioctl entry to entry" "$folder/starts-2"
    awk '{ print $3 - $2 }' "$folder/calls-2" >"$folder/ioctls-2"
    figures "character device, an ioctl's entry to its return" "$folder/ioctls-2" ioctls
  fi
done
