#!/usr/bin/env bash
# Installs a native character-device build into a scratch root and checks
# the installed tree and the man page, and README's removal after a plain
# and a staged install; then packages the program for arm64 against the
# real wiringPi, and for armhf and arm64 on the kernel's GPIO character
# device, and checks each package: contents, control fields, Depends against
# dpkg-shlibdeps' own answer and against README.md's table, and lintian with
# no tag at all, informational, pedantic, experimental or overridden. An
# install or a package of the stand-in's build must be refused.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check_install_and_package: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expected=$'./usr/bin/sendbits\n./usr/share/doc/sendbits/changelog.gz\n./usr/share/doc/sendbits/copyright\n./usr/share/man/man1/sendbits.1.gz'

build() {  # NAME [CMAKE ARGUMENTS...], a preset's among them: its folder is ours
  local name=$1
  shift
  cmake -S . -B "$scratch/$name" -DCMAKE_INSTALL_PREFIX=/usr "$@" >"$scratch/$name.log" 2>&1 ||
    { cat "$scratch/$name.log"; fail "cannot configure $name"; }
  cmake --build "$scratch/$name" >>"$scratch/$name.log" 2>&1 || { cat "$scratch/$name.log"; fail "cannot build $name"; }
}

build native --preset cdev
DESTDIR="$scratch/root" cmake --install "$scratch/native" >/dev/null
installed=$(cd "$scratch/root" && find . -type f -o -type l | sort)
[[ "$installed" == "$expected" ]] || fail "installed files are"$'\n'"$installed"$'\n'"not"$'\n'"$expected"
echo "installed: ${installed//$'\n'/ }"

page="$scratch/root/usr/share/man/man1/sendbits.1.gz"
lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc: $lint"
[[ -z "$lint" ]] || fail "mandoc: $lint"
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION WIRING PERMISSIONS 'EXIT STATUS' DIAGNOSTICS EXAMPLES; do
  grep -q "^$section" <<<"$rendered" || fail "man page has no $section section"
