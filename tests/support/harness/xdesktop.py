# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A private X desktop for driving a program from outside: an X server of the test's own and
whatever else the test starts beside it, each in a session of its own, so that it is
stopped here with everything it started; and what xdotool, xwininfo and the X server tell
of the windows on it."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

from harness import leftovers
from harness.checks import DEADLINE, STEP, Failed, check, wait_until
from harness.image import ScreenGrabber

# A driver killed outright must not leave its servers behind: each child gets SIGTERM when
# the driver dies. setpriv sets that up in the child before exec, which a preexec_fn cannot
# do safely once GDBus runs its worker thread.
_DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "TERM", "--"] if shutil.which("setpriv") else []


def die_with_parent(argv):
    """argv, started so that it gets SIGTERM when the driver dies."""
    return _DIE_WITH_PARENT + list(argv)


class XDesktop:
    """Subclasses start their servers in _start(), with self.env set for every process they
    spawn. Use as a context manager: everything started is stopped on leaving, whatever
    happened, and a process left running all the same fails the test."""

    # Processes (by the name they were spawned with) that act on SIGTERM only at their next
    # X event, so they are stopped outright.
    stopped_outright = frozenset()
    # Milliseconds between the keys xdotool types.
    typing_delay = 20

    def __init__(self, workdir, screen=(1280, 1024)):
        self.workdir = workdir
        self.screen = screen
        self.display = None  # where X11 clients connect
        self.screen_display = None  # the X server whose screen is the picture
        self.env = None
        self._started = []  # (name, Popen), in starting order
        self._logged = set()  # names whose log this desktop has started
        self._grabber = None

    # ---- starting and stopping

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, kind, *exc):
        left = self.stop()
        if left and kind is None:
            raise Failed(f"left running when the desktop had stopped: {left}")
        return False

    def _start(self):
        raise NotImplementedError

    def spawn(self, name, argv, cwd=None, env=None, stdout=None, **kwargs):
        """Starts a process in a session of its own, so that whatever it starts is found and
        stopped with it when the desktop stops. Its output goes to stdout if given, else to
        NAME.log, which the first process of that name on this desktop starts afresh."""
        log = None
        if stdout is None:
            log = open(os.path.join(self.workdir, f"{name}.log"),
                       "ab" if name in self._logged else "wb")
            self._logged.add(name)
        try:
            process = subprocess.Popen(
                die_with_parent(argv),
                cwd=cwd or self.workdir,
                env=env or self.env,
                stdin=subprocess.DEVNULL,
                stdout=stdout or log,
                stderr=subprocess.STDOUT,
                start_new_session=True,
                **kwargs,
            )
        finally:
            if log:
                log.close()
        self._started.append((name, process))
        return process

    def start_x_server(self, numbers=None):
        """Xvfb on a free display, which it tells once it accepts clients: the first free one
        it finds itself, or the first free one of numbers (where other X servers on the
        machine keep to numbers of their own). Becomes the display of everything started
        from now on."""
        if numbers is None:
            candidates = [None]
        else:
            candidates = [str(number) for number in numbers
                          if not os.path.exists(f"/tmp/.X{number}-lock")]
        for number in candidates:
            read_end, write_end = os.pipe()
            xvfb = self.spawn(
                "xvfb",
                ["Xvfb", *([f":{number}"] if number else []), "-displayfd", str(write_end),
                 "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24", "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_end,),
            )
            os.close(write_end)
            try:
                display = ":" + self._read_line(read_end, "the X server's display number")
            except Failed:
                if number is None or xvfb.poll() is None:
                    raise
                self._started.remove(("xvfb", xvfb))  # taken meanwhile: the next one
                continue
            self.display = self.screen_display = self.env["DISPLAY"] = display
            return display
        raise Failed(f"no free X display among :{numbers[0]}-:{numbers[-1]}")

    def _read_line(self, fd, what):
        """The first line written to the pipe fd, once it is whole; fails if a process
        started here ends meanwhile."""
        chunks = b""
        end = time.monotonic() + DEADLINE
        os.set_blocking(fd, False)
        try:
            while not chunks.endswith(b"\n"):
                for name, process in self._started:
                    if process.poll() is not None:
                        raise Failed(f"{name} ended with status {process.returncode} "
                                     f"before it was ready; see {name}.log")
                try:
                    chunk = os.read(fd, 256)
                    if not chunk:
                        raise Failed(f"{what} closed its pipe without an answer")
                    chunks += chunk
                    continue
                except BlockingIOError:
                    pass
                if time.monotonic() > end:
                    raise Failed(f"timed out waiting for {what}")
                time.sleep(STEP)
        finally:
            os.close(fd)
        return chunks.decode().strip()

    def stop(self):
        """Stops every process started here with whatever it started, session by session:
        the newest first, politely, then by force, and waits for each. Returns what was left
        running all the same (a process of ours that made a session of its own), stopped
        now too."""
        if self._grabber is not None:
            self._grabber.close()
            self._grabber = None
        sessions = [process.pid for _, process in self._started]
        for name, process in reversed(self._started):
            self._stop_session(name, process)
        self._started.clear()
        left = leftovers.left_running([self.workdir], sessions)
        leftovers.stop(left)
        return left

    def _stop_session(self, name, process):
        def gone():
            return (process.poll() is not None
                    and not leftovers.left_running(sessions=[process.pid]))

        signals = ((signal.SIGKILL, 3.0),) if name in self.stopped_outright else (
            (signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0))
        for sig, grace in signals:
            if gone():
                return
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass  # the session's group is empty; the leader may yet need waiting for
            end = time.monotonic() + grace
            while time.monotonic() < end and not gone():
                time.sleep(STEP)
        if not gone():
            print(f"warning: {name} (pid {process.pid}) did not stop", file=sys.stderr)

    # ---- real input

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                text=True, timeout=DEADLINE)
        if result.returncode != 0:
            raise Failed(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def find_windows(self, *criteria):
        """The ids of the X windows that xdotool search finds; none is no failure."""
        result = subprocess.run(["xdotool", "search", *criteria], env=self.env,
                                capture_output=True, text=True, timeout=DEADLINE)
        return result.stdout.split()

    def windows_of(self, pid):
        """The visible X windows of a process: {id: title}."""
        found = {}
        for wid in self.find_windows("--all", "--onlyvisible", "--pid", str(pid), "--name", ""):
            try:
                found[wid] = self.xdotool("getwindowname", wid).rstrip("\n")
            except Failed:
                pass  # closed meanwhile
        return found

    def focus_window(self, wid):
        # Without a window manager nobody else gives a window the keyboard.
        self.xdotool("windowfocus", "--sync", wid)

    def keys(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", str(self.typing_delay), text)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    # ---- what the X server knows of a window

    def _x_tool(self, *argv):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True,
                                timeout=DEADLINE)
        if result.returncode != 0:
            raise Failed(f"{' '.join(argv)}: {result.stderr.strip()}")
        return result.stdout

    def window_geometry(self, wid):
        """(x, y, width, height, viewable) of an X window on the screen."""
        info = self._x_tool("xwininfo", "-id", wid)

        def field(label):
            found = re.search(rf"^\s*{label}:\s*(\S+)", info, re.MULTILINE)
            check(found, f"xwininfo tells no {label} of window {wid}")
            return found.group(1)

        return (int(field("Absolute upper-left X")), int(field("Absolute upper-left Y")),
                int(field("Width")), int(field("Height")), field("Map State") == "IsViewable")

    # ---- pixels

    def screenshot(self, area=None):
        """The private X server's screen, or the area (x, y, width, height) of it. Read
        straight from the X server, which takes a few milliseconds, where a program to do it
        takes a tenth of a second. An area that leaves the screen is cut to it, as the X
        server refuses to read beyond."""
        if self._grabber is None:
            self._grabber = ScreenGrabber(self.screen_display)
        x, y, width, height = area or (0, 0, *self.screen)
        left, top = max(0, x), max(0, y)
        right, bottom = min(x + width, self.screen[0]), min(y + height, self.screen[1])
        return self._grabber.grab((left, top, max(0, right - left), max(0, bottom - top)))

    def stable_picture(self, area, unlike=None, drawn=False, what=None, deadline=DEADLINE):
        """The picture of an area of the screen once two in a row agree (and, given unlike,
        it no longer looks like that one; with drawn, it is more than a blank: a window is
        mapped a moment before it is drawn), waiting at most deadline seconds."""
        last = {"picture": None}

        def settled():
            picture = self.screenshot(area)
            before, last["picture"] = last["picture"], picture
            return (picture if before is not None and picture.rgb == before.rgb
                    and (unlike is None or picture.rgb != unlike.rgb)
                    and (not drawn or len(set(picture.rgb)) > 2) else None)

        return wait_until(settled, what or f"the picture at {area} to settle", deadline)
