# Sourced by the command's script tests: the command, a fresh scratch folder
# (the test's first argument), and check, which counts what failed.
# shellcheck shell=bash
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# shellcheck disable=SC2034 # the tests' own
command=$project/emulated_pi/run_on_board.sh
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch"
# As the command names its results folder: with no .. in it, for the
# tests that find a run by its folder among the processes.
scratch=$(cd "$scratch" && pwd)
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
