# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end scenarios: the built Nimbrel on a private X server, driven from outside.

usage: scenarios.py NIMBREL SCENARIO

Runs in the current folder: the program's scratch folder, its logs and the screenshots stay
there for a look after a failing run. Exits 0 on a pass, 1 on a failure, 77 for a skip."""

import os
import re
import resource
import shutil
import subprocess
import sys
import time

import facefile
from desktop import WINDOW_MANAGERS, Desktop, missing_requirements
from harness import fonts
from harness.checks import DEADLINE, Failed, check, expect_equal, holds_for, wait_until
from harness.image import Image
from harness.runner import run_test
from harness.skips import Skip, missing_tools, require
from program import FIELDS, Nimbrel

TITLE = "Nimbrel"
JUMP, GOIN = 0, 1
INITIAL_CAPTIONS = ("Shutup and Jump!", "Go In")
DEFAULT_FIELDS = ("120", "13500", "2500")
EMPTY_FIELDS = ("", "", "")


def lines(*text):
    return "\r\n".join(text)


REFUSAL = "All values must be entred to continue!"
CRASH = lines(
    "Yeah right! ZERO terminal velocity?",
    "Guess you're what's known as a",
    "REAL Floater!..........",
    "",
    "And you also just crashed the program lame-brain!",
    "(It's a math thing - division by zero ...)",
    "",
    "Have a nice day!",
)


def expect_window(nimbrel, fields, results, captions, focus):
    expect_equal(nimbrel.field_texts(), fields, "field texts")
    expect_equal(nimbrel.results(), results, "result labels")
    expect_equal(nimbrel.captions(), captions, "button captions")
    nimbrel.keys()  # a closed box leaves the keyboard nowhere; the window keeps its focus control
    expect_equal(nimbrel.focused(), focus, "keyboard focus")


def wait_results(nimbrel, results, captions):
    wait_until(lambda: nimbrel.results() == results and nimbrel.captions() == captions,
               f"results {results} and captions {captions}")


def expect_ends(nimbrel, status):
    expect_equal(nimbrel.wait_exit(), status, "exit status of Nimbrel")


# ---- scenarios


def defaults(nimbrel, out):
    """The window as it starts, its keyboard, and both buttons on the default inputs."""
    check(nimbrel.window.name.startswith(" Nimbrel V.3"), f"window title {nimbrel.window.name!r}")
    expect_equal(nimbrel.field_texts(), DEFAULT_FIELDS, "field texts at start")
    expect_equal(nimbrel.results(), ("", ""), "result labels at start")
    expect_equal(nimbrel.captions(), INITIAL_CAPTIONS, "button captions at start")
    for menu, items in (("File", ["About", "Help", "Exit"]), ("No Fear", ["Bounce", "Cum Time Record"])):
        top = nimbrel.find(nimbrel.find(nimbrel.window, role="menu bar"), role="menu item", name=menu)
        expect_equal([item.name for item in nimbrel.find_all(top, role="menu item")[1:]], items,
                     f"items of the {menu} menu")

    # 5000 twips high (15 to a pixel), the golden ratio as wide, centred on the 1280x1024 screen.
    x, y, width, height = nimbrel.extents(nimbrel.window)
    check(abs(height - 5000 / 15) <= 1, f"window height {height} px")
    check(abs(width - height * 1.6180339887) <= 1, f"window width {width} px for height {height}")
    check(abs(x + width / 2 - 640) <= 1 and abs(y + height / 2 - 512) <= 1,
          f"window at {x},{y} is not centred")

    nimbrel.keys()  # the keyboard goes to the window; the focus is on cmdJump from the start
    expect_equal(nimbrel.focused(), "cmdJump", "focus at start")
    for expected in ("cmdGoin", *FIELDS, "cmdJump"):
        nimbrel.desktop.keys("Tab")
        wait_until(lambda: nimbrel.focused() == expected, f"Tab to reach {expected}")

    nimbrel.desktop.keys("space")  # Space presses the focused cmdJump
    wait_results(nimbrel, ("68 seconds", ""), ("Total Nimbrel Time  ", "Go In"))
    nimbrel.expect_no_box()
    nimbrel.keys("alt+g")
    wait_results(nimbrel, ("68 seconds", "14 seconds"),
                 ("Total Nimbrel Time  ", "You Hit the Deck in  "))
    nimbrel.expect_no_box()
    nimbrel.screenshot(os.path.join(out, "defaults-after-calculation.png"))
    expect_equal(nimbrel.field_texts(), DEFAULT_FIELDS, "field texts after calculating")


def refusal(nimbrel, out):
    """An empty field: refused, and the window cleared; the next click is refused again."""
    nimbrel.set_field("Exit Altitude", "")
    nimbrel.keys("alt+s")
    box = nimbrel.wait_box()
    box.expect(TITLE, REFUSAL, icon="warning")
    expect_equal(nimbrel.results(), ("", ""), "result labels behind the refusal")
    box.press("OK")
    wait_until(lambda: nimbrel.field_texts() == EMPTY_FIELDS, "the fields to be cleared")
    expect_window(nimbrel, EMPTY_FIELDS, ("", ""), INITIAL_CAPTIONS, "Terminal Velocity")
    nimbrel.expect_no_box()

    nimbrel.press(GOIN)
    box = nimbrel.wait_box()
    box.expect(TITLE, REFUSAL, icon="warning")
    box.key("Return")
    expect_window(nimbrel, EMPTY_FIELDS, ("", ""), INITIAL_CAPTIONS, "Terminal Velocity")
    nimbrel.expect_no_box()


def reset(nimbrel, out):
    """Typed altitudes that are equal: one joke, then the initial inputs come back."""
    nimbrel.keys()
    for _ in range(3):  # cmdJump, cmdGoin, txtTV, txtAX
        nimbrel.desktop.keys("Tab")
    wait_until(lambda: nimbrel.focused() == "Exit Altitude", "Tab to reach Exit Altitude")
    for caption in ("Exit Altitude", "Deploy Altitude"):
        nimbrel.desktop.keys("ctrl+a")
        nimbrel.desktop.type_text("15999")
        wait_until(lambda: nimbrel.field_text(caption) == "15999", f"15999 typed into {caption}")
        nimbrel.desktop.keys("Tab")
    nimbrel.keys("alt+g")
    box = nimbrel.wait_box()
    box.expect(TITLE, lines("You're doing a CRW jump!", "(You don't get no Nimbrel time for that!)"),
               icon="information")
    # The result stays in view until the box is answered.
    expect_equal(nimbrel.results(), ("", "91 seconds"), "result labels behind the box")
    expect_equal(nimbrel.captions(), ("Shutup and Jump!", "You Hit the Deck in  "),
                 "captions behind the box")
    box.key("Return")
    wait_until(lambda: nimbrel.field_texts() == DEFAULT_FIELDS, "the initial inputs to come back")
    expect_window(nimbrel, DEFAULT_FIELDS, (" Bogus ", " Bogus "), INITIAL_CAPTIONS,
                  "Terminal Velocity")
    nimbrel.expect_no_box()
    # The restored texts are what the next calculation reads.
    nimbrel.press(JUMP)
    wait_results(nimbrel, ("68 seconds", " Bogus "), ("Total Nimbrel Time  ", "Go In"))
    nimbrel.expect_no_box()


def below_ground(nimbrel, out):
    """A deployment altitude below the ground: the count of seconds, then the end."""
    nimbrel.set_field("Deploy Altitude", "-13500")
    nimbrel.press(JUMP)
    box = nimbrel.wait_box()
    # 13500 / 120 * 0.68 is 76.5, which goes to the even 76.
    box.expect(TITLE, lines("Too late to pull now SkyGod...", "...you went in 76 seconds ago!",
                            "HaHaHa..."), icon="warning")
    expect_equal(nimbrel.results(), ("158 seconds", ""), "result labels behind the box")
    box.press("OK")
    expect_ends(nimbrel, 0)


def zero_velocity(nimbrel, out):
    """A zero terminal velocity crashes the calculation: the failure message, then the end."""
    nimbrel.set_field("Terminal Velocity", "0")
    nimbrel.keys("alt+g")
    box = nimbrel.wait_box()
    box.expect(TITLE, CRASH, icon="warning")
    expect_equal(nimbrel.results(), ("", ""), "result labels behind the failure message")
    expect_equal(nimbrel.captions(), INITIAL_CAPTIONS, "captions behind the failure message")
    box.key("Return")
    expect_ends(nimbrel, 0)


def about_help(nimbrel, out):
    """About and Help from the keyboard's menus; neither changes anything."""
    nimbrel.menu_keys("f", "a")
    box = nimbrel.wait_box()
    check(box.title.startswith("Nimbrel Ver 3.0"), f"About title {box.title!r}")
    text = box.text.split("\r\n")
    expect_equal(len(text), 9, f"number of lines in About {box.text!r}")
    expect_equal([text[i] for i in (0, 1, 2, 5, 7, 8)],
                 ["Nimbrel Time Calculator and", "Cumulative Nimbrel Time Record.", "", "", "",
                  "Blue Skies - White Clouds - Ground Rush!"], "fixed lines of About")
    check(all(text[i] for i in (3, 4, 6)), f"About has empty credit lines: {text}")
    expect_equal(box.buttons, ["OK"], "buttons of About")
    expect_equal(box.icon(), "information", "icon of About")
    box.key("Return")

    nimbrel.menu_keys("f", "h")
    box = nimbrel.wait_box()
    box.expect(TITLE, lines("There IS no Help you dimwit!", "This Program is a no-brainer!", "",
                            "(Read  Nimbrel.doc  file if confused)"), icon="warning")
    box.press("OK")
    nimbrel.expect_no_box()
    nimbrel.check_running()
    expect_window(nimbrel, DEFAULT_FIELDS, ("", ""), INITIAL_CAPTIONS, "cmdJump")


