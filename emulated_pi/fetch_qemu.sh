#!/usr/bin/env bash
# Fetches a QEMU that emulates the Pi 4 (raspi4b, QEMU 9.0 and later) from
# Debian's backports suite of this machine's release, with apt, through a
# sources list of the project's own: the machine's sources, its apt state
# and its own QEMU stay as they are. The packages are unpacked, not
# installed: run FOLDER/usr/bin/qemu-system-aarch64 -L FOLDER/usr/share/qemu.
#
# Usage: emulated_pi/fetch_qemu.sh [CACHE]
#   CACHE defaults to ~/.cache/sendbits/qemu; each version gets a folder of
#   its own there, reused while it is complete. The script prints that
#   folder on its last line.
set -euo pipefail
# A command that fails ends the script: say which, so that none ends it unsaid.
trap 'printf "%s: line %d failed (status %d): %s\n" "$0" "$LINENO" "$?" "$BASH_COMMAND" >&2' ERR
# The wait for the lock and the download run as stoppable jobs: SIGTERM or
# Ctrl-C ends them at once, and nothing of them is left running.
# shellcheck source=shell/stoppable.sh
. "$(dirname "$0")/../shell/stoppable.sh"
stop_on_signals
trap stop_stoppable EXIT

cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/qemu}
log() { printf 'fetch_qemu: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }

# shellcheck source=shell/private_apt.sh
. "$(dirname "$0")/../shell/private_apt.sh"
log "looking up qemu-system-arm in Debian's backports"
private_apt "$cache/apt" "$(dpkg --print-architecture)" deb -backports || fail "no apt of our own for the backports"
# The backports build, not this machine's own.
version=$(apt-cache "${apt_options[@]}" show qemu-system-arm 2>/dev/null | awk '/^Version: / && /bpo/ { print $2 }' |
  sort -V | tail -n1)
[[ -n "$version" ]] || fail "Debian's backports offer no qemu-system-arm"

folder="$cache/qemu-system-arm_${version//:/%3a}"
if [[ -x "$folder/usr/bin/qemu-system-aarch64" && -e "$folder/.complete" ]]; then
  echo "$folder"
  exit 0
fi
log "downloading QEMU $version (about 40 MB) for the Pi 4"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qemu.XXXXXX")
trap 'stop_stoppable; rm -rf "$scratch"' EXIT
chmod 0777 "$scratch"
download_into() {  # FOLDER PACKAGE...: in a stoppable job, whose folder it changes
  cd "$1" && shift && apt-get "${apt_options[@]}" download "$@"
}
stoppable download_into "$scratch" "qemu-system-arm=$version" "qemu-system-common=$version" \
  "qemu-system-data=$version" >"$scratch/download.log" 2>&1 ||
  { cat "$scratch/download.log" >&2; fail "apt-get download of QEMU $version failed"; }
rm -rf "$folder"
mkdir -p "$folder"
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$folder"; done
"$folder/usr/bin/qemu-system-aarch64" --version >/dev/null ||
  fail "QEMU $version does not run here (a library missing?): $folder/usr/bin/qemu-system-aarch64"
touch "$folder/.complete"
echo "$folder"
