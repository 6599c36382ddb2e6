#!/usr/bin/env bash
# Builds the kernel's GPIO simulator (gpio-sim.ko) for an emulated board's
# arm64 kernel, out of tree, from Debian's own packages of that exact
# kernel: Debian's kernels leave CONFIG_GPIO_SIM off, and a chip of any
# label made through configfs lets sendbits-cdev meet a Pi 5's chip on a
# board that has none.
#
# Usage: emulated_pi/build_gpio_sim_module.sh KERNEL_PACKAGE KERNEL_VERSION [CACHE]
#   e.g. linux-image-6.1.0-59-arm64 6.1.195-1, as fetch_guest.sh pi4 names
#   them in its folder's versions file. CACHE defaults to
#   ~/.cache/sendbits/gpio-sim; each kernel gets a folder of its own there,
#   reused while it is complete, holding gpio-sim.ko, the kernel's own
#   modules it needs (configfs.ko), load_order (their names, one a line, in
#   the order to insmod them) and versions; the script prints it on its
#   last line.
#   The kernel's headers, its source and the host's kbuild tools come
#   through an apt of the project's own (private_apt.sh); the compiler is
#   Debian's gcc-aarch64-linux-gnu.
set -euo pipefail
# A command that fails ends the script: say which, so that none ends it unsaid.
trap 'printf "%s: line %d failed (status %d): %s\n" "$0" "$LINENO" "$?" "$BASH_COMMAND" >&2' ERR
# The waits for the locks, the downloads and the build run as stoppable
# jobs: SIGTERM or Ctrl-C ends them at once, and nothing of them is left.
# shellcheck source=shell/stoppable.sh
. "$(dirname "$0")/../shell/stoppable.sh"
stop_on_signals
trap stop_stoppable EXIT

