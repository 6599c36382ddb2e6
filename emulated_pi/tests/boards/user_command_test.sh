#!/usr/bin/env bash
# emulated_pi/run_on_board.sh as a user meets it: options refused before
# anything is built, folders it must not empty or cannot make, a missing host
# tool, two runs at once or one into a folder another writes, a line with a
# newline in it, a file of lines with CRLF line ends, what a line leaves
# running, the note on a frame that drove no line, lines past their own
# limit, a boot past its limit, a kernel fault on the console (and on the
# Pi 3 and Pi 4 a panic, a warning and a blocked task, each ending the boot
# as it comes, unless its line allows it), and a boot stopped by SIGTERM or
# Ctrl-C.
# Usage: user_command_test.sh SCRATCH   (each step has a timeout of its own)
set -uo pipefail
# shellcheck source=emulated_pi/tests/boards/script_checks.sh
. "$(dirname "$0")/script_checks.sh"
# Runs the command, its exit status in $status, its error output in $error.
run() {
  local limit=$1
  shift
  timeout --kill-after=10 "$limit" "$command" "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  error=$(cat "$scratch/err")
}

for bad in abc -5 0 '' 1.5 00; do
  started=$SECONDS
  run 30 -t "$bad" 'true'
  check "-t '$bad' refused at once" \
    test "$status" = 1 -a "$error" = "run_on_board: -t takes a whole number of seconds above 0, not '$bad'" \
    -a $((SECONDS - started)) -lt 5
done

for bad in abc 0 '' 2.5; do
  run 30 -l "$bad" 'true'
  check "-l '$bad' refused" \
    test "$status" = 1 -a "$error" = "run_on_board: -l takes a whole number of seconds above 0, not '$bad'"
done

started=$SECONDS
run 30 'echo one' $'echo two\necho three'
check "a line with a newline in it refused at once" test "$status" = 1 -a \
  "$error" = $'run_on_board: a command is one line: echo two\necho three' -a $((SECONDS - started)) -lt 5

run 30 -b pi6 'true'
mapfile -t boards < <(sed -n 's/^board: //p' "$project/emulated_pi/boards.txt")
named=$(printf '%s, ' "${boards[@]:0:${#boards[@]}-1}")
check "-b names the boards it has (emulated_pi/boards.txt)" \
  test "$status" = 1 -a "$error" = "run_on_board: -b takes ${named%, } or ${boards[-1]}, not 'pi6'"

mkdir -p "$scratch/precious"
echo notes >"$scratch/precious/notes"
run 30 -o "$scratch/precious" 'true'
check "-o refuses a folder of someone else's files, and leaves them" test "$status" = 1 -a \
  "$error" = "run_on_board: -o $scratch/precious: the folder holds files that no earlier run left there; give a new or empty one" \
  -a "$(cat "$scratch/precious/notes" 2>/dev/null)" = notes
run 30 -o "$project" 'true'
check "-o refuses the checkout" test "$status" = 1 -a -d "$project/.git"
ln -sfn "$scratch/nowhere" "$scratch/dangling"
run 30 -o "$scratch/dangling" 'true'
check "-o refuses a link to nowhere in one sentence, and makes nothing there" test "$status" = 1 -a \
  "$error" = "run_on_board: -o $scratch/dangling: a symbolic link to $scratch/nowhere, which does not exist; give a folder or a link to one" \
  -a ! -e "$scratch/nowhere"

# A folder another run writes into, as its lock on the folder's mark
# shows: a second run there is refused before it builds anything.
mkdir -p "$scratch/busy"
exec 9>>"$scratch/busy/.run_on_board"
flock -n 9
started=$SECONDS
run 30 -o "$scratch/busy" 'true'
exec 9>&-
check "a second run into the same -o folder refused at once" test "$status" = 1 -a \
  "$error" = "run_on_board: another run is writing into $scratch/busy" -a $((SECONDS - started)) -lt 5

# Every tool the command needs but timeout itself, which runs it here.
mkdir -p "$scratch/bin"
for tool in bash dirname mkdir cat sed grep ls flock cmake c++ cpio gzip qemu-system-arm qemu-system-aarch64; do
  ln -sf "$(command -v "$tool")" "$scratch/bin/$tool"
done
status=0
error=$(PATH=$scratch/bin "$(command -v timeout)" 30 "$scratch/bin/bash" "$command" 'true' 2>&1 >/dev/null) ||
  status=$?
check "a missing timeout is named" test "$status" = 1 -a \
  "$error" = "run_on_board: timeout is missing (apt-get install coreutils)"

