#!/usr/bin/env bash
# Boots an emulated board on an initramfs that assemble_guest.sh made,
# watches its console, ends the emulator once the guest has halted (the Pi 3
# and 4 do not leave QEMU when it powers off), and decodes each line's
# reports from the console. A boot whose console shows a kernel Oops, BUG,
# panic or bad access fails, naming the line it came in.
#
# Usage: emulated_pi/boot_guest.sh BOARD GUEST INITRAMFS LINES BOOT_LIMIT LINE_LIMIT RESULTS TRACE
#   GUEST: what fetch_guest.sh fetched; LINES: the lines the initramfs runs;
#   BOOT_LIMIT: the whole boot's limit, in seconds of the host's clock;
#   LINE_LIMIT: each line's, in the guest's (said in messages only: the
#   guest keeps it). RESULTS gets console.log and run-N.status, .stdout and
#   .stderr, and the emulator's version appended to versions; TRACE the
#   emulator's trace of the GPIO block's writes (and of the console's).
# shellcheck source=emulated_pi/board_helpers.sh
. "$(dirname "$0")/board_helpers.sh"
(($# == 8)) || fail "usage: boot_guest.sh BOARD GUEST INITRAMFS LINES BOOT_LIMIT LINE_LIMIT RESULTS TRACE"
board=$1 guest=$2 initramfs=$3 lines=$4 limit=$5 line_limit=$6 results=$7 trace=$8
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
# QEMU lacks or lacks the clocks of, left out).
append="console=ttyAMA0 iomem=relaxed panic=-1 quiet${board_kernel_options:+ $board_kernel_options}"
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
# Each line as the guest starts it, and its status as it ends: a boot of
# many lines is never silent for minutes. A line's output follows its end,
# so a long one is cut short here.
announced=0
timed_out=()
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
    elif [[ "${BASH_REMATCH[3]}" == 124 ]] && grep -aq "^@@run $number timed out@@" "$results/console.log"; then
      timed_out+=("$number")
      log "line $number of ${#commands[@]}: status 124, killed at its limit of $line_limit s"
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

# The kernel's own reports of a fault in it, wherever the boot stopped: a
# run beside one is not a run on a sound board. The line's output is on the
# console only in hex, so no line's text is taken for one.
problem=$(awk '
  /^@@run [0-9]+ begin@@$/ { split($0, word, " "); during = "during line " word[2]; next }
  /^@@run [0-9]+ end -?[0-9]+@@$/ { split($0, word, " "); during = "after line " word[2]; next }
  /^@@done [0-9]+@@$/ { during = "after the last line"; next }
  /^@@/ { next }
  /Oops|BUG:|Kernel panic|Unable to handle/ { print (during == "" ? "before the first line" : during) "\t" $0; exit }
' "$results/console.log")
if [[ -n "$problem" ]]; then
  where=${problem%%$'\t'*}
  if [[ "$where" =~ ^during\ line\ ([0-9]+)$ ]]; then
    where+=" (${commands[BASH_REMATCH[1]-1]})"
  fi
  fail "the kernel reported a fault $where: ${problem#*$'\t'}; its console: $results/console.log"
fi

set_up=$(grep -a -m1 '^@@set-up failed: .*@@$' "$results/console.log" || true)
if [[ -n "$set_up" ]]; then
  set_up=${set_up#@@set-up failed: }
  fail "the guest's set-up of the $board_name failed (${set_up%@@}) before any line ran; its console: $results/console.log"
fi

hung() {
  local begun
  begun=$(sed -n 's/^@@run \([0-9]*\) begin@@$/\1/p' "$results/console.log" | tail -n1)
  [[ -n "$begun" ]] && ! grep -qx "@@run $begun end -\{0,1\}[0-9]*@@" "$results/console.log" &&
    printf '; line %s did not end: %s' "$begun" "${commands[begun - 1]}"
}
if ((status == 124 || status == 137)); then
  fail "the emulated $board_name did not power off within $limit s$(hung || true); its console: $results/console.log"
fi
((status == 0)) || { cat "$work/qemu.out" >&2; fail "$qemu failed with status $status"; }
grep -qx "@@done ${#commands[@]}@@" "$results/console.log" ||
  fail "the guest did not finish its commands$(hung || true); its console: $results/console.log"
log "booted and ran in $((SECONDS - started)) s"
((${#timed_out[@]} == 0)) ||
  log "line(s) ${timed_out[*]} ran past the limit of $line_limit s of the guest's clock, and were killed (status 124)"

# shellcheck disable=SC2001 # sed's & is each pair of digits, which ${//} has only from bash 5.2
unhex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }
while IFS= read -r line; do
  if [[ "$line" =~ ^@@run\ ([0-9]+)\ end\ (-?[0-9]+)@@$ ]]; then
    echo "${BASH_REMATCH[2]}" >"$results/run-${BASH_REMATCH[1]}.status"
  elif [[ "$line" =~ ^@@run\ ([0-9]+)\ (stdout|stderr)\ ([0-9a-f]*)@@$ ]]; then
    unhex "${BASH_REMATCH[3]}" >"$results/run-${BASH_REMATCH[1]}.${BASH_REMATCH[2]}"
  elif [[ "$line" =~ ^@@run\ ([0-9]+)\ record\ ([0-9a-f]*)@@$ ]]; then
    # A record that does not decode whole is none: the gzip's own check.
    number=${BASH_REMATCH[1]}
    if unhex "${BASH_REMATCH[2]}" | gzip -dc >"$work/record" 2>/dev/null; then
      mv "$work/record" "$results/run-$number.record"
    else
      log "line $number's record of the kernel's events did not come through whole"
    fi
  fi
done <"$results/console.log"
