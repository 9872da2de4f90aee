# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for driving a program from outside: an X server, a session bus and the
accessibility bus with its registry, each started here in a session of its own and stopped
here with whatever it started."""

import colorsys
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
# What a desktop with a window manager takes besides.
WINDOW_MANAGER_TOOLS = {
    "openbox": "openbox",
    "xprop": "x11-utils",
    "xwininfo": "x11-utils",
}
# What a native Wayland desktop takes besides: weston's X11 backend inside the private X
# server gives it a seat (keyboard and pointer), which its headless backend lacks.
WAYLAND_TOOLS = {
    "weston": "weston",
    "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so": "qt6-wayland",
}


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


def missing_requirements(window_manager=False, wayland=False):
    missing = []
    tools = {**NEEDED_TOOLS, **(WINDOW_MANAGER_TOOLS if window_manager else {}),
             **(WAYLAND_TOOLS if wayland else {})}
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
    """Xvfb, a private session bus, the AT-SPI bus and registry, and with window_manager
    openbox framing the windows. Use as a context manager: everything started is stopped on
    leaving, whatever happened."""

    def __init__(self, workdir, window_manager=False, wayland=False):
        self.workdir = workdir
        self.window_manager = window_manager
        self.wayland = wayland
        self.wayland_display = None
        # Under the system's temporary folder, not the build tree: a socket's path (weston's,
        # the buses') must fit in 108 bytes, whatever folder the checkout is in.
        self.runtime_dir = None
        self.home = os.path.join(workdir, "home")
        self._started = []  # (name, Popen), in starting order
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

        # Xvfb picks a free display itself and tells it once it accepts clients.
        read_end, write_end = os.pipe()
        self.spawn(
            "xvfb",
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,),
        )
        os.close(write_end)
        self.display = ":" + self._read_line(read_end, "the X server's display number")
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

    def start_window_manager(self):
        # openbox takes the screen over well before it handles its first event: a window
        # mapped in between may never be framed. Its start-up command runs just before that
        # first event, so the command's mark says it is ready. There is no session manager to
        # talk to, and the home is empty, so the packaged settings apply.
        ready = os.path.join(self.workdir, "openbox-ready")
        if os.path.exists(ready):
            os.remove(ready)
        openbox = self.spawn(
            "openbox", ["openbox", "--sm-disable", "--startup", f"touch {shlex.quote(ready)}"])

        def managing():
            if openbox.poll() is not None:
                raise Failed(f"openbox ended with status {openbox.returncode}; see openbox.log")
            return os.path.exists(ready) and self.x_property("-root", "_NET_SUPPORTING_WM_CHECK")

        wait_until(managing, "openbox to manage the screen")

    def start_compositor(self):
        """weston in a window of the private X server, with a socket of its own in the
        private runtime folder; a program reaches it with program_env()."""
        name = "nimbrel-wayland"
        socket = os.path.join(self.runtime_dir, name)
        weston = self.spawn("weston", ["weston", "--backend=x11-backend.so", f"--socket={name}",
                                       "--width=1280", "--height=1000", "--idle-time=0"])

        def listening():
            if weston.poll() is not None:
                raise Failed(f"weston ended with status {weston.returncode}; see weston.log")
            return os.path.exists(socket)

        wait_until(listening, "weston to listen")
        self.wayland_display = name

    def program_env(self, **extra):
        """The environment for the program under test: X11 (xcb), or the Wayland compositor
        with no X server in sight."""
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if self.wayland:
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

        for sig, grace in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0)):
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

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the frame a window manager drew around the window,
        or None while it has drawn none."""
        value = self.x_property(wid, "_NET_FRAME_EXTENTS")
        return tuple(int(side) for side in value.split(",")) if value else None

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

    def screenshot(self):
        return Image.read(["import", "-window", "root"], self.env)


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

    def hue_columns(self, hue):
        """The columns that hold pixels of a hue ("red", "blue" or "yellow")."""
        return [x for x in range(self.width)
                if any(self.crop(x, y, 1, 1).hue_counts()[hue] for y in range(self.height))]

    def save_png(self, path):
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-",
                        "-strip", f"png:{path}"], input=self.rgb, check=True, timeout=DEADLINE)