QUESTION = "Do you want to add Nimbrel time to your cumulative record?"


def ask_to_add(nimbrel, answer):
    nimbrel.choose("No Fear", "Cum Time Record")
    box = nimbrel.wait_box()
    box.expect("Cumulative Nimbrel Record", QUESTION, buttons=("Yes", "No"), icon=None)
    if answer == "Yes":
        box.key("Return")  # Yes is the default button
    else:
        box.press(answer)


def seconds_prompt(nimbrel):
    box = nimbrel.wait_box("dialog")
    expect_equal(box.title, "Blue Skies - White Clouds - Ground Rush!", "input box title")
    expect_equal(box.text, "How many seconds did you fall this jump?", "input box prompt")
    expect_equal(nimbrel.find(box.accessible, role="text").queryText().getText(0, -1), "",
                 "input box text at first")
    return box


def record(nimbrel, out):
    """No leaves the record alone; Yes adds two answers, carries, shows the badge, writes."""
    before = b"11,59,30\r\n"
    with open(os.path.join(nimbrel.folder, "NB_DATA"), "wb") as data:
        data.write(before)

    ask_to_add(nimbrel, "No")
    # A key that a modal box would swallow: proof that no question is up.
    nimbrel.keys("alt+g")
    wait_results(nimbrel, ("", "14 seconds"), ("Shutup and Jump!", "You Hit the Deck in  "))
    expect_equal(nimbrel.record_file(), before, "NB_DATA after No")

    ask_to_add(nimbrel, "Yes")
    seconds_prompt(nimbrel).type_and_enter("45")
    box = seconds_prompt(nimbrel)  # asked again after every non-zero answer
    expect_equal(nimbrel.record_file(), before, "NB_DATA while the questions are asked")
    box.set_text("0")
    box.press("OK")
    box = nimbrel.wait_box()
    box.expect(TITLE, lines("You have now fallen for a total of",
                            "12 Hours, 0 Minutes, and 15 Seconds!"), icon="warning")
    box.key("Return")
    box = nimbrel.wait_box()
    box.expect(TITLE, "Time for that Gold Nimbrel Badge!", icon="warning")
    expect_equal(nimbrel.record_file(), before, "NB_DATA before the badge is answered")
    box.press("OK")
    wait_until(lambda: nimbrel.record_file() == b"12,0,15\r\n", "NB_DATA to hold 12,0,15 CR LF")
    nimbrel.expect_no_box()
    nimbrel.check_running()


def record_missing(nimbrel, out):
    """Yes with no record file: the failure report, status 1, and still no file."""
    ask_to_add(nimbrel, "Yes")
    box = nimbrel.wait_box()
    expect_equal(box.title, TITLE, "title of the failure report")
    expect_equal(box.buttons, ["OK"], "buttons of the failure report")
    check(box.text, "the failure report has no text")
    print(f"failure report: {box.text!r}")
    check(box.role == "alert", f"a {box.role} instead of the failure report")
    box.press("OK")
    expect_ends(nimbrel, 1)
    expect_equal(nimbrel.record_file(), None, "NB_DATA after the failed read")


def bounce_exit(nimbrel, out):
    """Bounce clears the window; Exit ends at once, leaving the record file as it was."""
    before = b"1,-5,-10\r\n"
    with open(os.path.join(nimbrel.folder, "NB_DATA"), "wb") as data:
        data.write(before)
    nimbrel.keys("alt+s")
    wait_results(nimbrel, ("68 seconds", ""), ("Total Nimbrel Time  ", "Go In"))
    nimbrel.menu_keys("n", "b")
    wait_until(lambda: nimbrel.field_texts() == EMPTY_FIELDS, "Bounce to clear the fields")
    expect_window(nimbrel, EMPTY_FIELDS, ("", ""), INITIAL_CAPTIONS, "Terminal Velocity")
    nimbrel.expect_no_box()
    nimbrel.menu_keys("f", "x")
    expect_ends(nimbrel, 0)
    expect_equal(nimbrel.record_file(), before, "NB_DATA after Exit")


