#!/usr/bin/env bash
# Runs shell lines on an emulated Raspberry Pi with sendbits built for it
# against the real wiringPi, and reads every GPIO register write back from
# the emulator: the Pi Zero (QEMU's raspi0: BCM2835, ARM1176, Debian's armel
# kernel), the Pi 3 B (raspi3b: BCM2837, Debian's arm64 kernel) or the Pi 4 B
# (raspi4b: BCM2711, the same kernel, on QEMU 10 from Debian's backports).
#
# Usage: emulated_pi/run_on_pi_zero.sh [-b BOARD] [-o FOLDER] [-t SECONDS] [-f FILE] [LINE...]
#   Each LINE (or each line of FILE, a trailing carriage return dropped) is
#   one shell line, run in turn as root in one boot, e.g.
#   'sendbits 0 1 10110011 && gpio write 2 1'. sendbits,
#   sendbits-gpiod (built on the kernel's GPIO character device instead) and
#   gpio are on the guest's PATH; libgpiod's tools (gpioset, gpiodetect, ...)
#   of Debian's gpiod 1.6 in /opt/gpiod-1/bin, of gpiod 2 (backports) in
#   /opt/gpiod-2/bin; /opt/sendbits-gpiod/bin has sendbits-gpiod under the
#   name sendbits, for lines written for that build; a user `pi` (uid 1000)
#   has no GPIO rights.
#   A line runs in /tmp with standard input from /dev/null, in a process
#   group of its own.
#   -o  where the results go: a new or empty folder, or one an earlier run
#       left (only that run's files are replaced). Default: a new folder
#       under build-pizero/, which build-pizero/last-run then names.
#   -b  pizero (the default), pi3 or pi4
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
# A command that fails ends the script: say which, so that none ends it unsaid.
trap 'printf "%s: line %d failed (status %d): %s\n" "$0" "$LINENO" "$?" "$BASH_COMMAND" >&2' ERR

project=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=emulated_pi/stoppable.sh
. "$project/emulated_pi/stoppable.sh"
log() { printf 'run_on_pi_zero: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }
usage="usage: run_on_pi_zero.sh [-b BOARD] [-o FOLDER] [-t SECONDS] [-f FILE] [LINE...]"
board=pizero
results=
limit=900
commands=()
while getopts 'b:o:t:f:' option; do
  case $option in
    b) board=$OPTARG ;;
    o) results=$OPTARG ;;
    t) limit=$OPTARG ;;
    f) [[ -f "$OPTARG" && -r "$OPTARG" ]] || fail "cannot read the file of lines $OPTARG"
       mapfile -t lines_of_file <"$OPTARG"
       # A file saved with CRLF line ends: the carriage return would be
       # the line's last word's last character (a frame's one more digit).
       commands+=("${lines_of_file[@]%$'\r'}") ;;
    *) fail "$usage" ;;
  esac
done
shift $((OPTIND - 1))
commands+=("$@")
case $board in
  pizero) board_name="Pi Zero" qemu=qemu-system-arm ;;
  pi3) board_name="Pi 3 B" qemu=qemu-system-aarch64 ;;
  pi4) board_name="Pi 4 B" qemu="QEMU 10" ;;
  *) fail "-b takes pizero, pi3 or pi4, not '$board'" ;;