# Two runs at once, each with its own results; the one with the default
# folder names it in its output.
"$command" -b pi3 -o "$scratch/first" 'echo first' >"$scratch/first.out" 2>"$scratch/first.err" &
first=$!
timeout 900 "$command" 'echo second' >"$scratch/second.out" 2>"$scratch/second.err"
second_status=$?
timeout 900 tail --pid="$first" -f /dev/null
wait "$first"
first_status=$?
second_folder=$(sed -n 's|^  \(.*\)/run-1\.vcd$|\1|p' "$scratch/second.out")
check "the first of two runs at once, on the Pi 3, keeps its own results" \
  test "$first_status" = 0 -a "$(cat "$scratch/first/run-1.stdout" 2>/dev/null)" = first
check "the second of two runs at once keeps its own results" \
  test "$second_status" = 0 -a -n "$second_folder" -a "$(cat "$second_folder/run-1.stdout" 2>/dev/null)" = second
check "build-boards/last-run names the default folder" \
  test "$(readlink -f "$project/build-boards/last-run")" = "$(readlink -f "$second_folder")"
rm -rf "$second_folder"

# A line from a file saved with CRLF line ends, and lines that leave
# processes running: a frame in the line's group is waited for and is the
# line's; what still runs in the group after a second is named and ended; a
# daemon in a session of its own outlives its line. The clock line's rising
# edges (GPSET0 with BCM 18's bit) count a frame's digits. A frame that
# drove no line, its status hidden, is noted, and no other line.
printf 'sendbits 0 1 101\r\n' >"$scratch/crlf-lines"
run 600 -o "$scratch/left" -f "$scratch/crlf-lines" 'sendbits 0 1 0110 &' 'sleep 30 &' 'setsid sleep 30 &' \
  'sleep 1; pidof sleep' 'sendbits 40 41 101; true'
left=$scratch/left
digits() { grep -c ' GPSET0 0x00040000$' "$left/run-$1.writes" 2>/dev/null; }
lasted() {  # FOLDER N: the guest microseconds from line N's begin to its end
  local begin end
  begin=$(sed -n 's/^begin //p' "$1/run-$2.state" 2>/dev/null)
  end=$(sed -n 's/^end //p' "$1/run-$2.state" 2>/dev/null)
  echo $((${end:-0} - ${begin:-0}))
}
check "-f drops a line's carriage return: 101 is three digits" test "$status" = 0 -a "$(digits 1)" = 3 -a \
  "$(head -n1 "$left/commands" 2>/dev/null)" = "sendbits 0 1 101"
check "a frame left running is the line's, whole" test "$(digits 2)" = 4 -a ! -s "$left/run-2.stderr"
check "what a line leaves running in its group after a second is named and ended" \
  test "$(cat "$left/run-3.stderr" 2>/dev/null)" = \
  "init: what this line left running in its process group still ran 1 s after it, and was killed"
echo "line 3 ($(sed -n 3p "$left/commands" 2>/dev/null)) lasted $(lasted "$left" 3) µs of the guest's clock"
check "what a line leaves running in its group is waited for about a second of the guest's clock, no longer" \
  test "$(lasted "$left" 3)" -ge 1000000 -a "$(lasted "$left" 3)" -lt 1500000
check "a daemon in a session of its own is not waited for, and outlives its line" \
  test -f "$left/run-4.stderr" -a ! -s "$left/run-4.stderr" -a "$(wc -w <"$left/run-5.stdout" 2>/dev/null)" = 1
note="asked for a frame (sendbits 40 41 101) and ended with status 0, but drove no line that the Pi Zero records: run-6.vcd has no wire"
check "a frame that drove no line is noted beside its status, in its results and at the end, and no other line" \
  test "$(grep -c 'note "' "$scratch/out")" = 1 -a "$(cat "$left/run-6.note" 2>/dev/null)" = "$note" -a \
  "$(grep -cxF "  status 0, stderr \"sendbits: no GPIO line for pin 40\", note \"$note\"" "$scratch/out")" = 1 -a \
  "$(grep -cxF 'run_on_board: line(s) 6 asked for a frame but drove no line that the Pi Zero records (see run-N.note)' \
    "$scratch/err")" = 1

# Lines past their limit, one asleep and one spinning, among three that
# are not: each killed at its limit, the boot going on, every line's results
# there. Their time is the guest's, from the run's own begin and end.
run 1000 -o "$scratch/over" -l 5 'echo one' 'sleep 100000' 'echo three' 'while :; do :; done' 'echo five'
over=$scratch/over
check "lines past their limit leave the boot whole (status $status)" test "$status" = 0 -a \
  "$(cat "$over"/run-{1,3,5}.stdout 2>/dev/null | tr '\n' ' ')" = "one three five " -a \
  "$(cat "$over"/run-{1,3,5}.status 2>/dev/null | tr '\n' ' ')" = "0 0 0 "
