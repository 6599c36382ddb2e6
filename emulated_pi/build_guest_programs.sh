#!/usr/bin/env bash
# Builds what an emulated board runs of this project's and copies it out of
# the shared builds: sendbits twice (against the real wiringPi, and on the
# kernel's GPIO character device as sendbits-cdev), the suite's
# chip_lock_holder, wiringPi's library and
# gpio command, the C and C++ libraries they run on, and the host's readers
# of the emulator's trace, of the guest's records and of its console. A board without
# wiringPi (the Pi 5) gets neither wiringPi nor the build on it: its
# sendbits is the character-device build, under both names. Builds for one processor are shared by every run
# and made one run at a time: the Pi Zero's (the ARM1176 toolchain among
# them) apart from the Pi 3's and Pi 4's (arm64), so that no board waits on
# a build it does not use.
#
# Usage: emulated_pi/build_guest_programs.sh BOARD FOLDER
#   FOLDER (new or empty) gets usr/bin/ and lib/ laid out as in the guest,
#   host/gpio_registers_to_vcd, host/gpio_events_to_vcd and
#   host/console_reader, versions (wiringPi's) and, for
#   arm64 with wiringPi, digitalWrite.offset (the library's digitalWrite in its file); the script
#   prints it on its last line. ARM1176_TOOLCHAIN, WIRINGPI_TARBALL: as for
#   cmake/build_wiringpi.sh.
# shellcheck source=emulated_pi/board_helpers.sh
. "$(dirname "$0")/board_helpers.sh"
(($# == 2)) || fail "usage: build_guest_programs.sh BOARD FOLDER"
board=$1
out=$2
board_names "$board"
builds=$project/build-boards
mkdir -p "$builds" "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$builds/programs.XXXXXX")
stop_on_signals
trap 'stop_stoppable; rm -rf "$work"' EXIT

# Every wait a stoppable job: a signal ends this at once, nothing left running.
exec 9>"$builds/.build-$processor.lock"
stoppable_lock 9 "another run's builds for $processor_name to finish"
# The folder that a helper script prints on its last line, into one of these.
toolchain=${ARM1176_TOOLCHAIN:-} wiringpi=''
folder_from() {  # VARIABLE SCRIPT ARGUMENT...
  local variable=$1
  shift
  stoppable "$@" 9>&- >"$work/printed" || fail "${1##*/} failed"
  printf -v "$variable" '%s' "$(tail -n1 "$work/printed")"
}
build() {  # FOLDER WHAT PRESET TARGET...: the project's own preset, in a folder of ours
  local folder=$1 what=$2 preset=$3
  shift 3
  env WIRINGPI_ROOT="$wiringpi" ARM1176_TOOLCHAIN="$toolchain" cmake -S "$project" --preset "$preset" \
    -B "$builds/$folder" >"$work/configure-$folder.log" ||
    { cat "$work/configure-$folder.log" >&2; fail "configuring $what failed"; }
  cmake --build "$builds/$folder" --target "$@" >"$work/build-$folder.log" 2>&1 ||
    { cat "$work/build-$folder.log" >&2; fail "building $what failed"; }
}
both_builds() {  # PROCESSOR: sendbits on wiringPi, where the board has it, and on the character device
  if $has_wiringpi; then
    build "$1" "sendbits for $processor_name" "$1-wiringpi" sendbits
  fi
  build "$1-cdev" "sendbits-cdev for $processor_name" "$1-cdev" sendbits chip_lock_holder
}
if [[ "$processor" == arm1176 ]]; then
  [[ -n "$toolchain" ]] || folder_from toolchain "$project/cmake/build_arm1176_toolchain.sh"
  folder_from wiringpi "$project/cmake/build_wiringpi.sh" "$toolchain"
else
  if $has_wiringpi; then
    folder_from wiringpi "$project/cmake/build_wiringpi.sh" arm64
  fi
fi
heartbeat "building sendbits and sendbits-cdev for $processor_name" both_builds "$processor" || exit 1
programs=$builds/$processor
# The trace's reader, for this machine, as the project's own build makes
# it; shared by the runs of every board, one at a time.
exec 6>"$builds/.build-host.lock"
stoppable_lock 6 "another run's build of the trace's reader for this machine to finish"
heartbeat "building the trace's readers for this machine" \
  build host "the trace's readers" trace-reader gpio_registers_to_vcd gpio_events_to_vcd console_reader || exit 1

# Copied out before the builds are let go: the next run may rebuild them.
mkdir -p "$out"/{usr/bin,lib,host}
cp "$programs-cdev/sendbits" "$out/usr/bin/sendbits-cdev"
cp "$programs-cdev/emulated_pi/chip_lock_holder" "$out/usr/bin/"
cp "$builds/host/emulated_pi/"{gpio_registers_to_vcd,gpio_events_to_vcd,console_reader} "$out/host/"
flock -u 6
if $has_wiringpi; then
  cp "$programs/sendbits" "$wiringpi/bin/gpio" "$out/usr/bin/"
  cp -L "$wiringpi/lib/libwiringPi.so" "$wiringpi/lib/libwiringPiDev.so" "$out/lib/"
  echo "wiringPi $(cat "$wiringpi/VERSION")" >"$out/versions"
else
  # As its owner installs it: the one build, by its own name.
  cp "$programs-cdev/sendbits" "$out/usr/bin/sendbits"
  echo "wiringPi not installed" >"$out/versions"
fi
if [[ "$processor" == arm1176 ]]; then
  target_lib=$toolchain/arm-linux-musleabihf/lib
  cp -L "$target_lib/ld-musl-armhf.so.1" "$target_lib/libstdc++.so.6" "$target_lib/libgcc_s.so.1" "$out/lib/"
else
  # Debian's arm64 C and C++ libraries, as the cross compiler links them.
  for library in ld-linux-aarch64.so.1 libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1; do
    cp -L "/usr/aarch64-linux-gnu/lib/$library" "$out/lib/"
  done
fi
if [[ "$processor" == arm64 ]] && $has_wiringpi; then
  # The gpio command needs libcrypt too.
  cp -L /usr/lib/aarch64-linux-gnu/libcrypt.so.1 "$out/lib/"
  # Where the library's digitalWrite starts in its file, for the uprobe
  # that times the Pi 3's and Pi 4's writes (board.d/phase_events.sh): its
  # address in the symbol table, less its segment's address, plus that
  # segment's place in the file.
  for tool in aarch64-linux-gnu-nm aarch64-linux-gnu-readelf; do
    command -v "$tool" >/dev/null || fail "no $tool (Debian's binutils-aarch64-linux-gnu) to find digitalWrite in libwiringPi.so"
  done
  address=$(aarch64-linux-gnu-nm -D --defined-only "$out/lib/libwiringPi.so" | awk '$3 == "digitalWrite" && $2 == "T" { print $1 }')
  [[ "$address" =~ ^[0-9a-f]+$ ]] || fail "libwiringPi.so has no digitalWrite in its dynamic symbols"
  offset=''
  while read -r type file_offset virtual _ _ memory_size flags; do
    [[ "$type" == LOAD && "${flags% *}" == *E* ]] || continue
    if ((16#$address >= virtual && 16#$address < virtual + memory_size)); then
      printf -v offset '0x%x' $((16#$address - virtual + file_offset))
    fi
  done < <(aarch64-linux-gnu-readelf -lW "$out/lib/libwiringPi.so")
  [[ -n "$offset" ]] || fail "no executable segment of libwiringPi.so holds digitalWrite (0x$address)"
  echo "$offset" >"$out/digitalWrite.offset"
fi
flock -u 9
echo "$out"
