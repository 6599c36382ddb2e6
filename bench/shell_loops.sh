#!/usr/bin/env bash
# sendbits beside the shell loops a Pi user would write instead, one process
# a level: wiringPi's `gpio write` and libgpiod 1.6's `gpioset`, the same
# frames (8 and 64 digits) in one boot of the emulated Pi Zero, timed on the
# guest's clock (its system timer, as the guest reads it). Each run's frame
# is read back from its register writes, as a device on pull-downs would see
# it; a run that failed, or a frame other than the one sent, fails the
# script, so it prints no figure of a frame it did not see.
# Not a test: a figure. Usage: bench/shell_loops.sh [-r FOLDER]
#   -r  read an earlier boot's results folder (this script's own) instead of booting
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
frames=(10110011 0100110101011011011100110111011100011101110010010100001000011000)
ways=("sendbits" "sendbits-cdev" "gpio write loop" "gpioset loop (gpiod 1.6)")
data=17 clock=18
fail() {
  echo "shell_loops: $*" >&2
  exit 1
}
folder=$project/build-boards/shell-loops
boot=true
while getopts 'r:' option; do
  case $option in
    r) folder=$(cd "$OPTARG" && pwd) boot=false ;;
    *) fail "usage: bench/shell_loops.sh [-r FOLDER]" ;;
  esac
done

lines=()
for frame in "${frames[@]}"; do
  digits=$(sed 's/./& /g; s/ $//' <<<"$frame")
  # The loops' $d and $PATH are the guest shell's.
  # shellcheck disable=SC2016
  lines+=("sendbits 0 1 $frame" "sendbits-cdev 0 1 $frame"
    "gpio mode 0 out; gpio mode 1 out; for d in $digits; do gpio write 0 \$d; gpio write 1 1; gpio write 1 0; done"
    'PATH=/opt/gpiod-1/bin:$PATH; for d in '"$digits"'; do gpioset gpiochip0 17=$d; gpioset gpiochip0 18=1; gpioset gpiochip0 18=0; done')
done
if $boot; then
  # The folder is this script's own: made anew each time.
  rm -rf "$folder"
  "$project/emulated_pi/run_on_board.sh" -o "$folder" "${lines[@]}" >/dev/null || fail "the boot failed (above)"
fi
[[ "$(cat "$folder/commands")" == "$(printf '%s\n' "${lines[@]}")" ]] ||
  fail "$folder/commands: not the lines this script runs"

# The two lines as a device wired to them would see them: a line drives its
# latch while its function is output (1); otherwise it is an input and its
# pull-down holds it low. For run N: N.levels, each level write (time, line,
# level); N.edges, each rising edge of the clock (time, the data line as
# driven, 0, 1 or z for an input, and its latch); N.highs, how long each
# driven-high clock lasted; N.outputs, how long each line made an output in
# the run stayed one; N.left, both lines' functions at the end.
decode() {  # RUN
  local run=$1 word number function latch at register value line level high=0 rise=0 driven
  local -A function_of=() latch_of=() output_since=()
  while read -r word number word function word latch; do
    if [[ "$word" == latch ]]; then function_of[$number]=$function latch_of[$number]=$latch; fi
  done <"$folder/run-$run.state"
  [[ -n "${function_of[$data]:-}" && -n "${function_of[$clock]:-}" ]] || fail "run $run: $folder/run-$run.state lacks line $data or $clock"
  : >"$work/$run.levels"
  : >"$work/$run.edges"
  : >"$work/$run.highs"
  : >"$work/$run.outputs"
  if ((function_of[$clock] == 1 && latch_of[$clock] == 1)); then high=1; fi
  for line in "$data" "$clock"; do
    if ((function_of[$line] == 1)); then output_since[$line]=before; fi
  done
  while read -r at register value; do
    case $register in
      GPFSEL1) function_of[$data]=$((value >> 21 & 7)) function_of[$clock]=$((value >> 24 & 7)) ;;
      GPSET0 | GPCLR0)
        case $value in
          0x00020000) line=$data ;;
          0x00040000) line=$clock ;;
          *) fail "run $run: a write of $value to $register, not one line of the two" ;;
        esac
        level=0
        [[ "$register" == GPSET0 ]] && level=1
        latch_of[$line]=$level
        echo "$at $line $level" >>"$work/$run.levels" ;;
    esac
    for line in "$data" "$clock"; do
      if ((function_of[$line] == 1)) && [[ -z "${output_since[$line]:-}" ]]; then
        output_since[$line]=$at
      elif ((function_of[$line] != 1)) && [[ -n "${output_since[$line]:-}" ]]; then
        [[ "${output_since[$line]}" == before ]] || echo $((at - output_since[$line])) >>"$work/$run.outputs"
        unset "output_since[$line]"
      fi
    done
    if ((function_of[$clock] == 1 && latch_of[$clock] == 1)); then
      if ((!high)); then
        driven=z
        ((function_of[$data] == 1)) && driven=${latch_of[$data]}
        echo "$at $driven ${latch_of[$data]}" >>"$work/$run.edges"
        high=1 rise=$at
      fi
    elif ((high)); then
      echo $((at - rise)) >>"$work/$run.highs"
      high=0
    fi
  done <"$folder/run-$run.writes"
  echo "${function_of[$data]} ${function_of[$clock]}" >"$work/$run.left"
}

