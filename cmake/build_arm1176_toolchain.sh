#!/usr/bin/env bash
# Builds a GCC and musl cross toolchain whose every library is ARMv6 with
# VFPv2 and hard-float, in ARM (not Thumb) code: the Pi Zero's and Pi 1's
# ARM1176. Debian's own armhf libraries are ARMv7 and Thumb-2, which the
# ARM1176 cannot run. Everything comes from Debian's packages: the GCC source
# in gcc-12-source, musl's from `apt-get source`, and Debian's ARM binutils.
#
# Usage: cmake/build_arm1176_toolchain.sh [CACHE]
#   CACHE defaults to ~/.cache/sendbits/armv6-musl. The toolchain goes into a
#   folder named by the versions it is built from and is reused while it is
#   there; the script prints that folder on its last line. Builds into one
#   cache take turns (a lock in it): the second waits, then finds the
#   first's toolchain. musl's source comes through an apt of the project's
#   own in the cache (shell/private_apt.sh): the machine's apt sources
#   are left as they are.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
# The wait for the lock and the build run as stoppable jobs: SIGTERM or
# Ctrl-C ends them at once, and nothing of them is left running.
# shellcheck source=shell/stoppable.sh
. "$project/shell/stoppable.sh"
stop_on_signals
trap stop_stoppable EXIT

target=arm-linux-musleabihf
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/sendbits/armv6-musl}
jobs=$(nproc)

