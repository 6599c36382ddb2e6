#!/usr/bin/env bash
# Fetches what an emulated Pi boots, all from Debian's own archive: a kernel
# (through its metapackage, since the archive keeps only the current build),
# that kernel's device tree of the board, and a static busybox for the
# guest's shell. The device tree changes in one place only: it gets the board
# revision (/system/linux,revision) that wiringPi reads to know the board.
#
#   pizero  armel's Raspberry Pi kernel (linux-image-rpi), bcm2835-rpi-zero,
#           revision 900093 (a Pi Zero 1.3)
#   pi3     arm64's kernel (linux-image-arm64), bcm2837-rpi-3-b, a02082 (Pi 3 B)
#   pi4     arm64's kernel, bcm2711-rpi-4-b, c03111 (Pi 4 B, 4 GB)
#
# Usage: emulated_pi/fetch_guest.sh [BOARD [CACHE]]
#   BOARD defaults to pizero; CACHE to ~/.cache/sendbits/<board>; each kernel
#   and busybox version gets a folder of its own there, reused while it is
#   complete. The folder holds vmlinuz, board.dtb, busybox and versions; the
#   script prints it on its last line.
set -euo pipefail
# A command that fails ends the script: say which, so that none ends it unsaid.
trap 'printf "%s: line %d failed (status %d): %s\n" "$0" "$LINENO" "$?" "$BASH_COMMAND" >&2' ERR

board=${1:-pizero}
case $board in
  pizero) architecture=armel metapackage=linux-image-rpi tree=bcm2835-rpi-zero.dtb revision=900093 cache_name=pi-zero ;;
  pi3) architecture=arm64 metapackage=linux-image-arm64 tree=broadcom/bcm2837-rpi-3-b.dtb revision=a02082 cache_name=pi3 ;;
  pi4) architecture=arm64 metapackage=linux-image-arm64 tree=broadcom/bcm2711-rpi-4-b.dtb revision=c03111 cache_name=pi4 ;;
  *) printf 'fetch_guest: no board %s: pizero, pi3 or pi4\n' "$board" >&2; exit 2 ;;
esac
cache=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/$cache_name}

log() { printf 'fetch_guest: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for package in qemu-system-arm device-tree-compiler cpio; do installed "$package" || missing+=("$package"); done
architecture_known=true
[[ "$architecture" == "$(dpkg --print-architecture)" ]] ||
  dpkg --print-foreign-architectures | grep -qx "$architecture" || architecture_known=false
if ((${#missing[@]})) || ! $architecture_known; then
  [[ $(id -u) == 0 ]] ||
    fail "as root: dpkg --add-architecture $architecture && apt-get update && apt-get install ${missing[*]}"
  if ! $architecture_known; then
    log "adding the architecture $architecture to dpkg, for apt-get download of the guest's packages"
    dpkg --add-architecture "$architecture"
  fi
  apt-get update -qq
  if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# Two look-ups for the three packages: apt-cache takes seconds to load.
resolve() {
  local image
  image=$(apt-cache show --no-all-versions "$metapackage:$architecture" 2>/dev/null | sed -n 's/^Depends: //p' |
    head -n1 | sed -E 's/^(linux-image-[^ ,]*).*/\1/')
  [[ -n "$image" ]] || return 1
  apt-cache show --no-all-versions "$image:$architecture" "busybox-static:$architecture" 2>/dev/null |
    awk '/^Package: /{package=$2} /^Version: /{print package, $2}'
}
if ! versions=$(resolve); then
  [[ $(id -u) == 0 ]] || fail "apt knows no $metapackage:$architecture: run apt-get update as root"
  apt-get update -qq
  versions=$(resolve) || fail "Debian's archive offers no $metapackage:$architecture"
fi
kernel_package=$(awk '$1 ~ /^linux-image-/{print $1}' <<<"$versions")
kernel_version=$(awk '$1 ~ /^linux-image-/{print $2}' <<<"$versions")
busybox_version=$(awk '$1 == "busybox-static"{print $2}' <<<"$versions")
[[ -n "$kernel_version" && -n "$busybox_version" ]] ||
  fail "cannot resolve $kernel_package or busybox-static for $architecture"

folder="$cache/${kernel_package}_${kernel_version}_busybox_${busybox_version//:/%3a}"
log "kernel $kernel_package $kernel_version, busybox-static $busybox_version"
if [[ -e "$folder/.complete" && -e "$folder/board.dtb" ]]; then
  echo "$folder"
  exit 0
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pi-guest.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# apt's download user must be able to write there.
chmod 0777 "$scratch"
log "downloading $kernel_package and busybox-static for $architecture"
(cd "$scratch" &&
  apt-get download -qq "$kernel_package:$architecture=$kernel_version" "busybox-static:$architecture=$busybox_version") ||
  fail "apt-get download of $kernel_package and busybox-static failed"
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/tree"; done

rm -rf "$folder"
mkdir -p "$folder"
release=${kernel_package#linux-image-}
cp "$scratch/tree/boot/vmlinuz-$release" "$folder/vmlinuz"
cp "$scratch/tree/usr/lib/linux-image-$release/$tree" "$folder/board.dtb"
fdtget -l "$folder/board.dtb" / | grep -qx system || fdtput -c "$folder/board.dtb" /system
fdtput -t x "$folder/board.dtb" /system linux,revision "$revision"
cp "$scratch/tree/bin/busybox" "$folder/busybox"
printf '%s %s\nbusybox-static %s\n' "$kernel_package" "$kernel_version" "$busybox_version" >"$folder/versions"
touch "$folder/.complete"
echo "$folder"
