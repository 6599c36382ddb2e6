# shellcheck shell=dash
# The steps the boards' cases share, sourced in the guest's busybox sh
# (assemble_guest.sh puts this file at /usr/share/boards-suite/steps.sh).

# The line's shell, and all it starts, on one processor: a run stopped there
# is stopped. Status 6 where it cannot be had.
one_processor() {
  taskset -p 1 $$ >/dev/null || exit 6
}

# The run PID stopped at once, then let on 10 ms at a time, all on the
# line's processor, until it holds its lines (the kernel's descriptor for
# them among its files), however the host holds back the guest: it stays
# stopped there. Status 7: it ended before; 8: it could not be stopped.
stop_once_it_holds_its_lines() {  # PID
  kill -STOP "$1" || exit 8
  # shellcheck disable=SC2010 # ls shows where a descriptor points
  until ls -l "/proc/$1/fd" 2>/dev/null | grep -q gpio-line; do
    state=$(cut -d" " -f3 "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] || exit 7
    kill -CONT "$1"
    sleep 0.01
    kill -STOP "$1"
  done
}

# COMMAND in the line's shell's place, so that its status is the line's and
# no shell reports its end, sent SIGNAL a few hundred digits into its frame
# by a loop that spins (on the 64-bit guests a sleeping one was not woken
# before the frame had ended). The line's last step.
signal_mid_frame() {  # SIGNAL COMMAND...
  signal=$1
  shift
  rm -f /tmp/pid
  (
    while [ ! -s /tmp/pid ]; do :; done
    turn=0
    while [ $turn -lt 3000 ]; do turn=$((turn + 1)); done
    kill "-$signal" "$(cat /tmp/pid)"
  ) &
  exec sh -c 'echo $$ >/tmp/pid; exec "$@"' sh "$@"
}
