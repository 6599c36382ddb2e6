#!/usr/bin/env bash
# Builds the real wiringPi (the library, its devLib and the gpio command)
# from a release tarball whose SHA-256 is checked first, into a root of its
# own, as `make install` lays it out on a Pi: ROOT/include, ROOT/lib, ROOT/bin.
# Nothing of it enters the project tree.
#
# Usage: cmake/build_wiringpi.sh [ARM1176_TOOLCHAIN | arm64]
#   Without an argument, for this machine with its gcc; with the folder that
#   build_arm1176_toolchain.sh printed, for the Pi Zero's ARM1176; with
#   arm64, for a 64-bit Pi (3, 4) with Debian's aarch64-linux-gnu-gcc and
#   libcrypt-dev:arm64, which the gpio command links.
#   WIRINGPI_TARBALL  the release (default: ../shared/third_party/WiringPi-3.14.tar.gz
#                     beside the project); a download of the same release works too
#   WIRINGPI_SHA256   its checksum, for a release this script does not know
#                     (it knows those it was tried with, below, and reads
#                     SHA256SUMS where one is beside the tarball)
#   Roots are cached in ~/.cache/sendbits/wiringpi/, by checksum and target;
#   the script prints the root on its last line.
set -euo pipefail

project=$(cd "$(dirname "$0")/.." && pwd)
default_tarball="$project/../shared/third_party/WiringPi-3.14.tar.gz"
tarball=${WIRINGPI_TARBALL:-$default_tarball}
toolchain=${1:-}

log() { printf 'build_wiringpi: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }

# The releases sendbits was tried with, by the SHA-256 of their tarball.
known_releases=(
  "61ee56df52990d2e3ba66146273b40bea058f4078effec7167e133e821fc809c WiringPi-3.14.tar.gz"
)

[[ -r "$tarball" ]] || fail "no wiringPi release at $tarball: download the source tarball of release 3.14" \
  "from the WiringPi project's GitHub releases (WiringPi/WiringPi, tag 3.14) and set WIRINGPI_TARBALL to it"
actual=$(sha256sum "$tarball" | cut -d' ' -f1)
expected=${WIRINGPI_SHA256:-}
if [[ -z "$expected" ]]; then
  for release in "${known_releases[@]}"; do
    [[ "${release%% *}" == "$actual" ]] && expected=$actual
  done
  sums="$(dirname "$tarball")/SHA256SUMS"
  if [[ -z "$expected" && -r "$sums" ]]; then
    expected=$(awk -v name="$(basename "$tarball")" '$2 == name || $2 == "*" name { print $1 }' "$sums")
  fi
  [[ -n "$expected" ]] || fail "$tarball (SHA-256 $actual) is none of the releases this script knows:" \
    "${known_releases[*]#* }; set WIRINGPI_SHA256 to the checksum its project published to build it anyway"
fi
[[ "$actual" == "$expected" ]] || fail "$tarball: SHA-256 is $actual, expected $expected"

if [[ "$toolchain" == arm64 ]]; then
  target=arm64
  cc=aarch64-linux-gnu-gcc
  command -v "$cc" >/dev/null || fail "no $cc: apt-get install gcc-aarch64-linux-gnu"
  [[ -e /usr/lib/aarch64-linux-gnu/libcrypt.so ]] || fail "no libcrypt for arm64: apt-get install libcrypt-dev:arm64"
  toolchain=
elif [[ -n "$toolchain" ]]; then
  [[ -x "$toolchain/bin/arm-linux-musleabihf-gcc" ]] || fail "no ARM1176 toolchain in $toolchain"
  target=arm1176
  cc="$toolchain/bin/arm-linux-musleabihf-gcc"
else
  target=host
  cc=${CC:-gcc}
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/wiringpi
root="$cache/${actual:0:16}-$target"
if [[ -n "$toolchain" ]]; then
  # A toolchain rebuilt from newer sources makes a new root.
  root+="-$(basename "$toolchain" | sha256sum | cut -c1-8)"
fi
if [[ -e "$root/.complete" ]]; then
  log "reusing $root"
  echo "$root"
  exit 0
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wiringpi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tar -xzf "$tarball" -C "$scratch"
source_dir=$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n1)
[[ -f "$source_dir/wiringPi/wiringPi.c" ]] || fail "$tarball holds no wiringPi/wiringPi.c"

extra=(-I"$root/include")
if [[ "$target" == arm1176 ]]; then
  # musl brings no kernel headers; the library needs asm/ and linux/. Debian's
  # armhf ones come after musl's own, so they never shadow the C library.
  kernel_headers=/usr/arm-linux-gnueabihf/include
  [[ -d "$kernel_headers/linux" ]] ||
    fail "no kernel headers for armhf in $kernel_headers: apt-get install linux-libc-dev-armhf-cross"
  mkdir -p "$scratch/kernel-headers"
  for folder in asm asm-generic linux; do ln -s "$kernel_headers/$folder" "$scratch/kernel-headers/$folder"; done
  extra+=(-idirafter "$scratch/kernel-headers")
fi

rm -rf "$root"
mkdir -p "$root"
jobs=$(nproc)
build() {
  local folder=$1
  log "building $folder for $target"
  if ! make -C "$source_dir/$folder" -j"$jobs" CC="$cc" EXTRA_CFLAGS="${extra[*]}" DESTDIR="$root" PREFIX= \
    LDCONFIG=true WIRINGPI_SUID=0 >"$scratch/$folder.log" 2>&1 ||
    ! make -C "$source_dir/$folder" install CC="$cc" EXTRA_CFLAGS="${extra[*]}" DESTDIR="$root" PREFIX= \
      LDCONFIG=true WIRINGPI_SUID=0 >>"$scratch/$folder.log" 2>&1; then
    cat "$scratch/$folder.log" >&2
    fail "building $folder failed"
  fi
}
build wiringPi
build devLib
build gpio
printf '%s (SHA-256 %s)\n' "$(cat "$source_dir/VERSION")" "$actual" >"$root/VERSION"
touch "$root/.complete"
log "built $root"
echo "$root"
