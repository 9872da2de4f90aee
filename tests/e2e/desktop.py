# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for the Linux program: an X server, a session bus and the accessibility
bus with its registry, and as a scenario asks a window manager, weston or Orca beside
them."""

import ctypes
import ctypes.util
import importlib.util
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from harness import leftovers
from harness.checks import DEADLINE, STEP, Failed, check, wait_until
from harness.skips import missing_tools
from harness.xdesktop import XDesktop, die_with_parent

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
# What one of them takes besides: kwin draws no frame at all without its decoration, a Qt 5
# plugin on Debian 12 (KDecoration 2), a Qt 6 one on Debian 13 (KDecoration 3).
WINDOW_MANAGER_EXTRAS = {
    "kwin_x11": {"/usr/lib/*/qt[56]/plugins/org.kde.kdecoration[23]/*breeze*.so":
                 "kwin-style-breeze"},
}
WINDOW_MANAGERS = {
    "openbox": (["openbox", "--sm-disable"], "openbox"),
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"], "mutter"),
    "metacity": (["metacity", "--replace", "--sm-disable"], "metacity"),
    "kwin_x11": (["kwin_x11", "--replace"], "kwin-x11"),
    "fluxbox": (["fluxbox"], "fluxbox"),
    "icewm": (["icewm"], "icewm"),
    "xfwm4": (["xfwm4", "--compositor=off", "--sm-client-disable"], "xfwm4"),
}
# How long a title bar may take to be drawn anew once its title is back, even on a loaded
# machine: one that keeps its picture longer never showed the other title.
TITLE_REDRAWN = 2.0  # s
# What a native Wayland desktop takes besides: weston's X11 backend inside the private X
# server gives it a seat (keyboard and pointer), which its headless backend lacks.
WAYLAND_TOOLS = {
    "weston": "weston",
    "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so": "qt6-wayland",
}
# What weston's X server for X11 clients takes besides.
XWAYLAND_TOOLS = {"weston": "weston", "Xwayland": "xwayland", "xprop": "x11-utils",
                  "xwininfo": "x11-utils"}


def missing_requirements(window_manager=None, wayland=False, xwayland=False,
                         screen_reader=False):
    """What the machine lacks for a desktop with this window manager (a name of
    WINDOW_MANAGERS, or None), with wayland weston, with xwayland weston's X server, with
    screen_reader Orca."""
    tools = {**NEEDED_TOOLS, **(WAYLAND_TOOLS if wayland else {}),
             **(XWAYLAND_TOOLS if xwayland else {}),
             **(SCREEN_READER_TOOLS if screen_reader else {})}
    if window_manager:
        command, package = WINDOW_MANAGERS[window_manager]
        tools.update(WINDOW_MANAGER_TOOLS)
        tools[command[0]] = package
        tools.update(WINDOW_MANAGER_EXTRAS.get(window_manager, {}))
    missing = missing_tools(tools)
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


class Desktop(XDesktop):
    """Xvfb, a private session bus, the AT-SPI bus and registry, and with window_manager (a
    name of WINDOW_MANAGERS) that window manager framing the windows; with wayland weston
    in the X server, and with xwayland too the X server weston runs for X11 clients."""

    # fluxbox acts on SIGTERM only at its next X event.
    stopped_outright = frozenset({"fluxbox"})

    def __init__(self, workdir, window_manager=None, wayland=False, xwayland=False,
                 screen=(1280, 1024), screen_reader=False):
        super().__init__(workdir, screen)
        self.screen_reader = screen_reader
        self.window_manager = window_manager
        self.wayland = wayland or xwayland
        self.xwayland = xwayland
        self.wayland_display = None
        # Under the system's temporary folder, not the build tree: a socket's path (weston's,
        # the buses') must fit in 108 bytes, whatever folder the checkout is in.
        self.runtime_dir = None
        self.home = os.path.join(workdir, "home")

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

        # Where other X servers on the machine keep to numbers of their own, these keep
        # to NIMBREL_E2E_DISPLAYS=FIRST-LAST.
        numbers = os.environ.get("NIMBREL_E2E_DISPLAYS")
        if numbers:
            first, last = (int(number) for number in numbers.split("-"))
            self.start_x_server(range(first, last + 1))
        else:
            self.start_x_server()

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
            die_with_parent(["xmessage", "-title", title, "-geometry", "+0+0", "probe"]),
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
        left = super().stop()
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None
        return left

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

    # ---- what the X server knows of a window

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

    def title_ink(self, wid):
        """The columns of its frame's title bar where the window's title is drawn: where the
        bar changes when the title becomes a dot. (Some window managers show another name
        for a window with an empty title; a dot lies within the title's span whether titles
        are centred or not.) The window is raised; a title bar that changes meanwhile for
        another reason (the keyboard focus coming or going) is measured again, as is one that
        shows no title yet (a loaded window manager fades a new window in, or draws its title
        late) and one not yet on screen (mutter shows a window a moment after it has framed
        it: what changed then was the window coming, and the bar stays so once the title is
        back)."""
        left, right, top, _ = self.frame_extents(wid)
        x, y, width, _, _ = self.window_geometry(wid)
        area = (x - left, y - top, width + left + right, top)
        title = self.xdotool("getwindowname", wid).rstrip("\n")
        self.xdotool("windowraise", wid)
        bar = f"the title bar at {area}"
        for _ in range(3):
            with_title = self.stable_picture(area, what=f"{bar} to settle")
            self.set_title(wid, ".")
            try:
                dotted = self.stable_picture(area, unlike=with_title,
                                             what=f"{bar} to change for the title '.'")
            finally:
                self.set_title(wid, title)
            try:
                again = self.stable_picture(area, unlike=dotted, deadline=TITLE_REDRAWN,
                                            what=f"{bar} to show {title!r} again")
            except Failed:
                continue  # what changed was not the title: the window came on screen meanwhile
            if again.rgb == with_title.rgb:
                columns = with_title.differing_columns(dotted)
                if columns:
                    return columns
        raise Failed(f"the title bar of window {wid} kept changing, or showed no title")

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the frame a window manager drew around the window,
        or None while it has drawn none."""
        value = self.x_property(wid, "_NET_FRAME_EXTENTS")
        return tuple(int(side) for side in value.split(",")) if value else None

    def request_state(self, wid, add, *states):
        """Asks the window manager, as a pager or a keyboard shortcut does, to add (or remove)
        _NET_WM_STATE_<state> for a window: a client message to the root window. xdotool of
        Debian 12 has no command for it."""
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

        with XLib(self.display) as x11:
            names = [x11.atom(f"_NET_WM_STATE_{state}") for state in states] + [0, 0]
            event = ClientMessage(type=33, window=int(wid),
                                  message_type=x11.atom("_NET_WM_STATE"),
                                  format=32)  # 33: ClientMessage
            event.data[:] = [1 if add else 0, names[0], names[1], 1, 0]  # 1: from an application
            substructure = (1 << 19) | (1 << 20)  # SubstructureNotify and SubstructureRedirect
            x11.lib.XSendEvent(x11.display, x11.lib.XDefaultRootWindow(x11.display), 0,
                               substructure, ctypes.byref(event))

    def set_wm_state(self, wid, state):
        """Sets a window's WM_STATE to "Normal" or "Iconic", as a window manager does as it
        maps or minimises the window: what the toolkit tells a minimised window by. xprop
        cannot write a property of the type WM_STATE."""
        values = (ctypes.c_long * 2)({"Normal": 1, "Iconic": 3}[state], 0)  # no icon window
        with XLib(self.display) as x11:
            wm_state = x11.atom("WM_STATE")
            x11.lib.XChangeProperty(x11.display, int(wid), wm_state, wm_state, 32, 0,  # replace
                                    ctypes.cast(values, ctypes.c_void_p), 2)

    def x_icon_sizes(self, wid):
        """What xprop tells of the icons a window offers: a line "Icon (W x H):" each."""
        return self._x_tool("xprop", "-id", wid, "_NET_WM_ICON")

    def window_state(self, wid):
        """"Normal", "Iconic" or "Withdrawn", as the window manager set it, or None."""
        found = re.search(r"window state: (\w+)", self._x_tool("xprop", "-id", wid, "WM_STATE"))
        return found.group(1) if found else None


