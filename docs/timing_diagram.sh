#!/usr/bin/env bash
# Draws one real frame from the stand-in's trace, with the levels the pins'
# latches held before the run (a kept board): docs/timing_diagram.png, an
# ordinary frame from a low clock; with --clock-left-high,
# docs/timing_diagram_clock_left_high.png, a frame after a run that left the
# clock high, which shows what the clock-low write opening every frame does.
# Usage: docs/timing_diagram.sh [--clock-left-high] [SENDBITS] [BITS]   (needs gnuplot)
set -euo pipefail
cd "$(dirname "$0")/.."
clock_left_high=false
if [[ "${1:-}" == --clock-left-high ]]; then
  clock_left_high=true
  shift
fi
program=${1:-build/sendbits}
bits=${2:-1011}
if $clock_left_high; then
  # Pin 4 ends high as the data pin of the run before, pin 3 low as its clock.
  before=1 picture=docs/timing_diagram_clock_left_high.png after=", after a run that left the clock high"
else
  before=0 picture=docs/timing_diagram.png after=""
fi
shown_after_frame_us=150  # of the 5 ms pause

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A shared machine now and then stretches a phase by a preemption; draw the
# quickest of a few runs, so the picture shows the protocol, not the noise.
for _ in 1 2 3 4 5 6 7 8; do
  rm -f "$scratch/board"
  GPIO_SIM_BOARD="$scratch/board" "$program" 4 3 "$before"
  GPIO_SIM_BOARD="$scratch/board" GPIO_SIM_TRACE="$scratch/run" "$program" 3 4 "$bits"
  frame=$(awk '$2 == "digitalWrite" && !s { s = $1 } $2 == "digitalWrite" { e = $1 } END { print e - s }' "$scratch/run")
  if [[ ! -e "$scratch/trace" ]] || ((frame < best)); then
    best=$frame
    mv "$scratch/run" "$scratch/trace"
  fi
done

# Steps per pin in microseconds from the opening clock-low write, starting
# from the level the board held; labels for digits, phases and edges.
awk -v out="$scratch" -v bits="$bits" '
  $2 == "board" { level[$3] = ($4 == "x" ? 0.5 : $4) }
  $2 == "digitalWrite" && start == "" { start = $1; print start > (out "/start") }
  $2 == "digitalWrite" {
    t = ($1 - start) / 1000; value = ($4 != 0)
    file = out "/pin" $3
    if (!(file in seen)) { seen[file] = 1; print -40, level[$3] > file }
    print t, value > file
    last_write = t
    if ($3 == 3) {
      digit++
      printf "set label %d \"%s\" at %f,3.55 center font \",13\"\n", 100 + digit, substr(bits, digit, 1), t + 36 > (out "/labels")
      printf "set label %d \"set-up\" at %f,1.25 center font \",8\" tc rgb \"#555555\"\n", 200 + digit, t + 12 > (out "/labels")
      printf "set label %d \"pulse\" at %f,1.25 center font \",8\" tc rgb \"#555555\"\n", 300 + digit, t + 36 > (out "/labels")
      printf "set label %d \"hold\" at %f,1.25 center font \",8\" tc rgb \"#555555\"\n", 400 + digit, t + 60 > (out "/labels")
    }
    if ($3 == 4 && value == 1) {
      edge++
      printf "set arrow %d from %f,-0.35 to %f,-0.02 head filled size 4,30 lc rgb \"#2a8a2a\" lw 1.5\n", 10 + edge, t, t > (out "/labels")
      printf "set arrow %d from %f,1.05 to %f,3.05 nohead dt 3 lc rgb \"#2a8a2a\"\n", 40 + edge, t, t > (out "/labels")
    }
  }
  END { print last_write > (out "/frame_end"); print ($1 - start) / 1000 > (out "/run_end") }
' "$scratch/trace"

frame_end=$(cat "$scratch/frame_end")
run_end=$(cat "$scratch/run_end")
x_max=$(awk -v e="$frame_end" -v s="$shown_after_frame_us" 'BEGIN { print e + s }')
for pin in 3 4; do echo "$x_max $(tail -n1 "$scratch/pin$pin" | cut -d' ' -f2)" >>"$scratch/pin$pin"; done

gnuplot <<GNUPLOT
set terminal pngcairo size 1200,440 font "DejaVu Sans,11"
set output "$picture"
set title "sendbits 3 4 $bits (data pin 3, clock pin 4)$after: the quickest of 8 runs on the stand-in, from its trace"
set xlabel "time since the opening clock-low write (µs)"
set xrange [-40:$x_max]
set yrange [-0.7:4.0]
set ytics ("clock (pin 4)" 0.5, "data (pin 3)" 2.5)
# Each line drawn from low (its lower step) to high.
set y2range [-0.7:4.0]
set y2tics ("low" 0, "high" 1, "low" 2, "high" 3) font ",9"
set xtics 24 rotate by -45
set grid xtics lc rgb "#e4e4e4"
set key off
set object 1 rect from -40,-0.1 to 0,3.1 fc rgb "#ececec" fs solid noborder behind
set label 1 "levels the latches held\nbefore the run" at -38,1.75 font ",8" tc rgb "#666666"
set label 2 "opening clock-low write" at 2,-0.55 font ",8" tc rgb "#1f1f1f"
set label 3 "rising edge: the device samples the data line" at 100,-0.55 font ",8" tc rgb "#2a8a2a"
load "$scratch/labels"
set arrow 1 from $frame_end,-0.35 to $x_max,-0.35 lc rgb "#aa3333"
set label 4 sprintf("frame-end pause: 5 ms, ends at %.0f µs", $run_end) at $x_max - 4,-0.55 right font ",9" tc rgb "#aa3333"
plot "$scratch/pin3" using 1:(\$2 + 2) with steps lw 2 lc rgb "#1f5fa8", \
     "$scratch/pin4" using 1:2 with steps lw 2 lc rgb "#c0641a"
GNUPLOT
echo "wrote $picture"
