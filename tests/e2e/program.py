# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The running Nimbrel as a user and a screen reader meet it: its window, fields, buttons,
labels and menus through the accessibility bus, its boxes as they come and go."""

import resource

from harness.checks import Failed, check, expect_equal, holds_for, wait_until
from harness.program import RunningProgram

FIELDS = ("Terminal Velocity", "Exit Altitude", "Deploy Altitude")
BOX_ROLES = ("alert", "dialog")
# The push-button role is "push button" in at-spi2-core 2.46 (Debian 12), "button" in newer ones.
ROLE_SPELLINGS = {"push button": ("push button", "button")}


def has_role(node, role):
    return node.getRoleName() in ROLE_SPELLINGS.get(role, (role,))


class Box:
    """One open message box or input box, as the screen reader and the screen show it."""

    def __init__(self, program, accessible):
        self.program = program
        self.accessible = accessible
        self.path = accessible.path
        self.role = accessible.getRoleName()
        self.title = accessible.name
        # A box without an icon keeps its hidden icon label; the text is the label on show.
        labels = [label for label in program.find_all(accessible, role="label")
                  if label.getState().contains(program.pyatspi.STATE_SHOWING)]
        self.text = labels[0].name if len(labels) == 1 else None
        self.buttons = [b.name for b in program.find_all(accessible, role="push button")]
        self.images = program.find_all(accessible, role="image")

    def __repr__(self):
        return f"<{self.role} {self.title!r}: {self.text!r} {self.buttons}>"

    def is_open(self):
        return any(child.path == self.path for child in self.program.boxes_raw())

    def icon(self):
        """"warning", "information", "critical" or None, from the colour of the icon's pixels;
        waits until the box has been drawn."""
        if not self.images:
            return None
        x, y, width, height = self.program.extents(self.images[0])

        def kind():
            counts = self.program.desktop.screenshot().crop(x, y, width, height).hue_counts()
            hue, most = max(counts.items(), key=lambda item: item[1])
            # A few pixels of one hue, a handful of any other: not drawn yet, or drawn half.
            if most < 20:
                return None
            return {"blue": "information", "yellow": "warning", "red": "critical"}[hue]

        return wait_until(kind, f"the icon of {self!r} to be drawn")

    def expect(self, title, text, buttons=("OK",), icon=None):
        expect_equal(self.title, title, "box title")
        expect_equal(self.text, text, f"text of the box {title!r}")
        expect_equal(self.buttons, list(buttons), f"buttons of the box {title!r}")
        expect_equal(self.icon(), icon, f"icon of the box {title!r}")

    def press(self, caption):
        """Presses a button through the accessibility bus."""
        button = self.program.find(self.accessible, role="push button", name=caption)
        button.queryAction().doAction(0)
        self.wait_closed()

    def focus(self):
        wid = wait_until(lambda: self.program.window_id(self.title, exclude_main=True),
                         f"the X window of {self!r}")
        self.program.desktop.focus_window(wid)

    def key(self, *keys):
        """Answers with real key presses, sent to the box's own window."""
        self.focus()
        self.program.desktop.keys(*keys)
        self.wait_closed()

    def type_and_enter(self, text):
        self.focus()
        field = self.program.find(self.accessible, role="text")
        wait_until(lambda: self.program.has_focus(field), "the input box's field to take the keyboard")
        self.program.desktop.type_text(text)
        wait_until(lambda: field.queryText().getText(0, -1) == text, f"{text!r} in the input box")
        self.program.desktop.keys("Return")
        self.wait_closed()

    def set_text(self, text):
        field = self.program.find(self.accessible, role="text")
        field.queryEditableText().setTextContents(text)
        wait_until(lambda: field.queryText().getText(0, -1) == text, f"{text!r} in the input box")

    def wait_closed(self):
        wait_until(lambda: not self.is_open(), f"{self!r} to close")


