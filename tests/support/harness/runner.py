# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A test driver's outcome as CTest reads it: 0 for a pass, 1 for a failure, SKIP for a
skip, with one line that says which and why."""

import signal
import sys
import time
import traceback

from harness.checks import Failed
from harness.skips import NO_SKIPS, SKIP, Missing, Skip, skips_allowed


def run_test(what, function, *args):
    """Runs function(*args) as the test named what and returns the exit status."""
    # CTest ends a test that overruns with SIGTERM; unwind so that everything is stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    started = time.monotonic()
    try:
        function(*args)
    except Missing as why:
        if not skips_allowed():
            print(f"FAILED {what}: {why}, and {NO_SKIPS}=1 allows no skip for it")
            return 1
        print(f"SKIPPED: {why}")
        return SKIP
    except Skip as why:
        print(f"SKIPPED: {why}")
        return SKIP
    except Failed as failure:
        print(f"FAILED {what}: {failure}")
        return 1
    except Exception:  # noqa: BLE001  (a fault of the driver or of a vanished object)
        traceback.print_exc()
        print(f"FAILED {what}")
        return 1
    print(f"passed {what} in {time.monotonic() - started:.1f} s")
    return 0
