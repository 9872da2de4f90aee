# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for driving a program from outside: an X server, a session bus and the
accessibility bus with its registry, each started here in a session of its own and stopped
here with whatever it started."""

import colorsys
import ctypes
import ctypes.util
import glob
import importlib.util
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import leftovers

SKIP = 77  # the exit status CTest is told means "skipped"

STEP = 0.02
DEADLINE = 10.0  # generous: a loaded CI machine is slow, and a pass never waits this long

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRY = "/usr/libexec/at-spi2-registryd"

# Tool, and the Debian package that brings it.
NEEDED_TOOLS = {
    "Xvfb": "xvfb",
    "dbus-daemon": "dbus",
    BUS_LAUNCHER: "at-spi2-core",
    REGISTRY: "at-spi2-core",
    "xdotool": "xdotool",
    "import": "imagemagick",
    "convert": "imagemagick",
}
# What a desktop with a screen reader takes besides.
SCREEN_READER_TOOLS = {"orca": "orca"}
# What a desktop with a window manager takes besides.
WINDOW_MANAGER_TOOLS = {
    "xprop": "x11-utils",
    "xwininfo": "x11-utils",
    "xmessage": "x11-utils",
}
# The window managers a desktop can have: how each is started on the private X server, and
# the Debian package that brings it. None of them may talk to a session manager.
# What one of them takes besides: kwin draws no frame at all without its decoration.
WINDOW_MANAGER_EXTRAS = {
    "kwin_x11": {"/usr/lib/*/qt5/plugins/org.kde.kdecoration2/breezedecoration.so":
                 "kwin-style-breeze"},
}
# fluxbox acts on SIGTERM only at its next X event, so it is stopped outright.
STOPPED_OUTRIGHT = {"fluxbox"}
WINDOW_MANAGERS = {
    "openbox": (["openbox", "--sm-disable"], "openbox"),
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"], "mutter"),
    "metacity": (["metacity", "--replace", "--sm-disable"], "metacity"),
    "kwin_x11": (["kwin_x11", "--replace"], "kwin-x11"),
    "fluxbox": (["fluxbox"], "fluxbox"),
    "icewm": (["icewm"], "icewm"),
    "xfwm4": (["xfwm4", "--compositor=off", "--sm-client-disable"], "xfwm4"),
}
# What a native Wayland desktop takes besides: weston's X11 backend inside the private X
# server gives it a seat (keyboard and pointer), which its headless backend lacks.
WAYLAND_TOOLS = {
    "weston": "weston",
    "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so": "qt6-wayland",
}
# What weston's X server for X11 clients takes besides.
XWAYLAND_TOOLS = {"weston": "weston", "Xwayland": "xwayland", "xprop": "x11-utils",
                  "xwininfo": "x11-utils"}


class Skip(Exception):
    """The machine lacks something the test needs; the test is skipped, not passed."""


class Failed(AssertionError):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def expect_equal(seen, expected, what):
    if seen != expected:
        raise Failed(f"{what}: expected {expected!r}, seen {seen!r}")


def missing_requirements(window_manager=None, wayland=False, xwayland=False,
                         screen_reader=False):
    """What the machine lacks for a desktop with this window manager (a name of
    WINDOW_MANAGERS, or None), with wayland weston, with xwayland weston's X server, with
    screen_reader Orca."""
    missing = []
    tools = {**NEEDED_TOOLS, **(WAYLAND_TOOLS if wayland else {}),
             **(XWAYLAND_TOOLS if xwayland else {}),
             **(SCREEN_READER_TOOLS if screen_reader else {})}
    if window_manager:
        command, package = WINDOW_MANAGERS[window_manager]
        tools.update(WINDOW_MANAGER_TOOLS)
        tools[command[0]] = package
        tools.update(WINDOW_MANAGER_EXTRAS.get(window_manager, {}))
    for tool, package in tools.items():
        if tool.startswith("/"):
            found = any(os.access(path, os.R_OK) for path in glob.glob(tool))
        else:
            found = shutil.which(tool)
        if not found:
            missing.append(f"{tool} (Debian package {package})")
    # Found, not imported: pyatspi binds to the session bus of the moment it is imported.
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        found = importlib.util.find_spec("pyatspi") is not None
    except (ImportError, ValueError):
        found = False
    if not found:
        missing.append(f"pyatspi for {sys.executable} (Debian packages python3-gi, python3-pyatspi)")
    return missing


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


# A driver killed outright must not leave its servers behind: each child gets SIGTERM when
# the driver dies. setpriv sets that up in the child before exec, which a preexec_fn cannot
# do safely once GDBus runs its worker thread.
_DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "TERM", "--"] if shutil.which("setpriv") else []


class Desktop:
    """Xvfb, a private session bus, the AT-SPI bus and registry, and with window_manager (a
    name of WINDOW_MANAGERS) that window manager framing the windows; with wayland weston
    in the X server, and with xwayland too the X server weston runs for X11 clients. Use
    as a context manager: everything started is stopped on leaving, whatever happened."""

    def __init__(self, workdir, window_manager=None, wayland=False, xwayland=False,
                 screen=(1280, 1024), screen_reader=False):
        self.workdir = workdir
        self.screen_reader = screen_reader
        self.window_manager = window_manager
        self.wayland = wayland or xwayland
        self.xwayland = xwayland
        self.screen = screen
        self.wayland_display = None
        # Under the system's temporary folder, not the build tree: a socket's path (weston's,
        # the buses') must fit in 108 bytes, whatever folder the checkout is in.
        self.runtime_dir = None
        self.home = os.path.join(workdir, "home")
        self._started = []  # (name, Popen), in starting order
        self._grabber = None
        self.display = None
        self.env = None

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

    def spawn(self, name, argv, cwd=None, env=None, **kwargs):
        """Starts a process with its output in NAME.log, in a session of its own, so that
        whatever it starts is found and stopped with it when the desktop stops."""
        with open(os.path.join(self.workdir, f"{name}.log"), "wb") as log:
            process = subprocess.Popen(
                _DIE_WITH_PARENT + argv,
                cwd=cwd or self.workdir,
                env=env or self.env,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=subprocess.STDOUT,
                start_new_session=True,
                **kwargs,
            )
        self._started.append((name, process))
        return process

    def _start(self):
        self.runtime_dir = tempfile.mkdtemp(prefix="nimbrel-e2e-")  # mode 0700
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "LANG": os.environ.get("LANG", "C.UTF-8"),
            "LC_ALL": os.environ.get("LC_ALL", "C.UTF-8"),
            # Whatever they start inherits it: how anything left running is known as ours.
            leftovers.MARK: self.workdir,
        }
        # Sanitizer builds keep their settings.
        for key, value in os.environ.items():
            if key.endswith("SAN_OPTIONS") or key == "LD_LIBRARY_PATH":
                self.env[key] = value

        self.display = self.screen_display = self._start_x_server()
        self.env["DISPLAY"] = self.display

        read_end, write_end = os.pipe()
        self.spawn(
            "session-bus",
            ["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
            pass_fds=(write_end,),
        )
        os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(read_end, "the session bus")

        # The driver talks to these buses too; pyatspi binds to them when it is first imported.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = self.env[key]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        from gi.repository import Gio, GLib

        self._gio, self._glib = Gio, GLib
        self.session_bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None,
            None,
        )

        self.spawn("at-spi-bus", [BUS_LAUNCHER, "--launch-immediately"])
        address = wait_until(self._accessibility_bus_address, "the accessibility bus")
        self.accessibility_bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None,
            None,
        )
        self.spawn("at-spi-registry", [REGISTRY])
        wait_until(
            lambda: self._has_owner(self.accessibility_bus, "org.a11y.atspi.Registry"),
            "the accessibility registry",
        )
        import pyatspi

        self.pyatspi = pyatspi
        if self.window_manager:
            self.start_window_manager()
        if self.wayland:
            self.start_compositor()
        if self.screen_reader:
            self.screen_reader = ScreenReader(self)

    def _start_x_server(self):
        """Xvfb on a free display, which it tells once it accepts clients: the first free one
        it finds itself, or with NIMBREL_E2E_DISPLAYS=FIRST-LAST the first free one of those
        (where other X servers on the machine keep to numbers of their own)."""
        numbers = os.environ.get("NIMBREL_E2E_DISPLAYS")
        if numbers:
            first, last = (int(number) for number in numbers.split("-"))
            candidates = [str(number) for number in range(first, last + 1)
                          if not os.path.exists(f"/tmp/.X{number}-lock")]
            check(candidates, f"no free X display in NIMBREL_E2E_DISPLAYS={numbers}")
        else:
            candidates = [None]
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
                return ":" + self._read_line(read_end, "the X server's display number")
            except Failed:
                if number is None or xvfb.poll() is None:
                    raise
                self._started.remove(("xvfb", xvfb))  # taken meanwhile: the next one
        raise Failed(f"every X display in NIMBREL_E2E_DISPLAYS={numbers} is taken")

    def start_window_manager(self):
        """Starts the window manager and returns once it frames a new window: a window
        manager announces itself (_NET_SUPPORTING_WM_CHECK) before it handles events, and a
        window mapped in between may never be framed. A small probe window is mapped until
        one is managed; openbox's start-up command marks the moment besides. There is no
        session manager to talk to, and the home is empty, so the packaged settings apply."""
        command, _ = WINDOW_MANAGERS[self.window_manager]
        ready = os.path.join(self.workdir, "wm-ready")
        if os.path.exists(ready):
            os.remove(ready)
        if self.window_manager == "openbox":
            command = command + ["--startup", f"touch {shlex.quote(ready)}"]
        else:
            open(ready, "w").close()
        manager = self.spawn(self.window_manager, command)

        def running():
            if manager.poll() is not None:
                raise Failed(f"{self.window_manager} ended with status {manager.returncode}; "
                             f"see {self.window_manager}.log")
            return True

        wait_until(lambda: running() and os.path.exists(ready)
                   and self.x_property("-root", "_NET_SUPPORTING_WM_CHECK"),
                   f"{self.window_manager} to manage the screen")
        end = time.monotonic() + DEADLINE
        while True:
            if self._probe_managed(running):
                return
            check(time.monotonic() < end, f"{self.window_manager} frames no window")

    def _probe_managed(self, running, period=1.0):
        """Maps a probe window and tells whether the window manager manages it within
        period; the probe is closed either way."""
        title = "nimbrel-e2e-probe"
        probe = subprocess.Popen(
            _DIE_WITH_PARENT + ["xmessage", "-title", title, "-geometry", "+0+0", "probe"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        try:
            end = time.monotonic() + period
            while time.monotonic() < end:
                running()
                found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"],
                                       env=self.env, capture_output=True, text=True,
                                       timeout=DEADLINE).stdout.split()
                if found and any(self.window_state(wid) == "Normal" for wid in found):
                    return True
                time.sleep(STEP)
            return False
        finally:
            probe.terminate()
            probe.wait(timeout=DEADLINE)

    def start_compositor(self):
        """weston in a window of the private X server, with a socket of its own in the
        private runtime folder; a program reaches it with program_env(). With xwayland,
        weston runs an X server of its own for X11 clients, on a display it picks itself."""
        name = "nimbrel-wayland"
        socket = os.path.join(self.runtime_dir, name)
        weston = self.spawn("weston", ["weston", "--backend=x11-backend.so", f"--socket={name}",
                                       "--width=1280", "--height=1000", "--idle-time=0",
                                       *(["--xwayland"] if self.xwayland else [])])

        def listening():
            if weston.poll() is not None:
                raise Failed(f"weston ended with status {weston.returncode}; see weston.log")
            if not os.path.exists(socket):
                return None
            if not self.xwayland:
                return True
            with open(os.path.join(self.workdir, "weston.log"), errors="replace") as log:
                found = re.search(r"xserver listening on display (:\d+)", log.read())
            return found and found.group(1)

        listened = wait_until(listening, "weston to listen")
        self.wayland_display = name
        if self.xwayland:
            # The X11 clients' display from now on; weston starts its X server on the first.
            self.display = self.env["DISPLAY"] = listened

    def program_env(self, **extra):
        """The environment for the program under test: X11 (xcb), or the Wayland compositor
        with no X server in sight."""
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if self.wayland and not self.xwayland:
            env.pop("DISPLAY", None)
            env.update(WAYLAND_DISPLAY=self.wayland_display, QT_QPA_PLATFORM="wayland")
        else:
            env["QT_QPA_PLATFORM"] = "xcb"
        env.update(extra)
        return env

    def _read_line(self, fd, what):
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

    def _has_owner(self, bus, name):
        reply = bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", self._glib.Variant("(s)", (name,)),
            self._glib.VariantType("(b)"), 0, 1000, None)
        return reply.unpack()[0]

    def _accessibility_bus_address(self):
        if not self._has_owner(self.session_bus, "org.a11y.Bus"):
            return None
        reply = self.session_bus.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
            self._glib.VariantType("(s)"), 0, 1000, None)
        return reply.unpack()[0]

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
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None
        return left

    def _stop_session(self, name, process):
        def gone():
            return (process.poll() is not None
                    and not leftovers.left_running(sessions=[process.pid]))

        signals = ((signal.SIGKILL, 3.0),) if name in STOPPED_OUTRIGHT else (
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

    # ---- the accessibility bus

    def do_action_no_reply(self, accessible, index=0):
        """An action that opens a modal box would block a waiting call until the box closes,
        so the call is sent without waiting and the caller polls for the box instead."""
        Gio, GLib = self._gio, self._glib
        message = Gio.DBusMessage.new_method_call(
            accessible.app.bus_name, accessible.path,
            "org.a11y.atspi.Action", "DoAction")
        message.set_body(GLib.Variant("(i)", (index,)))
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        self.accessibility_bus.send_message(message, Gio.DBusSendMessageFlags.NONE)
        self.accessibility_bus.flush_sync(None)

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
        """The visible X windows of a process, as (id, title)."""
        result = subprocess.run(
            ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", ""],
            env=self.env, capture_output=True, text=True, timeout=DEADLINE)
        found = []
        for wid in result.stdout.split():
            try:
                found.append((wid, self.xdotool("getwindowname", wid).rstrip("\n")))
            except Failed:
                pass  # closed meanwhile
        return found

    def focus_window(self, wid):
        # Without a window manager nobody else gives a window the keyboard.
        self.xdotool("windowfocus", "--sync", wid)

    def keys(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)

    # ---- what the X server knows of a window

    def _x_tool(self, *argv):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True,
                                timeout=DEADLINE)
        if result.returncode != 0:
            raise Failed(f"{' '.join(argv)}: {result.stderr.strip()}")
        return result.stdout

    def x_property(self, wid, name):
        """The value of a window's property as xprop writes it, or None while it is unset;
        wid "-root" reads the root window's."""
        target = ["-root"] if wid == "-root" else ["-id", wid]
        line = self._x_tool("xprop", *target, "-notype", name).strip()
        if " = " in line:
            return line.split(" = ", 1)[1]
        # A window id comes as "NAME: window id # 0x...", an unset one as "NAME:  not found."
        # or, for a name no client ever used, "NAME:  no such atom on any window."
        value = line.split(":", 1)[1].strip() if ":" in line else ""
        return None if value.endswith(("not found.", "no such atom on any window.")) else value

    def work_area(self):
        """(x, y, width, height) of the screen that panels leave to windows, as the window
        manager tells it (_NET_WORKAREA of the first desktop), or the whole screen."""
        value = self.x_property("-root", "_NET_WORKAREA")
        if value:
            return tuple(int(side) for side in value.split(",")[:4])
        return (0, 0, *self.screen)

    def set_title(self, wid, title):
        """Names a window anew, as its program would: what its frame shows."""
        self._x_tool("xprop", "-id", wid, "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME",
                     title)
        self._x_tool("xprop", "-id", wid, "-f", "WM_NAME", "8s", "-set", "WM_NAME", title)

    def stable_picture(self, area, unlike=None):
        """The picture of an area of the screen once it has stopped changing (and, given
        unlike, no longer looks like that one)."""
        last = {"picture": None}

        def settled():
            picture = self.screenshot(area)
            before, last["picture"] = last["picture"], picture
            return (picture if before is not None and picture.rgb == before.rgb
                    and (unlike is None or picture.rgb != unlike.rgb) else None)

        return wait_until(settled, f"the picture at {area} to settle")

    def title_ink(self, wid):
        """The columns of its frame's title bar where the window's title is drawn: where the
        bar changes when the title becomes a dot. (Some window managers show another name
        for a window with an empty title; a dot lies within the title's span whether titles
        are centred or not.) The window is raised; a title bar that changes meanwhile for
        another reason (the keyboard focus coming or going) is measured again."""
        left, right, top, _ = self.frame_extents(wid)
        x, y, width, _, _ = self.window_geometry(wid)
        area = (x - left, y - top, width + left + right, top)
        title = self.xdotool("getwindowname", wid).rstrip("\n")
        self.xdotool("windowraise", wid)
        for _ in range(3):
            with_title = self.stable_picture(area)
            self.set_title(wid, ".")
            try:
                dotted = self.stable_picture(area, unlike=with_title)
            finally:
                self.set_title(wid, title)
            if self.stable_picture(area, unlike=dotted).rgb == with_title.rgb:
                return with_title.differing_columns(dotted)
        raise Failed(f"the title bar of window {wid} kept changing")

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the frame a window manager drew around the window,
        or None while it has drawn none."""
        value = self.x_property(wid, "_NET_FRAME_EXTENTS")
        return tuple(int(side) for side in value.split(",")) if value else None

    def request_state(self, wid, add, *states):
        """Asks the window manager, as a pager or a keyboard shortcut does, to add (or remove)
        _NET_WM_STATE_<state> for a window: a client message to the root window. xdotool of
        Debian 12 has no command for it, so libX11 is called directly."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

        display = x11.XOpenDisplay(self.display.encode())
        check(display, f"libX11 cannot open display {self.display}")
        try:
            atom = lambda name: x11.XInternAtom(display, name.encode(), 0)  # noqa: E731
            names = [atom(f"_NET_WM_STATE_{state}") for state in states] + [0, 0]
            event = ClientMessage(type=33, window=int(wid), message_type=atom("_NET_WM_STATE"),
                                  format=32)  # 33: ClientMessage
            event.data[:] = [1 if add else 0, names[0], names[1], 1, 0]  # 1: from an application
            substructure = (1 << 19) | (1 << 20)  # SubstructureNotify and SubstructureRedirect
            x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, substructure,
                           ctypes.byref(event))
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay(display)

    def x_icon_sizes(self, wid):
        """What xprop tells of the icons a window offers: a line "Icon (W x H):" each."""
        return self._x_tool("xprop", "-id", wid, "_NET_WM_ICON")

    def window_state(self, wid):
        """"Normal", "Iconic" or "Withdrawn", as the window manager set it, or None."""
        found = re.search(r"window state: (\w+)", self._x_tool("xprop", "-id", wid, "WM_STATE"))
        return found.group(1) if found else None

    def window_geometry(self, wid):
        """(x, y, width, height, viewable) of a window: its client area, without any frame."""
        info = self._x_tool("xwininfo", "-id", wid)

        def field(label):
            found = re.search(rf"^\s*{label}:\s*(\S+)", info, re.MULTILINE)
            check(found, f"xwininfo tells no {label} of window {wid}")
            return found.group(1)

        return (int(field("Absolute upper-left X")), int(field("Absolute upper-left Y")),
                int(field("Width")), int(field("Height")), field("Map State") == "IsViewable")

    # ---- pixels

    def screenshot(self, area=None):
        """The private X server's screen, or the area (x, y, width, height) of it: with
        xwayland, what weston shows in it. Read straight from the X server, which takes a
        few milliseconds, where a program to do it takes a tenth of a second."""
        if self._grabber is None:
            self._grabber = ScreenGrabber(self.screen_display)
        return self._grabber.grab(area or (0, 0, *self.screen))


