# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end checks of the Windows program under Wine, driven from outside.

usage: scenarios.py prepare WINE TEMPLATE
       scenarios.py lay_out CMAKE BUILD_FOLDER FOLDER
       scenarios.py run SCENARIO WINE TEMPLATE PROBE NIMBREL_EXE
       scenarios.py qttest wine_fonts|no_wine_fonts WINE TEMPLATE PROBE TEST_EXE
                    [TEST_FUNCTION...]
       scenarios.py finish FOLDER

Runs in the current folder: the program's scratch folder, logs and screenshots stay there.
Exits 0 on a pass, 1 on a failure, 77 for a skip."""

import contextlib
import os
import re
import shutil
import struct
import subprocess
import sys
import time

import wine
from harness import leftovers
from harness.checks import DEADLINE, Failed, check, holds_for, wait_until
from harness.image import Image
from harness.program import RunningProgram
from harness.runner import run_test
from harness.skips import Missing
from wine import SCREEN, WineDesktop

TITLE = "Nimbrel"
WINDOW_TITLE = " Nimbrel V.3 - by the Nimbrel developers"
ABOUT_TITLE = "Nimbrel Ver 3.0 - by the Nimbrel developers"
QUESTION_TITLE = "Cumulative Nimbrel Record"
SECONDS_TITLE = "Blue Skies - White Clouds - Ground Rush!"
# 5000 twips high at 15 twips to a pixel, the golden ratio times that wide: the frame too.
OUTER_SIZE = (539, 333)

# Places in twips inside the window's client area below the menu bar, as the form lays them
# out; a field's place is inside its frame.
TWIPS = {
    "cmdJump": (2235, 2415, 1725, 500),
    "lblAns": (4000, 2415, 2250, 495),
    "cmdGoin": (2235, 3135, 1725, 500),
    "lblGoin": (4000, 3135, 2250, 495),
}
FIELDS = {  # frame, then the field inside it
    "txtTV": ((870, 1200, 1700, 800), (90, 270, 1500, 420)),
    "txtAX": ((3135, 1200, 1700, 800), (105, 270, 1500, 420)),
    "txtAD": ((5415, 1200, 1700, 800), (105, 270, 1500, 420)),
}


def pixels(twips):
    """A rectangle in twips as the form places it: each edge rounded to the nearest pixel."""
    left, top, width, height = twips

    def edge(value):
        return int(value / 15 + 0.5)

    return (edge(left), edge(top), edge(left + width) - edge(left), edge(top + height) - edge(top))


def field_pixels(name):
    frame, field = (pixels(r) for r in FIELDS[name])
    return (frame[0] + field[0], frame[1] + field[1], field[2], field[3])


# ---- the program's windows


class Program(RunningProgram):
    """One Nimbrel.exe started under Wine in a folder of its own."""

    exit_deadline = DEADLINE * 2

    def __init__(self, desktop, folder, process):
        super().__init__(desktop, folder, process)
        self.main_id = None

    @classmethod
    def start(cls, desktop, exe, folder, args=(), name="nimbrel", stdout=None):
        return cls(desktop, folder, desktop.start_program(name, exe, args, cwd=folder,
                                                          stdout=stdout))

    def x_windows(self):
        return self.desktop.windows_of(self.process.pid)

    def wait_window(self, title, other_than=()):
        """The id of the process's X window of that title, once it is mapped."""
        def found():
            self.check_running()
            return next((wid for wid, name in self.x_windows().items()
                         if name == title and wid not in other_than), None)

        return wait_until(found, f"a window titled {title!r}", deadline=DEADLINE * 2)

    def wait_main(self):
        self.main_id = self.wait_window(WINDOW_TITLE)
        return self.main_id

    def wait_closed(self, wid):
        wait_until(lambda: wid not in self.x_windows(), f"window {wid} to close")

    def windows_side(self, title):
        """(outer, client) of the process's window of that title, as Windows has them."""
        for _, name, outer, client in self.desktop.windows():
            if name == title:
                return outer, client
        raise Failed(f"Windows lists no visible window titled {title!r}")

    def keys(self, *keys):
        self.check_running()
        self.desktop.focus_window(self.main_id)
        self.desktop.keys(*keys)

    def menu(self, menu_key, item_key):
        """Opens a menu with its Alt letter and picks an item by its letter, as a user does;
        the item's letter waits for the menu to be on the screen."""
        before = set(self.x_windows())
        self.keys(f"alt+{menu_key}")
        popup = wait_until(lambda: next(iter(set(self.x_windows()) - before), None),
                           f"the menu of Alt+{menu_key} to open")
        self.desktop.xdotool("key", item_key)
        return popup

    def wait_box(self, title, out, name, other_than=()):
        """A box of that title once it is drawn; its picture, title bar included, is kept in
        NAME.png. The whole box is on the screen: nothing of it is cut off."""
        wid = self.wait_window(title, other_than=(self.main_id, *other_than))
        x, y, width, height, _ = self.desktop.window_geometry(wid)
        check(x >= 0 and y >= 0 and x + width <= SCREEN[0] and y + height <= SCREEN[1],
              f"the box {title!r} at {x},{y} {width}x{height} leaves the screen")
        picture = settled_picture(self.desktop, (x, y, width, height), f"the box {title!r}")
        path = os.path.join(out, f"{name}.png")
        picture.save_png(path)
        print(f"screenshot: {path} ({title!r}, {width} x {height})")
        return wid

    def answer(self, wid, *keys):
        self.desktop.focus_window(wid)
        self.desktop.keys(*keys)
        self.wait_closed(wid)

    def type_into(self, wid, text):
        self.desktop.focus_window(wid)
        self.desktop.type_text(text)