figures() {  # FILE: min median max of one number a line
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%d %d %d", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=() notes=()
: >"$work/given-back"
for ((f = 0; f < ${#frames[@]}; f++)); do
  frame=${frames[f]} n=${#frames[f]}
  reference=
  for ((w = 0; w < 4; w++)); do
    run=$((4 * f + w + 1)) name="${ways[w]}, $n digits"
    status=$(cat "$folder/run-$run.status")
    [[ "$status" == 0 && ! -s "$folder/run-$run.stderr" ]] ||
      fail "$name: status $status, stderr: $(cat "$folder/run-$run.stderr")"
    decode "$run"
    # The frame at the clock's rising edges: the data latch, what the run
    # wrote; and the data line as driven, what a device gets.
    latched=$(awk '{ printf "%s", $3 }' "$work/$run.edges")
    seen=$(awk '{ printf "%s", $2 }' "$work/$run.edges")
    [[ "$latched" == "$frame" ]] || fail "$name: the data latch at the clock's rising edges was $latched, not $frame"
    # The frame's level writes: three a digit, and sendbits's closing clock low.
    count=$((3 * n))
    ((w < 2)) && count=$((count + 1))
    tail -n "$count" "$work/$run.levels" >"$work/$run.frame"
    expected=$(for ((i = 0; i < n; i++)); do
      printf '%s %s\n%s 1\n%s 0\n' "$data" "${frame:i:1}" "$clock" "$clock"
    done
      if ((w < 2)); then printf '%s 0\n' "$clock"; fi)
    [[ "$(cut -d' ' -f2- "$work/$run.frame")" == "$expected" ]] ||
      fail "$name: the last $count level writes are not the frame's (data, clock high, clock low a digit)"
    awk 'NR > 1 { print $1 - previous } { previous = $1 }' "$work/$run.frame" >"$work/$run.phases"
    phases=$(wc -l <"$work/$run.phases")
    first=$(head -n1 "$work/$run.frame" | cut -d' ' -f1)
    last=$(tail -n1 "$work/$run.frame" | cut -d' ' -f1)
    perDigit=$(awk -v a="$first" -v b="$last" -v p="$phases" 'BEGIN { printf "%.1f", 3 * (b - a) / p }')
    [[ -n "$reference" ]] || reference=$perDigit
    ratio=$(awk -v d="$perDigit" -v r="$reference" 'BEGIN { printf "%.2f", d / r }')
    read -r low median high <<<"$(figures "$work/$run.phases")"
    kinds=$(for kind in 0 1 2; do
      awk -v k="$kind" '(NR - 1) % 3 == k' "$work/$run.phases" >"$work/$run.kind"
      read -r _ m _ <<<"$(figures "$work/$run.kind")"
      printf ' %s' "$m"
    done)
    read -r begin <<<"$(awk '$1 == "begin" { print $2 }' "$folder/run-$run.state")"
    read -r end <<<"$(awk '$1 == "end" { print $2 }' "$folder/run-$run.state")"
    read -r highLow _ highHigh <<<"$(figures "$work/$run.highs")"
    driven="$highLow-$highHigh"
    ((highHigh > 0)) || driven="0 (within one reading)"
    undriven=$(tr -cd z <<<"$seen" | wc -c)
    if [[ "$seen" == "$frame" ]]; then
      sees="the frame"
    elif ((undriven == n)) && ((w == 3)); then
      sees="0s only: data an input at each rising edge"
    else
      fail "$name: a device would get $seen at the clock's rising edges, not $frame"
    fi
    # What the run wrote after its frame's last level.
    after=$(awk -v t="$last" '$2 ~ /^GP(SET|CLR)0$/ { n = 0; next } !n++ { at = $1 - t }
      END { if (n) printf "%d writes after it, the first %d us later", n, at; else printf "no write after it" }' \
      "$folder/run-$run.writes")
    printf '%s: per digit %s us, phases min %s median %s max %s us (set-up, pulse, hold medians%s), clock driven high %s to %s us; a device gets %s; the last level write at %s, %s; run %d us\n' \
      "$name" "$perDigit" "$low" "$median" "$high" "$kinds" "$highLow" "$highHigh" "$sees" $((last - begin)) "$after" $((end - begin))
    rows+=("| ${ways[w]} | $n | $perDigit | $ratio | $low / $median / $high | ${kinds# } | $driven | $(awk -v u=$((end - begin)) 'BEGIN { printf "%.1f", u / 1000 }') | $sees |")
    left=$(cat "$work/$run.left")
    if ((w < 2)); then
      # The lines given back: the kernel's function writes after the pause.
      if [[ "$left" != "0 0" || "$after" != *" later" ]]; then
        notes+=("$name: its lines were left in functions $left (1 output, 0 input), $after.")
        continue
      fi
      awk -v t="$last" '$2 ~ /^GP(SET|CLR)0$/ { at = 0; next } !at { at = $1 - t } END { print at }' \
        "$folder/run-$run.writes" >>"$work/given-back"
    elif ((w == 3)); then
      calls=$(grep -c GPFSEL1 "$folder/run-$run.writes")
      stretches=$(wc -l <"$work/$run.outputs")
      read -r _ _ longest <<<"$(figures "$work/$run.outputs")"
      within=$(grep -cx 0 "$work/$run.outputs" || true)
      notes+=("gpioset, $n digits ($((3 * n)) calls, $calls function writes): a line was made an output $stretches times (the other calls found theirs one already) and given back as an input $within times within one reading of the guest's timer, at most $longest us later; a device gets $sees.")
    fi
  done
done
read -r low _ high <<<"$(figures "$work/given-back")"
[[ -s "$work/given-back" ]] && notes+=("Both sendbits builds give their lines back at exit, through the kernel: its function writes made them inputs $low to $high us after each frame's closing clock-low write (the 5 ms pause, and the exit).")

printf '\nthe emulated Pi Zero (%s), wiringPi %s, gpiod %s; guest microseconds unless said.\n' "$(head -n1 "$folder/versions")" \
  "$(grep -m1 '^wiringPi' "$folder/versions" | cut -d' ' -f2)" "$(grep -m1 '^gpiod 1' "$folder/versions" | cut -d' ' -f2)"
echo "Per digit: 3 × the mean phase from the frame's first level write to its last; × sendbits: over the wiringPi"
echo "build's; run: the line's, its shell's start to its end; phases: level write to level write, each write"
echo "timed by the guest's next reading of its timer."
echo
echo "| way | digits | per digit | × sendbits | phase min / median / max | set-up, pulse, hold medians | clock driven high | run, ms | a device on pull-downs gets |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
printf '%s\n' "${rows[@]}"
echo
printf -- '- %s\n' "${notes[@]}"
