# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
#
# Sourced by the shell checks: failures counted and reported at the end, skips, and the
# comparison of two lists. A check sets need_hint to what installs its tools.
#
# skip (and need, for tools) is for what the project's scripts install or arrange: the check
# skips (status 77) naming what is missing, except under NIMBREL_NO_SKIPS=1, which
# scripts/test sets after arranging all of it, where it fails instead. cannot is for what this
# kind of machine cannot do at all: it always skips, saying why.

failures=0
need_hint="scripts/deps test"

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
skip() {
    if [ "${NIMBREL_NO_SKIPS:-}" = 1 ]; then
        echo "FAIL: not skipped, as NIMBREL_NO_SKIPS=1 asks: $*" >&2
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}
cannot() {
    echo "SKIP: $*"
    exit 77
}
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || [ -x "$tool" ] ||
            skip "$tool is not installed ($need_hint installs it)"
    done
}
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# Compares two sorted lists and names every line that only one of them has.
same_list() {
    local what=$1 expected=$2 actual=$3 line
    while IFS= read -r line; do
        [ -z "$line" ] || fail "$what: missing $line"
    done < <(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"))
    while IFS= read -r line; do
        [ -z "$line" ] || fail "$what: unexpected $line"
    done < <(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"))
}