# ---- reading the window's pixels


def settled_picture(desktop, area, what):
    """The screen's pixels in area once two pictures in a row agree: Wine maps a window a
    moment before it is drawn. A caret may blink meanwhile; a third try gets past it."""
    return desktop.stable_picture(area, drawn=True, what=f"{what} to be drawn")


def ink(picture):
    """The bright pixels of text drawn on black, cut to the text's box: (width, height,
    set of (x, y)), or None without any."""
    lit = set()
    rgb = picture.rgb
    for y in range(picture.height):
        for x in range(picture.width):
            at = (y * picture.width + x) * 3
            if max(rgb[at : at + 3]) >= 128:
                lit.add((x, y))
    if not lit:
        return None
    left = min(x for x, _ in lit)
    top = min(y for _, y in lit)
    shifted = {(x - left, y - top) for x, y in lit}
    return (max(x for x, _ in shifted) + 1, max(y for _, y in shifted) + 1, shifted)


def ink_difference(seen, reference):
    """How many pixels differ between two inks laid on each other by their top left, as a
    share of the reference's pixels."""
    if seen is None or reference is None:
        return 1.0
    return len(seen[2] ^ reference[2]) / len(reference[2])


class Client:
    """The window's client area below the menu bar, where the form places its controls."""

    def __init__(self, program):
        _, (x, y, width, height) = program.windows_side(WINDOW_TITLE)
        picture = settled_picture(program.desktop, (x, y, width, height), "the main window")
        # The menu bar is light; the form below it is black from its first row.
        column = [picture.crop(2, row, 1, 1).rgb for row in range(height)]
        menu_bar = next((row for row, pixel in enumerate(column)
                         if row > 0 and max(pixel) < 40 and max(column[0]) > 150), None)
        check(menu_bar, "no menu bar seen at the top of the window's client area")
        self.x, self.y = x, y + menu_bar
        self.width, self.height = width, height - menu_bar

    def area(self, place):
        x, y, width, height = place
        return (self.x + x, self.y + y, width, height)

    def middle(self, place):
        x, y, width, height = self.area(place)
        return (x + width // 2, y + height // 2)


def expect_geometry(program):
    """Wine draws the frame itself (the X window is the whole Windows window, frame and title
    bar included): its outer size is the specified one, centred on the screen."""
    desktop = program.desktop
    last = {"geometry": None, "since": 0.0}

    def settled():
        geometry = desktop.window_geometry(program.main_id)[:4]
        if geometry != last["geometry"]:
            last.update(geometry=geometry, since=time.monotonic())
        return time.monotonic() - last["since"] >= 0.5 and geometry

    x, y, width, height = wait_until(settled, "the window's geometry to settle")
    outer, client = program.windows_side(WINDOW_TITLE)
    print(f"X window {width} x {height} at {x},{y}; Windows: window {outer}, client {client}")
    check((x, y, width, height) == outer,
          f"the X window {x},{y} {width}x{height} is not the Windows window {outer}")
    check(all(abs(seen - wanted) <= 1 for seen, wanted in zip((width, height), OUTER_SIZE)),
          f"outer size {width} x {height} px, not {OUTER_SIZE[0]} x {OUTER_SIZE[1]} "
          f"(client area {client[2]} x {client[3]})")
    check(abs(x + width / 2 - SCREEN[0] / 2) <= 1 and abs(y + height / 2 - SCREEN[1] / 2) <= 1,
          f"the window at {x},{y} is not centred")


def caption_ink(program, client, button):
    """The dark pixels of a button's caption, inside the dotted line that marks the focus."""
    x, y, width, height = client.area(pixels(TWIPS[button]))
    inner = program.desktop.screenshot().crop(x + 5, y + 5, width - 10, height - 10)
    inverted = bytes(255 - value for value in inner.rgb)
    return ink(Image(inner.width, inner.height, inverted))


def read_results(program, client):
    return tuple(ink(program.desktop.screenshot().crop(*client.area(pixels(TWIPS[label]))))
                 for label in ("lblAns", "lblGoin"))


def exit_by_menu(program):
    program.menu("f", "x")
    status = program.wait_exit()
    check(status == 0, f"Exit ended Nimbrel with status {status}")


def size(desktop, exe, folder, out):
    """The window appears at its outer size, centred."""
    program = Program.start(desktop, exe, folder)
    program.wait_main()
    expect_geometry(program)
    outer, _ = program.windows_side(WINDOW_TITLE)
    settled_picture(desktop, outer, "the window").save_png(os.path.join(out, "window.png"))
    exit_by_menu(program)


def buttons(desktop, exe, folder, out):
    """Both buttons on the default inputs: 68 and 14 seconds, and their new captions.

    The results are read from the screen without a screen reader: the same texts typed into
    the fields, which draw in the results' face and size, must give the same pixels (colour
    aside); a text one digit off must not."""
    program = Program.start(desktop, exe, folder)
    program.wait_main()
    client = Client(program)
    outer, _ = program.windows_side(WINDOW_TITLE)
    check(read_results(program, client) == (None, None), "a result shows before any click")

    captions = [caption_ink(program, client, button) for button in ("cmdJump", "cmdGoin")]
    program.keys("alt+s")
    wait_until(lambda: read_results(program, client)[0], "a fall time to show")
    program.keys("alt+g")
    wait_until(lambda: read_results(program, client)[1], "a time to impact to show")
    results = read_results(program, client)
    time.sleep(0.3)
    check(read_results(program, client) == results, "the results still change")
    picture = settled_picture(desktop, outer, "the window with its results")
    picture.save_png(os.path.join(out, "window-results.png"))
    for button, before in zip(("cmdJump", "cmdGoin"), captions):
        after = caption_ink(program, client, button)
        check(after and before and ink_difference(after, before) > 0.3,
              f"the caption of {button} did not change")

    references = {"txtTV": "68 seconds", "txtAX": "14 seconds", "txtAD": "69 seconds"}
    for field, text in references.items():
        desktop.click(*client.middle(field_pixels(field)))
        program.keys("ctrl+a")
        program.type_into(program.main_id, text)
    desktop.xdotool("key", "Tab")  # the caret leaves the last field
    time.sleep(0.6)  # past a blink of the caret
    settled_picture(desktop, outer, "the typed texts").save_png(os.path.join(out, "window-typed.png"))
    shot = desktop.screenshot()
    typed = {text: ink(shot.crop(*client.area(field_pixels(field))))
             for field, text in references.items()}
    for label, result, wanted in zip(("lblAns", "lblGoin"), results, ("68 seconds", "14 seconds")):
        differences = {text: round(ink_difference(result, reference), 3)
                       for text, reference in typed.items()}
        print(f"{label} against the typed texts (share of pixels that differ): {differences}")
        # The same text gives the same pixels; one digit off changes about 5 % of them.
        check(differences[wanted] <= 0.01, f"{label} does not show {wanted!r}: {differences}")
        for text, difference in differences.items():
            check(text == wanted or difference >= 0.03,
                  f"{label} looks like {text!r} as much as {wanted!r}: the check cannot tell "
                  f"them apart ({differences})")
    exit_by_menu(program)


def about_help(desktop, exe, folder, out):
    """About and Help from the keyboard's menus, each box whole on the screen."""
    program = Program.start(desktop, exe, folder)
    program.wait_main()
    menu = program.menu("f", "a")
    program.answer(program.wait_box(ABOUT_TITLE, out, "about", other_than=(menu,)), "Return")
    menu = program.menu("f", "h")
    program.answer(program.wait_box(TITLE, out, "help", other_than=(menu,)), "Return")
    exit_by_menu(program)


def record(desktop, exe, folder, out):
    """Through the menus with real keys: Yes, 45 seconds, then 0; the total, the badge, and
    the record rewritten, with no lock or temporary file left beside it."""
    before = b"11,59,30\r\n"
    with open(os.path.join(folder, "NB_DATA"), "wb") as data:
        data.write(before)
    program = Program.start(desktop, exe, folder)
    program.wait_main()

    menu = program.menu("n", "c")
    program.answer(program.wait_box(QUESTION_TITLE, out, "question", other_than=(menu,)),
                   "Return")  # Yes is the default button
    first = program.wait_box(SECONDS_TITLE, out, "input")
    program.type_into(first, "45")
    program.answer(first, "Return")
    again = program.wait_box(SECONDS_TITLE, out, "input-again", other_than=(first,))
    check(program.record_file() == before, "NB_DATA changed while the questions are asked")
    program.type_into(again, "0")
    program.answer(again, "Return")
    total = program.wait_box(TITLE, out, "total")
    program.answer(total, "Return")
    badge = program.wait_box(TITLE, out, "badge", other_than=(total,))
    check(program.record_file() == before, "NB_DATA changed before the badge is answered")
    program.answer(badge, "Return")

    wanted = b"12,0,15\r\n"
    try:
        wait_until(lambda: program.record_file() == wanted, f"NB_DATA to hold {wanted!r}")
    except Failed:
        raise Failed(f"NB_DATA holds {program.record_file()!r}, not {wanted!r}") from None
    try:
        wait_until(lambda: os.listdir(folder) == ["NB_DATA"], "NB_DATA to be alone in its folder")
        holds_for(lambda: sorted(set(os.listdir(folder)) - {"NB_DATA"}),
                  "a file appeared beside NB_DATA")
    except Failed as failure:
        raise Failed(f"{failure}; the folder holds {sorted(os.listdir(folder))}") from None
    program.check_running()
    exit_by_menu(program)
    left = sorted(os.listdir(folder))
    check(left == ["NB_DATA"], f"after Exit the folder holds {left}")
    check(program.record_file() == wanted, f"NB_DATA holds {program.record_file()!r} after Exit")


def version(desktop, exe, folder, out):
    """--version with its output redirected to a file writes the version there; with no
    output to write to (a program started from Explorer has none) a box tells it."""
    answer = os.path.join(out, "version.txt")
    with open(answer, "wb") as to_file:
        status = Program.start(desktop, exe, folder, ("--version",), "version-to-file",
                               to_file).wait_exit()
    with open(answer, "rb") as written:
        text = written.read()
    check(status == 0, f"--version ended with status {status}")
    check(text in (b"Nimbrel 3.00\r\n", b"Nimbrel 3.00\n"), f"--version wrote {text!r}")

    # Started with its output closed, as the shell's >&- leaves it.
    closed = ["sh", "-c", 'exec "$@" >&-', "sh", *desktop.command(desktop.wine, exe, "--version")]
    program = Program(desktop, folder, desktop.spawn("version-box", closed, cwd=folder))
    box = program.wait_box(TITLE, out, "version-box")
    texts = desktop.probe("texts", TITLE)
    print(f"the box's texts: {texts}")
    check("Nimbrel 3.00" in [wine.unescape(t).strip() for t in texts],
          f"the box does not say Nimbrel 3.00: {texts}")
    check("OK" in texts, f"the box has no OK button: {texts}")
    program.answer(box, "Return")
    status = program.wait_exit()
    check(status == 0, f"--version with a box ended with status {status}")


def alt_keys(desktop, exe, folder, out):
    """After a calculation the button's caption has no access key: Alt+S, Alt+Shift+S and
    Alt+7 pressed in a field type nothing there, as in any Windows edit control."""
    program = Program.start(desktop, exe, folder)
    program.wait_main()
    client = Client(program)
    program.keys("alt+s")
    wait_until(lambda: read_results(program, client)[0], "a fall time to show")
    field = client.middle(field_pixels("txtTV"))

    def field_after(*keys):
        desktop.xdotool("mousemove", "0", "0")  # a move to where the pointer is never ends
        desktop.click(*field)
        program.keys("ctrl+a", *keys, "Tab")  # the caret leaves the field before it is read
        time.sleep(0.6)  # past a blink of the caret
        return ink(desktop.screenshot().crop(*client.area(field_pixels("txtTV"))))

    untouched = field_after()
    pressed = field_after("alt+s", "alt+shift+s", "alt+7")
    difference = ink_difference(pressed, untouched)
    check(difference <= 0.01, f"the Alt keys changed the field's text ({difference:.3f} of its "
          "pixels differ)")
    typed = field_after("s")
    check(ink_difference(typed, untouched) > 0.3,
          "a plain s typed nothing: the check proves nothing")
    exit_by_menu(program)


def icon_sizes(exe):
    """The sizes of the images of the program file's first icon group, as Explorer and the
    Start menu choose among them: the resources of a PE file (RT_GROUP_ICON)."""
    with open(exe, "rb") as program:
        data = program.read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[header : header + 4] == b"PE\0\0", f"{exe} is no PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
    optional = header + 24
    directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    resources = struct.unpack_from("<I", data, directories + 2 * 8)[0]  # entry 2: resources
    for index in range(sections):
        size, address, _, raw = struct.unpack_from(
            "<IIII", data, optional + optional_size + 40 * index + 8)
        if address <= resources < address + size:
            break
    else:
        raise Failed(f"{exe} has no resource section")

    def at(rva):
        return rva - address + raw

    def first_entry(directory, wanted=None):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for entry in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * entry)
            if wanted is None or name == wanted:
                return target & 0x7FFFFFFF
        raise Failed(f"{exe} has no resource of type {wanted}")

    # Type (RT_GROUP_ICON), then name, then language, then the data itself.
    root = at(resources)
    names = root + first_entry(root, 14)
    languages = root + first_entry(names)
    data_rva = struct.unpack_from("<I", data, root + first_entry(languages))[0]
    entry = at(data_rva)
    count = struct.unpack_from("<H", data, entry + 4)[0]
    return sorted((data[entry + 6 + 14 * i] or 256, data[entry + 7 + 14 * i] or 256)
                  for i in range(count))


