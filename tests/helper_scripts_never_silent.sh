#!/usr/bin/env bash
# Steps of the emulated Pi Zero's first run, each slowed past a minute by a
# stand-in for the program it waits on, first on PATH: the script must say
# what it does, then every 30 s how long it has taken, so that no gap
# between its lines, by this test's clock, passes 30 s and a little. The
# steps run side by side, each with its own timeout.
# Usage: helper_scripts_never_silent.sh CONSOLE_READER   (the boot's reader
# of the guest's console, as the build makes it)
set -euo pipefail
if (($# != 1)) || [[ ! -x "$1" ]]; then
  echo "usage: helper_scripts_never_silent.sh CONSOLE_READER (no reader at ${1:-})" >&2
  exit 2
fi
reader=$1
project=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
rows=()
trap 'kill "${rows[@]}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
now() { echo "${EPOCHREALTIME//[!0-9]/}"; }  # microseconds
slow=65

# The processes that hold FILE open.
writers() {  # FILE
  local descriptor
  for descriptor in /proc/[0-9]*/fd/*; do
    [[ "$(readlink "$descriptor" 2>/dev/null)" != "$1" ]] || echo "${descriptor%/fd/*}"
  done
}

# A stand-in for PROGRAM that sleeps, unless its arguments match QUICK,
# then runs the real one, or else fails.
stand_in() {  # ROW PROGRAM QUICK
  local real
  real=$(command -v "$2" || echo false)
  mkdir -p "$scratch/$1/bin"
  printf '#!/bin/sh\ncase " $* " in %s) ;; *) sleep %d ;; esac\nexec %s "$@"\n' "$3" "$slow" "$real" >"$scratch/$1/bin/$2"
  chmod +x "$scratch/$1/bin/$2"
}

# wiringPi's build, its library's make slow.
stand_in wiringpi make '*" install "*|*"/devLib "*|*"/gpio "*'
release=$(dirname "$project")/shared/third_party/WiringPi-3.14.tar.gz
# The toolchain's first fetch: apt's lists, which the stand-in never fetches.
stand_in toolchain apt-get '*" never "*'
sed -i 's|^exec .*|exit 100|' "$scratch/toolchain/bin/apt-get"
# The boot, before the guest's first line: an emulator that prints nothing.
stand_in boot qemu-system-arm '*" --version "*'
sed -i 's|^exec .*|case " $* " in *" --version "*) echo "QEMU emulator version 0 (a stand-in)" ;; esac|' \
  "$scratch/boot/bin/qemu-system-arm"
mkdir -p "$scratch/boot/guest" "$scratch/boot/results"
printf '/dts-v1/;\n/ { soc { gpio@7e200000 { }; }; };\n' | dtc -q -I dts -O dtb -o "$scratch/boot/guest/board.dtb"
echo 'echo never' >"$scratch/boot/lines"

# row | command | status | what it says every 30 s
cases=(
  "wiringpi|env XDG_CACHE_HOME=$scratch/wiringpi/cache WIRINGPI_TARBALL=$release $project/cmake/build_wiringpi.sh|0|still building wiringPi for host, [0-9]+ s so far"
  "toolchain|env TMPDIR=$scratch/toolchain $project/cmake/build_arm1176_toolchain.sh $scratch/toolchain/cache|1|still fetching Debian's package lists for [a-z0-9]+ \(.*\), [0-9]+ s so far"
  "boot|$project/emulated_pi/boot_guest.sh pizero $scratch/boot/guest $scratch/boot/initramfs $scratch/boot/lines 300 60 $scratch/boot/results $scratch/boot/trace $reader|1|still booting the emulated Pi Zero, [0-9]+ s so far"
)
[[ -r "$release" ]] || { echo "skipped: wiringPi's build, with no 3.14 tarball at $release"; unset 'cases[0]'; }
for row in "${cases[@]}"; do
  IFS='|' read -r name command _ _ <<<"$row"
  (
    folder=$scratch/$name
    now >"$folder/started"
    # shellcheck disable=SC2086 # the command's words
    PATH="$folder/bin:$PATH" timeout 600 $command >/dev/null 2>"$folder/err" &
    script=$!
    # Each line of its error output stamped as it comes, a fifth of a
    # second at most late, until the script has ended.
    seen=0 ended=false
    : >"$folder/stamped"
    until $ended; do
      ps -o stat= -p "$script" | grep -qv '^Z' || ended=true
      mapfile -t lines <"$folder/err"
      for ((; seen < ${#lines[@]}; seen++)); do printf '%s %s\n' "$(now)" "${lines[seen]}" >>"$folder/stamped"; done
      $ended || sleep 0.2
    done
    status=0
    wait "$script" || status=$?
    echo "$status" >"$folder/status"
    now >"$folder/ended"
    # Nothing of it may go on saying how long once it has ended: a beat
    # ends within a second of the shell it beats for.
    for ((tick = 0; tick < 15; tick++)); do
      [[ -z "$(writers "$folder/err")" ]] && break
      sleep 0.2
    done
    writers "$folder/err" >"$folder/left"
  ) &
  rows+=("$!")
done
wait "${rows[@]}" || true
rows=()

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name _ expected says <<<"$row"
  stamped=$scratch/$name/stamped
  # The longest silence: from the start to the first line, between lines, from the last to the end.
  longest=$(cat "$scratch/$name/started" <(cut -d' ' -f1 "$stamped") "$scratch/$name/ended" |
    awk 'NR > 1 && $1 - last > longest { longest = $1 - last } { last = $1 } END { printf "%d", longest / 1000000 }')
  beats=$(cut -d' ' -f2- "$stamped" | grep -cE -- ": $says$" || true)
  status=$(cat "$scratch/$name/status")
  problem=
  if ((status != expected)); then
    problem="status $status, not $expected"
  elif ((beats < slow / 30)); then
    problem="$beats lines say: $says"
  elif ((longest > 33)); then
    problem="it said nothing for $longest s"
  elif [[ -s "$scratch/$name/left" ]]; then
    problem="processes of it outlived it: $(xargs <"$scratch/$name/left")"
  fi
  if [[ -n "$problem" ]]; then
    printf 'FAILED: %s, slowed %d s: %s\n%s\n' "$name" "$slow" "$problem" "$(cat "$stamped")" >&2
    failures=$((failures + 1))
  else
    printf 'ok: %s, slowed %d s: %d lines saying how long, at most %d s without a line\n' "$name" "$slow" "$beats" "$longest"
  fi
done
((failures == 0))
