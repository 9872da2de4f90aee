# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
#
# Sourced by the scripts that change the machine. as_root runs a command as root: directly
# for root, through sudo for anyone else. Without sudo it runs nothing: it keeps the command,
# and root_steps_left names every kept command at once, for root to run, and ends the script,
# rather than failing with "sudo: command not found" or asking for one step at a time.

# The command the user typed, named in that advice. A script started by another (scripts/deps
# by scripts/package) names the first one's.
if [ -z "${NIMBREL_TYPED_COMMAND:-}" ]; then
    NIMBREL_TYPED_COMMAND=$(printf '%q ' "$0" "$@")
    export NIMBREL_TYPED_COMMAND="${NIMBREL_TYPED_COMMAND% }"
fi
root_steps=()

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        root_steps+=("$(printf '%q ' "$@")")
    fi
}

# root_steps_left again|last: if commands were kept for root, names each of them once and
# ends the script. "again" when the user's command must be run once more after them (it
# needs what they install), "last" when they finish its work.
root_steps_left() {
    [ "${#root_steps[@]}" -gt 0 ] || return 0
    local step
    {
        echo "$NIMBREL_TYPED_COMMAND: this needs root, and sudo is not installed. As root, run:"
        for step in "${root_steps[@]}"; do
            echo "    ${step% }"
        done
        if [ "$1" = again ]; then
            echo "Then run this again as yourself:"
            echo "    $NIMBREL_TYPED_COMMAND"
        fi
    } >&2
    exit 1
}
