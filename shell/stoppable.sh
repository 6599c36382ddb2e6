# shellcheck shell=bash
# Sourced by the scripts that wait on a lock or on a long step. bash runs a
# script's trap only once the command it runs in the foreground has ended,
# so a script waiting in `flock` or a long build would take a signal only
# when that ended, and could leave it running behind itself.
#
# stoppable COMMAND...
#   Runs COMMAND (a program or a function) in the background, in a process
#   group of its own, with /dev/null for its input, and waits for it with
#   `wait`, which gives way to a trap at once; returns its status. In a
#   function, `set -e` holds as in any: only where stoppable is no
#   condition. Called in a subshell (within a stoppable job's own, which is
#   ended whole), it runs COMMAND there in the foreground.
# stop_stoppable
#   Ends that group whole, whatever runs in it: for the script's exit trap.
# stop_on_signals
#   Traps that exit on SIGINT, SIGTERM and SIGHUP with the shell's usual
#   statuses, so that the exit trap runs.
# stoppable_lock FD WHAT
#   Takes the lock of descriptor FD. While another holds it, says that it
#   waits for WHAT, then every 30 s how long it has waited, and at the end
#   how long it took: a wait behind another run is never silent. Waits as a
#   stoppable job. The messages carry $stoppable_name, or else the script's.

stoppable_group=
stoppable() {
  if [[ "$BASHPID" != "$$" ]]; then
    "$@" </dev/null
    return
  fi
  # Job control for this one job: it puts the job in a group of its own,
  # which the clean-up can end together with everything the job started.
  set -m
  "$@" </dev/null &
  stoppable_group=$!
  set +m
  local status=0
  wait "$stoppable_group" || status=$?
  stoppable_group=
  return "$status"
}

stop_stoppable() {
  local group=$stoppable_group tick
  [[ -n "$group" ]] || return 0
  stoppable_group=
  kill -TERM -- "-$group" 2>/dev/null || return 0
  # The group's leader is this shell's child, reaped here; what else of the
  # group outlives it (the compilers of a make, say) gets five seconds.
  wait "$group" 2>/dev/null || true
  for ((tick = 0; tick < 50; tick++)); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}

stop_on_signals() {
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}

stoppable_lock() {
  local descriptor=$1 what=$2 started=$SECONDS status name=${stoppable_name:-${0##*/}}
  flock -n "$descriptor" && return 0
  name=${name%.sh}
  printf '%s: waiting for %s\n' "$name" "$what" >&2
  while :; do
    status=0
    stoppable flock -w 30 "$descriptor" || status=$?
    # flock's status on a timeout; any other failure is its own.
    ((status == 1)) || break
    printf '%s: still waiting for %s: %d s\n' "$name" "$what" $((SECONDS - started)) >&2
  done
  ((status == 0)) && printf '%s: waited %d s for %s\n' "$name" $((SECONDS - started)) "$what" >&2
  return "$status"
}
