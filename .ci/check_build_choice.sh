#!/usr/bin/env bash
# Which GPIO build a plain configure picks, as on a PC and as on a Pi (an
# ARM Linux machine, shown to CMake by a uname that says aarch64); that a
# folder makes its choice again when what it found has gone; that the test
# command leaves README's build folder alone; where a named build came
# from; and what a plain configure says of the tests, GoogleTest here or not.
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
expect "auto): cdev, on the kernel's GPIO character device: no wiringPi here, and this aarch64 Linux machine may be a Pi" \
  "$(choice arm pi)"
expect "auto): wiringpi, on wiringPi: wiringPi is installed ($scratch/wiringpi/lib/libwiringPi.so)" \
  "$(choice arm pi -DCMAKE_PREFIX_PATH="$scratch/wiringpi")"
mv "$scratch/wiringpi" "$scratch/wiringpi.removed"
expect "auto): cdev, on the kernel's GPIO character device: no wiringPi here, and this aarch64 Linux machine may be a Pi" \
  "$(choice arm pi -DCMAKE_PREFIX_PATH="$scratch/wiringpi")"

error=$(choice arm asked -DSENDBITS_GPIO=wiringpi) && fail "a build asked for on wiringPi configured without it"
grep -q -- "-DSENDBITS_GPIO=cdev" <<<"$error" || fail "the missing wiringPi's error names no other build: $error"
echo "SENDBITS_GPIO=wiringpi without wiringPi: refused, naming -DSENDBITS_GPIO=cdev"

# As a Pi owner goes: README's build, the test command's configure, README's
# build again. The presets keep to folders of their own, so README's stays
# the Pi's build. A copy of the tree, so that no build/ of the checkout's
# own is touched.
mkdir "$scratch/tree"
git ls-files -z | xargs -0 cp --parents -t "$scratch/tree"
readme() { PATH="$scratch/arm:$PATH" cmake -S "$scratch/tree" -B "$scratch/tree/build" 2>&1 | grep '^-- sendbits GPIO build'; }
on_a_pi="auto): cdev, on the kernel's GPIO character device: no wiringPi here, and this aarch64 Linux machine may be a Pi"
expect "$on_a_pi" "$(readme)"
(cd "$scratch/tree" && PATH="$scratch/arm:$PATH" cmake --preset default >"$scratch/preset.log" 2>&1) ||
  { cat "$scratch/preset.log"; fail "the test command's configure failed"; }
[[ -e "$scratch/tree/build-tests/CMakeCache.txt" ]] || fail "the test command's configure left no build-tests"
expect "$on_a_pi" "$(readme)"
echo "README's build folder, after the test command's configure: still the character-device build"
# A named build kept in a folder's cache says so when the folder is
# configured again without it.
choice pc named -DSENDBITS_GPIO=sim >/dev/null
expect "sim): sim, on the GPIO stand-in, which drives no pin: asked for by SENDBITS_GPIO, kept in this folder's cache from an earlier configure" \
  "$(choice pc named)"

# The tests are off because a plain configure does not ask for them;
# GoogleTest is named only where it is missing (hidden here from find_package,
# and its sources looked for where there are none).
[[ -f /usr/src/googletest/CMakeLists.txt ]] || compgen -G '/usr/lib/*/cmake/GTest/GTestConfig.cmake' >/dev/null ||
  fail "GoogleTest is not installed, which the first case of the tests' line needs (apt-get install libgtest-dev googletest)"
tests_line() {  # FOLDER [CMAKE ARGUMENTS...]
  local folder=$1 output
  shift
  output=$(cmake -S . -B "$scratch/$folder" "$@" 2>&1) || { echo "$output"; return 1; }
  grep '^-- Tests are off' <<<"$output" || fail "no line that says the tests are off in:"$'\n'"$output"
}
off="-- Tests are off, not asked for: cmake --workflow --preset default builds and runs them"
line=$(tests_line with-googletest)
[[ "$line" == "$off" ]] || fail "with GoogleTest installed, configure said: $line"
echo "${line#-- } (GoogleTest installed)"
line=$(tests_line without-googletest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DGOOGLETEST_SOURCE_DIR="$scratch/no-googletest")
[[ "$line" == "$off once GoogleTest is installed, which it is not here (apt-get install libgtest-dev googletest)" ]] ||
  fail "without GoogleTest, configure said: $line"
echo "${line#-- }"
