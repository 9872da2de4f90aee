#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Starts the real program from a terminal without a display, as a user would, and checks what
# it answers: the exit status, standard output and standard error, and that it leaves no file.
#   check-command-line.sh options       NIMBREL   --help, --version, other arguments
#   check-command-line.sh no-display    NIMBREL   started where no display can be opened
#   check-command-line.sh hidden-server NIMBREL   the same beside a live X server whose files
#                                                 are out of sight, as in a chroot
set -euo pipefail

group=$1
nimbrel=$2

# shellcheck source=tests/support/checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

scratch=$(mktemp -d)
pid=""
hidden=""
# A run cut short ends with its whole session.
trap '[ -z "$pid" ] || kill -KILL -- "-$pid" 2>/dev/null || true
      [ -z "$hidden" ] || { kill "$hidden" 2>/dev/null; wait "$hidden" 2>/dev/null; } || true
      rm -rf "$scratch"' EXIT

# The live processes (not zombies) whose session is SID, one "pid command" line each.
session_members() {
    local sid=$1 stat line fields member
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        read -r -a fields <<<"${line##*) }" # state, parent, group, session...
        if [ "${fields[3]}" != "$sid" ] || [ "${fields[0]}" = Z ]; then
            continue
        fi
        member=${stat#/proc/}
        member=${member%/stat}
        echo "$member $(tr '\0' ' ' <"/proc/$member/cmdline" 2>/dev/null)"
    done
}

# Whether an X server listens on display number $1 through its abstract socket, which a
# chroot or container that shares the host's network reaches without seeing its files.
listens_abstract() {
    grep -q " @/tmp/\.X11-unix/X$1\$" /proc/net/unix
}

# An X display number with no server behind it, so that connecting to it fails: no lock or
# socket file in /tmp, and no abstract socket. Says why where it finds none.
dead_display() {
    local n
    if [ ! -r /proc/net/unix ]; then
        echo "/proc/net/unix cannot be read: no display is known to have no server" >&2
        return 1
    fi
    for n in $(seq 340 440); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] && ! listens_abstract "$n"; then
            echo ":$n"
            return 0
        fi
    done
    echo "every display from :340 to :440 may have a server" >&2
    return 1
}

# Starts Xvfb on the first display number whose files are absent, and takes its lock and
# socket files away once it listens, as a chroot's own /tmp hides them: only its abstract
# socket tells of it.
start_hidden_server() {
    local n _
    for n in $(seq 340 440); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || listens_abstract "$n" || break
    done
    Xvfb ":$n" -nolisten tcp </dev/null >"$scratch/xvfb.log" 2>&1 &
    hidden=$!
    for _ in $(seq 1 200); do
        if listens_abstract "$n" && [ -e "/tmp/.X$n-lock" ]; then
            rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
            return
        fi
        kill -0 "$hidden" 2>/dev/null || break
        sleep 0.05
    done
    fail "Xvfb :$n did not start: $(cat "$scratch/xvfb.log")"
    finish
}

