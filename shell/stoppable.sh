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
#   stoppable job.
# heartbeat [-d DETAIL] WHAT COMMAND...
#   Says WHAT (a step, as "building X"), then runs COMMAND as stoppable does
#   and, while it runs, says every 30 s "still WHAT, N s so far", N by the
#   clock since it began: a long step is never silent. DETAIL, a command,
#   adds what it prints to each of those lines. Returns COMMAND's status.
# The messages carry $stoppable_name, or else the script's.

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
  heartbeat_stop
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
  local descriptor=$1 what=$2 started=$SECONDS status name
  flock -n "$descriptor" && return 0
  name=$(stoppable_says)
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

# The beat of this shell's step: a subshell's copy of another's is not its own.
heartbeat_ticker='' heartbeat_shell=''
heartbeat() {
  local detail=
  if [[ "$1" == -d ]]; then
    detail=$2
    shift 2
  fi
  local what=$1
  shift
  printf '%s: %s\n' "$(stoppable_says)" "$what" >&2
  # A step within a step beats beside it.
  local outer=$heartbeat_ticker outer_shell=$heartbeat_shell shell=$BASHPID
  # Its standard output is not the caller's: a caller that reads the
  # script's to its end would wait for the beat too. (Its words expand
  # in the child, whose BASHPID is its own.)
  heartbeat_beats "$what" "$detail" "$shell" >/dev/null &
  heartbeat_ticker=$! heartbeat_shell=$shell
  # Not a condition, so that set -e holds in COMMAND; should it end the
  # script here, its exit trap's stop_stoppable ends the beat, and a beat
  # whose shell has gone ends itself.
  stoppable "$@"
  local status=$?
  heartbeat_stop
  heartbeat_ticker=$outer heartbeat_shell=$outer_shell
  return "$status"
}

heartbeat_stop() {
  local ticker=$heartbeat_ticker
  [[ -n "$ticker" && "$heartbeat_shell" == "$BASHPID" ]] || return 0
  heartbeat_ticker=
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
}

heartbeat_beats() {  # WHAT DETAIL WATCHED: while WATCHED, the shell that waits, is its parent
  local what=$1 detail=$2 watched=$3 name started now due pause fraction line
  name=$(stoppable_says)
  started=${EPOCHREALTIME//[!0-9]/}
  due=$((started + 30000000))
  while heartbeat_parent_is "$watched"; do
    now=${EPOCHREALTIME//[!0-9]/}
    if ((now >= due)); then
      line="still $what, $(((now - started) / 1000000)) s so far"
      [[ -z "$detail" ]] || line+=", $("$detail" 2>/dev/null || true)"
      printf '%s: %s\n' "$name" "$line" >&2
      due=$((due + 30000000))
      now=${EPOCHREALTIME//[!0-9]/}
      ((due > now)) || due=$((now + 30000000))
    fi
    # A second at most, so that a beat whose shell has gone ends soon; the
    # sleep holds none of the caller's output.
    pause=$((due - now))
    ((pause <= 1000000)) || pause=1000000
    printf -v fraction '%06d' $((pause % 1000000))
    sleep "$((pause / 1000000)).$fraction" >/dev/null 2>&1 || true
  done
}

# Whether the shell is still the beat's parent: its pid, once it has ended,
# may be a zombie that kill -0 still finds, or another process's.
heartbeat_parent_is() {  # PID
  local stat fields
  read -r stat <"/proc/$BASHPID/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  [[ "${fields[1]}" == "$1" ]]
}

stoppable_says() {
  local name=${stoppable_name:-${0##*/}}
  echo "${name%.sh}"
}
