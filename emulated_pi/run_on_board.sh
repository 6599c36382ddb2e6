#!/usr/bin/env bash
# Runs shell lines on an emulated Raspberry Pi with sendbits built for it
# against the real wiringPi, and reads every GPIO register write back from
# the emulator: the Pi Zero (QEMU's raspi0: BCM2835, ARM1176, Debian's armel
# kernel), the Pi 3 B (raspi3b: BCM2837, Debian's arm64 kernel) or the Pi 4 B
# (raspi4b: BCM2711, the same kernel, on QEMU 10 from Debian's backports);
# on the Pi 3 B and Pi 4 B also with the Pi Zero's ARMv6 programs instead,
# as 32-bit Raspberry Pi OS runs them on a 64-bit kernel; and a Pi 5's chip,
# the kernel's GPIO simulator on the Pi 4 B, whose every change the guest's
# kernel records (emulated_pi/README.md).
#
# Usage: emulated_pi/run_on_board.sh [-b BOARD] [-o FOLDER] [-t SECONDS] [-l SECONDS] [-f FILE] [LINE...]
#   Each LINE (or each line of FILE, a trailing carriage return dropped) is
#   one shell line, run in turn as root in one boot, e.g.
#   'sendbits 0 1 10110011 && gpio write 2 1'. sendbits,
#   sendbits-cdev (built on the kernel's GPIO character device instead) and
#   gpio are on the guest's PATH (on the Pi 5 no wiringPi, and sendbits is
#   the character-device build); libgpiod's tools (gpioset, gpiodetect, ...)
#   of Debian's gpiod 1.6 in /opt/gpiod-1/bin, of gpiod 2 (backports) in
#   /opt/gpiod-2/bin; /opt/sendbits-cdev/bin has sendbits-cdev under the
#   name sendbits, for lines written for that build; a user `pi` (uid 1000)
#   has no GPIO rights.
#   A line runs in /tmp with standard input from /dev/null, in a process
#   group of its own.
#   -o  where the results go: a new or empty folder, or one an earlier run
#       left (only that run's files are replaced). Default: a new folder
#       under build-boards/, which build-boards/last-run then names.
#   -b  pizero (the default), pi3, pi4, or pi3-32bit or pi4-32bit (32-bit
#       programs on those boards' 64-bit kernel), or pi5 (the simulated chip,
#       without wiringPi; the folder gets each line's run-N.record too): a
#       board of emulated_pi/boards.txt
#   -t  how long the boot may take in all, in whole seconds of the host's
#       clock (default 900): the last resort, for a guest that never ends
#   -l  how long each line may take, in whole seconds of the guest's clock
#       (default 60); one past it has its process group killed and status
#       124, and the boot goes on with the next line
#   ARM1176_TOOLCHAIN, WIRINGPI_TARBALL: as for cmake/build_wiringpi.sh
#
# For each line N the folder gets run-N.status, run-N.stdout, run-N.stderr,
# run-N.writes (each write into the GPIO block: guest microseconds, register,
# value), run-N.vcd (the lines the run drove, named bcm<line>_wpi<pin>) and
# run-N.state (when it began and ended, and what it found on its lines);
# beside them commands, console.log (the guest's console) and versions. A
# line that asked for a frame and ended with status 0, but drove no line the
# board records (its VCD has no wire), gets run-N.note saying so, printed
# beside its status. The
# exit status is 0 only when every line's results are there; each line's own
# status is in its run-N.status (124 for one killed at its limit, which has
# its results). A boot whose console shows a kernel fault (an Oops, a BUG, a
# panic), a warning, a blocked task, an RCU stall or a call trace fails as it
# comes, naming the line it came in; a line that plants one ends with a
# comment that allows it, e.g. '... # console-allows: warning'.
# The steps, each a script of its own that this front runs in turn: emulated_pi/build_guest_programs.sh
# (the cross builds and the trace's reader), fetch_guest.sh (kernel, busybox,
# libgpiod's tools), assemble_guest.sh (the initramfs) and boot_guest.sh
# (the boot, its console, each line's reports); then the trace's reader.
# shellcheck source=emulated_pi/board_helpers.sh
. "$(dirname "$0")/board_helpers.sh"
usage="usage: run_on_board.sh [-b BOARD] [-o FOLDER] [-t SECONDS] [-l SECONDS] [-f FILE] [LINE...]"
board=$(first_board)
results=
limit=900
line_limit=60
commands=()
while getopts 'b:o:t:l:f:' option; do
  case $option in
    b) board=$OPTARG ;;
    o) results=$OPTARG ;;
    t) limit=$OPTARG ;;
    l) line_limit=$OPTARG ;;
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
board_names "$board"
# timeout takes 0 for no limit at all.
[[ "$limit" =~ ^[0-9]+$ && "$limit" =~ [1-9] ]] || fail "-t takes a whole number of seconds above 0, not '$limit'"
[[ "$line_limit" =~ ^[0-9]+$ && "$line_limit" =~ [1-9] ]] ||
  fail "-l takes a whole number of seconds above 0, not '$line_limit'"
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
marker=.run_on_board
mkdir -p "$project/build-boards"
if [[ -z "$results" ]]; then
  results=$(mktemp -d "$project/build-boards/run.XXXXXX")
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
# What a run leaves for each line; nothing else is a run's to remove.
run_files=(status stdout stderr writes vcd state record note)
remove_run_files() {
  local suffix
  for suffix in "${run_files[@]}"; do
    rm -f "$results"/run-*."$suffix"
  done
}
remove_run_files
rm -f "$results"/{commands,console.log,versions}