# run NAME "ENV..." "ARGS..." STATUS STDOUT STDERR
#   STATUS   the exit status, or "running" for a program that must still run a second later
#   STDOUT   an extended regular expression the whole output must match; "" for none at all
#   STDERR   the same for standard error
run() {
    local name=$1 environment=$2 arguments=$3 expected=$4 out_pattern=$5 err_pattern=$6
    local dir=$scratch/$name status=0
    mkdir -p "$dir/cwd" "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    # Nothing of the caller's desktop reaches the program but what the row gives it. exec all
    # the way down makes $! the program itself, and setsid the leader of a session of its own,
    # so that whatever it starts is found and ended with it.
    # shellcheck disable=SC2086
    (cd "$dir/cwd" && exec setsid env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME="$dir/home" \
        XDG_RUNTIME_DIR="$dir/runtime" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
        UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" $environment \
        "$nimbrel" $arguments >"$dir/out" 2>"$dir/err") &
    pid=$!
    if [ "$expected" = running ]; then
        sleep 1
        if kill -0 "$pid" 2>/dev/null; then
            kill -- "-$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            status=running
        else
            wait "$pid" || status=$?
        fi
    else
        # A window would keep it running; it has to answer and end by itself.
        for _ in $(seq 1 200); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -- "-$pid" 2>/dev/null || true
            status="still running after 10 s"
        fi
        if [ "$status" = 0 ]; then
            wait "$pid" || status=$?
        else
            wait "$pid" 2>/dev/null || true
        fi
    fi

    local left _
    for _ in $(seq 1 20); do
        left=$(session_members "$pid")
        [ -n "$left" ] || break
        sleep 0.05
    done
    if [ -n "$left" ]; then
        fail "$name: left running: $left"
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    pid=""
    [ "$status" = "$expected" ] || fail "$name: exit status $status, expected $expected"
    check_stream "$name" "standard output" "$dir/out" "$out_pattern"
    if [ "$expected" != running ]; then
        check_stream "$name" "standard error" "$dir/err" "$err_pattern"
    fi
    left=$(find "$dir/cwd" "$dir/home" "$dir/runtime" -mindepth 1 -printf '%P ')
    [ -z "$left" ] || fail "$name: left files behind: $left"
}

check_stream() {
    local name=$1 what=$2 file=$3 pattern=$4 content
    # Read whole: a missing final line break shows as well.
    content=$(cat "$file"; echo .)
    content=${content%.}
    if [ -z "$pattern" ]; then
        [ -z "$content" ] || fail "$name: unexpected $what: $content"
        return
    fi
    [ "${content: -1}" = "$nl" ] || fail "$name: $what does not end with a line break"
    [[ ${content%"$nl"} =~ ^($pattern)$ ]] || fail "$name: $what does not match /$pattern/: $content"
}

readonly nl=$'\n'
readonly version='Nimbrel 3\.00'
readonly usage="Usage: [^$nl]*Nimbrel \[options\]$nl.*$nl  -v, --version [^$nl]*($nl.*)?"
# Exactly one line, which says what went wrong; nothing of Qt's own abort text.
one_line() {
    echo "Nimbrel: $1[^$nl]*"
}

case "$group" in
    options)
        run version "" --version 0 "$version" ""
        run version_short "" -v 0 "$version" ""
        # With a display to hand the answer must still come without a window.
        run version_offscreen QT_QPA_PLATFORM=offscreen --version 0 "$version" ""
        run help "" --help 0 "$usage" ""
        run help_short "" -h 0 "$usage" ""
        run help_all "" --help-all 0 "$usage" ""
        # The program takes no arguments of its own: any other one leaves the window to open
        # as always, which here, without a display, ends in the no-display report.
        no_display=$(one_line "no display could be opened \(X11 or Wayland\)")
        run unknown_long "" --bogus 1 "" "$no_display"
        run unknown_short "" -x 1 "" "$no_display"
        run argument "" NB_DATA 1 "" "$no_display"
        run version_after_others "" "NB_DATA --bogus --version" 0 "$version" ""
        # Qt's own options still reach the toolkit.
        run qt_option "" "-platform offscreen --version" 0 "$version" ""
        run qt_option_and_unknown "" "-platform offscreen --bogus" running "" ""
        run qt_option_starts "" "-platform offscreen" running "" ""
        ;;
    no-display)
        display=$(dead_display) || { fail "no display without a server"; finish; }
        no_display=$(one_line "no display could be opened \(X11 or Wayland\)")
        run nothing_set "" "" 1 "" "$no_display"
        run wayland_session XDG_SESSION_TYPE=wayland "" 1 "" "$no_display"
        run dead_x11 "DISPLAY=$display" "" 1 "" "$no_display"
        run dead_x11_xcb "DISPLAY=$display QT_QPA_PLATFORM=xcb" "" 1 "" "$no_display"
        run dead_wayland "WAYLAND_DISPLAY=nimbrel-none QT_QPA_PLATFORM=wayland" "" 1 "" \
            "$no_display"
        run dead_both "DISPLAY=$display WAYLAND_DISPLAY=nimbrel-none QT_QPA_PLATFORM=wayland;xcb" \
            "" 1 "" "$no_display"
        # A display kind whose platform plugin is not installed is named as the cause.
        run missing_plugin QT_QPA_PLATFORM=nimbrel-none "" 1 "" \
            "$(one_line "no display could be opened \(X11 or Wayland\): .*Qt's platform plugin 'nimbrel-none' is not installed")"
        # The options still answer there.
        run version_dead_x11 "DISPLAY=$display" --version 0 "$version" ""
        ;;
    hidden-server)
        need Xvfb
        start_hidden_server
        display=$(dead_display) || { fail "no display without a server"; finish; }
        run dead_x11_beside_hidden_server "DISPLAY=$display" "" 1 "" \
            "$(one_line "no display could be opened \(X11 or Wayland\)")"
        ;;
    *)
        echo "usage: check-command-line.sh options|no-display|hidden-server NIMBREL" >&2
        exit 2
        ;;
esac
finish
