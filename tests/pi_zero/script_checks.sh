# Sourced by the command's script tests: the command, a fresh scratch folder
# (the test's first argument), and check, which counts what failed.
# shellcheck shell=bash
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck disable=SC2034 # the tests' own
command=$project/emulated_pi/run_on_pi_zero.sh
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch"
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
