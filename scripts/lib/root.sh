# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
#
# Sourced by the scripts that change the machine. as_root runs a command as root: directly
# for root, through sudo for anyone else. Without sudo it says what to run as root instead
# and ends the script, rather than failing with "sudo: command not found".

# The script's own command line, captured as it sources this file, to name in that advice.
as_root_script=$(printf '%q ' "$0" "$@")

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        local command
        command=$(printf '%q ' "$@")
        {
            echo "${0##*/}: this step needs root, and sudo is not installed. As root, run"
            echo "    ${command% }"
            echo "and then this again, or run all of it as root:"
            echo "    ${as_root_script% }"
        } >&2
        exit 1
    fi
}
