#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the Nimbrel icon: a blue upward triangle on black, 32 x 32 pixels, 16 colours.

The apex (2 pixels wide) is row 3; the triangle widens by 2 pixels every one and a half
rows to the full width on rows 25 and 26; rows 1-2 and 27-32 are black. Writes the PNG,
a scalable SVG of the same pixels, PNGs of the other sizes desktops ask for and the Windows
.ico with the sizes Windows draws, using only the standard library. Every other size is the
32-pixel design scaled by taking, for each pixel, the design's pixel it covers; the program
draws its window icon the same way (ui/windowicon.cpp).
"""
import struct
import zlib
from pathlib import Path

SIZE = 32
# Menus and panels ask for the small sizes, software centres for the large ones.
OTHER_SIZES = (16, 22, 24, 48, 64, 128, 256)
# What Windows draws an application's icon at: the small icon (16, and 20, 24 at 125 and 150 %),
# the large one (32, and 40, 48 at those scales), the Start menu and Explorer's views (64, 96,
# 128) and the jumbo view (256). Explorer scales the nearest larger one for any other size.
ICO_SIZES = (16, 20, 24, 32, 40, 48, 64, 96, 128, 256)
BLACK, BLUE = 0, 1


def width_of_row(row):
    """Width in pixels of the triangle on a 1-based row, 0 outside it."""
    if row < 3 or row > 26:
        return 0
    return 2 * ((2 * (row - 3) + 1) // 3 + 1)


def pixels():
    rows = []
    for row in range(1, SIZE + 1):
        width = width_of_row(row)
        left = (SIZE - width) // 2
        rows.append([BLUE if left <= x < left + width else BLACK for x in range(SIZE)])
    return rows


# The 16-colour palette: black and blue first, the rest of the classic 16 behind them.
PALETTE = [(0, 0, 0), (0, 0, 255), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128),
           (128, 0, 128), (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0),
           (0, 255, 0), (255, 255, 0), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def scaled(rows, size):
    """Nearest-neighbour scaling: every pixel of the result takes the source pixel it covers."""
    return [[rows[y * SIZE // size][x * SIZE // size] for x in range(size)] for y in range(size)]


def packed_rows(rows):
    """Two 4-bit indexes a byte, high nibble first, as both PNG and BMP store them."""
    return [bytes((r[x] << 4) | r[x + 1] for x in range(0, len(r), 2)) for r in rows]


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 4, 3, 0, 0, 0)
    raw = b"".join(b"\0" + line for line in packed_rows(rows))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"PLTE", bytes(c for rgb in PALETTE for c in rgb))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bitmap(rows):
    """One image of an .ico: a 16-colour DIB, twice as high for its mask, bottom-up."""
    size = len(rows)
    bitmap = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0)
    bitmap += b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    # Each row padded to 32 bits, the bottom row first.
    bitmap += b"".join(row.ljust((len(row) + 3) // 4 * 4, b"\0")
                       for row in reversed(packed_rows(rows)))
    # The AND mask, every pixel opaque: one bit a pixel, each row padded to 32 bits.
    bitmap += b"\0" * (((size + 31) // 32 * 4) * size)
    return bitmap


def ico(images):
    """An .ico of the images, smallest first; a side of 256 is written as 0."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for rows in images:
        bitmap = ico_bitmap(rows)
        side = len(rows) % 256
        directory += struct.pack("<BBBBHHII", side, side, 16, 0, 1, 4, len(bitmap),
                                 offset + len(data))
        data += bitmap
    return directory + data


def svg(rows):
    rects = []
    for y, row in enumerate(rows):
        width = row.count(BLUE)
        if width:
            rects.append(f'<rect x="{(SIZE - width) // 2}" y="{y}" width="{width}" height="1"/>')
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
            'viewBox="0 0 32 32" shape-rendering="crispEdges">\n'
            '<rect width="32" height="32" fill="#000000"/>\n<g fill="#0000ff">\n'
            + "\n".join(rects) + "\n</g>\n</svg>\n")


if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    image = pixels()
    (here / "nimbrel-32.png").write_bytes(png(image))
    (here / "nimbrel.ico").write_bytes(
        ico([image if size == SIZE else scaled(image, size) for size in ICO_SIZES]))
    (here / "nimbrel.svg").write_text(svg(image))
    for size in OTHER_SIZES:
        (here / f"nimbrel-{size}.png").write_bytes(png(scaled(image, size)))