esac
# timeout takes 0 for no limit at all.
[[ "$limit" =~ ^[0-9]+$ && "$limit" =~ [1-9] ]] || fail "-t takes a whole number of seconds above 0, not '$limit'"
((${#commands[@]})) || fail "no command given ($usage)"
for line in "${commands[@]}"; do
  [[ "$line" != *$'\n'* ]] || fail "a command is one line: $line"
done
needed=(qemu-system-arm:qemu-system-arm qemu-system-aarch64:qemu-system-arm timeout:coreutils cpio:cpio gzip:gzip cmake:cmake flock:util-linux
  fdtput:device-tree-compiler "${CXX:-c++}:g++")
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
  if [[ -L "$results" && ! -e "$results" ]]; then
    fail "-o $results: a symbolic link to $(readlink "$results"), which does not exist; give a folder or a link to one"
  elif [[ -e "$results" && ! -d "$results" ]]; then
    fail "-o $results: not a folder"
  elif [[ -d "$results" && ! -e "$results/$marker" && -n "$(ls -A "$results")" ]]; then
    fail "-o $results: the folder holds files that no earlier run left there; give a new or empty one"
  fi
  made=$(mkdir -p "$results" 2>&1) || fail "-o $results: cannot make the folder (${made##*: })"
  results=$(cd "$results" && pwd)
fi
# One run at a time in a results folder; a second fails at once.
exec 8>>"$results/$marker"
flock -n 8 || fail "another run is writing into $results"
rm -f "$results"/run-*.{status,stdout,stderr,writes,vcd,state} "$results"/{commands,console.log,versions}

# Every work file of this run in a folder of its own; the builds, which
# runs share, one at a time. What it waits for, the lock and the builds
# among them, runs as a stoppable job, so that a signal ends the run at
# once and leaves nothing of it running.
work=$(mktemp -d "$project/build-pizero/work.XXXXXX")
emulator=
cleanup() {
  stop_stoppable
  if [[ -n "$emulator" ]]; then
    kill -TERM -- "-$emulator" 2>/dev/null || kill -TERM "$emulator" 2>/dev/null || true
    wait "$emulator" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'log "interrupted"; exit 130' INT
trap 'log "terminated"; exit 143' TERM HUP

# The builds for one processor, one run at a time: the Pi Zero's (the
# ARM1176 toolchain among them) apart from the Pi 3's and Pi 4's, so that
# no board waits on a build it does not use.
builds=$project/build-pizero
case $board in
  pizero) processor=arm1176 processor_name="the ARM1176 (the Pi Zero's)" ;;
  *) processor=arm64 processor_name="arm64 (the Pi 3's and Pi 4's)" ;;
esac
exec 9>"$builds/.build-$processor.lock"
stoppable_lock 9 "another run's builds for $processor_name to finish"
# The folder that a helper script prints on its last line, into one of these.
toolchain=${ARM1176_TOOLCHAIN:-} wiringpi='' guest='' qemu_root=''
folder_from() {  # VARIABLE SCRIPT ARGUMENT...
  local variable=$1
  shift
  stoppable "$@" >"$work/printed" || fail "${1##*/} failed"
  printf -v "$variable" '%s' "$(tail -n1 "$work/printed")"
}
# sendbits built for the board twice: against the real library, and on the
# kernel's GPIO character device (as sendbits-gpiod).
build_sendbits() {
  local folder=$1 what=$2
  shift 2
  stoppable cmake -S "$project" -B "$builds/$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
    >"$work/configure-$folder.log" || { cat "$work/configure-$folder.log" >&2; fail "configuring $what failed"; }
  stoppable cmake --build "$builds/$folder" --target sendbits >"$work/build-$folder.log" 2>&1 ||
    { cat "$work/build-$folder.log" >&2; fail "building $what failed"; }
}
if [[ "$board" == pizero ]]; then
  [[ -n "$toolchain" ]] || folder_from toolchain "$project/cmake/build_arm1176_toolchain.sh"
  folder_from wiringpi "$project/cmake/build_wiringpi.sh" "$toolchain"
  # musl has no kernel headers: linux/gpio.h, which both builds use, comes
  # from Debian's armhf ones.
  arm1176=(--toolchain "$project/cmake/arm1176-linux-musleabihf.cmake" -DARM1176_TOOLCHAIN="$toolchain"
    -DSENDBITS_KERNEL_HEADERS=/usr/arm-linux-gnueabihf/include)
  build_sendbits arm1176 "sendbits for the ARM1176" "${arm1176[@]}" -DSENDBITS_GPIO=wiringpi \
    -DWIRINGPI_LIBRARY="$wiringpi/lib/libwiringPi.so" -DWIRINGPI_INCLUDE_DIR="$wiringpi/include"
  build_sendbits arm1176-gpiod "sendbits-gpiod for the ARM1176" "${arm1176[@]}" -DSENDBITS_GPIO=gpiod
  programs=$builds/arm1176
else
  folder_from wiringpi "$project/cmake/build_wiringpi.sh" arm64
  arm64=(--toolchain "$project/cmake/aarch64-linux-gnu.cmake")
  build_sendbits arm64 "sendbits for arm64" "${arm64[@]}" -DSENDBITS_GPIO=wiringpi \
    -DWIRINGPI_LIBRARY="$wiringpi/lib/libwiringPi.so" -DWIRINGPI_INCLUDE_DIR="$wiringpi/include"
  build_sendbits arm64-gpiod "sendbits-gpiod for arm64" "${arm64[@]}" -DSENDBITS_GPIO=gpiod
  programs=$builds/arm64
fi
folder_from guest "$project/emulated_pi/fetch_guest.sh" "$board"
if [[ "$board" == pi4 ]]; then
  folder_from qemu_root "$project/emulated_pi/fetch_qemu.sh"
fi
converter=$builds/gpio_registers_to_vcd
if [[ ! -x "$converter" || "$project/emulated_pi/gpio_registers_to_vcd.cpp" -nt "$converter" ]]; then
  stoppable "${CXX:-c++}" -std=c++17 -O2 -Wall -Wextra -Wpedantic -o "$work/converter" \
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
cp "$programs/sendbits" "$wiringpi/bin/gpio" "$root/usr/bin/"
cp "$programs-gpiod/sendbits" "$root/usr/bin/sendbits-gpiod"
mkdir -p "$root/opt/sendbits-gpiod/bin"
ln -s /usr/bin/sendbits-gpiod "$root/opt/sendbits-gpiod/bin/sendbits"
cp "$converter" "$work/gpio_registers_to_vcd"
flock -u 9
if [[ "$board" == pizero ]]; then
  target_lib=$toolchain/arm-linux-musleabihf/lib
  cp -L "$target_lib/ld-musl-armhf.so.1" "$root/lib/ld-musl-armhf.so.1"
  cp -L "$target_lib/libstdc++.so.6" "$target_lib/libgcc_s.so.1" "$root/lib/"
else
  # Debian's arm64 C and C++ libraries, as the cross compiler links them;
  # the gpio command needs libcrypt too.
  for library in ld-linux-aarch64.so.1 libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1; do
    cp -L "/usr/aarch64-linux-gnu/lib/$library" "$root/lib/"
  done
  cp -L /usr/lib/aarch64-linux-gnu/libcrypt.so.1 "$root/lib/"
fi
# libgpiod's tools run on Debian's own C library, which the Pi Zero's
# programs (musl's) do not use.
[[ "$board" == pizero ]] && cp -a "$guest/libc/lib/." "$root/lib/"
for generation in 1 2; do
  mkdir -p "$root/opt/gpiod-$generation"
  cp -a "$guest/gpiod-$generation/bin" "$root/opt/gpiod-$generation/"
  cp -a "$guest/gpiod-$generation/lib/." "$root/lib/"
done
cp -L "$wiringpi/lib/libwiringPi.so" "$root/lib/libwiringPi.so"
cp -L "$wiringpi/lib/libwiringPiDev.so" "$root/lib/libwiringPiDev.so"
printf 'root:x:0:0:root:/tmp:/bin/sh\npi:x:1000:1000:pi:/tmp:/bin/sh\n' >"$root/etc/passwd"
# pi has no GPIO rights; a line may give them through the gpio group, as
# Raspberry Pi OS does.
printf 'root:x:0:\npi:x:1000:\ngpio:x:997:pi\n' >"$root/etc/group"
printf '%s\n' "${commands[@]}" >"$root/commands"
cp "$root/commands" "$results/commands"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$work/initramfs.gz"
{
  cat "$guest/versions"
  echo "wiringPi $(cat "$wiringpi/VERSION")"
  echo "board $board"
} >"$results/versions"

# The kernel must let /dev/mem map the GPIO block its own driver holds.
# The Pi Zero's skips the power driver of a block QEMU lacks, and the I2C
# controllers' driver: QEMU 7.2's raspi0 has no I2C block, whose clock
# divider then reads 0, and the driver divided by it ("Division by zero in
# kernel", with a stack, at every boot). I2C is off on a Pi by default too.
# The Pi 4's skips the drivers of two more blocks, and keeps clocks QEMU
# does not model.
append="console=ttyAMA0 iomem=relaxed panic=-1 quiet"
events=memory_region_ops_write
case $board in
  pizero)
    emulate=(qemu-system-arm -M raspi0)
    append+=" initcall_blacklist=bcm2835_power_driver_init,bcm2835_i2c_driver_init"
    # The guest's clock: the system timer, which its waits read.
    events+=$'\n'bcm2835_systmr_read ;;
  pi3) emulate=(qemu-system-aarch64 -M raspi3b) ;;
  pi4)
    emulate=(env QEMU_MODULE_DIR="$qemu_root/usr/lib/x86_64-linux-gnu/qemu" "$qemu_root/usr/bin/qemu-system-aarch64"
      -L "$qemu_root/usr/share/qemu" -M raspi4b)
    append+=" clk_ignore_unused initcall_blacklist=brcmstb_l2_driver_init,brcmstb_i2c_driver_init" ;;