# Every work file of this run in a folder of its own. Each step runs as a
# stoppable job, so that a signal ends the run at once and leaves nothing of
# it running; each step ends what it started.
work=$(mktemp -d "$project/build-boards/work.XXXXXX")
cleanup() {
  stop_stoppable
  rm -rf "$work"
}
trap cleanup EXIT
trap 'log "interrupted"; exit 130' INT
trap 'log "terminated"; exit 143' TERM HUP
# The steps speak as this command.
export BOARD_COMMAND_NAME=run_on_board
programs='' guest='' module=''
step() {  # VARIABLE SCRIPT ARGUMENT...: the folder a step prints last, into VARIABLE
  local variable=$1
  shift
  stoppable "$@" 8>&- >"$work/printed" || exit 1
  printf -v "$variable" '%s' "$(tail -n1 "$work/printed")"
}

step programs "$project/emulated_pi/build_guest_programs.sh" "$board" "$work/programs"
step guest "$project/emulated_pi/fetch_guest.sh" "$board"
if [[ "$board_chip" == simulated ]]; then
  # The simulator's module, for the very kernel the guest boots.
  read -r kernel_package kernel_version <"$guest/versions"
  step module "$project/emulated_pi/build_gpio_sim_module.sh" "$kernel_package" "$kernel_version"
  export GUEST_GPIO_SIM_MODULE=$module
fi
printf '%s\n' "${commands[@]}" >"$results/commands"
{
  cat "$guest/versions"
  cat "$programs/versions"
  echo "board $board"
} >"$results/versions"
stoppable "$project/emulated_pi/assemble_guest.sh" "$board" "$programs" "$guest" "$results/commands" "$line_limit" \
  "$work/initramfs.gz" 8>&- || exit 1
trace=$work/trace.log
stoppable "$project/emulated_pi/boot_guest.sh" "$board" "$guest" "$work/initramfs.gz" "$results/commands" "$limit" \
  "$line_limit" "$results" "$trace" "$programs/host/console_reader" 8>&- || exit 1

# A boot that cannot give every line's results gives none: what was
# decoded before the fault was found is taken back, the console kept.
withdraw() {
  remove_run_files
  fail "$1"
}

# The writes of each line's run, from the emulator's trace, or on the
# simulated chip from the guest's records.
if [[ "$board_chip" == simulated ]]; then
  stoppable "$programs/host/gpio_events_to_vcd" "$results" "${#commands[@]}" >/dev/null ||
    withdraw "the guest's records do not hold every line's run whole (see above); no results are given for this boot"
else
  stoppable "$programs/host/gpio_registers_to_vcd" "$trace" "$results" "${#commands[@]}" "$board_gpio_block" "$board_soc" "$board_timing" \
    >/dev/null ||
    withdraw "the emulator's trace does not hold every line's run (see above); no results are given for this boot"
fi

# Nothing is reported for a line whose results are not all there.
missing=()
for ((number = 1; number <= ${#commands[@]}; number++)); do
  for suffix in "${run_files[@]}"; do
    [[ "$suffix" == note || ("$suffix" == record && "$records" == false) ]] && continue
    if [[ ! -f "$results/run-$number.$suffix" ]]; then
      missing+=("$number")
      break
    fi
  done
done
((${#missing[@]} == 0)) || withdraw "no results for line(s) ${missing[*]} in $results, so none are given for this boot"

# A frame asked for: sendbits or sendbits-cdev, by name or path, then two
# whole numbers and one word more (quoted or not), and no fourth argument
# after it (the line's end, an operator, a closing bracket or quote, or a
# redirection).
asked_frame() {  # LINE: the frame's command, in $frame
  local start='(^|[[:space:];&|(`"'\''])' program='([^[:space:];&|()<>]*/)?(sendbits(-cdev)?)'
  local number='[[:space:]]+(-?[0-9]+)' word='[[:space:]]+('\''[^'\'']*'\''|"[^"]*"|[^[:space:];&|()<>'\''"]+)'
  local after='[[:space:]]*($|[;&|)`"'\'']|[0-9]*[<>])'
  [[ "$1" =~ $start$program$number$number$word$after ]] || return 1
  frame="${BASH_REMATCH[3]} ${BASH_REMATCH[5]} ${BASH_REMATCH[6]} ${BASH_REMATCH[7]}"
}
# Such a line that drove no line the board records did not send its frame,
# whatever its status says.
noted=()
for ((number = 1; number <= ${#commands[@]}; number++)); do
  frame=''
  if [[ "$(cat "$results/run-$number.status")" == 0 ]] && asked_frame "${commands[number - 1]}" &&
    ! grep -q '^[$]var ' "$results/run-$number.vcd"; then
    echo "asked for a frame ($frame) and ended with status 0, but drove no line that the $board_name records: run-$number.vcd has no wire" \
      >"$results/run-$number.note"
    noted+=("$number")
  fi
done

for ((number = 1; number <= ${#commands[@]}; number++)); do
  printf '%s\n  status %s' "${commands[number - 1]}" "$(cat "$results/run-$number.status")"
  [[ -s "$results/run-$number.stdout" ]] && printf ', stdout "%s"' "$(cat "$results/run-$number.stdout")"
  [[ -s "$results/run-$number.stderr" ]] && printf ', stderr "%s"' "$(cat "$results/run-$number.stderr")"
  [[ -s "$results/run-$number.note" ]] && printf ', note "%s"' "$(cat "$results/run-$number.note")"
  printf '\n  %s\n' "$results/run-$number.vcd"
done
((${#noted[@]} == 0)) ||
  log "line(s) ${noted[*]} asked for a frame but drove no line that the $board_name records (see run-N.note)"
# The newest default folder is build-boards/last-run.
if $link_last; then
  ln -sfn "$(basename "$results")" "$project/build-boards/last-run.new" &&
    mv -T "$project/build-boards/last-run.new" "$project/build-boards/last-run"
fi
