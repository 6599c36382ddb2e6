# shellcheck shell=bash
# Sourced by the scripts that fetch from Debian's archive: an apt of the
# project's own under a cache folder, on the archive this machine already
# uses. The machine's sources, its dpkg architectures and its apt state stay
# as they are.
#
# private_apt ROOT ARCHITECTURE TYPE SUITE...
#   Sets apt_options for apt-get and apt-cache: TYPE is deb or deb-src, each
#   SUITE a name after the release's own ("" for the release itself,
#   "-updates", "-security", "-backports"); the package lists are fetched
#   again when older than a day. Holds a lock on ROOT (descriptor 7) while the caller runs;
#   waits for it as a stoppable job (stoppable.sh), which the caller's exit
#   trap must end with stop_stoppable.
# private_apt_update
#   Fetches the lists again now: the archive keeps only its newest kernels.

declare -F stoppable >/dev/null || {
  # shellcheck source=shell/stoppable.sh
  . "$(dirname "${BASH_SOURCE[0]}")/stoppable.sh"
}

private_apt() {
  local root=$1 architecture=$2 type=$3
  shift 3
  local release archive keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  # shellcheck disable=SC1091
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n "$release" ]] || { echo "cannot tell this machine's Debian release from /etc/os-release" >&2; return 1; }
  archive=$(archive_of "$release")
  [[ -n "$archive" ]] || { echo "no apt source for $release on this machine to take the archive's address from" >&2; return 1; }
  [[ -r "$keyring" ]] || { echo "no $keyring: apt-get install debian-archive-keyring" >&2; return 1; }

  mkdir -p "$root/lists/partial" "$root/archives/partial"
  exec 7>"$root/.lock"
  stoppable_lock 7 "another fetch through $root to finish" || return 1
  [[ -e "$root/status" ]] || : >"$root/status"
  local sources="" suite uri
  for suite in "$@"; do
    # Each suite from where this machine takes it; one it does not list
    # from the release's archive, but for the security suite, which lives
    # elsewhere and is then left out.
    uri=$(archive_of "$release$suite")
    if [[ -z "$uri" ]]; then
      [[ "$suite" == -security ]] && continue
      uri=$archive
    fi
    sources+="$type [signed-by=$keyring arch=$architecture] $uri $release$suite main"$'\n'
  done
  # Other sources than the lists were fetched for: fetch them again.
  if [[ ! -e "$root/sources.list" || "$(cat "$root/sources.list")"$'\n' != "$sources" ]]; then
    printf '%s' "$sources" >"$root/sources.list"
    rm -f "$root/updated"
  fi
  apt_root=$root apt_architecture=$architecture
  apt_options=(-o "Dir::Etc::SourceList=$root/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$root/lists" -o "Dir::State::status=$root/status" -o "Dir::Cache=$root"
    -o "APT::Architecture=$architecture" -o "APT::Architectures=$architecture" -o Debug::NoLocking=1 -q)
  if [[ -z "$(find "$root/updated" -mmin -1440 2>/dev/null)" ]]; then
    private_apt_update
  fi
}

# The address of the archive from which this machine takes SUITE, if any.
# awk reads to the end: a reader that stops early breaks the pipe, which
# pipefail would take for a failure.
archive_of() {  # SUITE
  local found
  found=$(
    {
      cat /etc/apt/sources.list.d/*.sources 2>/dev/null
      echo
    } | awk -v suite="$1" '
      /^[[:space:]]*$/ { if (uri != "" && found == "" && suites ~ "(^| )" suite "( |$)") found = uri; uri = ""; suites = "" }
      END { if (found != "") print found }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { $1 = ""; suites = $0 " " }'
  )
  if [[ -z "$found" ]]; then
    found=$(awk -v suite="$1" '$1 == "deb" && $0 ~ " " suite " " && found == "" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\// && found == "") found = $i }
      END { if (found != "") print found }' /etc/apt/sources.list 2>/dev/null || true)
  fi
  echo "$found"
}

private_apt_update() {
  local suites
  suites=$(sed 's/.*\] //' "$apt_root/sources.list" | paste -sd,)
  heartbeat "fetching Debian's package lists for $apt_architecture ($(awk '{ print $(NF - 1) }' "$apt_root/sources.list" |
    paste -sd' '))" private_apt_lists ||
    { cat "$apt_root/update.log" >&2; echo "apt-get update of $suites failed" >&2; return 1; }
  touch "$apt_root/updated"
}
private_apt_lists() { apt-get "${apt_options[@]}" update >"$apt_root/update.log" 2>&1; }