done
grep -q 'CHECK ARGUMENTS' <<<"$rendered" || fail "man page does not give the message"
# Every message either build can print, its fixed words at least, as the
# sources give them to complain(), which prints each after "sendbits: ".
wide=$(MANWIDTH=1000 man -l "$page" 2>/dev/null)
while IFS= read -r message; do
  while IFS= read -r words; do
    words=${words#: }
    [[ -z "${words// /}" ]] && continue
    grep -qF -- "$words" <<<"$wide" || fail "man page does not give the message $message (its words \"$words\")"
  done <<<"${message//%[ds]/$'\n'}"
done < <(grep -ohE 'complain\("[^"]*"' command_line/*.cpp gpio_chip/*.cpp gpio_cdev/*.cpp |
  sed 's/^complain("/sendbits: /; s/"$//' | sort -u)
echo "man page: renders, mandoc lint clean, gives every message of both builds"

# README's removal commands, as README gives them, on the native build: a
# plain install into a prefix of its own, which holds a folder and a file
# from before, then a staged install of the same prefix, then a package,
# whose own install rewrites the folder's install_manifest.txt. Removing
# the staged one leaves the stage empty and the plain one whole; removing
# the plain one leaves what was there before, and a folder the install made
# that now holds a file of someone else's.
readme_removal() {  # sudo|DESTDIR [DESTDIR]: README's command that starts so
  local command
  # shellcheck disable=SC2016 # the backquotes are README's own
  command=$(grep -o '`[^`]*cmake -P build/uninstall\.cmake`' README.md | tr -d '`' | grep "^$1") ||
    fail "README gives no removal command that starts with $1"
  command=${command#sudo }
  [[ $# -eq 2 ]] && command=$(sed -E "s|^DESTDIR=[^ ]*|DESTDIR=$(printf %q "$2")|" <<<"$command")
  mkdir -p "$scratch/readme"
  ln -sfn "$scratch/native" "$scratch/readme/build"
  (cd "$scratch/readme" && eval "$command") >/dev/null || fail "README's removal failed: $command"
}
listing() { (cd "$1" && find . -mindepth 1 | sort); }
prefix="$scratch/prefix"
mkdir -p "$prefix/share/man/man1" "$prefix/bin" "$scratch/stage"
echo before >"$prefix/bin/other"
cmake --install "$scratch/native" --prefix "$prefix" >/dev/null
echo notes >"$prefix/share/doc/notes"
installed=$(listing "$prefix")
DESTDIR="$scratch/stage" cmake --install "$scratch/native" --prefix "$prefix" >/dev/null
[[ -n "$(listing "$scratch/stage")" ]] || fail "the staged install wrote nothing"
(cd "$scratch/native" && cpack -G DEB >>"$scratch/native.log" 2>&1) || { cat "$scratch/native.log"; fail "cpack native"; }
readme_removal DESTDIR "$scratch/stage"
[[ -z "$(listing "$scratch/stage")" ]] || fail "README's removal after the staged install left"$'\n'"$(listing "$scratch/stage")"
[[ "$(listing "$prefix")" == "$installed" ]] || fail "README's removal after the staged install changed the plain one:"$'\n'"$(listing "$prefix")"
readme_removal sudo
left=$'./bin\n./bin/other\n./share\n./share/doc\n./share/doc/notes\n./share/man\n./share/man/man1'
[[ "$(listing "$prefix")" == "$left" ]] || fail "README's removal of the plain install left"$'\n'"$(listing "$prefix")"$'\n'"not"$'\n'"$left"
echo "README's removal: the staged install's stage left empty, the plain install untouched by it; of the plain" \
  "install, what was there before and a folder the install made that holds another file"

package() {  # NAME ARCHITECTURE README_ROW [DEPENDS BEFORE THE LIBRARIES']
  local name=$1 architecture=$2 row=$3 before=${4-wiringpi, }
  (cd "$scratch/$name" && cpack -G DEB >>"$scratch/$name.log" 2>&1) || { cat "$scratch/$name.log"; fail "cpack $name"; }
  local deb
  deb=$(ls "$scratch/$name"/sendbits_*.deb)
  local contents
  contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort)
  [[ "$contents" == "$expected" ]] || fail "$architecture package holds"$'\n'"$contents"
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ "$(field Package)" == sendbits ]] || fail "Package: $(field Package)"
  [[ "$(field Version)" == 1.0.0 ]] || fail "Version: $(field Version)"
  [[ "$(field Architecture)" == "$architecture" ]] || fail "Architecture: $(field Architecture), not $architecture"

  # dpkg-shlibdeps' own answer for the packaged binary, after wiringpi but
  # for the character-device build.
  mkdir -p "$scratch/shlibs-$name/debian"
  printf 'Source: sendbits\n\nPackage: sendbits\nArchitecture: any\n' >"$scratch/shlibs-$name/debian/control"
  dpkg-deb -x "$deb" "$scratch/shlibs-$name/debian/sendbits"
  local own
  own=$(cd "$scratch/shlibs-$name" && DEB_HOST_ARCH=$architecture \
    dpkg-shlibdeps -O --ignore-missing-info ${libraries:+-l"$libraries"} debian/sendbits/usr/bin/sendbits 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  [[ "$(field Depends)" == "$before$own" ]] || fail "Depends: $(field Depends), dpkg-shlibdeps says $own"
  # README.md says what each package depends on, one row of its table each.
  local stated
  stated=$(awk -F' *[|] *' -v row="$row" '$2 == row { gsub("`", "", $3); print $3 }' README.md)
  [[ "$stated" == "$(field Depends)" ]] ||
    fail "README.md's row \"$row\" gives Depends as \"$stated\", the package's are \"$(field Depends)\""

  # --pedantic shows no I: tag, and the experimental ones are mostly I:
  # (binary-file-built-without-LFS-support, on a 32-bit binary).
  local tags
  tags=$(lintian --display-info --pedantic --display-experimental --show-overrides "$deb" 2>&1) ||
    fail "lintian on the $architecture package failed:"$'\n'"$tags"
  tags=$(grep -v '^running with root privileges is not recommended!$' <<<"$tags") || true
  [[ -z "$tags" ]] || fail "lintian on the $architecture package:"$'\n'"$tags"
  echo "package: $(basename "$deb"): ${contents//$'\n'/ }; Depends: $(field Depends), as README.md gives them; lintian: no tag"
}

build stand-in -DSENDBITS_GPIO=sim
refusal=$(DESTDIR="$scratch/stand-in-root" cmake --install "$scratch/stand-in" 2>&1) &&
  fail "cmake --install installed the stand-in's build"
grep -q "links the GPIO stand-in, which drives no pin" <<<"$refusal" || fail "install of the stand-in's build: $refusal"
[[ -z "$(find "$scratch/stand-in-root" -type f 2>/dev/null)" ]] || fail "install of the stand-in's build left files"
refusal=$(cd "$scratch/stand-in" && cpack -G DEB 2>&1) && fail "cpack packaged the stand-in's build"
grep -q "links the GPIO stand-in, which drives no pin" <<<"$refusal" || fail "cpack of the stand-in's build: $refusal"
[[ -z "$(ls "$scratch/stand-in"/*.deb 2>/dev/null)" ]] || fail "cpack of the stand-in's build left a package"
echo "install and package of the stand-in's build: refused, nothing left"

wiringpi=$(cmake/build_wiringpi.sh arm64 2>/dev/null | tail -n1) || fail "cannot build wiringPi for arm64"
WIRINGPI_ROOT=$wiringpi build arm64 --preset arm64-wiringpi
libraries="$wiringpi/lib" package arm64 arm64 "wiringPi, arm64"
# On the kernel's GPIO character device: no wiringpi among its Depends.
build armhf-cdev --preset armhf-cdev
package armhf-cdev armhf "character device, armhf" ""
build arm64-cdev --preset arm64-cdev
package arm64-cdev arm64 "character device, arm64" ""
