# shellcheck shell=bash
# Sourced by the scripts that read the board table (boards.txt): sets
# board_KEY to each value of BOARD's block, or fails, and lists the boards.
boards_table=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/boards.txt

# shellcheck disable=SC2034 # for the script that sources this
read_board() {  # BOARD
  board_board='' board_name='' board_qemu='' board_machine='' board_kernel_options='' board_architecture=''
  board_kernel='' board_device_tree='' board_revision='' board_guest_cache='' board_processor=''
  board_processor_name='' board_elf='' board_soc='' board_chip='' board_gpio_block='' board_label='' board_node=''
  board_first_node='' board_chip_device='' board_timing='' board_builds='' board_sendbits='' board_board_d=''
  local line key current='' keys=0 names=()
  while IFS= read -r line || [[ -n "$line" ]]; do
    [[ -z "$line" || "$line" == '#'* ]] && continue
    key=${line%%:*}
    line=${line#"$key":}
    if [[ "$key" == board ]]; then
      current=${line# }
      names+=("$current")
    fi
    [[ "$current" == "$1" ]] || continue
    # A key of no board's is a mistake in the table, not a value to set.
    [[ -v "board_$key" ]] || { printf '%s: %s has a key of no board: %s\n' "$boards_table" "$1" "$key" >&2; return 1; }
    printf -v "board_$key" '%s' "${line# }"
    keys=$((keys + 1))
  done <"$boards_table"
  # pizero, pi3 or pi4: every board, the last after an "or".
  board_boards=$(printf '%s, ' "${names[@]:0:${#names[@]}-1}")
  board_boards="${board_boards%, } or ${names[-1]}"
  ((keys == 0)) && return 1
  ((keys == 24)) || { printf '%s: %s has %d of the 24 keys\n' "$boards_table" "$1" "$keys" >&2; return 1; }
}

# The table's first board: -b's default.
first_board() {
  sed -n '/^board: /{s///p;q;}' "$boards_table"
}
