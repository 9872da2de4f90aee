# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installer and the uninstaller under Wine, driven page by page from the keyboard as a
user drives them, where they must ask: while Nimbrel runs, and when Nimbrel is installed in
another folder.

usage: installer.py SCENARIO WINE TEMPLATE PROBE SETUP

Runs in the current folder: logs and screenshots stay there. Exits 0 on a pass, 1 on a
failure, 77 for a skip."""

import hashlib
import os
import sys

import wine
from harness.checks import DEADLINE, Failed, check, wait_until
from harness.runner import run_test
from scenarios import Program, exit_by_menu, fresh_folder, picture_on_failure
from wine import WineDesktop

VERSION = os.environ.get("NIMBREL_VERSION", "")
# How the captions of the installer's window and of its boxes start.
SETUP_TITLE = f"Nimbrel {VERSION} Setup"
UNINSTALL_TITLE = f"Nimbrel {VERSION} Uninstall"
# The folders of these checks have no blanks, so that the uninstaller's in-place switch _?=
# reaches it unquoted.
FOLDER = "C:\\Nimbrel"
OTHER_FOLDER = "C:\\Tools\\Nimbrel"
# ERROR_SHARING_VIOLATION, which a run that Nimbrel's running stopped ends with.
RUNNING_STATUS = 32
RUNNING = "Nimbrel is running, so it cannot be replaced."
RUNNING_UNINSTALL = "Nimbrel is running, so it cannot be removed."


class Wizard:
    """The installer or the uninstaller, one process, its window and its boxes."""

    def __init__(self, desktop, out, exe, args, title, name):
        self.desktop = desktop
        self.out = out
        self.title = title
        self.name = name
        self.process = desktop.start_program(name, exe, args, cwd=out)

    def windows(self):
        """Each of its windows whose title starts with its title: (rectangle on the screen,
        [text, ...])."""
        found = []
        for line in self.desktop.probe("windows-texts", self.title):
            rectangle, *texts = line.split("\t")
            found.append((tuple(map(int, rectangle.split(","))),
                          [wine.unescape(text) for text in texts]))
        return found

    def x_window(self, rectangle):
        """Its X window at that rectangle: Wine draws the frames, so the two agree."""
        return next((wid for wid in self.desktop.windows_of(self.process.pid)
                     if self.desktop.window_geometry(wid)[:4] == rectangle), None)

    def wait_page(self, text):
        """Waits until the wizard's page shows a text that starts with text."""
        def shown():
            check(self.process.poll() is None,
                  f"the {self.name} ended with status {self.process.returncode} "
                  f"before showing {text!r}")
            return any(t.startswith(text) for _, texts in self.windows() for t in texts)

        wait_until(shown, f"the {self.name} to show {text!r}", deadline=DEADLINE * 3)

    def next_page(self, now, then):
        """On the page that shows now, the default button (Next, Install, Uninstall), then
        waits for the page that shows then."""
        self.wait_page(now)
        self.press("Return")
        if then:
            self.wait_page(then)

    def press(self, *keys):
        """Keys to its wizard window, the one with the Cancel button and more."""
        def wizard():
            return next((self.x_window(rectangle) for rectangle, texts in self.windows()
                         if "Cancel" in texts and len(texts) > 3), None)

        self.desktop.focus_window(wait_until(wizard, f"the {self.name}'s window"))
        self.desktop.keys(*keys)

    def wait_box(self, buttons, picture):
        """The box among its windows that has these buttons: (its X window, its texts); its
        picture is kept in PICTURE.png."""
        def found():
            check(self.process.poll() is None,
                  f"the {self.name} ended with status {self.process.returncode} "
                  f"before asking")
            for rectangle, texts in self.windows():
                if all(button in texts for button in buttons):
                    wid = self.x_window(rectangle)
                    return wid and (wid, rectangle, texts)
            return None

        wid, rectangle, texts = wait_until(found, f"a box with {buttons}",
                                           deadline=DEADLINE * 3)
        self.desktop.stable_picture(rectangle, drawn=True, what="the box to be drawn").save_png(
            os.path.join(self.out, f"{picture}.png"))
        print(f"the box asks: {texts}")
        return wid, texts

    def answer(self, wid, key):
        self.desktop.focus_window(wid)
        self.desktop.keys(key)
        wait_until(lambda: wid not in self.desktop.windows_of(self.process.pid),
                   "the box to close")

    def wait_exit(self):
        try:
            return self.process.wait(timeout=DEADLINE * 3)
        except Exception:
            raise Failed(f"the {self.name} did not end; it shows {self.windows()}") from None


