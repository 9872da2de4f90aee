# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A private Windows desktop under Wine: an X server on a display of its own (:81-:89), a
Wine prefix copied from a prepared one, and the Wine server of that prefix, each started and
stopped here with everything they started."""

import os
import re
import shutil
import subprocess
import sys

from harness import fonts, leftovers
from harness.checks import DEADLINE, Failed, check, wait_until
from harness.skips import Missing, Skip, missing_tools as missing_of, require
from harness.xdesktop import XDesktop

DISPLAYS = range(81, 90)
SCREEN = (1280, 1024)

# Tool, and the Debian package that brings it.
NEEDED_TOOLS = {
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "import": "imagemagick",
    "convert": "imagemagick",
    "wineserver": "wine",
}

# Debian's fonts-wine: the faces Wine brings for those of Windows, "MS Sans Serif" (a bitmap
# face, as on Windows), Tahoma for the dialogs, Marlett for the title-bar buttons.
WINE_FONTS = "/usr/share/wine/fonts"

# There is no window manager: Wine is told to be one. By default it hands each window to the
# window manager, makes the X window only the client area (539 x 310 for Nimbrel's window),
# leaves title bar and borders to the window manager, so that with none they are never
# drawn, and waits for it a second or two at every window shown or closed. Told otherwise,
# Wine draws the frames itself and the X window is the whole Windows window, frame and
# title bar included.
X11_DRIVER = "HKCU\\Software\\Wine\\X11 Driver"
X11_SETTINGS = {"Managed": "N", "Decorated": "N"}

# Binaries in the prefix are never written once it is made: a copy links them (most of the
# prefix's 700 MB) and copies the rest, which Wine may rewrite in place.
LINKED = (".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".ax", ".tlb", ".com")


def require_tools(wine):
    missing = missing_of(NEEDED_TOOLS)
    if not (wine and os.access(wine, os.X_OK)):
        missing.append(f"{wine or 'the Wine loader'} (Debian package wine64)")
    require(missing)


def hiding_wine_fonts(workdir):
    """The start of the command line of every Wine process of a Windows without fonts-wine.

    Wine 10 reads fonts-wine's folder by itself, whatever the prefix holds. Each process
    starts in a mount namespace of its own, where an empty, read-only file system lies over
    that folder; its children inherit the namespace, so Wine's services and desktop see the
    same. The mount must never reach the machine's own view: the namespace's mounts are made
    private, which the root of a chroot cannot be (it is no mount point); there they are left
    as they are once a trial mount is seen to stay in its namespace."""
    require(missing_of({"unshare": "util-linux", "mount": "mount"}))
    if os.geteuid() != 0:
        raise Missing(f"root, which mounts an empty file system over {WINE_FONTS} for the "
                      "test's Wine alone", "run the suite as root, as CI does")

    def hiding(propagation):
        return ["unshare", "--mount", "--propagation", propagation, "--", "sh", "-c",
                'mount -t tmpfs -o ro,size=4k nimbrel-no-wine-fonts "$0" && exec "$@"',
                WINE_FONTS]

    if subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "true"],
                      capture_output=True, timeout=DEADLINE).returncode == 0:
        return hiding("private")
    trial = os.path.join(workdir, "mount-trial")
    os.makedirs(trial, exist_ok=True)
    result = subprocess.run(["unshare", "--mount", "--propagation", "unchanged", "--", "mount",
                             "-t", "tmpfs", "nimbrel-mount-trial", trial],
                            capture_output=True, text=True, timeout=DEADLINE)
    check(result.returncode == 0, f"no mount in a namespace of the test's own: "
          f"{result.stderr.strip()}")
    # The namespace ended with the mount command: what is mounted here came through.
    came_through = os.path.ismount(trial)
    if came_through:
        check(subprocess.run(["umount", trial], timeout=DEADLINE).returncode == 0,
              f"a trial mount reached the machine's own view at {trial}, and umount failed")
    os.rmdir(trial)
    if came_through:
        raise Skip(f"this chroot shares its mounts with the machine's own: hiding {WINE_FONTS} "
                   "for the test would hide it for the whole machine")
    return hiding("unchanged")


def wine_environment(prefix, home, mark):
    """What every Wine process of a test runs with: nothing of the caller's Wine or Qt set-up
    (Wine drops QT_ variables, and WINEQT_X becomes QT_X in the program)."""
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "LANG": os.environ.get("LANG", "C.UTF-8"),
        "LC_ALL": os.environ.get("LC_ALL", "C.UTF-8"),
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        # No Mono or Gecko to offer, no menu entries for the prefix's programs.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        # No session bus: where none is named and dbus-x11 is installed, Wine has one started
        # (dbus-launch --autolaunch) that outlives the test.
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        leftovers.MARK: mark,
    }


def _run_logged(argv, env, log, timeout):
    with open(log, "ab") as out:
        return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.STDOUT, timeout=timeout).returncode


def prepare_prefix(wine, template):
    """Makes the prefix that the tests copy: booted, managing its own windows, and with
    fonts-wine's faces where Windows keeps its faces. Debian's Wine 8.0 looks for those
    faces below a path that does not resolve (Z:\\usr\\share\\wine\\../fonts), so installed
    alone they would never be seen."""
    require_tools(wine)
    shutil.rmtree(template, ignore_errors=True)
    os.makedirs(template)
    home = template + "-home"
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = wine_environment(template, home, template)
    log = template + ".log"
    try:
        check(_run_logged([wine, "wineboot", "-i"], env, log, 90) == 0,
              f"wineboot -i failed; see {log}")
        for name, value in X11_SETTINGS.items():
            check(_run_logged([wine, "reg", "add", X11_DRIVER, "/v", name, "/t", "REG_SZ",
                               "/d", value, "/f"], env, log, 30) == 0,
                  f"reg add failed; see {log}")
    finally:
        # The registry is written out as the server ends.
        folder = server_folder(template)
        _run_logged(["wineserver", "-k"], env, log, 30)
        _run_logged(["wineserver", "-w"], env, log, 30)
        remove_server_folder(folder)
        if os.path.exists(os.path.join(template, "wineserver")):
            os.remove(os.path.join(template, "wineserver"))
        shutil.rmtree(home, ignore_errors=True)
    faces = sorted(os.listdir(WINE_FONTS)) if os.path.isdir(WINE_FONTS) else []
    folder = os.path.join(template, "drive_c", "windows", "Fonts")
    for face in faces:
        os.symlink(os.path.join(WINE_FONTS, face), os.path.join(folder, face))
    print(f"prefix {template} ready, with {len(faces)} faces of fonts-wine")


def copy_prefix(template, prefix, wine_fonts=True):
    if not os.path.isfile(os.path.join(template, "system.reg")):
        raise Failed(f"no prepared Wine prefix at {template} (the test wine_e2e_prefix makes it)")
    shutil.rmtree(prefix, ignore_errors=True)

    def copy(source, target):
        if source.lower().endswith(LINKED):
            os.link(source, target)
        else:
            shutil.copy2(source, target)

    # Not the name of the template's server folder: the copy's server makes its own.
    shutil.copytree(template, prefix, symlinks=True, copy_function=copy,
                    ignore=lambda folder, names: ["wineserver"] if folder == template else [])
    if not wine_fonts:
        folder = os.path.join(prefix, "drive_c", "windows", "Fonts")
        for face in os.listdir(folder):
            if os.path.realpath(os.path.join(folder, face)).startswith(WINE_FONTS + "/"):
                os.remove(os.path.join(folder, face))


def has_wine_fonts(prefix):
    folder = os.path.join(prefix, "drive_c", "windows", "Fonts")
    return os.path.exists(os.path.join(folder, "sserife.fon"))


class WineDesktop(XDesktop):
    """Xvfb and the Wine server of a private prefix; on leaving, the prefix goes too."""

    # Wine's windows take typed keys more slowly.
    typing_delay = 30

    def __init__(self, workdir, wine, template, probe, wine_fonts=True):
        super().__init__(workdir, SCREEN)
        self.wine = wine
        self.template = template
        self.probe_exe = probe
        self.wine_fonts = wine_fonts
        self.hiding = []  # how Wine's programs start: see hiding_wine_fonts
        self.prefix = os.path.join(workdir, "prefix")
        self.home = os.path.join(workdir, "home")
        self.server = None

    def _start(self):
        # Without fonts-wine there is nothing to hide.
        if not self.wine_fonts and os.path.isdir(WINE_FONTS):
            self.hiding = hiding_wine_fonts(self.workdir)
        copy_prefix(self.template, self.prefix, self.wine_fonts)
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home, mode=0o700)
        self.env = wine_environment(self.prefix, self.home, self.workdir)
        # The host's faces that Wine adds to its own are pinned, as on Linux.
        self.env["FONTCONFIG_FILE"] = fonts.pinned_fonts(self.workdir, fonts.INSTALLED_FACES)
        self.start_x_server(DISPLAYS)
        self._start_session()

    def _start_session(self):
        # The server of the prefix, in the foreground of a session of ours, kept up between
        # programs: a program's exit does not take it and Wine's services down meanwhile.
        server = self.server = self.spawn(
            "wineserver", self.command("wineserver", "--foreground", "--persistent"))

        # A program started before it listens would start a server of its own.
        def listening():
            check(server.poll() is None,
                  f"wineserver ended with status {server.returncode}; see wineserver.log")
            folder = server_folder(self.prefix)
            return folder and os.path.exists(os.path.join(folder, "socket"))

        wait_until(listening, "the Wine server to listen")
        check(self._run_wine("wineboot") == 0, "wineboot failed in the copied prefix; see wine.log")

    def _end_session(self):
        """Ends every Wine process of the prefix, the server last, which writes the registry
        out as it ends."""
        try:
            _run_logged(self.command("wineserver", "-k"), self.env,
                        os.path.join(self.workdir, "wine.log"), 30)
        except subprocess.TimeoutExpired:
            print("warning: wineserver -k did not return", file=sys.stderr)

    def sign_in_again(self):
        """Ends the Windows session and starts a new one, as a user signs out and in again.
        Wine 10 gives each monitor its dpi only as a session starts (Wine 8 reads it anew in
        every program); Windows too asks for a sign-out before every program follows a new
        scale."""
        self._end_session()
        try:
            self.server.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failed("the Wine server did not end after wineserver -k") from None
        # A socket left behind would pass for the new server's.
        remove_server_folder(server_folder(self.prefix))
        self._start_session()

    def command(self, program, *args):
        """The command line of a Wine program (the loader, the server) on this desktop."""
        return [*self.hiding, program, *args]

    def start_program(self, name, exe, args=(), cwd=None, env=None, stdout=None):
        argv = self.command(self.wine, exe, *args)
        return self.spawn(name, argv, cwd=cwd, env=dict(self.env, **(env or {})), stdout=stdout)

    def _run_wine(self, *argv, timeout=DEADLINE * 3):
        return _run_logged(self.command(self.wine, *argv), self.env,
                           os.path.join(self.workdir, "wine.log"), timeout)

    def probe(self, *args):
        """What the probe tells of the Windows side, as its lines."""
        result = subprocess.run(self.command(self.wine, self.probe_exe, *args), env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=DEADLINE * 3)
        if result.returncode != 0:
            raise Failed(f"probe {' '.join(args)}: status {result.returncode}: "
                         f"{result.stderr.strip()}")
        return result.stdout.splitlines()

    def windows(self):
        """The visible top-level windows as Windows has them: (pid, title, outer, client),
        rectangles as (x, y, width, height) on the screen."""
        found = []
        for line in self.probe("windows"):
            pid, title, outer, client = line.split("\t")
            found.append((int(pid), unescape(title), tuple(map(int, outer.split(","))),
                          tuple(map(int, client.split(",")))))
        return found

    def stop(self):
        """Ends every Wine process of the prefix first, then what was started here."""
        if self.env and os.path.isdir(self.prefix):
            self._end_session()
        socket_folder = server_folder(self.prefix) if os.path.isdir(self.prefix) else None
        left = super().stop()
        shutil.rmtree(self.prefix, ignore_errors=True)
        remove_server_folder(socket_folder)
        return left


def server_folder(prefix):
    """Where the prefix's server keeps its socket: a folder named for the prefix's device
    and inode, in /tmp/.wine-UID, or in the folder whose name Debian's Wine writes into the
    prefix's file "wineserver"."""
    status = os.stat(prefix)
    base = f"/tmp/.wine-{os.getuid()}"
    try:
        with open(os.path.join(prefix, "wineserver")) as named:
            base = os.path.join("/tmp", named.read().strip())
    except FileNotFoundError:
        pass
    return os.path.join(base, f"server-{status.st_dev:x}-{status.st_ino:x}")


def remove_server_folder(folder):
    """The server's socket folder, and the folder of Debian's Wine around it once empty."""
    if not folder or not os.path.basename(folder).startswith("server-"):
        return
    shutil.rmtree(folder, ignore_errors=True)
    around = os.path.dirname(folder)
    if re.fullmatch(r"/tmp/(\.wine-\d+|wine-\w+)", around):
        try:
            os.rmdir(around)
        except OSError:
            pass  # another prefix's server is there too


_ESCAPES = {"r": "\r", "n": "\n", "t": "\t"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: _ESCAPES.get(m.group(1), m.group(1)), text)
