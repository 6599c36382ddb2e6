#!/usr/bin/env bash
# Everything linked into the ARM1176 build's program, stand-in and tests must
# run on the Pi Zero's and Pi 1's processor: our own objects, the C library,
# libgcc, libstdc++ and the start files, by their build attributes (ARMv6 or
# older, VFPv2 or no floating point, arguments in VFP registers) and their
# mapping symbols (no Thumb code), and the linked files by their attributes.
# Usage: check_arm1176_binaries.sh BUILD_DIR [TOOLCHAIN]
set -euo pipefail
build=${1:?usage: check_arm1176_binaries.sh BUILD_DIR [TOOLCHAIN]}
toolchain=${2:-$(sed -n 's/^ARM1176_TOOLCHAIN:PATH=//p' "$build/CMakeCache.txt")}
sysroot="$toolchain/arm-linux-musleabihf"
gcc_lib=$(echo "$toolchain"/lib/gcc/arm-linux-musleabihf/*)
readelf=arm-linux-gnueabihf-readelf

# musl picks its atomic primitives when it starts: the ARMv7 barrier forms
# in this one object run only where the kernel reports a processor newer
# than ARMv6, never on an ARM1176 (nor under qemu-arm -cpu arm1176).
allowed_v7='atomics.lo'

checked=0
failed=0
complain() { echo "check_arm1176_binaries: $*" >&2; failed=1; }

# Reads `readelf -A -s` of FILE (an object, an archive or a linked file) and
# checks each member.
check_objects() {
  local file=$1
  "$readelf" -A -s -W "$file" 2>/dev/null | awk -v file="$file" -v allowed="$allowed_v7" '
    function finish() {
      if (member == "") return
      checked++
      bad = ""
      if (arch != "" && arch !~ /^(Pre-v4|v4|v4T|v5T|v5TE|v5TEJ|v6|v6KZ|v6K)$/) bad = bad " CPU " arch
      if (fp != "" && fp != "VFPv2") bad = bad " FP " fp
      if (simd != "") bad = bad " SIMD " simd
      if (args != "" && args != "VFP registers") bad = bad " arguments in " args
      if (thumb) bad = bad " Thumb code"
      if (bad != "" && member !~ ("(^|[(/])" allowed "\\)?$")) print file ": " member ":" bad
      member = ""; arch = fp = simd = args = ""; thumb = 0
    }
    /^File: / { finish(); member = $2; next }
    /^Attribute Section:/ && member == "" { member = file }
    /^Symbol table/ && member == "" { member = file }
    /Tag_CPU_arch:/ { arch = $2 }
    /Tag_FP_arch:/ { fp = $2 }
    /Tag_Advanced_SIMD_arch:/ { simd = $2 }
    /Tag_ABI_VFP_args:/ { sub(/^.*Tag_ABI_VFP_args: /, ""); args = $0 }
    $8 ~ /^\$t(\.|$)/ { thumb = 1 }
    END { finish(); print "checked " checked > "/dev/stderr" }
  '
}

inputs=()
mapfile -t own < <(find "$build/bit_output" "$build/command_line" "$build/gpio_sim" "$build/tests" -name '*.o' | sort)
inputs+=("${own[@]}")
inputs+=("$sysroot"/usr/lib/*crt*.o "$gcc_lib"/crt*.o "$gcc_lib"/libgcc.a "$gcc_lib"/libgcc_eh.a
  "$sysroot"/usr/lib/libc.a "$sysroot"/lib/libstdc++.a "$sysroot"/lib/libsupc++.a)
linked=("$build/sendbits" "$build/gpio_sim/libwiringPi.so" "$build/tests/sendbits_tests")
# And every library they load, as the loader would find it in the sysroot.
for file in "${linked[@]}"; do
  for needed in $("$readelf" -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    for directory in "$sysroot/lib" "$sysroot/usr/lib"; do
      [[ -e "$directory/$needed" ]] && { linked+=("$(readlink -f "$directory/$needed")"); break; }
    done
  done
done
mapfile -t linked < <(printf '%s\n' "${linked[@]}" | sort -u)

for file in "${inputs[@]}" "${linked[@]}"; do
  [[ -e "$file" ]] || { complain "missing $file"; continue; }
  report=$(check_objects "$file" 2>"$build/.attributes_count")
  count=$(sed -n 's/^checked //p' "$build/.attributes_count")
  checked=$((checked + count))
  [[ -z "$report" ]] || complain "$report"
done
rm -f "$build/.attributes_count"
# libc.so carries the merged attributes of all its objects, the allowed one
# included: checked above object by object, in libc.a, built alike.
((failed == 0)) && echo "$checked objects and linked files, libc, libgcc and libstdc++ included: ARMv6, VFPv2, VFP registers, no Thumb code (linked: $(printf '%s ' "${linked[@]##*/}"))"
exit "$failed"