log() { printf 'build_arm1176_toolchain: %s\n' "$*" >&2; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

needed=(gcc-12-source binutils-arm-linux-gnueabihf dpkg-dev g++ make libgmp-dev libmpfr-dev libmpc-dev
  flex bison xz-utils patch file)
missing=()
for package in "${needed[@]}"; do installed "$package" || missing+=("$package"); done
((${#missing[@]} == 0)) || { log "missing: ${missing[*]} (apt-get install ${missing[*]})"; exit 1; }

# musl's version, as the release has it.
musl_version=$(apt-cache show --no-all-versions musl 2>/dev/null | sed -n 's/^Version: //p' | head -n1)
[[ -n "$musl_version" ]] || { log "apt knows no musl, whose version names the toolchain: run apt-get update"; exit 1; }
gcc_version=$(dpkg-query -W -f='${Version}' gcc-12-source)
binutils_version=$(dpkg-query -W -f='${Version}' binutils-arm-linux-gnueabihf)
key="gcc-${gcc_version}_musl-${musl_version}_binutils-${binutils_version}"
prefix="$cache/$key"
if [[ -e "$prefix/.complete" ]]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi
# One build into the cache at a time: a second would remove the first's
# half-built prefix as a failed one.
mkdir -p "$cache"
exec 9>"$cache/.build.lock"
stoppable_lock 9 "another build of the toolchain into $cache to finish"
if [[ -e "$prefix/.complete" ]]; then
  log "reusing $prefix, which the build we waited for made"
  echo "$prefix"
  exit 0
fi

log "building GCC $gcc_version and musl $musl_version for the ARM1176, once, into $prefix:" \
  "about 8 minutes on 15 cores, 25 on 2, and a few GB under ${TMPDIR:-/tmp}; each step is named as it starts," \
  "and one that takes longer says every 30 s how far it has come"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/arm1176-toolchain.XXXXXX")
# Kept when the build fails, for its logs.
trap 'status=$?; stop_stoppable; if ((status == 0)); then rm -rf "$scratch"; else log "logs kept in $scratch"; fi' EXIT

# A step of the compiler's build, its output into LOG, saying every 30 s
# how many objects its folder holds of about how many it will when done
# (counted in a build of GCC 12; a step with more ends past its figure).
with_progress() {  # WHAT FOLDER OBJECTS LOG COMMAND...
  local what=$1 output=$4
  progress_folder=$2 progress_objects=$3
  shift 4
  heartbeat -d objects_so_far "$what" logged "$output" "$@"
}
objects_so_far() { echo "$(find "$progress_folder" -name '*.o' | wc -l) of about $progress_objects objects"; }
logged() {  # LOG COMMAND...
  local output=$1
  shift
  "$@" >>"$output" 2>&1
}

fetch_musl() {
  private_apt "$cache/apt" "$(dpkg --print-architecture)" deb-src "" -updates -security || { log "no apt of our own for musl's source"; exit 1; }
  chmod 0777 "$scratch"
  (
    cd "$scratch"
    if ! apt-get "${apt_options[@]}" source --download-only "musl=$musl_version" >musl-fetch.log 2>&1; then
      private_apt_update && apt-get "${apt_options[@]}" source --download-only "musl=$musl_version" >musl-fetch.log 2>&1
    fi || { cat musl-fetch.log >&2; log "apt-get source of musl $musl_version failed"; exit 1; }
    dpkg-source --no-check -x musl_*.dsc musl >/dev/null
  )
}
build_musl() (
  cd "$scratch/musl" &&
    CC="$scratch/gcc/gcc/xgcc -B $scratch/gcc/gcc" CFLAGS="$target_flags" \
      LIBCC="$scratch/gcc/$target/libgcc/libgcc.a" \
      ./configure --target=$target --prefix=/usr --syslibdir=/lib >configure.log 2>&1 &&
    make -j"$jobs" AR=$target-ar RANLIB=$target-ranlib >build.log 2>&1 &&
    make DESTDIR="$sysroot" install >>build.log 2>&1
)
strip_programs() {
  find "$prefix/libexec" -type f -perm -u+x -exec strip --strip-unneeded {} + 2>/dev/null || true
}

# The build itself, a stoppable job.
build() {
  rm -rf "$prefix"
  mkdir -p "$prefix/bin"
  sysroot="$prefix/$target"

  # Debian's binutils know the ARM EABI whatever the C library: reuse them
  # under the target's name.
  # The compiler looks for them by their plain names in its tool folder.
  mkdir -p "$prefix/$target/bin"
  for tool in addr2line ar as c++filt elfedit gprof ld ld.bfd nm objcopy objdump ranlib readelf size strings strip; do
    ln -s "$(command -v arm-linux-gnueabihf-$tool)" "$prefix/bin/$target-$tool"
    ln -s "../../bin/$target-$tool" "$prefix/$target/bin/$tool"
  done
  export PATH="$prefix/bin:$PATH"

  # shellcheck source=shell/private_apt.sh
  . "$project/shell/private_apt.sh"
  heartbeat "fetching musl $musl_version's source" fetch_musl

  heartbeat "unpacking gcc $gcc_version" tar -C "$scratch" -xf /usr/src/gcc-12/gcc-*-dfsg.tar.xz
  gcc_source=$(echo "$scratch"/gcc-[0-9]*)
  # The dfsg tarball lacks the GFDL manuals that the build would regenerate.
  patch -d "$gcc_source" -p2 -s <"/usr/src/gcc-12/debian/patches/gcc-gfdl-build.diff"

  arch_flags=(--with-arch=armv6 --with-fpu=vfp --with-float=hard --with-mode=arm)
  target_flags="-march=armv6 -mfpu=vfp -mfloat-abi=hard -marm -O2"

  log "musl headers"
  make -C "$scratch/musl" ARCH=arm prefix=/usr DESTDIR="$sysroot" install-headers >/dev/null

  mkdir "$scratch/gcc"
  (
    cd "$scratch/gcc"
    # A sysroot inside the prefix, so that the toolchain can move with its
    # folder; the compiler being built is elsewhere, and is told where it is.
    heartbeat "configuring gcc" logged configure.log "$gcc_source/configure" --target=$target --prefix="$prefix" \
      --with-sysroot="$sysroot" --with-build-sysroot="$sysroot" "${arch_flags[@]}" \
      --enable-languages=c,c++ --disable-multilib --disable-bootstrap --disable-nls \
      --disable-libsanitizer --disable-libgomp --disable-libquadmath --disable-libitm --disable-libvtv \
      --disable-libssp --enable-tls --enable-libstdcxx-time --disable-werror \
      --with-pkgversion="sendbits ARM1176 toolchain" &&
      with_progress "building gcc, compiler only ($jobs jobs)" "$scratch/gcc" 950 build.log make -j"$jobs" all-gcc &&
      # A static libgcc first: musl needs its division helpers, ARMv6 has no
      # divide instruction.
      # Passed to the sub-make only: libgcc's configure must still see shared
      # libraries as wanted, for the libgcc_s of the full build.
      heartbeat "building a static libgcc" logged build.log make -j"$jobs" MAKE="make enable_shared=no" all-target-libgcc
  ) || { tail -n 40 "$scratch/gcc/"*.log >&2; exit 1; }

  heartbeat "building musl, by the new compiler" build_musl || { tail -n 40 "$scratch/musl/"*.log >&2; exit 1; }
  # Relative, so that qemu-arm -L finds the loader inside the sysroot.
  ln -sf ../usr/lib/libc.so "$sysroot/lib/ld-musl-armhf.so.1"

  (
    cd "$scratch/gcc"
    with_progress "building gcc, libgcc and libstdc++ ($jobs jobs)" "$scratch/gcc" 4800 build.log make -j"$jobs" &&
      heartbeat "installing gcc" logged build.log make install-strip
  ) || { tail -n 40 "$scratch/gcc/build.log" >&2; exit 1; }

  heartbeat "stripping the compiler's programs" strip_programs

  echo "$key" >"$prefix/.complete"
}
stoppable build
# A few GB: the exit trap would take its time unsaid.
heartbeat "removing the build's scratch folder" rm -rf "$scratch"
log "built $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
