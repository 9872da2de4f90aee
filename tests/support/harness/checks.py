# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks of what a test sees, and waiting for it: a failed check raises Failed, which the
runner reports as the test's failure."""

import time

from harness.skips import Skip

STEP = 0.02
DEADLINE = 10.0  # generous: a loaded CI machine is slow, and a pass never waits this long


class Failed(AssertionError):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def expect_equal(seen, expected, what):
    if seen != expected:
        raise Failed(f"{what}: expected {expected!r}, seen {seen!r}")


def wait_until(probe, what, deadline=DEADLINE):
    """Polls probe() until it gives something true and returns that. Objects vanish while
    windows close, so a probe that raises counts as "not yet"; the last error is told."""
    end = time.monotonic() + deadline
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # noqa: BLE001  (any error of a vanishing object)
            if isinstance(error, (Failed, Skip)):
                raise
            last_error = error
        if time.monotonic() > end:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Failed(f"timed out after {deadline:.0f} s waiting for {what}{detail}")
        time.sleep(STEP)


def holds_for(probe, what, period=0.3):
    """Fails if probe() gives something true within period: proof that something stays away.
    A probe that raises (an object vanishing as it is read) has seen nothing yet."""
    end = time.monotonic() + period
    while time.monotonic() < end:
        try:
            seen = probe()
        except Exception:  # noqa: BLE001
            seen = None
        if seen:
            raise Failed(f"{what}: {seen!r}")
        time.sleep(STEP)