def alt_keys(nimbrel, out):
    """A calculation takes the access key off its button's caption; Alt+S pressed in a field
    then types nothing there, as in a Windows edit box, and the access key of the other
    button still runs it from the field. Bounce brings Alt+S back."""
    nimbrel.keys("alt+s")
    wait_results(nimbrel, ("68 seconds", ""), ("Total Nimbrel Time  ", "Go In"))
    nimbrel.desktop.keys("Tab", "Tab")  # cmdGoin, then txtTV with its text selected
    wait_until(lambda: nimbrel.focused() == "Terminal Velocity", "Tab to reach Terminal Velocity")
    def typed():
        text = nimbrel.field_text("Terminal Velocity")
        return f"it reads {text!r}" if text != "120" else None

    for keys in ("alt+s", "alt+shift+s", "alt+7"):
        nimbrel.desktop.keys(keys)
        holds_for(typed, f"{keys} typed into the Terminal Velocity field")
    nimbrel.expect_no_box()
    nimbrel.desktop.keys("alt+g")
    wait_results(nimbrel, ("68 seconds", "14 seconds"),
                 ("Total Nimbrel Time  ", "You Hit the Deck in  "))
    expect_equal(nimbrel.field_texts(), DEFAULT_FIELDS, "field texts after the Alt keys")
    nimbrel.menu_keys("n", "b")
    wait_until(lambda: nimbrel.captions() == INITIAL_CAPTIONS, "Bounce to restore the captions")
    nimbrel.desktop.keys("ctrl+a")
    nimbrel.desktop.type_text("120")  # Bounce empties the fields; TV is enough to refuse
    nimbrel.desktop.keys("alt+s")
    box = nimbrel.wait_box()
    box.expect(TITLE, REFUSAL, icon="warning")  # the command ran: the altitudes are empty
    box.press("OK")


def icons(nimbrel, out):
    """The window offers its icon at the sizes task bars, title bars and window switchers
    draw, so that none of them scales one image up or down."""
    offered = re.findall(r"Icon \((\d+) x (\d+)\)", nimbrel.desktop.x_icon_sizes(nimbrel.main_id))
    expect_equal(sorted((int(w), int(h)) for w, h in offered),
                 [(16, 16), (32, 32), (48, 48), (64, 64)], "the sizes of _NET_WM_ICON")


# 5000 twips high at 15 twips to a pixel, and the golden ratio times that wide.
OUTER_SIZE = (539, 333)
SETTLED = 0.5  # s: a size the window manager set and the program has yet to undo shows briefly


def expect_settled(nimbrel, when, probe, wanted, what):
    """Waits until probe() gives wanted and keeps giving it for SETTLED."""
    last = {"seen": None, "since": None}

    def settled():
        nimbrel.check_running()
        seen = probe()
        if seen != last["seen"]:
            last.update(seen=seen, since=time.monotonic())
        return wanted(seen) and time.monotonic() - last["since"] >= SETTLED

    try:
        wait_until(settled, f"{what} {when}")
    except Failed as failure:
        frame = nimbrel.main_id and nimbrel.desktop.frame_extents(nimbrel.main_id)
        raise Failed(f"{failure}; it is {last['seen']}, frame {frame}") from None


def expect_outer_size(nimbrel, when, geometry_of=None, wanted=OUTER_SIZE, within=1):
    """Waits until the framed window's outer size is OUTER_SIZE (to a pixel) and stays so;
    geometry_of (the window's geometry without a window manager) and wanted change that;
    within may give each side a margin of its own."""
    geometry_of = geometry_of or nimbrel.outer_geometry
    margins = within if isinstance(within, tuple) else (within, within)

    def size():
        geometry = geometry_of()
        return geometry and geometry[2:]

    expect_settled(nimbrel, when, size,
                   lambda seen: seen is not None and all(
                       abs(side - goal) <= margin
                       for side, goal, margin in zip(seen, wanted, margins)),
                   f"an outer size of {wanted[0]} x {wanted[1]} px")


def expect_doubled(nimbrel, when):
    """At twice the scale the outer size is twice 539 x 333, in device pixels. The client is
    a whole number of Qt's pixels, two device pixels each, so a frame of an odd number of
    device pixels across a side leaves that side one pixel off, and only then."""
    left, right, top, bottom = wait_until(lambda: nimbrel.desktop.frame_extents(nimbrel.main_id),
                                          "the window manager to frame the window")
    expect_outer_size(nimbrel, when, wanted=(2 * OUTER_SIZE[0], 2 * OUTER_SIZE[1]),
                      within=((left + right) % 2, (top + bottom) % 2))


def expect_centred(nimbrel, when):
    """The outer frame, title bar included, in the middle of the screen's usable area (the
    part the window manager's panels leave), to half a pixel of rounding."""
    area = nimbrel.desktop.work_area()

    def centred(geometry):
        return geometry is not None and all(
            abs(start + side / 2 - (edge + length / 2)) <= 1
            for start, side, edge, length in zip(geometry[:2], geometry[2:], area[:2], area[2:]))

    expect_settled(nimbrel, when, nimbrel.outer_geometry, centred,
                   f"the frame centred on the usable area {area}")


# The Motif hints' flags, and the bits of their functions and decorations that offer what a
# window of one size cannot do: all of them at once, resizing and maximising.
MOTIF_FUNCTIONS_GIVEN, MOTIF_DECORATIONS_GIVEN = 1 << 0, 1 << 1
MOTIF_ALL, MOTIF_RESIZE, MOTIF_MAXIMIZE = 1 << 0, 1 << 1, 1 << 4
MOTIF_RESIZE_HANDLES, MOTIF_MAXIMIZE_BUTTON = 1 << 2, 1 << 6


def expect_only_fixed_size_offered(desktop, wid):
    """Neither the window's hints nor its window manager offer resizing or maximising."""
    actions = desktop.x_property(wid, "_NET_WM_ALLOWED_ACTIONS") or ""
    for action in ("RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"):
        check(f"_NET_WM_ACTION_{action}" not in actions,
              f"the window manager offers _NET_WM_ACTION_{action}: {actions}")
    hints = desktop.x_property(wid, "_MOTIF_WM_HINTS")
    check(hints, "the window has no Motif hints")
    flags, functions, decorations = (int(value, 0) for value in hints.split(",")[:3])
    check(flags & MOTIF_FUNCTIONS_GIVEN
          and not functions & (MOTIF_ALL | MOTIF_RESIZE | MOTIF_MAXIMIZE),
          f"the Motif hints offer resizing or maximising: {hints}")
    check(flags & MOTIF_DECORATIONS_GIVEN
          and not decorations & (MOTIF_ALL | MOTIF_RESIZE_HANDLES | MOTIF_MAXIMIZE_BUTTON),
          f"the Motif hints ask for resize handles or a maximise button: {hints}")


def title_width(desktop, wid):
    columns = desktop.title_ink(wid)
    return columns[-1] - columns[0] + 1


class TitleReference:
    """A window far wider than any title, whose title bar shows whole whatever title it is
    given: what a title's width is under this window manager."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = desktop.spawn("title-reference", [
            "xmessage", "-name", "nimbrel-title-reference", "-title", ".",
            "-geometry", f"{desktop.screen[0] - 80}x60+0+0", " "])

        def managed():
            return next((wid for wid in desktop.find_windows(
                "--classname", "^nimbrel-title-reference$")
                if desktop.frame_extents(wid) and desktop.window_state(wid) == "Normal"), None)

        self.wid = wait_until(managed, "the reference window for titles")

    def width(self, title, shown_by):
        # kwin tells windows of one title apart with a " <2>" after the second one's.
        self.desktop.set_title(shown_by, ".")
        try:
            self.desktop.set_title(self.wid, title)
            return title_width(self.desktop, self.wid)
        finally:
            self.desktop.set_title(self.wid, ".")
            self.desktop.set_title(shown_by, title)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)


def expect_whole_title(reference, wid, title):
    """The window's title bar shows the whole title: as wide as the same window manager
    draws it on a window far wider than any title."""
    shown = title_width(reference.desktop, wid)
    whole = reference.width(title, wid)
    print(f"title {title!r}: {shown} px shown, {whole} px whole")
    check(abs(shown - whole) <= 1,
          f"the title {title!r} is cut: {shown} px of its {whole} px are shown")


def expect_whole_box_titles(nimbrel, reference):
    """Every box a user meets here: About, Help, the record's question and its input box."""
    with open(os.path.join(nimbrel.folder, "NB_DATA"), "wb") as data:
        data.write(b"1,2,3\r\n")

    def expect_whole(box):
        wid = wait_until(lambda: nimbrel.window_id(box.title, exclude_main=True),
                         f"the X window of {box!r}")
        wait_until(lambda: nimbrel.desktop.frame_extents(wid), f"a frame around {box!r}")
        expect_whole_title(reference, wid, box.title)

    for menu, item in (("File", "About"), ("File", "Help"), ("No Fear", "Cum Time Record")):
        nimbrel.choose(menu, item)
        box = nimbrel.wait_box()
        expect_whole(box)
        if item != "Cum Time Record":
            box.press("OK")
            continue
        box.press("Yes")
        box = seconds_prompt(nimbrel)
        expect_whole(box)
        box.set_text("0")
        box.press("OK")
        nimbrel.wait_box().press("OK")  # the total
    nimbrel.expect_no_box()


