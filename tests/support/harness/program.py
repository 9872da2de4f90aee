# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Nimbrel started on a test's desktop in a folder of its own: its process, and the record
file it keeps in that folder."""

import os
import subprocess

from harness.checks import DEADLINE, Failed

RECORD = "NB_DATA"


class RunningProgram:
    # How long the program may take to end once it has been told to.
    exit_deadline = DEADLINE

    def __init__(self, desktop, folder, process):
        self.desktop = desktop
        self.folder = folder
        self.process = process

    def check_running(self):
        if self.process.poll() is not None:
            raise Failed(f"Nimbrel ended unexpectedly with status {self.process.returncode}")

    def wait_exit(self):
        try:
            return self.process.wait(timeout=self.exit_deadline)
        except subprocess.TimeoutExpired:
            raise Failed(f"Nimbrel did not end; {self.what_is_open()}") from None

    def what_is_open(self):
        """What still shows of the program, for a report of why it did not end."""
        return f"its windows: {self.desktop.windows_of(self.process.pid)}"

    def record_file(self):
        """The bytes of the record file, or None without one."""
        try:
            with open(os.path.join(self.folder, RECORD), "rb") as record:
                return record.read()
        except FileNotFoundError:
            return None
