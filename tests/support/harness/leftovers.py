# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Processes a test left running: those in the sessions it started its children in, and any
other that carries its mark, NIMBREL_TEST_FOLDER naming a folder below the test's own, in
its environment (a process that made a session of its own still inherited that). Run as a
program after a group of tests, it names and stops them, and fails.

usage: python3 -m harness.leftovers FOLDER..."""

import os
import signal
import sys
import time

# Every process a test starts inherits this; the folder is the test's own.
MARK = "NIMBREL_TEST_FOLDER"


def _own_line():
    """This process and its ancestors (the test driver, CTest), which are never left over."""
    pids, pid = set(), os.getpid()
    while pid > 1:
        pids.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as stat:
                pid = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return pids


def _marked(pid, folders):
    prefix = f"{MARK}=".encode()
    with open(f"/proc/{pid}/environ", "rb") as environ:
        for variable in environ.read().split(b"\0"):
            if variable.startswith(prefix):
                path = os.path.realpath(variable[len(prefix):].decode(errors="replace"))
                return any(path == folder or path.startswith(folder + "/") for folder in folders)
    return False


def left_running(folders=(), sessions=()):
    """(pid, command line) of every live process in one of the sessions, or marked with a
    folder below one of the folders."""
    folders = [os.path.realpath(folder).rstrip("/") for folder in folders]
    sessions = set(sessions)
    own = _own_line()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in own:
            continue
        pid = int(entry)
        try:
            with open(f"/proc/{pid}/stat") as stat:
                state, _, _, session = stat.read().rsplit(")", 1)[1].split()[:4]
            if state in ("Z", "X"):
                continue  # ended, only not yet waited for
            if int(session) in sessions or (folders and _marked(pid, folders)):
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    command = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
                found.append((pid, command.strip()))
        except (OSError, ValueError):
            continue  # gone meanwhile, or not ours to look at
    return found


def stop(processes, grace=3.0):
    """SIGTERM, then after grace seconds SIGKILL, to each process, by its id."""
    pids = [pid for pid, _ in processes]
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        end = time.monotonic() + grace
        while time.monotonic() < end and not all(map(_ended, pids)):
            time.sleep(0.05)
        if all(map(_ended, pids)):
            return


def _ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = left_running(argv[1:])
    if not found:
        print(f"no process left running below {' '.join(argv[1:])}")
        return 0
    for pid, command in found:
        print(f"FAIL: left running: pid {pid}: {command}")
    stop(found)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