# fluxbox maximises a window on request (a pager's, a shortcut's) although it offers it no
# maximising: the window is then fluxbox's until it is restored.
GRANTS_ANY_MAXIMISING = {"fluxbox"}


def under(window_manager):
    """The framed scenario under one window manager: "framed" under openbox, the one whose
    frame every other window scenario has, "framed_NAME" under the others."""
    def framed(nimbrel, out):
        """Under a window manager the frame is part of the fixed outer size, the frame is
        centred once it is known, the window offers no resizing or maximising and stays as
        it is when asked to, and every title is shown whole."""
        desktop, wid = nimbrel.desktop, nimbrel.main_id
        left, right, top, bottom = wait_until(lambda: desktop.frame_extents(wid),
                                              "the window manager to frame the window")
        # Without a title bar the client would keep the whole size and this would prove nothing.
        check(top > 0, f"the window manager drew no title bar: frame {left, right, top, bottom}")
        expect_outer_size(nimbrel, "once framed", within=0)
        expect_centred(nimbrel, "once framed")
        placed = nimbrel.outer_geometry()
        print(f"{window_manager}: frame {desktop.frame_extents(wid)}, outer {placed}, "
              f"usable area {desktop.work_area()}")
        nimbrel.screenshot(os.path.join(out, f"framed-{window_manager}.png"), placed)

        expect_only_fixed_size_offered(desktop, wid)
        if window_manager in GRANTS_ANY_MAXIMISING:
            print(f"{window_manager} maximises any window asked to: not asked here")
        else:
            desktop.request_state(wid, True, "MAXIMIZED_VERT", "MAXIMIZED_HORZ")
            expect_settled(nimbrel, "after a request to maximise it", nimbrel.outer_geometry,
                           lambda seen: seen == placed and "MAXIMIZED" not in (
                               desktop.x_property(wid, "_NET_WM_STATE") or ""),
                           f"the window as it was, at {placed},")

        desktop.xdotool("windowsize", wid, "800", "600")
        expect_outer_size(nimbrel, "after a request to resize it to 800 x 600", within=0)
        nimbrel.expect_no_box()

        desktop.xdotool("windowminimize", wid)
        wait_until(lambda: desktop.window_state(wid) == "Iconic", "the window to be minimised")
        nimbrel.expect_no_box()
        nimbrel.check_running()
        desktop.xdotool("windowactivate", wid)
        wait_until(lambda: (desktop.window_state(wid) == "Normal"
                            and desktop.window_geometry(wid)[4]), "the window to be restored")
        expect_outer_size(nimbrel, "after a minimise and restore", within=0)
        nimbrel.expect_no_box()

        reference = TitleReference(desktop)
        try:
            expect_whole_title(reference, wid, nimbrel.window.name)
            expect_whole_box_titles(nimbrel, reference)
        finally:
            reference.close()

        nimbrel.menu_keys("f", "x")
        expect_ends(nimbrel, 0)

    framed.__name__ = "framed" if window_manager == "openbox" else f"framed_{window_manager}"
    framed.window_manager = window_manager
    return framed


FRAMED = [under(window_manager) for window_manager in WINDOW_MANAGERS]


def desktop_of(**traits):
    """Marks a scenario with what its desktop has: window_manager (a name of
    WINDOW_MANAGERS), wayland (weston), xwayland (weston's X server), screen (its size),
    faces (the sets of faces the program sees, of harness.fonts; an installed Nimbrel's unless
    told), extra_face (one more face, installed for the user), compositor (a name of
    COMPOSITORS, for a native Wayland desktop other than weston's), env (more for the
    program) and open_files (the limit of open files it starts with)."""
    def mark(scenario):
        for trait, value in traits.items():
            setattr(scenario, trait, value)
        return scenario

    return mark


def calculate_both(nimbrel):
    nimbrel.press(JUMP)
    wait_results(nimbrel, ("68 seconds", ""), ("Total Nimbrel Time  ", "Go In"))
    nimbrel.press(GOIN)
    wait_results(nimbrel, ("68 seconds", "14 seconds"),
                 ("Total Nimbrel Time  ", "You Hit the Deck in  "))
    nimbrel.expect_no_box()


def window_picture(nimbrel, out, name, area):
    """The whole screen once the last caption change is painted; the window's part of it is
    kept in NAME.png."""
    time.sleep(0.3)
    screen = nimbrel.desktop.screenshot()
    path = os.path.join(out, f"{name}.png")
    screen.crop(*area).save_png(path)
    print(f"screenshot: {path}")
    return screen


def expect_nothing_clipped(nimbrel, out, name, scale=1, client_at=None):
    """Both captions inside their buttons with a margin to spare, and the mottos and results
    inside the window and their labels, as the screen shows them after both calculations.
    The accessibility bus tells places in Qt's unscaled pixels; the screen has scale times
    as many. CLIENT_AT, where given, is where the X server has the client: a window manager
    that places windows without telling (weston) leaves Qt's places off by that much."""
    shift = (0, 0)
    if client_at is not None:
        told = nimbrel.extents(nimbrel.window)
        shift = (client_at[0] - scale * told[0], client_at[1] - scale * told[1])

    def extents(accessible):
        x, y, width, height = (scale * value for value in nimbrel.extents(accessible))
        return x + shift[0], y + shift[1], width, height

    window = extents(nimbrel.window)

    def inside(accessible, what):
        x, y, width, height = extents(accessible)
        check(x >= window[0] and x + width <= window[0] + window[2],
              f"{what} at x {x}..{x + width} leaves the window at x "
              f"{window[0]}..{window[0] + window[2]}")
        return x, y, width, height

    for label in (nimbrel.find_all(nimbrel.window, role="label")
                  + nimbrel.find_all(nimbrel.window, role="notification")):
        if label.name:
            inside(label, f"label {label.name!r}")
    screen = window_picture(nimbrel, out, name, window)
    for button in nimbrel.buttons():
        x, y, width, height = inside(button, f"button {button.name!r}")
        face = screen.crop(x, y, width, height)
        gaps = face.dark_gaps()
        check(gaps is not None, f"no caption seen on the button {button.name!r}")
        check(min(gaps) >= 3 * scale,
              f"the caption {button.name!r} reaches the edge of its button: gaps {gaps} px")
    for description in ("fall time", "time to impact"):
        label = nimbrel.result_label(description)
        x, y, width, height = extents(label)
        red = screen.crop(x, y, width, height).hue_columns("red")
        check(red, f"no {description} result seen")
        check(red[-1] < width - 1, f"the {description} result runs to its label's right edge")


