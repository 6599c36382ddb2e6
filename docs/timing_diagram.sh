#!/usr/bin/env bash
# Draws one real frame from the stand-in's trace: docs/timing_diagram.png.
# Usage: docs/timing_diagram.sh [SENDBITS] [BITS]   (needs gnuplot)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/sendbits}
bits=${2:-1011}
shown_after_frame_us=150  # of the 5 ms pause

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A shared machine now and then stretches a phase by a preemption; draw the
# shortest of a few runs, so the picture shows the protocol, not the noise.
for run in 1 2 3 4 5 6 7 8; do
  GPIO_SIM_TRACE="$scratch/run" "$program" 3 4 "$bits"
  frame=$(awk '$2 == "digitalWrite" && !s { s = $1 } $2 == "digitalWrite" { e = $1 } END { print e - s }' "$scratch/run")
  if [[ ! -e "$scratch/trace" ]] || ((frame < best)); then
    best=$frame
    mv "$scratch/run" "$scratch/trace"
  fi
done

# Steps per pin in microseconds from the first data write; the clock line is
# undriven until its first write, and drawn so.
awk -v out="$scratch" -v bits="$bits" '
  $2 == "digitalWrite" && start == "" { start = $1 }
  $2 == "digitalWrite" {
    t = ($1 - start) / 1000; level = ($4 != 0)
    file = out "/pin" $3
    if (!(file in seen)) { seen[file] = 1; if ($3 == 4) print t > (out "/clock_driven") }
    print t, level > file
    last_write = t
    if ($3 == 3) { digit++; printf "set label %d \"%s\" at %f,3.45 center font \",12\"\n", 10 + digit, substr(bits, digit, 1), t + 36 > (out "/labels") }
  }
  END { print last_write > (out "/frame_end"); print ($1 - start) / 1000 > (out "/run_end") }
' "$scratch/trace"

frame_end=$(cat "$scratch/frame_end")
clock_driven=$(cat "$scratch/clock_driven")
run_end=$(cat "$scratch/run_end")
x_max=$(awk -v e="$frame_end" -v s="$shown_after_frame_us" 'BEGIN { print e + s }')
for pin in 3 4; do echo "$x_max $(tail -n1 "$scratch/pin$pin" | cut -d' ' -f2)" >> "$scratch/pin$pin"; done

gnuplot <<GNUPLOT
set terminal pngcairo size 1100,380 font "DejaVu Sans,11"
set output "docs/timing_diagram.png"
set title "sendbits 3 4 $bits (data pin 3, clock pin 4): the quickest of 8 runs on the stand-in, from its trace"
set xlabel "time since the first data write (µs)"
set xrange [-12:$x_max]
set yrange [-0.6:3.8]
set ytics ("clock (pin 4)" 0.5, "data (pin 3)" 2.5)
set xtics 24 rotate by -45
set grid xtics lc rgb "#dddddd"
set key off
set object 1 rect from -12,-0.1 to $clock_driven,1.1 fc rgb "#e8e8e8" fs solid noborder behind
set label 1 "undriven" at -10,0.5 font ",9" tc rgb "#777777"
load "$scratch/labels"
set label 3 "set-up" at 12,1.3 center font ",8"
set label 4 "pulse" at 36,1.3 center font ",8"
set label 5 "hold" at 60,1.3 center font ",8"
set arrow 1 from $frame_end,-0.45 to $x_max,-0.45 lc rgb "#aa3333"
set label 2 sprintf("frame-end pause: 5 ms, ends at %.0f µs", $run_end) at $x_max - 4,-0.25 right font ",10" tc rgb "#aa3333"
plot "$scratch/pin3" using 1:(\$2 + 2) with steps lw 2 lc rgb "#1f5fa8", \
     "$scratch/pin4" using 1:2 with steps lw 2 lc rgb "#c0641a"
GNUPLOT
echo "wrote docs/timing_diagram.png"
