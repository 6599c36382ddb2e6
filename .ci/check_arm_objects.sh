#!/usr/bin/env bash
# Every object of the program and of the stand-in must be built for the Pi
# Zero / Pi 1: ARMv6, VFPv2, arguments in VFP registers (hard-float).
# Usage: check_arm_objects.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check_arm_objects.sh BUILD_DIR}

mapfile -t objects < <(find "$build/bit_output" "$build/command_line" "$build/gpio_sim" -name '*.o' | sort)
if ((${#objects[@]} == 0)); then
  echo "check_arm_objects: no object files under $build" >&2
  exit 1
fi

failed=0
for object in "${objects[@]}"; do
  attributes=$(readelf -A "$object")
  for tag in 'Tag_CPU_arch: v6' 'Tag_FP_arch: VFPv2' 'Tag_ABI_VFP_args: VFP registers'; do
    if ! grep -qx "  $tag" <<<"$attributes"; then
      echo "check_arm_objects: $object lacks $tag" >&2
      failed=1
    fi
  done
done
((failed == 0)) && echo "${#objects[@]} objects: ARMv6, VFPv2, VFP registers"
exit "$failed"
