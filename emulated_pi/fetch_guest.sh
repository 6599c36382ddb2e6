#!/usr/bin/env bash
# Fetches what an emulated Pi boots, all from Debian's own archive: a kernel
# (through its metapackage, since the archive keeps only the current build),
# that kernel's device tree of the board, and a static busybox for the
# guest's shell. The device tree changes in one place only: it gets the board
# revision (/system/linux,revision) that wiringPi reads to know the board.
# Beside them, libgpiod's command-line tools of two generations, as a user
# of the character-device build latches with them: gpiod 1.6 of the release
# and gpiod 2 of its backports, each with its library, and the C library
# they run on.
#
# Each board's architecture, kernel, device tree and revision are its row
# of the board table (boards.txt): the Pi Zero's the armel Raspberry Pi
# kernel (linux-image-rpi), bcm2835-rpi-zero and 900093 (a Pi Zero 1.3).
#
# Usage: emulated_pi/fetch_guest.sh [BOARD [CACHE]]
#   BOARD defaults to the table's first; CACHE to ~/.cache/sendbits/ and the board's
#   guest_cache (shared by the boards of one kernel); each kernel
#   and busybox version gets a folder of its own there, reused while it is
#   complete. The folder holds vmlinuz, board.dtb, busybox, gpiod-1/ and
#   gpiod-2/ (each the tools' usr/bin and their library), libc/ (the
#   release's libc6) and versions; the script prints it on its last line.
#   Packages come through an apt of the project's own (private_apt.sh):
#   the machine's dpkg architectures and sources are left as they are.
set -euo pipefail
# A command that fails ends the script: say which, so that none ends it unsaid.
trap 'printf "%s: line %d failed (status %d): %s\n" "$0" "$LINENO" "$?" "$BASH_COMMAND" >&2' ERR
# The waits for the lock and the downloads run as stoppable jobs: SIGTERM
# or Ctrl-C ends them at once, and nothing of them is left running.
# shellcheck source=shell/stoppable.sh
. "$(dirname "$0")/../shell/stoppable.sh"
stop_on_signals
trap stop_stoppable EXIT

# shellcheck source=emulated_pi/boards.sh
. "$(dirname "$0")/boards.sh"
board=${1:-$(first_board)}
read_board "$board" || { printf 'fetch_guest: no board %s: %s\n' "$board" "$board_boards" >&2; exit 2; }
architecture=$board_architecture metapackage=$board_kernel tree=$board_device_tree revision=$board_revision
cache=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/$board_guest_cache}