def face_for(family, env):
    """The face fontconfig gives for a family under env."""
    require(missing_tools({"fc-match": "fontconfig"}))
    return subprocess.run(["fc-match", "-f", "%{family}", family], capture_output=True,
                          text=True, env=env).stdout


README_SCREENSHOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                 "docs", "screenshot.png")


# The Qt release the README's picture was taken with (Debian 12).
SCREENSHOT_QT = "6.4."


def readme_difference(nimbrel, out, name):
    """(pixels that differ, pixels that may) between the window after both calculations and
    the README's picture; a window of another size differs in every pixel."""
    if face_for("Liberation Sans", nimbrel.env) != "Liberation Sans":
        raise Failed("the faces the program sees have no Liberation Sans")
    calculate_both(nimbrel)
    window = nimbrel.extents(nimbrel.window)
    seen = window_picture(nimbrel, out, name, window).crop(*window)
    expected = Image.read(["convert", README_SCREENSHOT])
    if (seen.width, seen.height) != (expected.width, expected.height):
        return seen.width * seen.height, 0
    differing = sum(seen.rgb[i : i + 3] != expected.rgb[i : i + 3]
                    for i in range(0, len(expected.rgb), 3))
    if os.environ.get("NIMBREL_QT_VERSION", "").startswith(SCREENSHOT_QT):
        return differing, 0
    # Another Qt release's style draws the frames' edges its own way (Qt 6.8: 414 pixels of
    # the frames' top lines). A moved or resized control, or another face, changes thousands
    # of pixels, far above this allowance.
    return differing, len(expected.rgb) // 3 // 200


def expect_readme_picture(nimbrel, out, name):
    differing, allowed = readme_difference(nimbrel, out, name)
    check(differing <= allowed, f"{differing} pixels differ from {README_SCREENSHOT} (at most "
          f"{allowed} may under Qt {os.environ.get('NIMBREL_QT_VERSION')})")


@desktop_of()
def screenshot(nimbrel, out):
    """With the faces it was designed for, the window after both calculations is, pixel for
    pixel, the picture in the README."""
    expect_readme_picture(nimbrel, out, "screenshot")


# The classic dialog face, which the window takes before any other when a machine has it;
# its glyphs here are DejaVu's, far wider than the window is laid out for.
EXTRA_FACE = ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "MS Sans Serif", "Bold")


@desktop_of(extra_face=EXTRA_FACE)
def extra_face(nimbrel, out):
    """A face installed for the user that the window would take before all others: the
    window still is the README's picture, because the faces it sees are pinned. Started on
    the machine's own fonts, the same window shows the other face (and is wider: its red
    motto, in the wider face, is shown whole)."""
    expect_readme_picture(nimbrel, out, "extra-face-pinned")
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)

    machine = {"FONTCONFIG_FILE": fonts.machine_fonts(out)}
    check(face_for(EXTRA_FACE[1], dict(nimbrel.env, **machine)) == EXTRA_FACE[1],
          f"the machine's fonts do not show the extra face {EXTRA_FACE[1]}")
    unpinned = Nimbrel(nimbrel.desktop, nimbrel.executable, nimbrel.folder, machine)
    differing, allowed = readme_difference(unpinned, out, "extra-face-unpinned")
    check(differing > allowed, f"only {differing} pixels differ with the extra face unpinned: "
          "the face does not show, so this case proves nothing")


@desktop_of(faces=fonts.MINIMAL_FACES)
def fallback_fonts(nimbrel, out):
    """Without the metric-compatible faces the fallback face is set to fit: after both
    calculations the captions stay inside their buttons and the mottos inside the window."""
    expect_equal(face_for("Liberation Sans", nimbrel.env), "DejaVu Sans",
                 "the face for Liberation Sans")
    calculate_both(nimbrel)
    expect_nothing_clipped(nimbrel, out, "fallback-fonts")


@desktop_of()
def unframed_resize(nimbrel, out):
    """Without a window manager a size change reaches the window as asked; the window takes
    its own size back."""
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    for width, height in (("800", "600"), ("300", "200")):
        desktop.xdotool("windowsize", wid, width, height)
        expect_outer_size(nimbrel, f"after a request to resize it to {width} x {height}",
                          geometry_of=lambda: desktop.window_geometry(wid)[:4])
        nimbrel.expect_no_box()
    calculate_both(nimbrel)
    nimbrel.check_running()


@desktop_of(window_manager="openbox", env={"QT_SCALE_FACTOR": "2"})
def hidpi(nimbrel, out):
    """At twice the scale the window is twice the size (the window manager's frame is not
    scaled), nothing is cut off, and the title bar gets an icon drawn for its size."""
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    expect_doubled(nimbrel, "at twice the scale")
    calculate_both(nimbrel)
    expect_nothing_clipped(nimbrel, out, "hidpi", scale=2)
    icons = re.findall(r"Icon \((\d+) x (\d+)\)", desktop.x_icon_sizes(wid))
    sides = sorted({int(width) for width, height in icons if width == height})
    check(any(side >= 64 for side in sides), f"the window offers icons of only {sides} px")
    nimbrel.menu_keys("f", "x")
    expect_ends(nimbrel, 0)


def expect_centred_unframed(nimbrel):
    """Waits until the window, with no frame yet, is centred on the whole screen, and
    returns where: where the frame told by hand is to be centred too."""
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    centred = (round((desktop.screen[0] - OUTER_SIZE[0]) / 2 - 0.5),
               round((desktop.screen[1] - OUTER_SIZE[1]) / 2 - 0.5))
    expect_settled(nimbrel, "at start", lambda: desktop.window_geometry(wid)[:2],
                   lambda seen: all(abs(a - b) <= 1 for a, b in zip(seen, centred)),
                   f"the window centred at {centred}")
    return centred


def tell_frame(desktop, wid, frame):
    """Sets _NET_FRAME_EXTENTS (left, right, top, bottom), as a window manager does."""
    subprocess.run(["xprop", "-id", wid, "-f", "_NET_FRAME_EXTENTS", "32c", "-set",
                    "_NET_FRAME_EXTENTS", ",".join(map(str, frame))],
                   env=desktop.env, check=True, timeout=DEADLINE)


def expect_framed_and_centred(nimbrel, when, frame, centred):
    """The window with the frame told by hand, 539 x 333 px in all and centred at centred."""
    desktop, wid = nimbrel.desktop, nimbrel.main_id

    def outer():
        x, y, width, height, _ = desktop.window_geometry(wid)
        return x - frame[0], y - frame[2], width + frame[0] + frame[1], height + frame[2] + frame[3]

    expect_settled(nimbrel, when, outer,
                   lambda seen: seen[2:] == OUTER_SIZE and all(
                       abs(a - b) <= 1 for a, b in zip(seen[:2], centred)),
                   f"the frame centred at {centred}")


