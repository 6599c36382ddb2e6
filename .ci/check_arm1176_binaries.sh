#!/usr/bin/env bash
# Everything linked into the ARM1176 build's program, stand-in and tests must
# run on the Pi Zero's and Pi 1's processor: our own objects, the C library,
# libgcc, libstdc++ and the start files, and the linked files themselves, by
# their build attributes (ARMv6 or older, VFPv2 or no floating point,
# arguments in VFP registers), their mapping symbols (no Thumb code) and
# their instructions (none that only ARMv7 has).
# Usage: check_arm1176_binaries.sh BUILD_DIR [TOOLCHAIN]
set -euo pipefail
build=${1:?usage: check_arm1176_binaries.sh BUILD_DIR [TOOLCHAIN]}
toolchain=${2:-$(sed -n 's/^ARM1176_TOOLCHAIN:PATH=//p' "$build/CMakeCache.txt")}
sysroot="$toolchain/arm-linux-musleabihf"
gcc_lib=$(echo "$toolchain"/lib/gcc/arm-linux-musleabihf/*)
readelf=arm-linux-gnueabihf-readelf
objdump=arm-linux-gnueabihf-objdump

# Code that an ARM1176 never runs, named function by function:
# - musl picks its atomic primitives when it starts: the ARMv7 forms in its
#   atomics.o (__a_barrier_v7, __a_cas_v7) run only where the kernel reports
#   a processor newer than ARMv6. The object is tagged ARMv4T and passes the
#   attribute check; its instructions do not.
# - libgcc's unwinder saves and restores d16-d31 only for frames that used
#   them, which VFPv2 code (16 double registers) never does.
allowed_v7='^<(__a_[a-z_]+_v7|__gnu_Unwind_(Save|Restore)_VFP_D_16_to_31)>:$'
# - libgcc's Thumb-1 interworking helpers, called only from Thumb code,
#   which nothing here is, in libgcc.a and libgcc_s.so.1.
allowed_thumb='^(__gnu_thumb1_case_[a-z]+|_call_via_[a-z0-9]+|_interwork_(r7_|r11_)?call_via_[a-z0-9]+)$'

checked=0
failed=0
complain() { echo "check_arm1176_binaries: $*" >&2; failed=1; }

# Reads `readelf -A -s` of FILE (an object, an archive or a linked file) and
# checks each member.
check_objects() {
  local file=$1
  "$readelf" -A -s -W "$file" 2>/dev/null | awk -v file="$file" -v helpers="$allowed_thumb" '
    function finish() {
      if (member == "") return
      checked++
      bad = ""
      if (arch != "" && arch !~ /^(Pre-v4|v4|v4T|v5T|v5TE|v5TEJ|v6|v6KZ|v6K)$/) bad = bad " CPU " arch
      if (fp != "" && fp != "VFPv2") bad = bad " FP " fp
      if (simd != "") bad = bad " SIMD " simd
      if (args != "" && args != "VFP registers") bad = bad " arguments in " args
      # Thumb code only where a function of its own starts, and only in
      # the helpers.
      for (at in thumb) if (!((at in functions) && functions[at] ~ helpers)) bad = bad " Thumb code at " at
      if (bad != "") print member ":" bad
      member = ""; arch = fp = simd = args = ""; delete thumb; delete functions
    }
    /^File: / { finish(); member = $2; next }
    /^Attribute Section:/ && member == "" { member = file }
    /^Symbol table/ && member == "" { member = file }
    /Tag_CPU_arch:/ { arch = $2 }
    /Tag_FP_arch:/ { fp = $2 }
    /Tag_Advanced_SIMD_arch:/ { simd = $2 }
    /Tag_ABI_VFP_args:/ { sub(/^.*Tag_ABI_VFP_args: /, ""); args = $0 }
    $8 ~ /^\$t(\.|$)/ { thumb[$7 ":" $2] = 1 }
    $4 == "FUNC" { value = sprintf("%08x", strtonum("0x" $2) - strtonum("0x" $2) % 2); functions[$7 ":" value] = $8 }
    END { finish(); print "checked " checked > "/dev/stderr" }
  '
}

inputs=()
mapfile -t own < <(find "$build/bit_output" "$build/command_line" "$build/gpio_sim" "$build/tests" \
  "$build/emulated_pi/tests" -name '*.o' | sort)
inputs+=("${own[@]}")
inputs+=("$sysroot"/usr/lib/*crt*.o "$gcc_lib"/crt*.o "$gcc_lib"/libgcc.a "$gcc_lib"/libgcc_eh.a
  "$sysroot"/usr/lib/libc.a "$sysroot"/lib/libstdc++.a "$sysroot"/lib/libsupc++.a)
linked=("$build/sendbits" "$build/gpio_sim/libwiringPi.so" "$build/tests/sendbits_tests"
  "$build/gpio_sim/tests/stand_in_tests" "$build/emulated_pi/tests/register_converter_tests")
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

# Instructions that ARMv7 added, or VFPv3 and NEON registers.
instructions=$("$objdump" -d --no-show-raw-insn "${inputs[@]}" "${linked[@]}" 2>/dev/null | awk -F '\t' -v allowed="$allowed_v7" '
  / file format / { file = $0; sub(/: +file format.*/, "", file); next }
  /^[0-9a-f]+ <.*>:$/ { function_name = $0; sub(/^[0-9a-f]+ /, "", function_name); next }
  NF >= 2 {
    mnemonic = $2; operands = $3
    v7 = mnemonic ~ /^(dmb|dsb|isb|movw|movt|ubfx|sbfx|bfi|bfc|sdiv|udiv|rbit|mls|pldw)(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)?$/
    v7 = v7 || (mnemonic ~ /^v/ && operands ~ /(^|[^a-z0-9])(d(1[6-9]|2[0-9]|3[01])|q[0-9]+)([^0-9]|$)/)
    if (v7 && function_name !~ allowed) print file " " function_name " " mnemonic " " operands
  }')
if [[ -n "$instructions" ]]; then
  complain "instructions an ARM1176 does not have:"$'\n'"$(head -n 20 <<<"$instructions")"
fi
((failed == 0)) && echo "$checked objects and linked files, libc, libgcc and libstdc++ included: ARMv6, VFPv2," \
  "VFP registers, no Thumb code, no ARMv7 instruction (linked: $(printf '%s ' "${linked[@]##*/}"))"
exit "$failed"
