#!/usr/bin/env bash
# Each helper script that needs Debian packages, run with one of them
# missing: it must name the package with the line that installs it, stop
# with status 1, and call neither apt-get nor dpkg to install anything. The
# machine's dpkg-query is replaced, first on PATH, by one that reports that
# package missing; apt-get and dpkg by ones that note every call.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<'FAKE'
#!/bin/sh
for argument; do
  [ "$argument" = "$MISSING_PACKAGE" ] && exit 1
done
exec /usr/bin/dpkg-query "$@"
FAKE
for tool in apt-get dpkg; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$scratch" >"$scratch/bin/$tool"
done
chmod +x "$scratch/bin"/*

failures=0
# script, its arguments, the package reported missing
cases=(
  "cmake/build_arm1176_toolchain.sh|$scratch/cache|gcc-12-source"
  "cmake/build_arm1176_toolchain.sh|$scratch/cache|flex"
  "emulated_pi/fetch_guest.sh|pi3 $scratch/guest|qemu-system-arm"
  "emulated_pi/fetch_guest.sh|pizero $scratch/guest|device-tree-compiler"
  "emulated_pi/build_gpio_sim_module.sh|linux-image-6.1.0-59-arm64 6.1.195-1 $scratch/cache|debian-archive-keyring"
)
for row in "${cases[@]}"; do
  IFS='|' read -r script arguments package <<<"$row"
  rm -f "$scratch/calls"
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  output=$(PATH="$scratch/bin:$PATH" MISSING_PACKAGE=$package timeout 60 "$project/$script" $arguments 2>&1) ||
    status=$?
  problem=
  if ((status != 1)); then
    problem="status $status, not 1"
  elif ! grep -q "apt-get install.*\b$package\b" <<<"$output"; then
    problem="no apt-get install line naming $package"
  elif [[ -e "$scratch/calls" ]]; then
    problem="it called $(tr '\n' ';' <"$scratch/calls")"
  elif [[ -e "$scratch/cache" || -e "$scratch/guest" ]]; then
    problem="it made its cache before it stopped"
  fi
  if [[ -n "$problem" ]]; then
    printf 'FAILED: %s with %s missing: %s\n%s\n' "$script" "$package" "$problem" "$output" >&2
    failures=$((failures + 1))
  else
    printf 'ok: %s names %s and stops\n' "$script" "$package"
  fi
done
((failures == 0))
