# shellcheck shell=dash
# The times of a frame's level writes on the Pi 3, Pi 4 and Pi 5, whose 64-bit
# kernel reads a clock that the emulator's trace does not show. Sourced by
# init. The character-device build: the entries of its level and line-config
# ioctls and every ioctl's return (the task pairs a return with its entry).
# The wiringPi build, where the board has it (the Pi 5 has not): each call
# of the library's digitalWrite, by a uprobe at the offset that
# build_guest_programs.sh read from the library's symbols. Both: each
# process's exit, which ends a frame's closing pause.
phase_library=/lib/libwiringPi.so
phase_offset=/board.d/digitalWrite.offset

phase_set_up() {
  # GPIO_V2_LINE_SET_VALUES_IOCTL, GPIO_V2_LINE_SET_CONFIG_IOCTL: no other
  # ioctl's entry is kept.
  # shellcheck disable=SC2154 # init's, where it mounted tracefs
  echo 'cmd == 0xc010b40f || cmd == 0xc110b40d' >"$tracing/events/syscalls/sys_enter_ioctl/filter" || return 1
  [ -e "$phase_offset" ] || return 0
  read -r offset <"$phase_offset" &&
    echo "p:sendbits/digital_write $phase_library:$offset pin=%x0:s32 value=%x1:s32" >"$tracing/uprobe_events"
}
set_ups="$set_ups phase_set_up"
trace_events="$trace_events syscalls/sys_enter_ioctl syscalls/sys_exit_ioctl sched/sched_process_exit"
if [ -e "$phase_offset" ]; then
  trace_events="$trace_events sendbits/digital_write"
fi