for number in 2 4; do
  line=$(sed -n "${number}p" "$over/commands" 2>/dev/null)
  echo "line $number ($line) lasted $(lasted "$over" "$number") µs of the guest's clock"
  check "line $number, past its limit, has status 124 and says why" test \
    "$(cat "$over/run-$number.status" 2>/dev/null)" = 124 -a "$(cat "$over/run-$number.stderr" 2>/dev/null)" = \
    "init: this line ran past its limit of 5 s of the guest's clock; its process group was killed"
  check "line $number is named as killed at its limit" \
    grep -qx "run_on_board: line $number of 5: status 124, killed at its limit of 5 s" "$scratch/err"
  # Its limit, and the kill: well under a second more.
  check "line $number ends at its limit of the guest's clock" \
    test "$(lasted "$over" "$number")" -ge 5000000 -a "$(lasted "$over" "$number")" -lt 5500000
done
check "the lines that went on are named together" \
  grep -qx "run_on_board: line(s) 2 4 ran past the limit of 5 s of the guest's clock, and were killed (status 124)" \
  "$scratch/err"

# Lines that end at once, under a limit of a second: none may be taken for
# one past it (a watcher that outlives its line's end would say so a second
# later).
quick=()
for ((number = 0; number < 60; number++)); do quick+=(true); done
run 1000 -o "$scratch/quick" -l 1 "${quick[@]}"
check "60 lines that end at once, under a limit of 1 s, all end with status 0 (status $status)" test "$status" = 0 -a \
  "$(cat "$scratch/quick"/run-*.status 2>/dev/null | grep -cx 0)" = 60

# The boot's own limit, the last resort: a line that never ends within it
# is named. The guest's clock jumps over its idle time: the line is busy.
run 400 -o "$scratch/hung" -t 120 -l 100000 'echo started' 'while :; do :; done'
check "a line hung past the boot's limit is named" test "$status" = 1 -a \
  "$(grep -c 'did not power off within 120 s; line 2 did not end: while :; do :; done' <<<"$error")" = 1

# A kernel fault on the console fails the boot, named with its line: a
# report planted in the kernel's log by a line (an Oops would be the
# kernel's, but these kernels have no cheap way to one that leaves the boot
# going), and a real panic, which ends the boot (sysrq's crash).
planted='echo "<1>Oops: planted by a line" >/dev/kmsg'
run 600 -o "$scratch/oops" 'echo one' "$planted" 'echo three'
check "an Oops on the console fails the boot, named with its line" test "$status" = 1 -a \
  "$(grep -cF "run_on_board: the kernel reported a fault during line 2 ($planted): " <<<"$error")" = 1 -a \
  "$(grep -c 'Oops: planted by a line; its console: ' <<<"$error")" = 1
run 600 -o "$scratch/panic" 'echo one' 'echo c >/proc/sysrq-trigger' 'echo three'
check "a kernel panic fails the boot, named with its line" test "$status" = 1 -a "$(grep -c \
  '^run_on_board: the kernel reported a fault during line 2 (echo c >/proc/sysrq-trigger): .*Kernel panic' \
  <<<"$error")" = 1

# A guest that stops before its last line is a failure that names the line
# it stopped in, whatever the lines before it left.
run 600 -o "$scratch/early" 'echo one' 'reboot -f' 'echo three'
check "a guest that stops early fails the boot, naming the line it stopped in (status $status)" test "$status" = 1 -a \
  "$(grep -cF 'run_on_board: the guest did not finish its commands; line 2 did not end: reboot -f; its console: ' \
    <<<"$error")" = 1

# A line whose end the console lost gets no results, and the boot none at
# all: here a process of the line's own group writes half a line to the
# console as it goes, which init waits for, so its end marker follows it.
# The console's reader finds the line's output where its end was due.
run 600 -o "$scratch/unended" 'echo one' '(sleep 0.3; printf x >/dev/console) &'
check "a line whose end the console lost is named, and no results are given (status $status)" test "$status" = 1 -a \
  "$(grep -cF "run_on_board: the console's reports are out of order: line 2's stdout came where line 2's end was due; its console: " \
    <<<"$error")" = 1 -a "$(grep -c '^x@@run 2 end 0@@$' "$scratch/unended/console.log" 2>/dev/null)" = 1 -a \
  "$(find "$scratch/unended" -name 'run-*' | wc -l)" = 0

