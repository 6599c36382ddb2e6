#!/usr/bin/env bash
# cmake/build_wiringpi.sh on packings of release 3.14 made here from the
# tarball beside the tree: another top folder, order and compression, with
# files the build does not read, builds the very root the tarball itself
# builds; a changed or a missing file is refused by name, cached root or
# not; a cached root serves with no tarball at all.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
release=${WIRINGPI_TARBALL:-$(dirname "$project")/shared/third_party/WiringPi-3.14.tar.gz}
if [[ ! -r "$release" ]]; then
  echo "skipped: no wiringPi 3.14 tarball at $release (README, Without a Pi, says where to get one)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/release"
tar -xzf "$release" -C "$scratch/release"
original=$(echo "$scratch"/release/*)
# A tarball of the release, its top folder named NAME, made after CHANGE
# (run in a copy of the top folder), its files in reverse order, compressed
# as TARBALL's name says.
pack() {  # TARBALL NAME CHANGE
  local folder=$scratch/packing/$2
  rm -rf "$scratch/packing"
  mkdir -p "$scratch/packing"
  cp -a "$original" "$folder"
  (cd "$folder" && eval "$3")
  (cd "$scratch/packing" && find . -mindepth 1 | sed 's|^\./||' | sort -r | tar -caf "$1" --no-recursion -T -)
}
pack "$scratch/repacked.tar.xz" wiringpi-of-another-packer \
  'mkdir examples && echo "int main(void) { return 0; }" >examples/blink.c && echo "#error not 3.14" >wiringPi/extra.h'
pack "$scratch/changed.tar.gz" WiringPi-3.14 'echo "/* changed */" >>wiringPi/wiringPi.c'
pack "$scratch/missing.tar.bz2" WiringPi-3.14 'rm devLib/lcd.c'
pack "$scratch/two-tops.tar.gz" WiringPi-3.14 'mkdir ../second'

# The root that the tarball beside the tree builds, for every case to match.
roots() { find "$scratch/cache-$1/sendbits/wiringpi" -mindepth 1 -maxdepth 1 -type d 2>/dev/null; }
same_root_as_release() {  # CACHE
  [[ -n "$(roots "$1")" && -n "$(roots release)" ]] && diff -r "$(roots "$1")" "$(roots release)" >/dev/null
}
no_root() { [[ -z "$(roots "$1")" ]]; }
no_extra_header() { [[ ! -e "$(roots "$1")/include/extra.h" ]]; }

failures=0
# case | tarball | cache | status | what it says | check (a function given the cache)
cases=(
  "the tarball beside the tree|$release|release|0|the 99 files the build reads are 3.14's; 31 other|same_root_as_release"
  "another packing with examples and an extra header|$scratch/repacked.tar.xz|repacked|0|33 other files in it are left out|same_root_as_release"
  "that packing again|$scratch/repacked.tar.xz|repacked|0|reusing|same_root_as_release"
  "no tarball, a cached root|$scratch/none.tar.gz|repacked|0|no wiringPi release at $scratch/none.tar.gz; reusing|same_root_as_release"
  "no tarball, no cached root|$scratch/none.tar.gz|empty|1|archive/refs/tags/3.14.tar.gz, to .* or set WIRINGPI_TARBALL|no_root"
  "wiringPi.c changed|$scratch/changed.tar.gz|changed|1|changed: wiringPi/wiringPi.c; each file|no_root"
  "wiringPi.c changed, a cached root|$scratch/changed.tar.gz|repacked|1|changed: wiringPi/wiringPi.c; each file|same_root_as_release"
  "devLib/lcd.c missing|$scratch/missing.tar.bz2|missing|1|missing: devLib/lcd.c; each file|no_root"
  "two folders at the top|$scratch/two-tops.tar.gz|two-tops|1|holds 2 entries at its top|no_root"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name tarball cache expected says check <<<"$row"
  log=$scratch/$cache
  status=0
  XDG_CACHE_HOME="$scratch/cache-$cache" WIRINGPI_TARBALL=$tarball \
    timeout 600 "$project/cmake/build_wiringpi.sh" >"$log.out" 2>"$log.err" || status=$?
  printed=$(tail -n1 "$log.out")
  problem=
  if ((status != expected)); then
    problem="status $status, not $expected"
  elif ! grep -qE -- "$says" "$log.err"; then
    problem="it did not say: $says"
  elif ((expected == 0)) && [[ "$printed" != "$(roots "$cache")" || ! -e "$printed/.complete" ]]; then
    problem="its last line, $printed, is not the root it built"
  elif ! "$check" "$cache"; then
    problem="not $check"
  fi
  if [[ -n "$problem" ]]; then
    printf 'FAILED: %s: %s\n%s\n' "$name" "$problem" "$(cat "$log.err")" >&2
    failures=$((failures + 1))
  else
    printf 'ok: %s\n' "$name"
  fi
done
# README gives the address that the script names.
url=https://github.com/WiringPi/WiringPi/archive/refs/tags/3.14.tar.gz
if grep -qF "$url" "$scratch/empty.err" && grep -qF "$url" "$project/README.md"; then
  echo "ok: README and the script name $url"
else
  echo "FAILED: README.md and the script's refusal do not both name $url" >&2
  failures=$((failures + 1))
fi
((failures == 0))