@desktop_of()
def frame_told_anew(nimbrel, out):
    """A window manager may tell another frame at any time, say with another theme, and need
    not move the window as it does: the frame is taken in all the same. Told here by hand on
    a desktop without a window manager, which otherwise never moves the window."""
    require(missing_tools({"xprop": "x11-utils"}))
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    client = lambda: desktop.window_geometry(wid)[2:4]  # noqa: E731
    expect_settled(nimbrel, "before any frame is told", client, lambda seen: seen == OUTER_SIZE,
                   f"a client of {OUTER_SIZE}")
    for left, right, top, bottom in ((4, 4, 20, 4), (1, 1, 30, 1)):
        tell_frame(desktop, wid, (left, right, top, bottom))
        wanted = (OUTER_SIZE[0] - left - right, OUTER_SIZE[1] - top - bottom)
        expect_settled(nimbrel, f"once told a frame of {(left, right, top, bottom)}", client,
                       lambda seen, wanted=wanted: seen == wanted,
                       f"a client of {wanted} px")
    nimbrel.expect_no_box()
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


@desktop_of()
def moved_while_framed(nimbrel, out):
    """A window manager that moves the window as it frames it, before it tells the frame (as
    fluxbox did on a loaded machine): that move is no user's, so the window, once it knows
    its frame, is centred with it. Played here by hand on a desktop without a window
    manager."""
    require(missing_tools({"xprop": "x11-utils"}))
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    centred = expect_centred_unframed(nimbrel)
    desktop.xdotool("windowmove", wid, "100", "100")
    tell_frame(desktop, wid, (4, 4, 20, 4))
    expect_framed_and_centred(nimbrel, "once it knows its frame", (4, 4, 20, 4), centred)
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


@desktop_of()
def framed_while_minimised(nimbrel, out):
    """A window manager that has the window minimised while it frames it (mutter marks a
    window Iconic for a moment as it maps it, and may tell the frame meanwhile): a
    minimised window takes no size, so the frame is taken in once the window is restored,
    and centred with it. Played here by hand on a desktop without a window manager."""
    require(missing_tools({"xprop": "x11-utils"}))
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    centred = expect_centred_unframed(nimbrel)
    desktop.set_wm_state(wid, "Iconic")
    # The program tells no one that it takes itself to be minimised: it is given a moment.
    time.sleep(SETTLED)
    frame = (4, 4, 20, 4)
    tell_frame(desktop, wid, frame)
    time.sleep(SETTLED)
    nimbrel.check_running()
    desktop.set_wm_state(wid, "Normal")
    expect_framed_and_centred(nimbrel, "once restored", frame, centred)
    nimbrel.expect_no_box()
    calculate_both(nimbrel)
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


@desktop_of(window_manager="fluxbox")
def maximised_fluxbox(nimbrel, out):
    """fluxbox maximises a window on request (a pager's, a shortcut's) although it offers it
    no maximising, and puts it at the top left of the screen: there the window stays while
    it is maximised, and comes back where it was when fluxbox restores it."""
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    wait_until(lambda: desktop.frame_extents(wid), "fluxbox to frame the window")
    expect_centred(nimbrel, "once framed")
    placed = nimbrel.outer_geometry()

    def maximised():
        return "MAXIMIZED_VERT" in (desktop.x_property(wid, "_NET_WM_STATE") or "")

    desktop.request_state(wid, True, "MAXIMIZED_VERT", "MAXIMIZED_HORZ")
    wait_until(maximised, "fluxbox to maximise the window")
    expect_settled(nimbrel, "while fluxbox has it maximised", nimbrel.outer_geometry,
                   lambda seen: seen is not None and seen[:2] != placed[:2] and maximised(),
                   "the window maximised where fluxbox put it, not back in the middle,")
    nimbrel.expect_no_box()
    desktop.request_state(wid, False, "MAXIMIZED_VERT", "MAXIMIZED_HORZ")
    wait_until(lambda: not maximised(), "fluxbox to restore the window")
    expect_settled(nimbrel, "once restored", nimbrel.outer_geometry,
                   lambda seen: seen == placed, f"the window back at {placed}")
    calculate_both(nimbrel)
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


@desktop_of(window_manager="xfwm4", env={"QT_SCALE_FACTOR": "2"})
def hidpi_xfwm4(nimbrel, out):
    """At twice the scale under Xfce, whose frame is 10 device pixels across and 34 down: the
    window is exactly twice 539 x 333 device pixels, frame included, and centred."""
    expect_doubled(nimbrel, "at twice the scale")
    expect_centred(nimbrel, "at twice the scale")
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


@desktop_of(screen_reader=True)
def screen_reader(nimbrel, out):
    """A screen-reader user hears the result of each button pressed from the keyboard, not
    only the button's new caption: Orca's own words."""
    reader = nimbrel.desktop.screen_reader
    nimbrel.keys()  # the window takes the keyboard: Orca names the focused button
    reader.wait_spoken("Shutup and Jump!")
    for keys, words, results in (("space", "68 seconds", ("68 seconds", "")),
                                 ("alt+g", "14 seconds", ("68 seconds", "14 seconds"))):
        mark = reader.mark()
        nimbrel.keys(keys)
        wait_until(lambda: nimbrel.results() == results, f"the results {results}")
        reader.wait_spoken(words, since=mark)
        print(f"{keys}: Orca said {reader.spoken(mark)}")
    nimbrel.expect_no_box()


def announced(nimbrel, out):
    """Each result is announced to whatever screen reader listens: the result label, a
    notification, tells the accessibility bus that it shows, with the new result as its
    name, as the result appears. (Orca's own words are the screen_reader scenario's; this
    holds wherever the bus runs, with no screen reader.)"""
    from gi.repository import GLib

    heard = []

    def hear(event):
        try:
            heard.append((event.source.getRoleName(), event.source.name, event.detail1))
        except Exception as error:  # noqa: BLE001  (an object gone as it is read)
            heard.append(("gone", str(error), 0))

    registry = nimbrel.pyatspi.Registry
    registry.registerEventListener(hear, "object:state-changed:showing")
    try:
        for keys, result in (("space", "68 seconds"), ("alt+g", "14 seconds")):
            nimbrel.keys(keys)

            def announced_now():
                GLib.MainContext.default().iteration(False)
                return ("notification", result, 1) in heard

            wait_until(announced_now, f"{result!r} to be announced (heard {heard})")
    finally:
        registry.deregisterEventListener(hear, "object:state-changed:showing")
    nimbrel.expect_no_box()


@desktop_of(screen=(320, 200))
def small_screen(nimbrel, out):
    """On a screen smaller than the window, the window keeps its top left corner, and so
    its menu bar, on the screen; the menus work from there."""
    x, y, width, height, _ = nimbrel.desktop.window_geometry(nimbrel.main_id)
    expect_equal((x, y), (0, 0), "the window's top left corner on a 320 x 200 screen")
    expect_equal((width, height), OUTER_SIZE, "the window's size on a 320 x 200 screen")
    bar = nimbrel.extents(nimbrel.find(nimbrel.window, role="menu bar"))
    check(bar[0] >= 0 and bar[1] >= 0 and bar[1] + bar[3] <= 200,
          f"the menu bar at {bar} is not on the 320 x 200 screen")
    nimbrel.menu_keys("f", "x")
    expect_ends(nimbrel, 0)


