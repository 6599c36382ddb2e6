#!/usr/bin/env bash
# Builds the real wiringPi (the library, its devLib and the gpio command) of
# release 3.14 into a root of its own, as `make install` lays it out on a
# Pi: ROOT/include, ROOT/lib, ROOT/bin. Nothing of it enters the project
# tree.
#
# Usage: cmake/build_wiringpi.sh [ARM1176_TOOLCHAIN | arm64]
#   Without an argument, for this machine with its gcc; with the folder that
#   build_arm1176_toolchain.sh printed, for the Pi Zero's ARM1176; with
#   arm64, for a 64-bit Pi (3, 4) with Debian's aarch64-linux-gnu-gcc and
#   libcrypt-dev:arm64, which the gpio command links.
#   WIRINGPI_TARBALL  the release, a tarball with one top folder: the tag's
#                     source archive as GitHub serves it,
#                     https://github.com/WiringPi/WiringPi/archive/refs/tags/3.14.tar.gz,
#                     or any other packing of it (default:
#                     ../shared/third_party/WiringPi-3.14.tar.gz beside the project)
#   Each file the build reads is checked against cmake/wiringpi-3.14.sha256,
#   and only those are built from: a file of the release changed or missing
#   is refused by name; what else the tarball holds (examples, documents)
#   is left out. Roots are cached in ~/.cache/sendbits/wiringpi/, by those
#   files and the target, and reused with the tarball gone too; builds of
#   one root take turns (a lock). The script prints the root on its last
#   line.
set -euo pipefail

project=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=shell/stoppable.sh
. "$project/shell/stoppable.sh"
stop_on_signals
trap stop_stoppable EXIT
release=3.14
manifest=$project/cmake/wiringpi-$release.sha256
default_tarball="$(dirname "$project")/shared/third_party/WiringPi-$release.tar.gz"
tarball=${WIRINGPI_TARBALL:-$default_tarball}
toolchain=${1:-}

log() { printf 'build_wiringpi: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }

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
[[ -r "$manifest" ]] || fail "no list of wiringPi $release's files in $manifest"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/wiringpi
sources=$(sha256sum <"$manifest")
root="$cache/$release-${sources:0:16}-$target"
if [[ -n "$toolchain" ]]; then
  # A toolchain rebuilt from newer sources makes a new root.
  root+="-$(basename "$toolchain" | sha256sum | cut -c1-8)"
fi
# A root holds the list of the files it was built from.
built() { [[ -e "$root/.complete" ]] && cmp -s "$manifest" "$root/sources.sha256"; }

if [[ ! -r "$tarball" ]]; then
  if built; then
    log "no wiringPi release at $tarball; reusing $root, built from the same files of $release"
    echo "$root"
    exit 0
  fi
  fail "no wiringPi release at $tarball: download the source archive of its tag $release," \
    "https://github.com/WiringPi/WiringPi/archive/refs/tags/$release.tar.gz, to $default_tarball" \
    "or set WIRINGPI_TARBALL to it"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wiringpi.XXXXXX")
trap 'stop_stoppable; rm -rf "$scratch"' EXIT
mkdir "$scratch/unpacked" "$scratch/sources"
# tar finds the compression itself.
unpacked=$(tar -xf "$tarball" -C "$scratch/unpacked" 2>&1) || fail "cannot unpack $tarball: $unpacked"
# The top folder's name is the packer's: GitHub's is WiringPi-3.14.
top=$(find "$scratch/unpacked" -mindepth 1 -maxdepth 1)
[[ -n "$top" && "$top" != *$'\n'* && -d "$top" && ! -L "$top" ]] ||
  fail "$tarball holds $(grep -c . <<<"$top") entries at its top, not the one folder of a release"

# Only the files of the list are copied for the build: a file the build
# reads that the list lacks is missing there, and the build fails.
changed=() missing=() checked=0
while read -r checksum path; do
  [[ "$checksum" =~ ^[0-9a-f]{64}$ && -n "$path" ]] || fail "$manifest: not a line of sha256sum: $checksum $path"
  file=$top/$path
  if [[ ! -f "$file" || -L "$file" ]]; then
    missing+=("$path")
  elif [[ "$(sha256sum <"$file")" != "$checksum "* ]]; then
    changed+=("$path")
  else
    mkdir -p "$scratch/sources/$(dirname "$path")"
    cp "$file" "$scratch/sources/$path"
    checked=$((checked + 1))
  fi
done <"$manifest"
if ((${#changed[@]} + ${#missing[@]})); then
  problems=()
  joined() { local list; printf -v list '%s, ' "$@"; echo "${list%, }"; }
  ((${#changed[@]} == 0)) || problems+=("changed: $(joined "${changed[@]}")")
  ((${#missing[@]} == 0)) || problems+=("missing: $(joined "${missing[@]}")")
  # Another release says so in its VERSION.
  version=$(head -c 40 "$top/VERSION" 2>/dev/null || true)
  if [[ "$version" == "$release" ]]; then version=''; else version=" (its VERSION says ${version:-nothing})"; fi
  fail "$tarball is not wiringPi $release as its project published it$version:" \
    "$(printf '%s; ' "${problems[@]}")each file the build reads must have the SHA-256 that $manifest lists"
fi
if built; then
  log "reusing $root"
  echo "$root"
  exit 0
fi
others=$(($(find "$top" -type f | wc -l) - checked))
log "$tarball: the $checked files the build reads are $release's; $others other files in it are left out"
# One build of a root at a time: a second would remove the first's
# half-built root as a failed one.
mkdir -p "$cache"
exec 9>"$root.lock"
stoppable_lock 9 "another build of wiringPi into $root to finish"
if built; then
  log "reusing $root, which the build we waited for made"
  echo "$root"
  exit 0
fi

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
make_into_root() {  # FOLDER
  make -C "$scratch/sources/$1" -j"$jobs" CC="$cc" EXTRA_CFLAGS="${extra[*]}" DESTDIR="$root" PREFIX= \
    LDCONFIG=true WIRINGPI_SUID=0 >"$scratch/$1.log" 2>&1 &&
    make -C "$scratch/sources/$1" install CC="$cc" EXTRA_CFLAGS="${extra[*]}" DESTDIR="$root" PREFIX= \
      LDCONFIG=true WIRINGPI_SUID=0 >>"$scratch/$1.log" 2>&1
}
for folder in wiringPi devLib gpio; do
  heartbeat "building $folder for $target" make_into_root "$folder" ||
    { cat "$scratch/$folder.log" >&2; fail "building $folder failed"; }
done
cp "$manifest" "$root/sources.sha256"
printf '%s (its files as %s lists them)\n' "$(cat "$scratch/sources/VERSION")" "${manifest#"$project"/}" >"$root/VERSION"
touch "$root/.complete"
log "built $root"
echo "$root"
