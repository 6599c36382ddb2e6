#!/usr/bin/env bash
# Runs shell lines on an emulated Raspberry Pi Zero (QEMU's raspi0: BCM2835,
# ARM1176) with sendbits built for it against the real wiringPi, and reads
# every GPIO register write back from the emulator.
#
# Usage: emulated_pi/run_on_pi_zero.sh [-o FOLDER] [-t SECONDS] [-f FILE] [LINE...]
#   Each LINE (or each line of FILE) is one shell line, run in turn as root
#   in one boot, e.g. 'sendbits 0 1 10110011 && gpio write 2 1'. sendbits,
#   sendbits-gpiod (built on the kernel's GPIO character device instead) and
#   gpio are on the guest's PATH; a user `pi` (uid 1000) has no GPIO rights.
#   A line runs in /tmp with standard input from /dev/null, in a process
#   group of its own.
#   -o  where the results go: a new or empty folder, or one an earlier run
#       left (only that run's files are replaced). Default: a new folder
#       under build-pizero/, which build-pizero/last-run then names.
#   -t  how long the boot may take in all, in whole seconds (default 900)
#   ARM1176_TOOLCHAIN, WIRINGPI_TARBALL: as for cmake/build_wiringpi.sh
#
# For each line N the folder gets run-N.status, run-N.stdout, run-N.stderr,
# run-N.writes (each write into the GPIO block: guest microseconds, register,
# value), run-N.vcd (the lines the run drove, named bcm<line>_wpi<pin>) and
# run-N.state (when it began and ended, and what it found on its lines);
# beside them commands, console.log (the guest's console) and versions. The
# exit status is 0 only when every line's results are there; each line's own
# status is in its run-N.status.
set -euo pipefail

project=$(cd "$(dirname "$0")/.." && pwd)
log() { printf 'run_on_pi_zero: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }
usage="usage: run_on_pi_zero.sh [-o FOLDER] [-t SECONDS] [-f FILE] [LINE...]"
results=
limit=900
commands=()
while getopts 'o:t:f:' option; do
  case $option in
    o) results=$OPTARG ;;
    t) limit=$OPTARG ;;
    f) [[ -f "$OPTARG" && -r "$OPTARG" ]] || fail "cannot read the file of lines $OPTARG"
       mapfile -t -O "${#commands[@]}" commands <"$OPTARG" ;;
    *) fail "$usage" ;;
  esac