log() { printf 'build_gpio_sim_module: %s\n' "$*" >&2; }
fail() { log "$*"; exit 1; }
(($# == 2 || $# == 3)) || fail "usage: build_gpio_sim_module.sh KERNEL_PACKAGE KERNEL_VERSION [CACHE]"
kernel_package=$1 kernel_version=$2
cache=${3:-${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/gpio-sim}
# linux-image-6.1.0-59-arm64: release 6.1.0-59-arm64, ABI 6.1.0-59, flavour
# arm64, and the source's branch 6.1.
release=${kernel_package#linux-image-}
[[ "$kernel_package" == linux-image-* && "$release" =~ ^(([0-9]+\.[0-9]+)\.[0-9]+-[0-9]+)-(arm64)$ ]] ||
  fail "not a Debian arm64 kernel package: $kernel_package"
abi=${BASH_REMATCH[1]} branch=${BASH_REMATCH[2]} flavour=${BASH_REMATCH[3]}
[[ "$kernel_version" =~ ^[0-9A-Za-z.+~-]+$ ]] || fail "not a package version: $kernel_version"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for tool in aarch64-linux-gnu-gcc:gcc-aarch64-linux-gnu aarch64-linux-gnu-objcopy:binutils-aarch64-linux-gnu \
  make:make xz:xz-utils flock:util-linux timeout:coreutils; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
installed debian-archive-keyring || missing+=(debian-archive-keyring)
((${#missing[@]} == 0)) || fail "missing: ${missing[*]} (apt-get install ${missing[*]})"

folder="$cache/${kernel_package}_${kernel_version}"
mkdir -p "$cache"
# One build of a kernel's module at a time; another waits, then reuses it.
exec 8>"$cache/.lock"
stoppable_lock 8 "another build of gpio-sim.ko to finish" || fail "cannot take the lock on $cache"
if [[ -e "$folder/.complete" && -e "$folder/gpio-sim.ko" && -e "$folder/load_order" ]]; then
  log "gpio-sim.ko for $kernel_package $kernel_version already built"
  echo "$folder"
  exit 0
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gpio-sim.XXXXXX")
trap 'stop_stoppable; rm -rf "$scratch"' EXIT
# apt's download user must be able to write there.
mkdir "$scratch/debs"
chmod 0777 "$scratch/debs"
download_into() {  # FOLDER PACKAGE...: in a stoppable job, whose folder it changes
  cd "$1" && shift && timeout 1800 apt-get "${apt_options[@]}" download "$@"
}
# shellcheck source=shell/private_apt.sh
. "$(dirname "$0")/../shell/private_apt.sh"
fetch() {  # ARCHITECTURE PACKAGE=VERSION...
  local architecture=$1
  shift
  private_apt "$cache/apt-$architecture" "$architecture" deb "" -updates -security ||
    fail "no apt of our own for $architecture"
  log "downloading $* for $architecture"
  stoppable download_into "$scratch/debs" "$@" >>"$scratch/download.log" 2>&1 ||
    { private_apt_update && stoppable download_into "$scratch/debs" "$@" >>"$scratch/download.log" 2>&1; } ||
    { cat "$scratch/download.log" >&2; fail "apt-get download of $* for $architecture failed"; }
}
# The host runs the headers' tools (modpost, fixdep, ...): its own
# architecture's linux-kbuild. Each architecture's apt holds its own lock
# only while it downloads, so one apt at a time.
fetch "$(dpkg --print-architecture)" "linux-kbuild-$branch=$kernel_version"
fetch arm64 "linux-headers-$abi-$flavour=$kernel_version" "linux-headers-$abi-common=$kernel_version" \
  "linux-source-$branch=$kernel_version" "$kernel_package=$kernel_version"
exec 7>&-

# One tree for all: the headers' relative links into linux-kbuild's folder
# (scripts, tools) then resolve there as they do on an installed system.
tree=$scratch/tree
for deb in "$scratch"/debs/linux-headers-*.deb "$scratch"/debs/linux-kbuild-*.deb; do
  dpkg-deb -x "$deb" "$tree"
done
headers=$tree/usr/src/linux-headers-$release
[[ -f "$headers/Module.symvers" && -f "$headers/.config" ]] || fail "no Module.symvers or .config in $headers"
for link in "$headers"/scripts "$headers"/tools "$tree/usr/src/linux-headers-$abi-common"/scripts "$tree/usr/src/linux-headers-$abi-common"/tools; do
  [[ -L "$link" ]] || continue
  target=$(readlink "$link")
  # An absolute link would leave the tree for the host's own kbuild, if any.
  [[ "$target" == /* ]] && ln -sfn "$tree$target" "$link"
  [[ -e "$link/" ]] || fail "$link points to $(readlink "$link"), which linux-kbuild-$branch does not hold"
done
# The flavour's Makefile includes the common headers' by their installed
# path: make it include the tree's.
[[ -f "$headers/Makefile" ]] || fail "no Makefile in $headers"
sed -i "s|/usr/src/linux-headers-|$tree/usr/src/linux-headers-|g" "$headers/Makefile"
[[ -x "$headers/scripts/mod/modpost" && -x "$headers/scripts/basic/fixdep" ]] ||
  fail "no modpost or fixdep through $headers/scripts"

# Only the three files the module is made of: the whole source is 1 GiB.
# A stoppable job: the tarball takes a while to read through.
extract_source() {
  dpkg-deb --fsys-tarfile "$scratch/debs/linux-source-${branch}_"*.deb |
    tar -xO "./usr/src/linux-source-$branch.tar.xz" |
    xz -dc | tar -x -C "$scratch/source" "linux-source-$branch/drivers/gpio/gpio-sim.c" \
      "linux-source-$branch/drivers/gpio/gpiolib.h" "linux-source-$branch/kernel/irq/irq_sim.c"
}
mkdir "$scratch/source"
stoppable extract_source || fail "cannot take gpio-sim.c, gpiolib.h and irq_sim.c from linux-source-$branch"
source=$scratch/source/linux-source-$branch

module=$scratch/module
mkdir "$module"
cp "$source/drivers/gpio/gpio-sim.c" "$module/gpio-sim-main.c"
cp "$source/drivers/gpio/gpiolib.h" "$module/gpiolib.h"
printf 'obj-m := gpio-sim.o\ngpio-sim-y := gpio-sim-main.o\n' >"$module/Kbuild"
if grep -qx 'CONFIG_IRQ_SIM=y' "$headers/.config"; then
  log "the kernel has the interrupt simulator built in: gpio-sim.ko uses it"
else
  # irq_to_desc is not exported to modules; generic_handle_irq looks up the
  # same descriptor and runs the same handler.
  sed 's/handle_simple_irq(irq_to_desc(\([^()]*\)))/generic_handle_irq(\1)/' \
    "$source/kernel/irq/irq_sim.c" >"$module/irq_sim.c"
  grep -q 'irq_to_desc' "$module/irq_sim.c" && fail "irq_sim.c still calls irq_to_desc after the change"
  grep -q 'generic_handle_irq(' "$module/irq_sim.c" || fail "irq_sim.c's handle_simple_irq(irq_to_desc(...)) not found"
  echo 'gpio-sim-y += irq_sim.o' >>"$module/Kbuild"
fi

log "building gpio-sim.ko for $release"
build() {
  timeout 600 make -C "$headers" M="$module" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- modules
}
stoppable build >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; fail "the module's build failed"; }
grep -E '^WARNING: modpost: .*undefined' "$scratch/build.log" >&2 && fail "gpio-sim.ko uses symbols the kernel does not export"

# The kernel loads only a module of its own release and options.
vermagic=$(aarch64-linux-gnu-objcopy -O binary --only-section=.modinfo "$module/gpio-sim.ko" /dev/stdout |
  tr '\0' '\n' | sed -n 's/^vermagic=//p')
kernel_vermagic=$(sed -n 's/^#define UTS_RELEASE "\(.*\)"/\1/p' "$headers/include/generated/utsrelease.h" 2>/dev/null || true)
[[ -n "$kernel_vermagic" ]] || kernel_vermagic=$release
[[ "$vermagic" == "$kernel_vermagic "* ]] || fail "gpio-sim.ko's vermagic '$vermagic' is not of $kernel_vermagic"
log "vermagic $vermagic"

# The kernel's own modules that gpio-sim.ko needs (configfs, on Debian's
# arm64 kernel), each after those it needs in turn, from the kernel's
# package: the symbols' modules from Module.symvers, theirs from each
# module's depends= (the package ships no modules.dep: depmod makes it).
dpkg-deb -x "$scratch/debs/${kernel_package}_"*.deb "$scratch/image"
modules_dir=$scratch/image/lib/modules/$release
[[ -d "$modules_dir/kernel" ]] || fail "no lib/modules/$release/kernel in $kernel_package"
mapfile -t needed < <(aarch64-linux-gnu-nm -u "$module/gpio-sim.ko" | awk '{ print $2 }' |
  awk 'NR == FNR { wanted[$1]; next } ($2 in wanted) && $3 != "vmlinux" { print "kernel/" $3 ".ko" }' \
    - "$headers/Module.symvers" | sort -u)
modinfo_field() {  # FIELD MODULE_FILE
  aarch64-linux-gnu-objcopy -O binary --only-section=.modinfo "$2" /dev/stdout | tr '\0' '\n' | sed -n "s/^$1=//p"
}
load_order=()
visit() {  # MODULE: its path under lib/modules/RELEASE, without a compression suffix
  local module=$1 file dependency name
  [[ " ${load_order[*]} " == *" $module "* ]] && return 0
  file=$(find "$modules_dir/$(dirname "$module")" -maxdepth 1 -name "$(basename "$module")*" | head -n1)
  [[ -n "$file" ]] || fail "no $module in $kernel_package"
  if [[ "$file" == *.xz ]]; then xz -dc "$file" >"$scratch/$(basename "$module")"; file=$scratch/$(basename "$module"); fi
  for name in $(modinfo_field depends "$file" | tr ',' ' '); do
    # A module's name has _ where its file may have -.
    dependency=$(find "$modules_dir/kernel" -name "$name.ko*" -o -name "${name//_/-}.ko*" | head -n1)
    [[ -n "$dependency" ]] || fail "no module $name, which $module needs, in $kernel_package"
    dependency=${dependency#"$modules_dir/"}
    visit "${dependency%.ko*}.ko"
  done
  load_order+=("$module")
}
for module_path in "${needed[@]}"; do visit "$module_path"; done

rm -rf "$folder"
mkdir -p "$folder"
for module_path in "${load_order[@]}"; do
  shipped=$(find "$modules_dir/$(dirname "$module_path")" -maxdepth 1 -name "$(basename "$module_path")*" | head -n1)
  case $shipped in
    *.ko) cp "$shipped" "$folder/" ;;
    *.ko.xz) xz -dc "$shipped" >"$folder/$(basename "$module_path")" ;;
    *) fail "no $module_path in $kernel_package" ;;
  esac
done
cp "$module/gpio-sim.ko" "$folder/gpio-sim.ko"
# The modules to insmod, in turn.
for module_path in "${load_order[@]}"; do basename "$module_path"; done >"$folder/load_order"
echo gpio-sim.ko >>"$folder/load_order"
printf '%s %s\nlinux-headers-%s-%s %s\nlinux-headers-%s-common %s\nlinux-source-%s %s\nlinux-kbuild-%s %s\n%s\nvermagic %s\n' \
  "$kernel_package" "$kernel_version" "$abi" "$flavour" "$kernel_version" "$abi" "$kernel_version" "$branch" "$kernel_version" \
  "$branch" "$kernel_version" "$(aarch64-linux-gnu-gcc --version | head -n1)" "$vermagic" >"$folder/versions"
touch "$folder/.complete"
echo "$folder"
