#!/usr/bin/env bash
# README's emulated-board command as a visitor copies it, in a checkout of
# its own laid out as a fresh clone (the shared folder beside it), while
# another run holds the Pi Zero's builds and the ARM1176 toolchain's build:
# a Pi 3 run ends without waiting on either; README's Pi Zero command says
# what it waits for, and every 30 s how long, then runs once they are let
# go and prints what README says it prints.
# Usage: readme_board_test.sh SCRATCH   (each wait is bounded, and notices
# at once when what it waits for has ended)
set -uo pipefail
# shellcheck source=emulated_pi/tests/boards/script_checks.sh
. "$(dirname "$0")/script_checks.sh"

# README's block after the line that starts with MARKER, of type TYPE.
readme_block() {  # MARKER TYPE
  awk -v marker="$1" -v fence="\`\`\`$2" '
    index($0, marker) == 1 { seen = 1 }
    seen && inside && $0 == "```" { exit }
    inside { print }
    seen && $0 == fence { inside = 1 }' "$project/README.md"
}
marker="Or send it on an emulated Pi Zero"
commands=$(readme_block "$marker" sh)
expected=$(readme_block "$marker" text)
check "README has the emulated board's command and what it prints" test -n "$commands" -a -n "$expected"
command -v sigrok-cli >/dev/null || check "sigrok-cli, which README's command runs, is here (apt-get install sigrok-cli)" false

clone=$scratch/sendbits
mkdir -p "$clone/build-boards"
(cd "$project" && git ls-files -z --cached --others --exclude-standard | cpio -pdm0 --quiet "$clone") ||
  check "the checkout's files copied into $clone" false
[[ -e "$project/../shared" ]] && ln -s "$project/../shared" "$scratch/shared"

# Another run, holding both locks until this test lets them go, or ends
# however it ends: the toolchain's lock is the machine's own.
toolchain_lock=${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/armv6-musl/.build.lock
mkdir -p "$(dirname "$toolchain_lock")"
test_pid=$$
(
  exec 8>>"$toolchain_lock" 9>>"$clone/build-boards/.build-arm1176.lock"
  flock -w 600 8 && flock 9 && echo held >"$scratch/held" || exit 1
  while kill -0 "$test_pid" 2>/dev/null; do sleep 0.2; done
) &
holder=$!
# timeout passes the signal on to the run it leads, which cleans up.
pi3='' readme=''
trap 'kill "$holder" $pi3 $readme 2>/dev/null' EXIT
for ((tick = 0; tick < 6000; tick++)); do
  if [[ -s "$scratch/held" ]] || ! kill -0 "$holder" 2>/dev/null; then break; fi
  sleep 0.1
done
check "the test holds the toolchain's and the Pi Zero builds' locks" test -s "$scratch/held"

# Waits until FILE holds a line matching PATTERN, while PID runs, for at
# most LIMIT seconds.
await_line() {  # PID FILE PATTERN LIMIT
  local tick
  for ((tick = 0; tick < $4 * 10; tick++)); do
    grep -qE "$3" "$2" && return 0
    kill -0 "$1" 2>/dev/null || { grep -qE "$3" "$2"; return; }
    sleep 0.1
  done
  return 1
}

# The Pi 3: a wait on anything but a fetch is a wait on the held locks.
(cd "$clone" && exec timeout --kill-after=10 900 emulated_pi/run_on_board.sh -b pi3 -o "$scratch/pi3" 'echo pi3') \
  >"$scratch/pi3.out" 2>"$scratch/pi3.err" &
pi3=$!
if await_line "$pi3" "$scratch/pi3.err" '^[a-z_0-9]+: waiting for (another run|another build)' 900; then
  kill -TERM "$pi3"
fi
wait "$pi3"
pi3_status=$?
check "a Pi 3 run ends while the Pi Zero's builds and the toolchain are held, waiting on neither" \
  test "$pi3_status" = 0 -a "$(cat "$scratch/pi3/run-1.stdout" 2>/dev/null)" = pi3 -a \
  -z "$(grep -E 'waiting for (another run|another build)' "$scratch/pi3.err")"
kill -0 "$holder" 2>/dev/null || check "the locks stayed held through the Pi 3 run" false

# README's command, pasted into a shell in the clone.
(cd "$clone" && exec timeout --kill-after=10 1200 bash -c "$commands") >"$scratch/readme.out" 2>"$scratch/readme.err" &
readme=$!
waiting="another run's builds for ARMv6 (the Pi Zero's and the 32-bit boards') to finish"
waiting_pattern=${waiting//(/\\(}
waiting_pattern=${waiting_pattern//)/\\)}
await_line "$readme" "$scratch/readme.err" "^run_on_board: waiting for " 600
began=$SECONDS
# A wait for anything else would never say what this one must: no need to
# wait out the limits below for it.
limit=150
grep -qE "^run_on_board: waiting for $waiting_pattern$" "$scratch/readme.err" || limit=0
check "README's command waits for the builds of the board it runs on: $waiting" test "$limit" != 0
# Due 30 s into the wait, whatever the load: flock times it.
await_line "$readme" "$scratch/readme.err" "^run_on_board: still waiting for $waiting_pattern: [0-9]+ s$" "$limit"
seen_after=$((SECONDS - began))
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
timeout 1300 tail --pid="$readme" -f /dev/null
wait "$readme"
readme_status=$?
still=$(sed -n "s/^run_on_board: still waiting for $waiting: \([0-9]*\) s$/\1/p" "$scratch/readme.err" | head -n1)
waited=$(sed -n "s/^run_on_board: waited \([0-9]*\) s for $waiting$/\1/p" "$scratch/readme.err")
echo "README's command: the first 'still waiting' line said ${still:-nothing} s, seen $seen_after s after the wait began;" \
  "waited ${waited:-?} s in all"
check "README's command names the builds it waits for, then how long every 30 s" \
  test -n "$still" -a "${still:-0}" -ge 30 -a "$seen_after" -ge 29
check "README's command says how long it waited once the lock is let go" test -n "$waited" -a "${waited:-0}" -ge "${still:-1}"

# What README shows, with the results folder's name as the run made it.
vcd_line() { sed 's|^  .*/build-boards/run\.[A-Za-z0-9]*/run-1\.vcd$|  @@VCD@@|'; }
pattern=$(vcd_line <<<"$expected")
actual=$(vcd_line <"$scratch/readme.out")
check "README's command prints what README says it prints (status $readme_status)" \
  test "$readme_status" = 0 -a "$actual" = "$pattern" -a -n "$pattern"
[[ "$actual" == "$pattern" ]] || printf 'printed:\n%s\nREADME says:\n%s\nerror output:\n%s\n' \
  "$(cat "$scratch/readme.out")" "$expected" "$(tail -n 20 "$scratch/readme.err")"

echo "README's board command: $failures failed"
((failures == 0))
