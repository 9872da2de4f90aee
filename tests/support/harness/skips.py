# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Why a test did not run. A Skip is for what this kind of machine cannot do at all, and
says why. Missing is for what the project's scripts install or arrange (a package, a face,
a plugin): where they have run, NIMBREL_NO_SKIPS=1 is set and such a test fails, since a
skip there would pass for a pass."""

import glob
import os
import shutil

SKIP = 77  # the exit status CTest is told means "skipped"
NO_SKIPS = "NIMBREL_NO_SKIPS"
INSTALLER = "scripts/deps test"


class Skip(Exception):
    """The machine cannot do what the test needs; the test is skipped, not passed."""


class Missing(Skip):
    """The machine lacks something the project's scripts install or arrange; remedy says
    how it comes."""

    def __init__(self, what, remedy=f"{INSTALLER} installs what is missing"):
        super().__init__(f"missing {what} ({remedy})")


def skips_allowed():
    return os.environ.get(NO_SKIPS) != "1"


def missing_tools(tools):
    """What of tools ({program or path: Debian package}) the machine lacks, as "tool (Debian
    package P)" each. A program is looked for on the PATH; a path, which may hold wildcards,
    must name a readable file."""
    missing = []
    for tool, package in tools.items():
        if tool.startswith("/"):
            found = any(os.access(path, os.R_OK) for path in glob.glob(tool))
        else:
            found = shutil.which(tool)
        if not found:
            missing.append(f"{tool} (Debian package {package})")
    return missing


def require(missing):
    """Raises Missing for a non-empty list of what the machine lacks."""
    if missing:
        raise Missing("; ".join(missing))
