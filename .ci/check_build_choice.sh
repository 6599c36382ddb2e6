#!/usr/bin/env bash
# Which GPIO build a plain configure picks, as on a PC and as on a Pi (an
# ARM Linux machine, shown to CMake by a uname that says aarch64), and that
# a folder makes its choice again when what it found has gone.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check_build_choice: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/arm"
# shellcheck disable=SC2016
printf '#!/bin/sh\n[ "$1" = -m ] && { echo aarch64; exit 0; }\nexec /bin/uname "$@"\n' >"$scratch/arm/uname"
chmod +x "$scratch/arm/uname"
# A wiringPi as its package installs one, in a prefix of its own.
mkdir -p "$scratch/wiringpi/lib" "$scratch/wiringpi/include"
: >"$scratch/wiringpi/include/wiringPi.h"
cc -shared -o "$scratch/wiringpi/lib/libwiringPi.so" -x c /dev/null

choice() {  # MACHINE FOLDER [CMAKE ARGUMENTS...]: the configure's line
  local machine=$1 folder=$2 output
  shift 2
  local path=$PATH
  [[ "$machine" == arm ]] && path="$scratch/arm:$PATH"
  output=$(PATH=$path cmake -S . -B "$scratch/$folder" "$@" 2>&1) || { echo "$output"; return 1; }
  grep '^-- sendbits GPIO build' <<<"$output" || fail "no line that names the build in:"$'\n'"$output"
}

expect() {  # EXPECTED LINE
  [[ "$2" == "-- sendbits GPIO build (SENDBITS_GPIO=$1" ]] || fail "expected \"$1\", configure said: $2"
  echo "${2#-- }"
}

expect "auto): sim, on the GPIO stand-in, which drives no pin: no wiringPi, and this $(uname -m) machine is no Pi" \
  "$(choice pc pc)"
expect "auto): gpiod, on the kernel's GPIO character device: no wiringPi here, and this aarch64 Linux machine may be a Pi" \
  "$(choice arm pi)"
expect "auto): wiringpi, on wiringPi: wiringPi is installed ($scratch/wiringpi/lib/libwiringPi.so)" \
  "$(choice arm pi -DCMAKE_PREFIX_PATH="$scratch/wiringpi")"
mv "$scratch/wiringpi" "$scratch/wiringpi.removed"
expect "auto): gpiod, on the kernel's GPIO character device: no wiringPi here, and this aarch64 Linux machine may be a Pi" \
  "$(choice arm pi -DCMAKE_PREFIX_PATH="$scratch/wiringpi")"

error=$(choice arm asked -DSENDBITS_GPIO=wiringpi) && fail "a build asked for on wiringPi configured without it"
grep -q -- "-DSENDBITS_GPIO=gpiod" <<<"$error" || fail "the missing wiringPi's error names no other build: $error"
echo "SENDBITS_GPIO=wiringpi without wiringPi: refused, naming -DSENDBITS_GPIO=gpiod"