class ScreenGrabber:
    """The pixels of the screen of an X server, through libX11 (XGetImage)."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                    ("blue_mask", ctypes.c_ulong)]

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        check(self.display, f"libX11 cannot open display {display}")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def grab(self, area):
        x, y, width, height = area
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, all_planes,
                                   z_pixmap)
        check(image, f"XGetImage of {area} failed")
        try:
            frame = image.contents
            check(frame.bits_per_pixel == 32 and frame.red_mask == 0xFF0000
                  and frame.blue_mask == 0xFF, "the screen is no 24-bit TrueColor one")
            line = frame.bytes_per_line
            raw = ctypes.string_at(frame.data, line * height)
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)
        rows = b"".join(raw[row * line : row * line + width * 4] for row in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]  # BGRX in memory
        return Image(width, height, bytes(rgb))

    def close(self):
        self.x11.XCloseDisplay(self.display)


def other_screen_readers():
    """The ids of the Orca processes of this user: Orca refuses to start beside one, wherever
    it runs on the machine."""
    result = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                            capture_output=True, text=True)
    return [int(pid) for pid in result.stdout.split()]


class ScreenReader:
    """Orca on the private buses, writing what it would say to a debug file: a line
    "SPEECH OUTPUT: '...'" for each utterance. It is kept from starting a speech server
    (which would outlive the desktop and hold Orca's start-up while it lives): no sound is
    needed for the log."""

    def __init__(self, desktop):
        self.log = os.path.join(desktop.workdir, "orca-debug.txt")
        if os.path.exists(self.log):
            os.remove(self.log)
        # Orca writes its debug file in blocks; the user's customizations, which it runs at
        # start, have it written line by line, so each utterance is read as it is made.
        settings = os.path.join(desktop.home, ".local", "share", "orca")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "orca-customizations.py"), "w") as customizations:
            customizations.write("import orca.debug\n"
                                 "if orca.debug.debugFile:\n"
                                 "    orca.debug.debugFile.reconfigure(line_buffering=True)\n")
        # Never --replace: that kills every Orca of the user on the machine, by name.
        orca = desktop.spawn("orca", ["orca", f"--debug-file={self.log}"],
                             env=dict(desktop.env, SPEECHD_CMD="/bin/false"))

        def ready():
            if orca.poll() is not None:
                with open(os.path.join(desktop.workdir, "orca.log"), errors="replace") as log:
                    if "Another screen reader process is already running" in log.read():
                        raise Skip("another Orca started meanwhile, and Orca will not start "
                                   "beside itself")
                raise Failed(f"orca ended with status {orca.returncode}; see orca.log")
            return "Screen reader on." in "".join(self.spoken())

        wait_until(ready, "Orca to start")

    def spoken(self, since=0):
        """What Orca has said, an utterance each, from the since-th on."""
        try:
            with open(self.log, errors="replace") as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return []
        said = [found.group(1) for found in
                (re.search(r"SPEECH OUTPUT: '(.*?)'\s*(\{.*)?$", line) for line in lines)
                 if found]
        return said[since:]

    def mark(self):
        return len(self.spoken())

    def wait_spoken(self, words, since=0):
        """Waits until Orca says something that holds words, after the mark since."""
        return wait_until(lambda: any(words in said for said in self.spoken(since)),
                          f"Orca to say {words!r} (it said {self.spoken(since)})")


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def read(cls, command, env=None):
        """The picture that an ImageMagick command (import, convert) gives, in 8-bit RGB.
        ImageMagick writes a PPM header of three lines: P6, the size, the largest value."""
        data = subprocess.run(command + ["-depth", "8", "ppm:-"], env=env, capture_output=True,
                              check=True, timeout=DEADLINE).stdout
        magic, size, maximum, rgb = data.split(b"\n", 3)
        check(magic == b"P6" and maximum == b"255", "the screenshot is no 8-bit PPM")
        width, height = map(int, size.split())
        return cls(width, height, rgb[: width * height * 3])

    def crop(self, x, y, width, height):
        x, y = max(0, x), max(0, y)
        width, height = min(width, self.width - x), min(height, self.height - y)
        rows = [self.rgb[((y + row) * self.width + x) * 3 : ((y + row) * self.width + x + width) * 3]
                for row in range(height)]
        return Image(width, height, b"".join(rows))

    def hue_counts(self):
        """How many pixels are clearly blue, yellow or red; grey, white and black count not.
        Goes by hue, not by channel margins: Qt 6.4 draws the information icon a deep blue,
        Qt 6.8 a lighter sky blue (70, 162, 218); both are what a user calls blue."""
        counts = {"blue": 0, "yellow": 0, "red": 0}
        rgb = self.rgb
        for i in range(0, len(rgb) - 2, 3):
            red, green, blue = rgb[i], rgb[i + 1], rgb[i + 2]
            if max(red, green, blue) - min(red, green, blue) < 60:
                continue  # too grey to name a colour
            hue = colorsys.rgb_to_hsv(red / 255, green / 255, blue / 255)[0] * 360
            if 180 <= hue <= 260:
                counts["blue"] += 1
            elif 30 <= hue <= 75:
                counts["yellow"] += 1
            elif hue < 20 or hue >= 340:
                counts["red"] += 1
        return counts

    def _pixel(self, x, y):
        at = (y * self.width + x) * 3
        return self.rgb[at : at + 3]

    def dark_gaps(self):
        """(left, right): the light columns between the edges of a light face (a button's, on
        its middle row) and the dark text on it, or None without text."""
        middle = self.height // 2
        face = [x for x in range(self.width) if min(self._pixel(x, middle)) > 180]
        if not face:
            return None
        left, right = face[0], face[-1]
        text = [x for x in range(left, right + 1)
                if any(max(self._pixel(x, y)) < 110 for y in range(3, self.height - 3))]
        return (text[0] - left, right - text[-1]) if text else None

    def differing_columns(self, other, threshold=48):
        """The columns where this picture and another of the same size differ clearly."""
        columns = set()
        for y in range(self.height):
            for x in range(self.width):
                mine, theirs = self._pixel(x, y), other._pixel(x, y)
                if max(abs(a - b) for a, b in zip(mine, theirs)) > threshold:
                    columns.add(x)
        return sorted(columns)

    def hue_columns(self, hue):
        """The columns that hold pixels of a hue ("red", "blue" or "yellow")."""
        return [x for x in range(self.width)
                if any(self.crop(x, y, 1, 1).hue_counts()[hue] for y in range(self.height))]

    def save_png(self, path):
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-",
                        "-strip", f"png:{path}"], input=self.rgb, check=True, timeout=DEADLINE)
