#!/bin/bash
# The benchmark on a sendbits that keeps its argument: a decided miss of the
# memory target, which must fail the run with status 3 and be named.
# Usage: memory_miss_test.sh FRAME_BENCH RUN_PROBE KEEPS_ARGUMENT BARE_PROCESS
set -u
for program in "$@"; do
  [[ -x $program ]] || { echo "memory_miss_test: no program $program: build it first" >&2; exit 1; }
done
(($# == 4)) || { echo "usage: memory_miss_test.sh FRAME_BENCH RUN_PROBE KEEPS_ARGUMENT BARE_PROCESS" >&2; exit 1; }
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# Its own bound, below ctest's: the quick run's rounds take seconds.
timeout 240 "$1" "$2" "$3" "$4" --quick --budget 1 >/dev/null 2>"$errors"
status=$?
if ((status != 3)) || ! grep -q '^frame_bench: decided miss: memory held at exit, off: ' "$errors"; then
  echo "memory_miss_test: status $status, not 3 with the memory's miss named:" >&2
  cat "$errors" >&2
  exit 1
fi
echo "a memory miss fails the run: status 3"