class XLib:
    """libX11 on a connection of its own to the display, for what the X tools cannot do;
    what is asked of the server is done by the time the block ends."""

    def __init__(self, display):
        self.name = display
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.display = None

    def __enter__(self):
        self.display = self.lib.XOpenDisplay(self.name.encode())
        check(self.display, f"libX11 cannot open display {self.name}")
        return self

    def __exit__(self, *exception):
        try:
            self.lib.XSync(self.display, 0)
        finally:
            self.lib.XCloseDisplay(self.display)

    def atom(self, name):
        return self.lib.XInternAtom(self.display, name.encode(), 0)


# Orca will not start while pgrep finds another process of the user named orca, wherever on
# the machine and for whatever desktop it runs. The pgrep it finds here knows of none: on this
# desktop there is none.
PGREP_FINDING_NONE = "#!/bin/sh\nexit 1\n"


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
        tools = os.path.join(desktop.workdir, "orca-tools")
        os.makedirs(tools, exist_ok=True)
        with open(os.path.join(tools, "pgrep"), "w") as pgrep:
            pgrep.write(PGREP_FINDING_NONE)
        os.chmod(os.path.join(tools, "pgrep"), 0o755)
        # Another user's Orca, as the machine may run one (another desktop's, under the same
        # account, as on a shared test machine): this one must start all the same.
        decoy = os.path.join(desktop.workdir, "other-orca", "orca")
        os.makedirs(os.path.dirname(decoy), exist_ok=True)
        shutil.copy(shutil.which("sleep"), decoy)
        desktop.spawn("other-orca", [decoy, "infinity"])
        # Never --replace: that kills every Orca of the user on the machine, by name.
        orca = desktop.spawn("orca", ["orca", f"--debug-file={self.log}"],
                             env=dict(desktop.env, SPEECHD_CMD="/bin/false",
                                      PATH=tools + os.pathsep + desktop.env["PATH"]))

        def ready():
            if orca.poll() is not None:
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