log() { printf 'fetch_guest: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for package in qemu-system-arm device-tree-compiler cpio; do installed "$package" || missing+=("$package"); done
((${#missing[@]} == 0)) || fail "missing: ${missing[*]} (apt-get install ${missing[*]})"

# shellcheck source=shell/private_apt.sh
. "$(dirname "$0")/../shell/private_apt.sh"
private_apt "$cache/apt" "$architecture" deb "" -updates -security -backports || fail "no apt of our own for $architecture"

# Two look-ups in all, since apt-cache takes a second to load: the kernel
# the metapackage names, then every version of the guest's packages, each
# as "PACKAGE VERSION LIBGPIOD" (the library gpiod's tools of that version
# need).
resolve() {
  local image listing
  image=$(apt-cache "${apt_options[@]}" show --no-all-versions "$metapackage" 2>/dev/null | sed -n 's/^Depends: //p' |
    head -n1 | sed -E 's/^(linux-image-[^ ,]*).*/\1/')
  [[ -n "$image" ]] || return 1
  kernel_package=$image
  listing=$(apt-cache "${apt_options[@]}" show "$image" busybox-static libc6 gpiod 2>/dev/null | awk '
    /^Package: / { package = $2 }
    /^Version: / { version = $2 }
    /^Depends: / { library = ""; if (match($0, /libgpiod[0-9]+/)) library = substr($0, RSTART, RLENGTH) }
    /^$/ { if (package != "") print package, version, library; package = ""; library = "" }
    END { if (package != "") print package, version, library }')
  # The release's newest version of a package, or its backports' (bpo) one.
  newest() {  # PACKAGE release|backports
    awk -v package="$1" -v want="$2" '$1 == package && ((want == "backports") == ($2 ~ /~bpo/)) { print $2 }' \
      <<<"$listing" | sort -V | tail -n1
  }
  kernel_version=$(newest "$image" release)
  busybox_version=$(newest busybox-static release)
  libc_version=$(newest libc6 release)
  gpiod1_version=$(newest gpiod release)
  gpiod2_version=$(newest gpiod backports)
  gpiod1_library=$(awk -v version="$gpiod1_version" '$1 == "gpiod" && $2 == version { print $3 }' <<<"$listing")
  gpiod2_library=$(awk -v version="$gpiod2_version" '$1 == "gpiod" && $2 == version { print $3 }' <<<"$listing")
  [[ -n "$kernel_version" && -n "$busybox_version" && -n "$libc_version" && -n "$gpiod1_version" &&
    -n "$gpiod2_version" ]]
}
if ! resolve; then
  private_apt_update || fail "cannot fetch Debian's package lists for $architecture"
  resolve || fail "Debian's archive offers no $metapackage, busybox-static, libc6, or gpiod of the release and of its backports for $architecture"
fi
[[ -n "$gpiod1_library" && -n "$gpiod2_library" ]] || fail "cannot tell which libgpiod the gpiod tools need"

folder="$cache/${kernel_package}_${kernel_version}_busybox_${busybox_version//:/%3a}_gpiod_${gpiod1_version}_${gpiod2_version}"
log "kernel $kernel_package $kernel_version, busybox-static $busybox_version, gpiod $gpiod1_version and $gpiod2_version"
if [[ -e "$folder/.complete" && -e "$folder/board.dtb" ]]; then
  echo "$folder"
  exit 0
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pi-guest.XXXXXX")
trap 'stop_stoppable; rm -rf "$scratch"' EXIT
# apt's download user must be able to write there.
chmod 0777 "$scratch"
download() {  # FOLDER PACKAGE...
  heartbeat "downloading ${*:2} for $architecture" download_into "$@"
}
download_into() {  # FOLDER PACKAGE...: in a stoppable job, whose folder it changes
  cd "$1" && shift && apt-get "${apt_options[@]}" download "$@" >>"$scratch/download.log" 2>&1
}
packages=("$kernel_package=$kernel_version" "busybox-static=$busybox_version")
download "$scratch" "${packages[@]}" || { private_apt_update && download "$scratch" "${packages[@]}"; } ||
  { cat "$scratch/download.log" >&2; fail "apt-get download of ${packages[*]} failed"; }
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$scratch/tree"; done
mkdir "$scratch/libc" "$scratch/gpiod-1" "$scratch/gpiod-2"
chmod 0777 "$scratch/libc" "$scratch/gpiod-1" "$scratch/gpiod-2"
download "$scratch/libc" "libc6=$libc_version" ||
  { cat "$scratch/download.log" >&2; fail "apt-get download of libc6 failed"; }
dpkg-deb -x "$scratch"/libc/*.deb "$scratch/libc/tree"
for generation in 1 2; do
  version=gpiod${generation}_version library=gpiod${generation}_library
  download "$scratch/gpiod-$generation" "gpiod=${!version}" "${!library}=${!version}" ||
    { cat "$scratch/download.log" >&2; fail "apt-get download of gpiod ${!version} failed"; }
done
rm -rf "$folder"
mkdir -p "$folder"
release=${kernel_package#linux-image-}
cp "$scratch/tree/boot/vmlinuz-$release" "$folder/vmlinuz"
cp "$scratch/tree/usr/lib/linux-image-$release/$tree" "$folder/board.dtb"
fdtget -l "$folder/board.dtb" / | grep -qx system || fdtput -c "$folder/board.dtb" /system
fdtput -t x "$folder/board.dtb" /system linux,revision "$revision"
cp "$scratch/tree/bin/busybox" "$folder/busybox"
mkdir "$folder/libc"
cp -a "$scratch/libc/tree/lib" "$folder/libc/"
for generation in 1 2; do
  mkdir "$folder/gpiod-$generation"
  for deb in "$scratch/gpiod-$generation"/*.deb; do dpkg-deb -x "$deb" "$scratch/gpiod-$generation/tree"; done
  cp -a "$scratch/gpiod-$generation/tree/usr/bin" "$folder/gpiod-$generation/bin"
  mkdir "$folder/gpiod-$generation/lib"
  find "$scratch/gpiod-$generation/tree/usr/lib" -name 'libgpiod.so.*' -exec cp -a {} "$folder/gpiod-$generation/lib/" \;
done
printf '%s %s\nbusybox-static %s\nlibc6 %s\ngpiod %s\ngpiod %s\n' "$kernel_package" "$kernel_version" \
  "$busybox_version" "$libc_version" "$gpiod1_version" "$gpiod2_version" >"$folder/versions"
touch "$folder/.complete"
echo "$folder"
