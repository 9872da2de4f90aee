#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The suite's contract for skips, in both languages of its tests: without NIMBREL_NO_SKIPS=1 a
# test that lacks something installable skips with the reason; with it, that test fails,
# naming what is missing. What the machine cannot do at all skips either way.
#   check-skips.sh SKIP_PROBE      SKIP_PROBE: the QtTest executable built from skipprobe.cpp
set -euo pipefail
probe=$1
checks="$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# shellcheck source=tests/support/checks.sh
. "$checks"

# expect NAME VARIABLE STATUS PATTERN COMMAND...: COMMAND run with NIMBREL_NO_SKIPS set to
# VARIABLE (- for unset) ends with STATUS and prints a line matching PATTERN.
expect() {
    local name=$1 variable=$2 expected=$3 pattern=$4 output status=0
    shift 4
    local environment=(env -u NIMBREL_NO_SKIPS)
    [ "$variable" = - ] || environment+=("NIMBREL_NO_SKIPS=$variable")
    output=$("${environment[@]}" "$@" 2>&1) || status=$?
    if [ "$status" != "$expected" ]; then
        fail "$name: status $status instead of $expected: $output"
    elif ! grep -Eq -- "$pattern" <<<"$output"; then
        fail "$name: no line matches '$pattern': $output"
    else
        echo "ok: $name"
    fi
}

tool="no-such-tool-$$"
reason="the probe's tool is not installed"
# A shell check: the commands run in a bash that has sourced checks.sh.
# shellcheck disable=SC2016 # the inner bash expands them
shell=(bash -c '. "$0"; eval "$1"' "$checks")

# A QtTest skip is status 0 and a failure status 1, so the lines tell them apart.
expect "QtTest skips without the variable" - 0 "^SKIP   : SkipProbe::lacksItsTool\(\) $reason" \
    "$probe"
expect "QtTest skips with the variable at 0" 0 0 "^SKIP   : .*$reason" "$probe"
expect "QtTest fails under NIMBREL_NO_SKIPS=1" 1 1 \
    "^FAIL!  : SkipProbe::lacksItsTool\(\) .*NIMBREL_NO_SKIPS=1.*$reason" "$probe"

expect "need skips without the variable" - 77 "^SKIP: $tool is not installed" "${shell[@]}" "need $tool"
expect "need fails under NIMBREL_NO_SKIPS=1" 1 1 \
    "^FAIL: .*NIMBREL_NO_SKIPS=1.*$tool is not installed" "${shell[@]}" "need $tool"
expect "need passes for a tool that is there" 1 0 "^passed$" "${shell[@]}" "need bash; echo passed"
expect "skip fails under NIMBREL_NO_SKIPS=1" 1 1 "^FAIL: .*needs root" "${shell[@]}" "skip needs root"
expect "cannot skips even under NIMBREL_NO_SKIPS=1" 1 77 "^SKIP: tmpfs takes no such flag" \
    "${shell[@]}" "cannot tmpfs takes no such flag"
finish