@desktop_of()
def destroyed(nimbrel, out):
    """Another program destroying the window (xdotool windowclose) ends the program as the
    close box does; with a box open, once the box is answered."""
    nimbrel.choose("File", "About")
    box = nimbrel.wait_box()
    nimbrel.desktop.xdotool("windowclose", nimbrel.main_id)
    holds_for(lambda: nimbrel.process.poll() is not None,
              "the program ended while its About box was still open")
    box.press("OK")
    expect_ends(nimbrel, 0)

    again = Nimbrel(nimbrel.desktop, nimbrel.executable, nimbrel.folder, {
        "FONTCONFIG_FILE": nimbrel.env["FONTCONFIG_FILE"]})
    again.desktop.xdotool("windowclose", again.main_id)
    expect_ends(again, 0)


@desktop_of(xwayland=True)
def xwayland(nimbrel, out):
    """Under weston's X server for X11 clients, whose frame window holds its drop shadow and
    which tells no frame, the window has no frame to take in: the client keeps the outer
    size as on a desktop without a frame, and nothing is cut off."""
    desktop, wid = nimbrel.desktop, nimbrel.main_id
    expect_outer_size(nimbrel, "under weston's X server", within=0,
                      geometry_of=lambda: desktop.window_geometry(wid)[:4])
    calculate_both(nimbrel)
    expect_nothing_clipped(nimbrel, out, "xwayland",
                           client_at=desktop.window_geometry(wid)[:2])
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


def surface_geometries(log_path):
    """The outer sizes a Wayland client gave its windows, in order, per xdg_surface:
    WAYLAND_DEBUG=client logs every set_window_geometry, title bar (drawn by Qt) included."""
    with open(log_path, errors="replace") as log:
        found = re.findall(
            r"-> xdg_surface[@#](\d+)\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\)", log.read())
    sizes = {}
    for surface, width, height in found:
        sizes.setdefault(surface, []).append((int(width), int(height)))
    return list(sizes.values())  # the main window's first: it is shown before any box


# Under the sanitizers: what Qt's Wayland plugin leaks is told apart by a full stack (the
# suppressions themselves are the suite's, in tests/sanitizers/lsan.supp).
WAYLAND_ENV = {
    "WAYLAND_DEBUG": "client",
    "LSAN_OPTIONS": ":".join(filter(None, (os.environ.get("LSAN_OPTIONS"),
                                           "fast_unwind_on_malloc=0")))}


@desktop_of(wayland=True, env=WAYLAND_ENV)
def wayland(nimbrel, out):
    """Native Wayland under weston: the outer size is right from the first picture on, the
    buttons and a box work, and Exit ends the program cleanly."""
    log = os.path.join(out, "nimbrel.log")
    main = wait_until(lambda: next(iter(surface_geometries(log)), None),
                      "the main window's first geometry")
    expect_equal(main[0], OUTER_SIZE, "the first outer size of the window")
    calculate_both(nimbrel)
    nimbrel.choose("File", "Help")
    box = nimbrel.wait_box()
    expect_equal(box.title, TITLE, "title of the Help box")
    expect_equal(box.text, lines("There IS no Help you dimwit!", "This Program is a no-brainer!",
                                 "", "(Read  Nimbrel.doc  file if confused)"), "Help text")
    box.press("OK")
    nimbrel.expect_no_box()
    main = surface_geometries(log)[0]
    expect_equal(set(main), {OUTER_SIZE}, "every outer size the window had")
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


# GNOME's and KDE's compositors as native Wayland desktops, each drawing into a window of the
# private X server, as weston does, which gives them a seat: mutter nested, kwin_wayland on its
# X11 back end. Neither starts an X server for X11 clients.
COMPOSITORS = {"mutter": "mutter", "kwin_wayland": "kwin-wayland"}


def runnable_kwin(workdir):
    """The kwin_wayland to start. Debian's carries a file capability (cap_sys_resource); in a
    container whose bounding set lacks it the kernel refuses to run the file at all, while
    a copy without the capability runs the same. KWin takes its own platform plugin only in a
    program named kwin_wayland, so the copy keeps the name."""
    try:
        subprocess.run(["kwin_wayland", "--help"], capture_output=True, timeout=DEADLINE)
        return "kwin_wayland"
    except PermissionError:
        folder = os.path.join(workdir, "kwin")
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), copy)
        os.chmod(copy, 0o755)
        return copy
    except subprocess.TimeoutExpired:
        return "kwin_wayland"


class CompositorDesktop(Desktop):
    """The desktop of a scenario's compositor, in place of weston."""

    def __init__(self, workdir, compositor, screen=(1280, 1024)):
        super().__init__(workdir, wayland=True, screen=screen)
        self.compositor = compositor

    def start_compositor(self):
        name = "nimbrel-wayland"
        if self.compositor == "mutter":
            argv = ["mutter", "--nested", "--wayland", "--no-x11", "--sm-disable",
                    "--wayland-display", name]
        else:
            argv = [runnable_kwin(self.workdir), "--x11-display", self.display,
                    "--width", "1280", "--height", "1000", "--socket", name]
        process = self.spawn(self.compositor, argv)

        def listening():
            if process.poll() is not None:
                raise Failed(f"{self.compositor} ended with status {process.returncode}; see "
                             f"{self.compositor}.log")
            return os.path.exists(os.path.join(self.runtime_dir, name))

        wait_until(listening, f"{self.compositor} to listen")
        self.wayland_display = name


def wayland_log(out):
    with open(os.path.join(out, "nimbrel.log"), errors="replace") as log:
        return log.read()


def client_on_screen(nimbrel):
    """Where the screen shows the main window's client area, below the menu bar: a Wayland
    client is not told where its window is. The client area is the one run of black as wide
    as the window's client on the screen's rows."""
    width = nimbrel.extents(nimbrel.window)[2]
    picture = nimbrel.desktop.screenshot()
    black = b"\0\0\0" * width
    for y in range(picture.height):
        row = picture.rgb[y * picture.width * 3 : (y + 1) * picture.width * 3]
        at = row.find(black)
        while at != -1 and at % 3:
            at = row.find(black, at + 1)
        if at == -1:
            continue
        x = at // 3
        # As wide as the client, not wider: the screen's own black fills whole rows.
        if x + width == picture.width or row[(x + width) * 3 : (x + width) * 3 + 3] != b"\0\0\0":
            return x, y
    return None