def icon(desktop, exe, folder, out):
    """The program file's icon holds an image for each size Windows draws it at, from the
    small icon at 100 % to the jumbo view, so that none is scaled from another."""
    sizes = icon_sizes(exe)
    print(f"the icon's sizes: {sizes}")
    check(sizes == [(side, side) for side in (16, 20, 24, 32, 40, 48, 64, 96, 128, 256)],
          f"the program file's icon has the sizes {sizes}")


# Windows' common scales: 100, 125 (common on laptops), 150 and 200 %.
DPIS = (96, 120, 144, 192)


def outer_size_at(dpi):
    """5000 twips at the screen's dpi, rounded once to its pixels, and the golden ratio of that
    height as it then stands: the outer size any Windows program sized in twips comes out
    at."""
    height = round(5000 * dpi / 1440)
    return round(height * (1 + 5**0.5) / 2), height


def set_dpi(desktop, dpi):
    """The screen's dpi for the programs started from now on, as Windows' display settings
    set it, and the new session that every program and the monitor follow it in."""
    result = subprocess.run(desktop.command(desktop.wine, "reg", "add",
                                            "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                            "/t", "REG_DWORD", "/d", str(dpi), "/f"),
                            env=desktop.env, capture_output=True, timeout=DEADLINE * 3)
    check(result.returncode == 0, f"setting {dpi} dpi failed: {result.stderr!r}")
    desktop.sign_in_again()


def missing_edges(picture, frame):
    """The edges of a frame (x, y, width, height on the picture) that the picture does not
    show: a light line along nearly all of the edge, within a pixel of where it belongs.
    The top edge holds the caption, so only its two ends are looked at."""
    x, y, width, height = frame

    def light(px, py):
        return max(picture.crop(px, py, 1, 1).rgb) >= 100

    def line(points):
        return sum(light(px, py) for px, py in points) >= 0.8 * len(points)

    inner_x = range(x + 4, x + width - 4)
    inner_y = range(y + height // 3, y + height - 4)
    edges = {
        "bottom": any(line([(px, y + height - 1 + d) for px in inner_x]) for d in (-2, -1, 0, 1)),
        "left": any(line([(x + d, py) for py in inner_y]) for d in (-1, 0, 1, 2)),
        "right": any(line([(x + width - 1 + d, py) for py in inner_y]) for d in (-2, -1, 0, 1)),
    }
    return [edge for edge, shown in edges.items() if not shown]


def scales(desktop, exe, folder, out):
    """At 96, 120, 144 and 192 dpi the window's outer size is 5000 twips at that dpi, rounded
    once, high and the golden ratio of that wide, and every frame is drawn whole."""
    for dpi in DPIS:
        set_dpi(desktop, dpi)
        program = Program.start(desktop, exe, folder)
        program.wait_main()
        wanted = outer_size_at(dpi)

        def outer():
            return program.windows_side(WINDOW_TITLE)[0]

        try:
            wait_until(lambda: outer()[2:] == wanted, f"an outer size of {wanted} px at {dpi} dpi")
        except Failed:
            raise Failed(f"at {dpi} dpi the outer size is {outer()[2:]}, not {wanted}") from None
        client = Client(program)
        picture = settled_picture(desktop, (client.x, client.y, client.width, client.height),
                                  f"the window at {dpi} dpi")
        picture.save_png(os.path.join(out, f"window-{dpi}dpi.png"))
        scale = dpi / 96
        for name, (frame, _) in FIELDS.items():
            left, top, width, height = pixels(frame)
            place = (round(left * scale), round(top * scale), round(width * scale),
                     round(height * scale))
            missing = missing_edges(picture, place)
            check(not missing, f"at {dpi} dpi the frame of {name} lacks its {missing} edges")
        exit_by_menu(program)


def scales_no_wine_fonts(desktop, exe, folder, out):
    """The same without Wine's faces: the frames' captions in another face, of other
    metrics, which moves the frames."""
    scales(desktop, exe, folder, out)


scales_no_wine_fonts.wine_fonts = False


def help_box(desktop, exe, folder, out):
    """/?, the way Windows users ask for help, with no output to write to (started from a
    shortcut): a box answers, and no window opens. Its face is proportional, so its options
    are a list, each description on a line of its own, never columns lined up with blanks,
    and its paragraphs are the box's to wrap; it tells how to start a record in Command
    Prompt."""
    closed = ["sh", "-c", 'exec "$@" >&-', "sh", *desktop.command(desktop.wine, exe, "/?")]
    program = Program(desktop, folder, desktop.spawn("help-box", closed, cwd=folder))
    box = program.wait_box(TITLE, out, "help-box")
    texts = [wine.unescape(t) for t in desktop.probe("texts", TITLE)]
    message = next((t for t in texts if t.startswith("Usage: Nimbrel")), None)
    check(message, f"the box does not show the help: {texts}")
    lines = message.replace("\r\n", "\n").split("\n")
    print("the box says:\n" + "\n".join(f"  |{line}" for line in lines))
    options = lines[lines.index("Options:") + 1:lines.index("Options:") + 5]
    check(options == ["  /?, -h, --help", "      Displays this help.",
                      "  -v, --version", "      Displays version information."],
          f"the options are not a list of names and descriptions: {options}")
    lined_up = [line for line in lines if re.search(r"\S {2,}\S", line)]
    check(not lined_up, f"blanks line up columns in a proportional face: {lined_up}")
    check("  >NB_DATA echo 0,0,0" in lines, "the box does not tell Command Prompt's way to "
          f"start a record: {lines}")
    broken = [line for line in lines if line.startswith("-style")]
    check(not broken, f"a paragraph is broken for a terminal's width: {broken}")
    check("OK" in texts, f"the box has no OK button: {texts}")
    check(list(program.x_windows().values()) == [TITLE],
          f"more than the box is open: {program.x_windows()}")
    program.answer(box, "Return")
    status = program.wait_exit()
    check(status == 0, f"/? with a box ended with status {status}")


SCENARIOS = {scenario.__name__: scenario
             for scenario in (size, buttons, about_help, record, version, help_box, alt_keys,
                              icon, scales, scales_no_wine_fonts)}


def fresh_folder():
    """The current folder without what an earlier run left: its pictures and logs."""
    out = os.getcwd()
    for entry in os.listdir(out):
        if entry.endswith((".png", ".log", ".txt")):
            os.remove(os.path.join(out, entry))
    return out


def run(name, wine_loader, template, probe, exe):
    wine.require_tools(wine_loader)
    check(os.path.isfile(exe), f"no Nimbrel.exe at {exe} (the test wine_e2e_program lays it out)")
    out = fresh_folder()
    folder = os.path.join(out, "scratch")  # the program's current folder, where NB_DATA lives
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    wine_fonts = getattr(SCENARIOS[name], "wine_fonts", True)
    with WineDesktop(out, wine_loader, template, probe, wine_fonts=wine_fonts) as desktop, \
            picture_on_failure(desktop, out, name):
        SCENARIOS[name](desktop, exe, folder, out)


@contextlib.contextmanager
def picture_on_failure(desktop, out, name):
    """Keeps a picture of the screen in NAME-failure.png when the block fails."""
    try:
        yield
    except BaseException:
        path = os.path.join(out, f"{name}-failure.png")
        try:
            desktop.screenshot().save_png(path)
            print(f"screenshot of the screen at the failure: {path}")
        except Exception as error:  # noqa: BLE001
            print(f"no screenshot: {error}")
        raise


def qttest(faces, wine_loader, template, probe, exe, *functions):
    """A QtTest program on Windows' own platform, on a private X server, with or without
    Wine's faces; how Windows offers "MS Sans Serif" there is checked first, so that the
    program's checks of its face are known to meet the bitmap face, or not."""
    wine.require_tools(wine_loader)
    with_wine_fonts = faces == "wine_fonts"
    if with_wine_fonts and not wine.has_wine_fonts(template):
        raise Missing(f"the faces of fonts-wine in {wine.WINE_FONTS} (Debian package fonts-wine)")
    out = fresh_folder()
    with WineDesktop(out, wine_loader, template, probe, wine_fonts=with_wine_fonts) as desktop:
        offered = desktop.probe("face", "MS Sans Serif")[0]
        print(f"Windows offers MS Sans Serif as: {offered}")
        check(offered == ("bitmap" if with_wine_fonts else "missing"),
              f"MS Sans Serif is {offered} here")
        env = {
            "WINEQT_QPA_PLATFORM": "windows",
            "WINEQT_FORCE_STDERR_LOGGING": "1",
        }
        log = os.path.join(out, "qttest.log")
        with open(log, "wb") as output:
            process = desktop.start_program("qttest", exe, functions, cwd=out, env=env,
                                            stdout=output)
            try:
                status = process.wait(timeout=150)
            except subprocess.TimeoutExpired:
                status = None
        with open(log, errors="replace") as output:
            print("".join(line for line in output if "EnableNonClientDpiScaling" not in line))
        check(status == 0, f"{os.path.basename(exe)} ended with status {status}")


def lay_out(cmake, build, folder):
    """The program's folder as scripts/windows lays it out, afresh: a library that the
    program no longer ships must not linger there from an earlier run."""
    shutil.rmtree(folder, ignore_errors=True)
    result = subprocess.run([cmake, "--install", build, "--prefix", folder, "--strip"],
                            capture_output=True, text=True, timeout=DEADLINE * 6)
    print(result.stdout + result.stderr)
    check(result.returncode == 0, f"cmake --install ended with status {result.returncode}")


def finish(folder):
    """After the tests: nothing of theirs runs, and the prepared prefix goes."""
    found = leftovers.left_running([folder])
    for pid, command in found:
        print(f"FAIL: left running: pid {pid}: {command}")
    leftovers.stop(found)
    template = os.path.join(folder, "template")
    for path in (template, template + "-home"):
        shutil.rmtree(path, ignore_errors=True)
    if found:
        raise Failed(f"{len(found)} processes left running")
    print(f"no process left running below {folder}")


# Command, what it does and how many arguments it takes (qttest: at least).
COMMANDS = {
    "prepare": (wine.prepare_prefix, 2),
    "lay_out": (lay_out, 3),
    "run": (run, 5),
    "qttest": (qttest, 5),
    "finish": (finish, 1),
}


def main(argv):
    command, args = (argv[1], argv[2:]) if len(argv) > 1 else ("", [])
    function, count = COMMANDS.get(command, (None, 0))
    if (not function or len(args) < count or (command != "qttest" and len(args) > count)
            or (command == "run" and args[0] not in SCENARIOS)):
        print(__doc__.strip(), "\nscenarios:", " ".join(SCENARIOS), file=sys.stderr)
        return 2
    return run_test(" ".join(argv[1:3]), function, *args)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