def drive_c(desktop):
    return os.path.join(desktop.prefix, "drive_c")


def unix_path(desktop, path):
    return os.path.join(drive_c(desktop), *path.split("\\")[1:])


def state_of(desktop, *folders):
    """Every file below the folders with its SHA-256: what "nothing changed" means."""
    state = {}
    for folder in folders:
        top = unix_path(desktop, folder)
        for root, _, files in os.walk(top):
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as content:
                    state[os.path.relpath(path, drive_c(desktop))] = \
                        hashlib.sha256(content.read()).hexdigest()
    return state


def install_silently(desktop, setup, folder):
    process = desktop.start_program("setup-silent", setup, ("/S", f"/D={folder}"))
    status = process.wait(timeout=DEADLINE * 6)
    check(status == 0, f"the silent install into {folder} ended with status {status}")
    check(os.path.isfile(unix_path(desktop, f"{folder}\\Nimbrel.exe")),
          f"the silent install made no {folder}\\Nimbrel.exe")


def start_installed(desktop, folder, out):
    """The installed Nimbrel.exe, running with its window up."""
    scratch = os.path.join(out, "scratch")
    os.makedirs(scratch, exist_ok=True)
    program = Program.start(desktop, f"{FOLDER}\\Nimbrel.exe", scratch)
    program.wait_main()
    return program