esac
"${emulate[@]}" --version | sed -n 1p >>"$results/versions"
# A driver's hold on a header line, for lines to meet: a GPIO hog on BCM
# line 7 (SPI CE1, wiringPi 11), which no run needs otherwise.
tree=$work/board.dtb
cp "$guest/board.dtb" "$tree"
hog=/soc/gpio@7e200000/sendbits-test-hog
if ! { fdtput -c "$tree" "$hog" && fdtput -t s "$tree" "$hog" gpio-hog "" &&
  fdtput -t u "$tree" "$hog" gpios 7 0 && fdtput -t s "$tree" "$hog" output-low ""; }; then
  fail "cannot give BCM line 7 to a GPIO hog in the $board_name's device tree"
fi
printf '%s\n' "$events" >"$work/trace-events"
trace=$work/trace.log
log "booting the emulated $board_name for ${#commands[@]} command(s), at most $limit s"
started=$SECONDS
# -icount: a deterministic guest clock; without it some boots hang in the
# system timer's model. In the background and watched, so that a signal to
# this script is handled at once; timeout leads a process group of its own,
# which the clean-up ends whole. The Pi 3 and 4 do not leave QEMU when the
# guest powers off: once it has halted, this script ends it.
status=0
: >"$results/console.log"
timeout --kill-after=10 "$limit" "${emulate[@]}" -kernel "$guest/vmlinuz" -dtb "$tree" \
  -initrd "$work/initramfs.gz" -append "$append" \
  -icount shift=0,align=off,sleep=off -no-reboot -display none -monitor none -serial "file:$results/console.log" \
  -trace "events=$work/trace-events" -D "$trace" </dev/null >"$work/qemu.out" 2>&1 8>&- 9>&- &