done
shift $((OPTIND - 1))
commands+=("$@")
# timeout takes 0 for no limit at all.
[[ "$limit" =~ ^[0-9]+$ && "$limit" =~ [1-9] ]] || fail "-t takes a whole number of seconds above 0, not '$limit'"
((${#commands[@]})) || fail "no command given ($usage)"
for line in "${commands[@]}"; do
  [[ "$line" != *$'\n'* ]] || fail "a command is one line: $line"
done
needed=(qemu-system-arm:qemu-system-arm timeout:coreutils cpio:cpio gzip:gzip cmake:cmake flock:util-linux
  "${CXX:-c++}:g++")
for tool in "${needed[@]}"; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing (apt-get install ${tool##*:})"
done

# The results folder, made or checked before anything is built: an earlier
# run's is marked so, and nothing but such a run's files is ever removed.
marker=.run_on_pi_zero
mkdir -p "$project/build-pizero"
if [[ -z "$results" ]]; then
  results=$(mktemp -d "$project/build-pizero/run.XXXXXX")
  link_last=true
else
  link_last=false
  if [[ -e "$results" && ! -d "$results" ]]; then
    fail "-o $results: not a folder"
  elif [[ -d "$results" && ! -e "$results/$marker" && -n "$(ls -A "$results")" ]]; then
    fail "-o $results: the folder holds files that no earlier run left there; give a new or empty one"
  fi
  mkdir -p "$results"
  results=$(cd "$results" && pwd)
fi
# One run at a time in a results folder; a second fails at once.
exec 8>>"$results/$marker"
flock -n 8 || fail "another run is writing into $results"
rm -f "$results"/run-*.{status,stdout,stderr,writes,vcd,state} "$results"/{commands,console.log,versions}

# Every work file of this run in a folder of its own; the builds, which
# runs share, one at a time.
work=$(mktemp -d "$project/build-pizero/work.XXXXXX")
emulator=
cleanup() {
  if [[ -n "$emulator" ]]; then
    kill -TERM -- "-$emulator" 2>/dev/null || kill -TERM "$emulator" 2>/dev/null || true
    wait "$emulator" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'log "interrupted"; exit 130' INT
trap 'log "terminated"; exit 143' TERM HUP

builds=$project/build-pizero
exec 9>"$builds/.build.lock"
flock -n 9 || { log "waiting for another run's builds to finish"; flock 9; }
toolchain=${ARM1176_TOOLCHAIN:-$("$project/cmake/build_arm1176_toolchain.sh" | tail -n1)}
wiringpi=$("$project/cmake/build_wiringpi.sh" "$toolchain" | tail -n1)
guest=$("$project/emulated_pi/fetch_guest.sh" | tail -n1)

# sendbits for the ARM1176, linked against the real library.
cmake -S "$project" -B "$builds/arm1176" --toolchain "$project/cmake/arm1176-linux-musleabihf.cmake" \
  -DARM1176_TOOLCHAIN="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENDBITS_GPIO=wiringpi \
  -DWIRINGPI_LIBRARY="$wiringpi/lib/libwiringPi.so" -DWIRINGPI_INCLUDE_DIR="$wiringpi/include" >"$work/configure.log" ||
  { cat "$work/configure.log" >&2; fail "configuring the ARM1176 build failed"; }
cmake --build "$builds/arm1176" --target sendbits >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "building sendbits for the ARM1176 failed"; }
# And on the kernel's GPIO character device, as sendbits-gpiod.
cmake -S "$project" -B "$builds/arm1176-gpiod" --toolchain "$project/cmake/arm1176-linux-musleabihf.cmake" \
  -DARM1176_TOOLCHAIN="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENDBITS_GPIO=gpiod \
  -DSENDBITS_KERNEL_HEADERS=/usr/arm-linux-gnueabihf/include >"$work/configure-gpiod.log" ||
  { cat "$work/configure-gpiod.log" >&2; fail "configuring the ARM1176 gpiod build failed"; }
cmake --build "$builds/arm1176-gpiod" --target sendbits >"$work/build-gpiod.log" 2>&1 ||
  { cat "$work/build-gpiod.log" >&2; fail "building sendbits-gpiod for the ARM1176 failed"; }
converter=$builds/gpio_registers_to_vcd
if [[ ! -x "$converter" || "$project/emulated_pi/gpio_registers_to_vcd.cpp" -nt "$converter" ]]; then
  "${CXX:-c++}" -std=c++17 -O2 -Wall -Wextra -Wpedantic -o "$work/converter" \
    "$project/emulated_pi/gpio_registers_to_vcd.cpp" && mv "$work/converter" "$converter"
fi

# The guest's whole file system, in the initramfs; its programs copied out
# of the shared builds before they are let go.
root=$work/root
mkdir -p "$root"/{bin,lib,usr/bin,etc,tmp}
chmod 0755 "$root"
chmod 1777 "$root/tmp"
cp "$guest/busybox" "$root/bin/busybox"
cp "$project/emulated_pi/init" "$root/init"
cp "$builds/arm1176/sendbits" "$wiringpi/bin/gpio" "$root/usr/bin/"
cp "$builds/arm1176-gpiod/sendbits" "$root/usr/bin/sendbits-gpiod"
cp "$converter" "$work/gpio_registers_to_vcd"
flock -u 9
target_lib=$toolchain/arm-linux-musleabihf/lib
cp -L "$target_lib/ld-musl-armhf.so.1" "$root/lib/ld-musl-armhf.so.1"
cp -L "$target_lib/libstdc++.so.6" "$target_lib/libgcc_s.so.1" "$root/lib/"
cp -L "$wiringpi/lib/libwiringPi.so" "$root/lib/libwiringPi.so"
cp -L "$wiringpi/lib/libwiringPiDev.so" "$root/lib/libwiringPiDev.so"
printf 'root:x:0:0:root:/tmp:/bin/sh\npi:x:1000:1000:pi:/tmp:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\npi:x:1000:\n' >"$root/etc/group"
printf '%s\n' "${commands[@]}" >"$root/commands"
cp "$root/commands" "$results/commands"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$work/initramfs.gz"
{
  cat "$guest/versions"
  echo "wiringPi $(cat "$wiringpi/VERSION")"
  qemu-system-arm --version | head -n1
} >"$results/versions"

printf 'memory_region_ops_write\nbcm2835_systmr_read\n' >"$work/trace-events"
trace=$work/trace.log
log "booting the emulated Pi Zero for ${#commands[@]} command(s), at most $limit s"
started=$SECONDS
# -icount: a deterministic guest clock; without it some boots hang in the
# system timer's model. The kernel must let /dev/mem map the GPIO block its
# own driver holds, and skip the power driver of a block QEMU lacks.
# In the background and waited for, so that a signal to this script is
# handled at once; timeout leads a process group of its own, which the
# clean-up ends whole.
status=0
timeout --kill-after=10 "$limit" qemu-system-arm -M raspi0 -kernel "$guest/vmlinuz" -dtb "$guest/bcm2835-rpi-zero.dtb" \
  -initrd "$work/initramfs.gz" \
  -append "console=ttyAMA0 iomem=relaxed initcall_blacklist=bcm2835_power_driver_init panic=-1 quiet" \
  -icount shift=0,align=off,sleep=off -no-reboot -display none -monitor none -serial "file:$results/console.log" \
  -trace "events=$work/trace-events" -D "$trace" </dev/null >"$work/qemu.out" 2>&1 8>&- 9>&- &
emulator=$!
wait "$emulator" || status=$?
emulator=
tr -d '\r' <"$results/console.log" >"$work/console.log" && mv "$work/console.log" "$results/console.log"
hung() {
  local begun
  begun=$(sed -n 's/^@@run \([0-9]*\) begin@@$/\1/p' "$results/console.log" | tail -n1)
  [[ -n "$begun" ]] && ! grep -qx "@@run $begun end [0-9]*@@" "$results/console.log" &&
    printf '; line %s did not end: %s' "$begun" "${commands[begun - 1]}"
}
if ((status == 124 || status == 137)); then
  fail "the emulated Pi Zero did not power off within $limit s$(hung || true); its console: $results/console.log"
fi
((status == 0)) || { cat "$work/qemu.out" >&2; fail "qemu-system-arm failed with status $status"; }
grep -qx "@@done ${#commands[@]}@@" "$results/console.log" ||
  fail "the guest did not finish its commands$(hung || true); its console: $results/console.log"
log "booted and ran in $((SECONDS - started)) s"

unhex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }
while IFS= read -r line; do
  if [[ "$line" =~ ^@@run\ ([0-9]+)\ end\ ([0-9]+)@@$ ]]; then
    echo "${BASH_REMATCH[2]}" >"$results/run-${BASH_REMATCH[1]}.status"
  elif [[ "$line" =~ ^@@run\ ([0-9]+)\ (stdout|stderr)\ ([0-9a-f]*)@@$ ]]; then
    unhex "${BASH_REMATCH[3]}" >"$results/run-${BASH_REMATCH[1]}.${BASH_REMATCH[2]}"
  fi
done <"$results/console.log"
"$work/gpio_registers_to_vcd" "$trace" "$results" "${#commands[@]}" >/dev/null ||
  fail "the emulator's trace does not hold every line's run (see above); no results are given for this boot"

# Nothing is reported for a line whose results are not all there.
missing=()
for ((number = 1; number <= ${#commands[@]}; number++)); do
  for suffix in status stdout stderr writes vcd state; do
    if [[ ! -f "$results/run-$number.$suffix" ]]; then
      missing+=("$number")
      break
    fi
  done
done
((${#missing[@]} == 0)) || fail "no results for line(s) ${missing[*]} in $results"

for ((number = 1; number <= ${#commands[@]}; number++)); do
  printf '%s\n  status %s' "${commands[number - 1]}" "$(cat "$results/run-$number.status")"
  [[ -s "$results/run-$number.stdout" ]] && printf ', stdout "%s"' "$(cat "$results/run-$number.stdout")"
  [[ -s "$results/run-$number.stderr" ]] && printf ', stderr "%s"' "$(cat "$results/run-$number.stderr")"
  printf '\n  %s\n' "$results/run-$number.vcd"
done
# The newest default folder is build-pizero/last-run, unless that is a
# folder of an older version of this script, which is left alone.
last=$project/build-pizero/last-run
if $link_last && [[ -L "$last" || ! -e "$last" ]]; then
  ln -sfn "$(basename "$results")" "$project/build-pizero/last-run.new" &&
    mv -T "$project/build-pizero/last-run.new" "$project/build-pizero/last-run"
fi
