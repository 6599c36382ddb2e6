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

cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/qemu}
log() { printf 'fetch_qemu: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }

# shellcheck disable=SC1091
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n "$release" ]] || fail "cannot tell this machine's Debian release from /etc/os-release"
# The archive this machine already uses for its release, whichever mirror.
# awk reads to the end: a reader that stops early breaks the pipe, which
# pipefail would take for a failure.
archive=$(
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null
    echo
  } | awk -v release="$release" '
    /^[[:space:]]*$/ { if (uri != "" && found == "" && suites ~ "(^| )" release "( |$)") found = uri; uri = ""; suites = "" }
    END { if (found != "") print found }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { $1 = ""; suites = $0 " " }'
)
if [[ -z "$archive" ]]; then
  archive=$(awk -v release="$release" '$1 == "deb" && $0 ~ " " release " " && found == "" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\// && found == "") found = $i }
    END { if (found != "") print found }' /etc/apt/sources.list 2>/dev/null || true)
fi
[[ -n "$archive" ]] || fail "no apt source for $release on this machine to take the archive's address from"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -r "$keyring" ]] || fail "no $keyring: apt-get install debian-archive-keyring"

apt_root="$cache/apt"
mkdir -p "$apt_root/lists/partial" "$apt_root/archives/partial"
echo "deb [signed-by=$keyring] $archive $release-backports main" >"$apt_root/sources.list"
options=(-o "Dir::Etc::SourceList=$apt_root/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_root/lists" -o "Dir::Cache=$apt_root" -o Debug::NoLocking=1 -q)
# The apt lock of the cache: one fetch at a time.
exec 7>"$apt_root/.lock"
flock 7
log "looking up qemu-system-arm in $release-backports"
apt-get "${options[@]}" update >"$apt_root/update.log" 2>&1 || { cat "$apt_root/update.log" >&2; fail "apt-get update of $release-backports failed"; }
# The backports build, not this machine's own.
version=$(apt-cache "${options[@]}" show qemu-system-arm 2>/dev/null | awk '/^Version: / && /bpo/ { print $2 }' |
  sort -V | tail -n1)
[[ -n "$version" ]] || fail "$release-backports offers no qemu-system-arm"

folder="$cache/qemu-system-arm_${version//:/%3a}"
if [[ -x "$folder/usr/bin/qemu-system-aarch64" && -e "$folder/.complete" ]]; then
  echo "$folder"
  exit 0
fi
log "downloading QEMU $version (about 40 MB) for the Pi 4"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qemu.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 0777 "$scratch"
(cd "$scratch" && apt-get "${options[@]}" download "qemu-system-arm=$version" "qemu-system-common=$version" \
  "qemu-system-data=$version" >download.log 2>&1) || { cat "$scratch/download.log" >&2; fail "apt-get download of QEMU $version failed"; }
rm -rf "$folder"
mkdir -p "$folder"
for deb in "$scratch"/*.deb; do dpkg-deb -x "$deb" "$folder"; done
"$folder/usr/bin/qemu-system-aarch64" --version >/dev/null ||
  fail "QEMU $version does not run here (a library missing?): $folder/usr/bin/qemu-system-aarch64"
touch "$folder/.complete"
echo "$folder"