class Nimbrel(RunningProgram):
    def __init__(self, desktop, executable, folder, env=None, open_files=None):
        """open_files: the limit of open files the program starts with (ulimit -n)."""
        self.pyatspi = desktop.pyatspi
        self.executable = executable
        self.env = desktop.program_env(**(env or {}))
        limit = {} if open_files is None else {"preexec_fn": lambda: resource.setrlimit(
            resource.RLIMIT_NOFILE, (open_files, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))}
        super().__init__(desktop, folder,
                         desktop.spawn("nimbrel", [executable], cwd=folder, env=self.env,
                                       **limit))
        self.app = wait_until(self._find_application, "Nimbrel on the accessibility bus")
        self.window = wait_until(
            lambda: next((c for c in self.app if c.getRoleName() == "frame"), None),
            "the main window on the accessibility bus")
        # A Wayland client has no X window; it is driven through the accessibility bus alone.
        self.main_id = None if desktop.wayland and not desktop.xwayland else wait_until(
            lambda: self.window_id(self.window.name), "the main X window")

    def _find_application(self):
        self.check_running()
        for app in self.pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def what_is_open(self):
        return f"open boxes: {self.open_boxes()}"

    # ---- the accessibility tree

    def find_all(self, root, role=None, name=None, description=None):
        found = []

        def visit(node):
            if ((role is None or has_role(node, role))
                    and (name is None or node.name == name)
                    and (description is None or node.description == description)):
                found.append(node)
            for child in node:
                visit(child)

        visit(root)
        return found

    def find(self, root, **criteria):
        found = self.find_all(root, **criteria)
        check(len(found) == 1, f"expected one {criteria}, found {len(found)}")
        return found[0]

    def field(self, caption):
        return self.find(self.window, role="text", name=caption)

    def field_text(self, caption):
        return self.field(caption).queryText().getText(0, -1)

    def field_texts(self):
        return tuple(self.field_text(caption) for caption in FIELDS)

    def set_field(self, caption, text):
        field = self.field(caption)
        field.queryEditableText().setTextContents(text)
        wait_until(lambda: self.field_text(caption) == text, f"{text!r} in {caption}")

    def buttons(self):
        """cmdJump and cmdGoin, top to bottom; their captions change, so they go by place."""
        found = self.find_all(self.window, role="push button")
        expect_equal(len(found), 2, "number of buttons in the window")
        return found

    def captions(self):
        return tuple(button.name for button in self.buttons())

    def result_label(self, description):
        """lblAns ("fall time") or lblGoin ("time to impact"): a notification, which a
        screen reader speaks as it is shown with a new result."""
        return self.find(self.window, role="notification", description=description)

    def result(self, description):
        return self.result_label(description).name

    def results(self):
        return (self.result("fall time"), self.result("time to impact"))

    def press(self, index):
        """Presses cmdJump (0) or cmdGoin (1) through the accessibility bus."""
        self.buttons()[index].queryAction().doAction(0)

    def menu_item(self, menu, item):
        bar = self.find(self.window, role="menu bar")
        top = self.find(bar, role="menu item", name=menu)
        return self.find(top, role="menu item", name=item)

    def choose(self, menu, item):
        # The item may open a modal box, which would hold a waiting call until it closes.
        self.desktop.do_action_no_reply(self.menu_item(menu, item))

    def has_focus(self, accessible):
        return accessible.getState().contains(self.pyatspi.STATE_FOCUSED)

    def focused(self):
        """A short name of what holds the keyboard focus in the main window."""
        for node in self.find_all(self.window):
            if self.has_focus(node):
                if has_role(node, "push button"):
                    return ("cmdJump", "cmdGoin")[self.buttons().index(node)]
                return node.name
        return None

    def extents(self, accessible):
        box = accessible.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    # ---- boxes

    def boxes_raw(self):
        return [child for child in self.app if child.getRoleName() in BOX_ROLES]

    def open_boxes(self):
        return [Box(self, child) for child in self.boxes_raw()]

    def expect_no_box(self):
        holds_for(self.open_boxes, "a box came up where none was expected")

    def wait_box(self, role="alert"):
        def one():
            self.check_running()
            boxes = [box for box in self.boxes_raw() if box.getRoleName() == role]
            check(len(boxes) <= 1, f"more than one {role} open")
            if not boxes:
                return None
            box = Box(self, boxes[0])
            # The text and the buttons arrive a moment after the box itself. Every box here
            # has a title, but while a window manager has the box minimised (mutter marks a
            # window Iconic for a moment as it maps it) Qt names it by its icon text, which
            # is none: an input box has no name then, and a message box takes its text.
            named = box.title and box.title != box.text
            return box if named and box.buttons and (
                box.text is not None or role != "alert") else None

        try:
            return wait_until(one, f"an open {role}")
        except Failed as failure:
            raise Failed(f"{failure}; open boxes: {self.open_boxes()}") from None

    # ---- real input to the main window

    def window_id(self, title, exclude_main=False):
        for wid, name in self.desktop.windows_of(self.process.pid).items():
            if name == title and not (exclude_main and wid == getattr(self, "main_id", None)):
                return wid
        return None

    def keys(self, *keys):
        """Real key presses to the main window, after giving it the keyboard."""
        self.check_running()
        self.desktop.focus_window(self.main_id)
        wait_until(lambda: self.focused() is not None,
                   "the main window to take the keyboard (no control shows the focus)")
        if keys:
            self.desktop.keys(*keys)

    def menu_keys(self, menu_key, item_key):
        """Opens a menu with its Alt letter and picks an item by its letter, as a user does;
        the item key waits until the menu is really open, or it would reach the window."""
        self.keys(f"alt+{menu_key}")

        def open_menu():
            bar = self.find(self.window, role="menu bar")
            return any(self.pyatspi.STATE_SHOWING in m.getState().getStates()
                       for m in self.find_all(bar, role="popup menu"))

        wait_until(open_menu, f"the menu of Alt+{menu_key} to open")
        self.desktop.keys(item_key)

    # ---- the window under a window manager

    def outer_geometry(self):
        """(x, y, width, height) of the main window with the frame that the window manager
        drew around it, or None while it has not framed the window."""
        extents = self.desktop.frame_extents(self.main_id)
        if extents is None:
            return None
        left, right, top, bottom = extents
        x, y, width, height, _ = self.desktop.window_geometry(self.main_id)
        return x - left, y - top, width + left + right, height + top + bottom

    def screenshot(self, path, area=None):
        """The window's pixels in a PNG; area (x, y, width, height) takes in more, a frame."""
        x, y, width, height = area or self.extents(self.window)
        self.desktop.screenshot().crop(x, y, width, height).save_png(path)
        print(f"screenshot: {path}")
        return path