def close_by_hand(desktop, program):
    """Closes Nimbrel as a user does while the installer's box stands in front of it: a click
    on the strip of its window that shows at the left brings it forward, then File > Exit."""
    x, y, _, height, _ = desktop.window_geometry(program.main_id)
    desktop.click(x + 8, y + height // 2)
    exit_by_menu(program)


def to_the_folder_page(installer):
    installer.next_page(f"Welcome to Nimbrel {VERSION} Setup", "License Agreement")
    installer.next_page("License Agreement", "Choose Install Location")


def replace_running(desktop, setup, out):
    """An upgrade while Nimbrel runs says so and offers Retry; once the user has closed it,
    Retry installs."""
    install_silently(desktop, setup, FOLDER)
    # A changed file shows whether the upgrade replaced it.
    guide = unix_path(desktop, f"{FOLDER}\\Nimbrel.doc")
    with open(guide, "rb") as original:
        shipped = original.read()
    with open(guide, "wb") as changed:
        changed.write(b"an older guide\r\n")
    program = start_installed(desktop, FOLDER, out)
    before = state_of(desktop, FOLDER)

    installer = Wizard(desktop, out, setup, (f"/D={FOLDER}",), SETUP_TITLE, "installer")
    to_the_folder_page(installer)
    installer.press("Return")  # Install
    box, texts = installer.wait_box(("&Retry", "Cancel"), "running")
    check(any(text.startswith(RUNNING) for text in texts), f"the box says {texts}")
    check(state_of(desktop, FOLDER) == before, "the installed files changed before Retry")

    close_by_hand(desktop, program)
    installer.answer(box, "Return")  # Retry, the default button
    installer.wait_page("Completing")
    installer.press("Return")  # Finish
    status = installer.wait_exit()
    check(status == 0, f"the installer ended with status {status}")
    with open(guide, "rb") as installed:
        check(installed.read() == shipped, "the upgrade left the older Nimbrel.doc")


def cancel_running(desktop, setup, out):
    """Cancel on the question while Nimbrel runs leaves everything as it was."""
    install_silently(desktop, setup, FOLDER)
    program = start_installed(desktop, FOLDER, out)
    before = state_of(desktop, FOLDER)
    installer = Wizard(desktop, out, setup, (f"/D={FOLDER}",), SETUP_TITLE, "installer")
    to_the_folder_page(installer)
    installer.press("Return")
    box, _ = installer.wait_box(("&Retry", "Cancel"), "running")
    installer.answer(box, "Escape")  # Cancel
    status = installer.wait_exit()
    check(status == RUNNING_STATUS, f"the installer ended with status {status}, "
          f"not {RUNNING_STATUS}")
    check(state_of(desktop, FOLDER) == before, "the installed files changed")
    program.check_running()
    exit_by_menu(program)


def uninstall_running(desktop, setup, out):
    """The uninstaller, while Nimbrel runs, says so; Cancel leaves Nimbrel installed."""
    install_silently(desktop, setup, FOLDER)
    program = start_installed(desktop, FOLDER, out)
    before = state_of(desktop, FOLDER)
    # In place, so that the process asked is the one started here.
    uninstaller = Wizard(desktop, out, f"{FOLDER}\\Uninstall.exe", (f"_?={FOLDER}",),
                         UNINSTALL_TITLE, "uninstaller")
    box, texts = uninstaller.wait_box(("&Retry", "Cancel"), "uninstall-running")
    check(any(text.startswith(RUNNING_UNINSTALL) for text in texts), f"the box says {texts}")
    uninstaller.answer(box, "Escape")
    status = uninstaller.wait_exit()
    check(status == RUNNING_STATUS, f"the uninstaller ended with status {status}, "
          f"not {RUNNING_STATUS}")
    check(state_of(desktop, FOLDER) == before, "the installed files changed")
    exit_by_menu(program)


def other_folder(desktop, setup, out):
    """Installing into another folder offers to remove the earlier installation: No goes
    back to the folder page with nothing changed, Yes moves Nimbrel; records stay."""
    install_silently(desktop, setup, FOLDER)
    record = unix_path(desktop, f"{FOLDER}\\NB_DATA")
    with open(record, "wb") as data:
        data.write(b"12,0,15\r\n")
    before = state_of(desktop, FOLDER)

    installer = Wizard(desktop, out, setup, (f"/D={OTHER_FOLDER}",), SETUP_TITLE, "installer")
    to_the_folder_page(installer)
    installer.press("Return")
    box, texts = installer.wait_box(("&Yes", "&No"), "other-folder")
    check(any(text.startswith(f"Nimbrel is installed in {FOLDER}.") and OTHER_FOLDER in text
              for text in texts), f"the box says {texts}")
    installer.answer(box, "n")
    installer.wait_page("Choose Install Location")
    check(state_of(desktop, FOLDER, OTHER_FOLDER) == before, "No changed the installations")

    installer.press("Return")
    box, _ = installer.wait_box(("&Yes", "&No"), "other-folder-again")
    installer.answer(box, "y")
    installer.wait_page("Completing")
    installer.press("Return")
    status = installer.wait_exit()
    check(status == 0, f"the installer ended with status {status}")
    left = sorted(os.listdir(unix_path(desktop, FOLDER)))
    check(left == ["NB_DATA"], f"the earlier folder holds {left}")
    with open(record, "rb") as data:
        check(data.read() == b"12,0,15\r\n", "the record in the earlier folder changed")
    check(os.path.isfile(unix_path(desktop, f"{OTHER_FOLDER}\\Nimbrel.exe")),
          f"nothing was installed into {OTHER_FOLDER}")


SCENARIOS = {scenario.__name__: scenario
             for scenario in (replace_running, cancel_running, uninstall_running, other_folder)}


def run(name, wine_loader, template, probe, setup):
    wine.require_tools(wine_loader)
    check(VERSION, "NIMBREL_VERSION is not set")
    check(os.path.isfile(setup), f"no installer at {setup} (the test windows_packages makes it)")
    out = fresh_folder()
    with WineDesktop(out, wine_loader, template, probe) as desktop, \
            picture_on_failure(desktop, out, name):
        SCENARIOS[name](desktop, setup, out)


def main(argv):
    if len(argv) != 6 or argv[1] not in SCENARIOS:
        print(__doc__.strip(), "\nscenarios:", " ".join(SCENARIOS), file=sys.stderr)
        return 2
    return run_test(f"installer {argv[1]}", run, *argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
