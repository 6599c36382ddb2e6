#!/usr/bin/env bash
# The scripts that wait on a lock, stopped while they wait: the command
# behind another run's builds or behind another build of the toolchain, the
# toolchain's build behind another, and the guest's and QEMU's fetches
# behind another through the same apt. Each must end with the signal's
# status while the lock is still held, and leave none of the processes it
# started behind.
# Usage: stopped_while_waiting_test.sh SCRATCH   (each wait is bounded)
set -uo pipefail
# shellcheck source=emulated_pi/tests/boards/script_checks.sh
. "$(dirname "$0")/script_checks.sh"
now() { echo "${EPOCHREALTIME//[!0-9]/}"; }  # microseconds
seconds() { printf '%d.%03d' $(($1 / 1000000)) $(($1 / 1000 % 1000)); }

# Every process descended from PID, whatever its group.
descendants() {  # PID
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}
running() { ps -o stat= -p "$1" | grep -qv '^Z'; }  # a zombie has ended

# Sleeps a twentieth of a second until the test's COMMAND... succeeds; fails
# once WATCHED has ended or LIMIT seconds have passed.
await() {  # LIMIT WATCHED COMMAND...
  local limit=$1 watched=$2 ticks=0
  shift 2
  until "$@"; do
    kill -0 "$watched" 2>/dev/null && ((ticks < limit * 20)) || return 1
    sleep 0.05
    ticks=$((ticks + 1))
  done
}

# Holds LOCK, starts COMMAND once it is held, and stops it with SIGNAL once
# it says MESSAGE: to it alone for SIGTERM, to its group for SIGINT, as a
# terminal's Ctrl-C. The lock stays held for 30 times as long as the command
# took to start waiting on it (5 s at the least): far longer than stopping
# takes, so a command that goes only when the lock is let go fails.
stopped() {  # NAME SIGNAL STATUS LOCK MESSAGE COMMAND...
  local name=$1 signal=$2 expected=$3 lock=$4 message=$5
  shift 5
  local log=$scratch/${name// /_}
  mkdir -p "$(dirname "$lock")"
  rm -f "$log.held"
  (
    exec 9>>"$lock"
    flock 9 && echo held >"$log.held" && exec sleep 3600
  ) &
  local holder=$!
  if ! await 600 "$holder" test -s "$log.held"; then
    check "$name: the test holds the lock $lock" false
    mapfile -t processes < <(descendants "$holder")
    kill "$holder" "${processes[@]}" 2>/dev/null
    return
  fi
  local started
  started=$(now)
  setsid env --default-signal=INT "$@" >"$log.out" 2>"$log.err" &
  local script=$!
  # The message comes just before the wait: the waiter is among the
  # script's processes a moment later.
  local waiter=
  find_waiter() {
    grep -qF "$message" "$log.err" || return 1
    local pid
    for pid in $(descendants "$script"); do
      [[ "$(ps -o comm= -p "$pid")" == flock ]] && waiter=$pid && return 0
    done
    return 1
  }
  local processes=()
  if ! await 600 "$script" find_waiter; then
    check "$name: waits on the lock, saying \"$message\" (its error output: $(head -c 2000 "$log.err"))" false
    mapfile -t processes < <(descendants "$script")
    kill -KILL "$script" "${processes[@]}" 2>/dev/null
    kill "$holder" 2>/dev/null
    wait "$script" "$holder" 2>/dev/null
    return
  fi
  local waiting=$(($(now) - started))
  mapfile -t processes < <(descendants "$script")
  local hold=$((waiting * 30 > 5000000 ? waiting * 30 : 5000000))
  local sent
  sent=$(now)
  if [[ "$signal" == INT ]]; then kill -INT -- "-$script"; else kill "-$signal" "$script"; fi
  # Until it ends, or the lock is let go; the holder must hold it so long.
  while kill -0 "$script" 2>/dev/null && (($(now) - sent < hold)) && kill -0 "$holder" 2>/dev/null; do
    sleep 0.02
  done
  local took=$(($(now) - sent)) ended=true
  kill -0 "$script" 2>/dev/null && ended=false
  local held=true
  kill -0 "$holder" 2>/dev/null || held=false
  # Before the lock is let go, which would end a waiter left behind.
  local left=() pid
  for pid in "${processes[@]}"; do
    running "$pid" && left+=("$pid $(ps -o args= -p "$pid")")
  done
  if ! $ended; then
    kill -KILL "$script" "${processes[@]}" 2>/dev/null
  fi
  wait "$script"
  local status=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  echo "$name: began waiting $(seconds "$waiting") s after its start; ended $(seconds "$took") s after SIG$signal" \
    "(the lock held for $(seconds "$hold") s)"
  check "$name: SIG$signal ends it with status $expected while the lock is held" \
    test "$ended" = true -a "$held" = true -a "$status" = "$expected"
  check "$name: leaves none of its ${#processes[@]} processes (its waiter $waiter among them) running${left:+: ${left[*]}}" \
    test "${#left[@]}" = 0
}

builds_lock=$project/build-boards/.build-arm1176.lock
stopped "run_on_board.sh behind another run's builds" TERM 143 "$builds_lock" \
  "waiting for another run's builds for ARMv6 (the Pi Zero's and the 32-bit boards')" "$command" -o "$scratch/builds-term" 'true'
stopped "run_on_board.sh behind another run's builds, Ctrl-C" INT 130 "$builds_lock" \
  "waiting for another run's builds for ARMv6 (the Pi Zero's and the 32-bit boards')" "$command" -o "$scratch/builds-int" 'true'
# A cache of its own, in which the toolchain is yet to be built.
stopped "run_on_board.sh behind another build of the toolchain" TERM 143 \
  "$scratch/xdg/sendbits/armv6-musl/.build.lock" "waiting for another build of the toolchain" \
  env -u ARM1176_TOOLCHAIN XDG_CACHE_HOME="$scratch/xdg" "$command" -o "$scratch/toolchain-term" 'true'
stopped "build_arm1176_toolchain.sh behind another build" TERM 143 "$scratch/toolchain/.build.lock" \
  "waiting for another build of the toolchain" "$project/cmake/build_arm1176_toolchain.sh" "$scratch/toolchain"
stopped "fetch_guest.sh behind another fetch" TERM 143 "$scratch/guest/apt/.lock" \
  "waiting for another fetch through $scratch/guest/apt" "$project/emulated_pi/fetch_guest.sh" pizero "$scratch/guest"
stopped "fetch_qemu.sh behind another fetch" TERM 143 "$scratch/qemu/apt/.lock" \
  "waiting for another fetch through $scratch/qemu/apt" "$project/emulated_pi/fetch_qemu.sh" "$scratch/qemu"

echo "stopped while waiting: $failures failed"
((failures == 0))
