#!/usr/bin/env bash
# Boots an emulated board once for every case of board_test, and leaves
# the results, the guest's console log among them, in FOLDER.
# Usage: boot.sh PRINT_COMMANDS FOLDER [BOARD]   (SEED=N replays a run)
set -euo pipefail
print_commands=$1
folder=$2
board=${3:-pizero}
seed=${SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
echo "seed $seed (SEED=$seed replays it), board $board"
commands=$(mktemp)
trap 'rm -f "$commands"' EXIT
"$print_commands" "$seed" "$board" >"$commands"
# The folder is this test's own, in the build tree: made anew each time.
rm -rf "$folder"
"$(dirname "$0")/../../run_on_board.sh" -b "$board" -o "$folder" -t 1200 -f "$commands" >"$folder.summary"
echo "$seed" >"$folder/seed"
echo "results and the guest's console log: $folder"
