#!/usr/bin/env bash
# Boots an emulated board on an initramfs that assemble_guest.sh made, has
# READER (console_reader) follow its console and decode each line's reports,
# and ends the emulator once the reader is done: the guest has halted (the Pi
# 3 and 4 do not leave QEMU when it powers off), or the kernel has reported
# trouble (an Oops, a BUG, a panic, a warning, ...: console_patterns.cpp),
# which fails the boot at once, naming the line it came in.
#
# Usage: emulated_pi/boot_guest.sh BOARD GUEST INITRAMFS LINES BOOT_LIMIT LINE_LIMIT RESULTS TRACE READER
#   GUEST: what fetch_guest.sh fetched; LINES: the lines the initramfs runs;
#   BOOT_LIMIT: the whole boot's limit, in seconds of the host's clock;
#   LINE_LIMIT: each line's, in the guest's (said in messages only: the
#   guest keeps it). RESULTS gets console.log and run-N.status, .stdout and
#   .stderr, and the emulator's version appended to versions; TRACE the
#   emulator's trace of the GPIO block's writes (and of the console's).
# shellcheck source=emulated_pi/board_helpers.sh
. "$(dirname "$0")/board_helpers.sh"
(($# == 9)) || fail "usage: boot_guest.sh BOARD GUEST INITRAMFS LINES BOOT_LIMIT LINE_LIMIT RESULTS TRACE READER"
board=$1 guest=$2 initramfs=$3 lines=$4 limit=$5 line_limit=$6 results=$7 trace=$8 reader=$9
board_names "$board"
mapfile -t commands <"$lines"
work=$(mktemp -d "$(dirname "$trace")/boot.XXXXXX")
emulator=
cleanup() {
  stop_stoppable
  if [[ -n "$emulator" ]]; then
    kill -TERM -- "-$emulator" 2>/dev/null || kill -TERM "$emulator" 2>/dev/null || true
    wait "$emulator" 2>/dev/null || true
  fi
  rm -rf "$work"
}
stop_on_signals
trap cleanup EXIT

# The kernel must let /dev/mem map the GPIO block its own driver holds;
# the board table gives what else its kernel needs (the drivers of blocks
# QEMU lacks or lacks the clocks of, left out). The console gets the
# kernel's warnings (level 4) and worse, each stamped with its time, which
# tells the reader a message from the line of init's that it cut.
append="console=ttyAMA0 iomem=relaxed panic=-1 loglevel=5 printk.time=1${board_kernel_options:+ $board_kernel_options}"
events=memory_region_ops_write
qemu=${board_qemu#backports }
emulate=("$qemu" -M "$board_machine")
if [[ "$board_qemu" == "backports "* ]]; then
  stoppable "$project/emulated_pi/fetch_qemu.sh" >"$work/printed" || fail "fetch_qemu.sh failed"
  qemu_root=$(tail -n1 "$work/printed")
  emulate=(env QEMU_MODULE_DIR="$qemu_root/usr/lib/x86_64-linux-gnu/qemu" "$qemu_root/usr/bin/$qemu"
    -L "$qemu_root/usr/share/qemu" -M "$board_machine")
  qemu="$qemu of Debian's backports"
fi
# The guest's clock, where the trace has it: the system timer, which its
# waits read.
[[ "$board_timing" == timer ]] && events+=$'\n'bcm2835_systmr_read
# A simulated chip is the kernel's, whose changes the guest's own trace
# records: no register of the emulator's is read.
[[ "$board_chip" == simulated ]] && events=''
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
tracing=(-trace "events=$work/trace-events" -D "$trace")
if [[ -z "$events" ]]; then
  tracing=()
  : >"$trace"
fi
log "booting the emulated $board_name for ${#commands[@]} command(s), at most $limit s, each at most $line_limit s"
started=$SECONDS
# -icount: a deterministic guest clock; without it some boots hang in the
# system timer's model. In the background and watched, so that a signal to
# this script is handled at once; timeout leads a process group of its own,
# which the clean-up ends whole.
status=0
: >"$results/console.log"
timeout --kill-after=10 "$limit" "${emulate[@]}" -kernel "$guest/vmlinuz" -dtb "$tree" \
  -initrd "$initramfs" -append "$append" \
  -icount shift=0,align=off,sleep=off -no-reboot -display none -monitor none -serial "file:$results/console.log" \
  "${tracing[@]}" </dev/null >"$work/qemu.out" 2>&1 &
emulator=$!
# The console followed as it is written (console_reader): each line named
# as it starts and ends, its reports decoded, and the boot ended at the
# kernel's first report of trouble, not at its limit. The reports go to a
# folder of the boot's own, and into the results only once they are whole.
reader_options=(-p "$emulator" -n "$stoppable_name" -b "$board_name" -l "$line_limit")
$records && reader_options+=(-r)
mkdir "$work/runs"
read_status=0
stoppable "$reader" "${reader_options[@]}" "$results/console.log" "$lines" "$work/runs" >"$work/unfinished" ||
  read_status=$?
# Ended here once the reader is done (the Pi 3 and 4 do not leave QEMU when
# the guest has halted), which is no failure of QEMU's.
ended_here=false
if ((read_status != 3)) && kill -0 "$emulator" 2>/dev/null; then
  kill -TERM -- "-$emulator" 2>/dev/null || kill -TERM "$emulator" 2>/dev/null || true
  ended_here=true
fi
wait "$emulator" || status=$?
emulator=
$ended_here && status=0
tr -d '\r' <"$results/console.log" >"$work/console.log" && mv "$work/console.log" "$results/console.log"
case $read_status in
  0 | 3) ;;
  1) exit 1 ;;
  *) fail "the console's reader failed with status $read_status" ;;
esac
unfinished=$(cat "$work/unfinished")
if ((status == 124 || status == 137)); then
  fail "the emulated $board_name did not power off within $limit s$unfinished; its console: $results/console.log"
fi
((status == 0)) || { cat "$work/qemu.out" >&2; fail "$qemu failed with status $status"; }
((read_status == 0)) || fail "the guest did not finish its commands$unfinished; its console: $results/console.log"
mv "$work/runs"/run-* "$results/"
log "booted and ran in $((SECONDS - started)) s"

