#!/usr/bin/env bash
# Fetches what an emulated Pi Zero boots, all from Debian's armel archive: the
# Raspberry Pi kernel (through linux-image-rpi, since the archive keeps only
# its current build), the kernel's Pi Zero device tree, and a static busybox
# for the guest's shell. The device tree changes in one place only: it gets
# the board revision (/system/linux,revision) that wiringPi reads to know the
# board, 0x900093, a Pi Zero 1.3.
#
# Usage: emulated_pi/fetch_guest.sh [CACHE]
#   CACHE defaults to ~/.cache/sendbits/pi-zero; each kernel and busybox
#   version gets a folder of its own there, reused while it is complete. The
#   script prints that folder on its last line.
set -euo pipefail

cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/pi-zero}
revision=900093

log() { printf 'fetch_guest: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for package in qemu-system-arm device-tree-compiler cpio; do installed "$package" || missing+=("$package"); done
armel_known=true
dpkg --print-foreign-architectures | grep -qx armel || armel_known=false
if ((${#missing[@]})) || ! $armel_known; then
  [[ $(id -u) == 0 ]] || fail "as root: dpkg --add-architecture armel && apt-get update && apt-get install ${missing[*]}"
  $armel_known || dpkg --add-architecture armel
  apt-get update -qq
  if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# Two look-ups for the three packages: apt-cache takes seconds to load.
resolve() {
  local image
  image=$(apt-cache show --no-all-versions linux-image-rpi:armel 2>/dev/null | sed -n 's/^Depends: //p' | head -n1 |
    sed -E 's/^(linux-image-[^ ,]*-rpi).*/\1/')
  [[ -n "$image" ]] || return 1
  apt-cache show --no-all-versions "$image:armel" busybox-static:armel 2>/dev/null |
    awk '/^Package: /{package=$2} /^Version: /{print package, $2}'
}
if ! versions=$(resolve); then
  [[ $(id -u) == 0 ]] || fail "apt knows no linux-image-rpi:armel: run apt-get update as root"
  apt-get update -qq
  versions=$(resolve) || fail "Debian's archive offers no linux-image-rpi:armel"
fi
kernel_package=$(awk '$1 ~ /^linux-image-/{print $1}' <<<"$versions")
kernel_version=$(awk '$1 ~ /^linux-image-/{print $2}' <<<"$versions")
busybox_version=$(awk '$1 == "busybox-static"{print $2}' <<<"$versions")
[[ -n "$kernel_version" && -n "$busybox_version" ]] || fail "cannot resolve $kernel_package or busybox-static for armel"

folder="$cache/${kernel_package}_${kernel_version}_busybox_${busybox_version//:/%3a}"
log "kernel $kernel_package $kernel_version, busybox-static $busybox_version"
if [[ -e "$folder/.complete" ]]; then
  echo "$folder"
  exit 0
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pi-zero-guest.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# apt's download user must be able to write there.
chmod 0777 "$scratch"
(cd "$scratch" && apt-get download -qq "$kernel_package:armel=$kernel_version" "busybox-static:armel=$busybox_version") ||
  fail "apt-get download of $kernel_package and busybox-static failed"
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/tree"; done

rm -rf "$folder"
mkdir -p "$folder"
release=${kernel_package#linux-image-}
cp "$scratch/tree/boot/vmlinuz-$release" "$folder/vmlinuz"
cp "$scratch/tree/usr/lib/linux-image-$release/bcm2835-rpi-zero.dtb" "$folder/bcm2835-rpi-zero.dtb"
fdtput -c "$folder/bcm2835-rpi-zero.dtb" /system
fdtput -t x "$folder/bcm2835-rpi-zero.dtb" /system linux,revision "$revision"
cp "$scratch/tree/bin/busybox" "$folder/busybox"
printf '%s %s\nbusybox-static %s\n' "$kernel_package" "$kernel_version" "$busybox_version" >"$folder/versions"
touch "$folder/.complete"
echo "$folder"
