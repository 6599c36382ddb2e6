#!/usr/bin/env bash
# Installs a stand-in build into a scratch root and packages it, then checks
# the installed tree, the man page, and the package's contents and control
# fields. A package from this build is never for a Pi: that one is built
# there, against the installed wiringPi (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check_install_and_package: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S . -B "$scratch/build" -DSENDBITS_GPIO=sim -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$scratch/build" >/dev/null
DESTDIR="$scratch/root" cmake --install "$scratch/build" >/dev/null

installed=$(cd "$scratch/root" && find . -type f -o -type l | sort)
expected=$'./usr/bin/sendbits\n./usr/share/man/man1/sendbits.1'
[[ "$installed" == "$expected" ]] || fail "installed files are"$'\n'"$installed"$'\n'"not"$'\n'"$expected"
echo "installed: $(echo $installed)"

page="$scratch/root/usr/share/man/man1/sendbits.1"
lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc: $lint"
[[ -z "$lint" ]] || fail "mandoc: $lint"
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION WIRING 'EXIT STATUS' DIAGNOSTICS EXAMPLES; do
  grep -q "^$section" <<<"$rendered" || fail "man page has no $section section"
done
grep -q 'CHECK ARGUMENTS' <<<"$rendered" || fail "man page does not give the message"
echo "man page: renders, mandoc lint clean"

(cd "$scratch/build" && cpack -G DEB >/dev/null)
package=$(ls "$scratch/build"/sendbits_*.deb)
contents=$(dpkg-deb -c "$package" | awk '{ print $6 }' | grep -v '/$' | sort)
[[ "$contents" == "$expected" ]] || fail "package holds"$'\n'"$contents"
field() { dpkg-deb -f "$package" "$1"; }
[[ "$(field Package)" == sendbits ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == 1.0.0 ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
[[ ", $(field Depends), " == *", wiringpi, "* ]] || fail "Depends: $(field Depends)"
[[ -n "$(field Maintainer)" && -n "$(field Description)" ]] || fail "no Maintainer or Description"
echo "package: $(basename "$package"): $(echo $contents); Depends: $(field Depends)"