def expect_no_maximising(nimbrel, out):
    """A click on the maximise button of the title bar that Qt draws (the compositor leaves
    decorations to the client) leaves the window as it was: Qt offers the button whatever
    the window asks for."""
    main = wait_until(lambda: next(iter(surface_geometries(os.path.join(out, "nimbrel.log"))),
                                   None), "the main window's first geometry")
    outer = main[-1]
    client = nimbrel.extents(nimbrel.window)[2:]
    side = (outer[0] - client[0]) // 2
    title_bar = outer[1] - client[1] - side
    bar = nimbrel.extents(nimbrel.find(nimbrel.window, role="menu bar"))[3]
    place = wait_until(lambda: client_on_screen(nimbrel), "the window on the screen")
    left, top = place[0] - side, place[1] - bar - title_bar
    # Qt's title bar has its maximise button 40 px in from the right edge, mid-height.
    nimbrel.desktop.xdotool("mousemove", "--sync", str(left + outer[0] - 40),
                            str(top + title_bar // 2), "click", "1")
    wait_until(lambda: ".set_maximized()" in wayland_log(out),
               "the click to reach the maximise button of Qt's title bar")
    expect_settled(nimbrel, "after a click on the maximise button",
                   lambda: client_on_screen(nimbrel), lambda seen: seen == place,
                   f"the window as it was, its client area at {place},")
    requests = re.findall(r"-> xdg_toplevel[@#]\d+\.(set|unset)_maximized\(\)",
                          wayland_log(out))
    expect_equal(requests[-1], "unset", "the window's last word on maximising")


@desktop_of(compositor="mutter", env=WAYLAND_ENV)
def wayland_gnome(nimbrel, out):
    """GNOME on Wayland, native: mutter leaves the title bar to Qt, so the frame is known and
    the outer size is right from the first picture on; Qt's maximise button leaves the window
    as it was. (mutter places the window itself: a Wayland client cannot.)"""
    log = os.path.join(out, "nimbrel.log")
    main = wait_until(lambda: next(iter(surface_geometries(log)), None),
                      "the main window's first geometry")
    expect_equal(main[0], OUTER_SIZE, "the first outer size of the window")
    calculate_both(nimbrel)
    expect_equal(set(surface_geometries(log)[0]), {OUTER_SIZE}, "every outer size the window had")
    # Qt 6.8 takes the maximised size for a moment before the window restores itself.
    expect_no_maximising(nimbrel, out)
    expect_equal(surface_geometries(log)[0][-1], OUTER_SIZE, "the outer size once restored")
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


@desktop_of(compositor="kwin_wayland", env=WAYLAND_ENV)
def wayland_kde(nimbrel, out):
    """KDE on Wayland, native: KWin draws the title bar itself (server-side decorations) and
    tells the client nothing of its size, so the frame is not known and the client keeps the
    whole outer size, 539 x 333, as on any desktop whose frame is not known; KWin's title
    bar comes on top of that."""
    log = os.path.join(out, "nimbrel.log")
    decoration = wait_until(
        lambda: re.search(r"zxdg_toplevel_decoration_v1[@#]\d+\.configure\((\d)\)",
                          wayland_log(out)),
        "KWin to say who draws the title bar")
    expect_equal(decoration.group(1), "2", "the decoration mode KWin gives (2: its own)")
    main = wait_until(lambda: next(iter(surface_geometries(log)), None),
                      "the main window's first geometry")
    expect_equal(main[0], OUTER_SIZE, "the first size of the window")
    calculate_both(nimbrel)
    expect_equal(set(surface_geometries(log)[0]), {OUTER_SIZE}, "every size the window had")
    nimbrel.choose("File", "Exit")
    expect_ends(nimbrel, 0)


def leave_no_files_to_open(pid):
    """Lowers a running program's limit of open files to the lowest descriptor it has free:
    it can open nothing more, as if every descriptor it may have were in use."""
    taken = {int(fd) for fd in os.listdir(f"/proc/{pid}/fd")}
    free = next(fd for fd in range(len(taken) + 1) if fd not in taken)
    resource.prlimit(pid, resource.RLIMIT_NOFILE,
                     (free, resource.prlimit(pid, resource.RLIMIT_NOFILE)[1]))


@desktop_of(open_files=32)
def few_files(nimbrel, out):
    """Started with few files to open, then left none: the record's report that says so is
    drawn (a window drawn through shared images would need one more file, and wait for the X
    server forever) and read, and OK ends the program with status 1, the record untouched."""
    before = b"1,2,3\r\n"
    with open(os.path.join(nimbrel.folder, "NB_DATA"), "wb") as data:
        data.write(before)
    leave_no_files_to_open(nimbrel.process.pid)
    ask_to_add(nimbrel, "Yes")
    box = nimbrel.wait_box()
    print(f"failure report: {box.text!r}")
    check("(Too many open files)" in box.text, "the report does not name the cause")
    wid = wait_until(lambda: nimbrel.window_id(box.title, exclude_main=True),
                     "the X window of the report")
    area = nimbrel.desktop.window_geometry(wid)[:4]
    picture = nimbrel.desktop.stable_picture(area, drawn=True, what="the report to be drawn")
    picture.save_png(os.path.join(out, "few-files-report.png"))
    box.press("OK")
    expect_ends(nimbrel, 1)
    expect_equal(nimbrel.record_file(), before, "NB_DATA after the failed update")


SCENARIOS = {f.__name__: f for f in (defaults, refusal, reset, below_ground, zero_velocity,
                                      about_help, record, record_missing, few_files,
                                      bounce_exit,
                                      alt_keys, icons,
                                      screenshot, extra_face, fallback_fonts, unframed_resize,
                                      wayland, hidpi, hidpi_xfwm4, frame_told_anew,
                                      moved_while_framed, framed_while_minimised, announced,
                                      maximised_fluxbox, screen_reader, small_screen,
                                      destroyed, xwayland, wayland_gnome,
                                      wayland_kde, *FRAMED)}


def run(executable, name):
    scenario = SCENARIOS[name]
    window_manager = getattr(scenario, "window_manager", None)
    wayland = getattr(scenario, "wayland", False)
    xwayland = getattr(scenario, "xwayland", False)
    extra = getattr(scenario, "extra_face", None)
    out = os.getcwd()
    screen_reader = getattr(scenario, "screen_reader", False)
    compositor = getattr(scenario, "compositor", None)
    require(missing_requirements(window_manager, wayland, xwayland, screen_reader))
    if compositor:
        require(missing_tools({compositor: COMPOSITORS[compositor],
                               "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so":
                                   "qt6-wayland"}))
    if xwayland and os.environ.get("NIMBREL_E2E_DISPLAYS"):
        raise Skip("weston picks the display of its X server itself, and NIMBREL_E2E_DISPLAYS "
                   "keeps these tests to displays of their own")
    # Every scenario sees the same faces on any machine: what it draws and measures then
    # depends on the program alone.
    env = dict(getattr(scenario, "env", {}))
    env["FONTCONFIG_FILE"] = fonts.pinned_fonts(out, getattr(scenario, "faces",
                                                             fonts.INSTALLED_FACES))
    check(os.access(executable, os.X_OK), f"no Nimbrel executable at {executable}")
    folder = os.path.join(out, "scratch")  # the program's current folder, where NB_DATA lives
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    screen = getattr(scenario, "screen", (1280, 1024))
    with (CompositorDesktop(out, compositor, screen) if compositor else
          Desktop(out, window_manager, wayland, xwayland, screen, screen_reader)) as desktop:
        if extra:  # where a face installed for the user goes
            glyphs, family, style = extra
            facefile.extra_face(glyphs, os.path.join(desktop.home, ".local", "share", "fonts",
                                                  "extra.ttf"), family, style)
        nimbrel = Nimbrel(desktop, executable, folder, env,
                          getattr(scenario, "open_files", None))
        try:
            scenario(nimbrel, out)
        except BaseException:
            if nimbrel.process.poll() is None:
                try:
                    path = os.path.join(out, f"{name}-failure.png")
                    desktop.screenshot().save_png(path)
                    print(f"screenshot of the screen at the failure: {path}")
                except Exception as error:  # noqa: BLE001
                    print(f"no screenshot: {error}")
            raise


def main(argv):
    if len(argv) != 3 or argv[2] not in SCENARIOS:
        print(__doc__.strip(), "\nscenarios:", " ".join(SCENARIOS), file=sys.stderr)
        return 2
    return run_test(argv[2], run, argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
