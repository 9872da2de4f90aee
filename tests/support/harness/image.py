# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Pictures of an X server's screen in 8-bit RGB, and what the tests read from them."""

import colorsys
import ctypes
import ctypes.util
import subprocess

from harness.checks import DEADLINE, check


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
        if width <= 0 or height <= 0:
            return Image(0, 0, b"")  # the X server refuses an empty area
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