# On the Pi 3 and Pi 4, whose guest does not reset on a panic, the boot
# ends at the kernel's first report, named with its line, not at the boot's
# limit (which would say "did not power off"); a warning and a blocked task
# that a line writes to the kernel's log fail it too, unless the line allows
# them. Each row: board, the line, the status, what the error output holds.
kernel_rows=(
  "pi3|echo c >/proc/sysrq-trigger|1|the kernel reported a fault during line 2 (echo c >/proc/sysrq-trigger): \[[ 0-9.]*] Kernel panic"
  "pi4|echo c >/proc/sysrq-trigger|1|the kernel reported a fault during line 2 (echo c >/proc/sysrq-trigger): \[[ 0-9.]*] Kernel panic"
  "pi3|echo '<4>WARNING: planted' >/dev/kmsg|1|the kernel reported a warning during line 2 (.*): \[[ 0-9.]*] WARNING: planted;"
  "pi4|echo '<4>WARNING: planted' >/dev/kmsg|1|the kernel reported a warning during line 2 (.*): \[[ 0-9.]*] WARNING: planted;"
  "pi3|echo '<3>INFO: task sh:9 blocked for more than 120 seconds.' >/dev/kmsg|1|the kernel reported a blocked task during line 2 (.*): \[[ 0-9.]*] INFO: task sh:9 blocked"
  "pi4|echo '<3>INFO: task sh:9 blocked for more than 120 seconds.' >/dev/kmsg|1|the kernel reported a blocked task during line 2 (.*): \[[ 0-9.]*] INFO: task sh:9 blocked"
  "pi3|echo '<4>WARNING: planted' >/dev/kmsg # console-allows: warning|0|booted and ran in"
  "pi4|echo '<3>INFO: task sh:9 blocked for more than 120 seconds.' >/dev/kmsg # console-allows: hung-task|0|booted and ran in"
)
# The boot's own limit bounds each: one that waited for it took as long.
for row in "${kernel_rows[@]}"; do
  IFS='|' read -r board line expected said <<<"$row"
  started=$SECONDS
  run 1000 -b "$board" -t 600 -o "$scratch/kernel" 'true' "$line" 'true'
  took=$((SECONDS - started))
  echo "$board, '$line': status $status in $took s of wall time"
  check "on the $board, '$line' between two lines: status $expected before the boot's limit, and: $said" \
    test "$status" = "$expected" -a "$took" -lt 600 -a \
    "$(grep -c "^run_on_board: $said" <<<"$error")" = 1 -a "$(grep -c 'did not power off' <<<"$error")" = 0
done

# A folder marked as an earlier run's: only that run's files are replaced,
# whoever put the mark there.
mkdir -p "$scratch/marked"
: >"$scratch/marked/.run_on_board"
echo notes >"$scratch/marked/notes"
echo old >"$scratch/marked/run-1.stdout"
run 600 -o "$scratch/marked" 'echo new'
check "a marked folder keeps every file but a run's, which are the new run's" test "$status" = 0 -a \
  "$(cat "$scratch/marked/notes" 2>/dev/null)" = notes -a "$(cat "$scratch/marked/run-1.stdout" 2>/dev/null)" = new

# Stopped while the guest runs: QEMU goes at once, and so does the work.
# The run leads a group of its own, as a shell's foreground job does, with
# SIGINT as a terminal would find it (a script's background job ignores it).
stop() {
  local signal=$1 expected=$2 said=$3 folder=$scratch/stopped-$1
  setsid env --default-signal=INT "$command" -o "$folder" -t 900 'while :; do :; done' >/dev/null 2>"$scratch/stop.err" &
  local script=$!
  local waited=0 emulator=
  until [[ -n "$emulator" ]] || ((waited > 6000)) || ! kill -0 "$script" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    emulator=$(pgrep -af "qemu-system-arm .*$folder/console.log" | head -n1)
  done
  local work
  work=$(sed -n 's|.* -initrd \([^ ]*\)/initramfs.gz .*|\1|p' <<<"$emulator")
  sleep 2
  local started=$SECONDS
  # As a terminal sends Ctrl-C: to the whole foreground group.
  kill "-$signal" -- "-$script"
  timeout 60 tail --pid="$script" -f /dev/null
  wait "$script"
  local status=$?
  check "$signal during the boot ends the run with status $expected within 15 s" \
    test "$status" = "$expected" -a $((SECONDS - started)) -lt 15 -a -n "$work"
  check "$signal leaves no emulator running" bash -c "! pgrep -f '[q]emu-system-arm .*$folder/console.log' >/dev/null"
  check "$signal leaves no work folder" test -n "$work" -a ! -e "$work"
  check "$signal is named on the error output: $said" grep -qx "run_on_board: $said" "$scratch/stop.err"
}
stop INT 130 interrupted
stop TERM 143 terminated

echo "user command: $failures failed"
((failures == 0))