emulator=$!
# Each line as the guest starts it, and its status as it ends: a boot of
# many lines is never silent for minutes. A line's output follows its end,
# so a long one is cut short here.
announced=0
announce() {
  local events event number
  mapfile -t events < <(grep -aoE '^@@run [0-9]+ (begin|end -?[0-9]+)@@' "$results/console.log" || true)
  for ((; announced < ${#events[@]}; announced++)); do
    event=${events[announced]}
    [[ "$event" =~ ^@@run\ ([0-9]+)\ (begin|end\ (-?[0-9]+))@@$ ]] || continue
    number=${BASH_REMATCH[1]}
    if [[ "${BASH_REMATCH[2]}" == begin ]]; then
      local command=${commands[number - 1]}
      ((${#command} <= 72)) || command="${command:0:72} …"
      log "line $number of ${#commands[@]}: $command"
    else
      log "line $number of ${#commands[@]}: status ${BASH_REMATCH[3]}"
    fi
  done
}
halted=false
while kill -0 "$emulator" 2>/dev/null; do
  announce
  if grep -q 'reboot: System halted' "$results/console.log"; then
    halted=true
    kill -TERM -- "-$emulator" 2>/dev/null || kill -TERM "$emulator" 2>/dev/null || true
    break
  fi
  sleep 0.2
done
wait "$emulator" || status=$?
emulator=
announce
# Ended here once the guest had halted: that is the boot's success.
$halted && status=0
tr -d '\r' <"$results/console.log" >"$work/console.log" && mv "$work/console.log" "$results/console.log"
hung() {
  local begun
  begun=$(sed -n 's/^@@run \([0-9]*\) begin@@$/\1/p' "$results/console.log" | tail -n1)
  [[ -n "$begun" ]] && ! grep -qx "@@run $begun end [0-9]*@@" "$results/console.log" &&
    printf '; line %s did not end: %s' "$begun" "${commands[begun - 1]}"
}
if ((status == 124 || status == 137)); then
  fail "the emulated $board_name did not power off within $limit s$(hung || true); its console: $results/console.log"
fi
((status == 0)) || { cat "$work/qemu.out" >&2; fail "$qemu failed with status $status"; }
grep -qx "@@done ${#commands[@]}@@" "$results/console.log" ||
  fail "the guest did not finish its commands$(hung || true); its console: $results/console.log"
log "booted and ran in $((SECONDS - started)) s"

# shellcheck disable=SC2001 # sed's & is each pair of digits, which ${//} has only from bash 5.2
unhex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }
while IFS= read -r line; do
  if [[ "$line" =~ ^@@run\ ([0-9]+)\ end\ ([0-9]+)@@$ ]]; then
    echo "${BASH_REMATCH[2]}" >"$results/run-${BASH_REMATCH[1]}.status"
  elif [[ "$line" =~ ^@@run\ ([0-9]+)\ (stdout|stderr)\ ([0-9a-f]*)@@$ ]]; then
    unhex "${BASH_REMATCH[3]}" >"$results/run-${BASH_REMATCH[1]}.${BASH_REMATCH[2]}"
  fi
done <"$results/console.log"
stoppable "$work/gpio_registers_to_vcd" "$trace" "$results" "${#commands[@]}" "$board" >/dev/null ||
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
