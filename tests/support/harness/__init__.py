# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the end-to-end tests of the Linux program and of the Windows program under Wine
share: checks and waiting (checks), skips and the exit status (skips, runner), a private X
desktop (xdesktop) and its pictures (image), the program and its record (program), the
pinned faces (fonts), and the processes a test left running (leftovers). CTest puts this
folder's parent on PYTHONPATH."""
