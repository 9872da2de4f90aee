# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Font files written for a scenario: a copy of a face under another family name, as a face
a user might have installed."""

import os
import struct


def _tables(data):
    version, count = struct.unpack_from(">IH", data)
    tables = {}
    for index in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * index)
        tables[tag] = bytearray(data[offset : offset + length])
    return version, tables


def _checksum(data):
    data = bytes(data) + bytes(-len(data) % 4)
    return sum(struct.unpack(f">{len(data) // 4}I", data)) & 0xFFFFFFFF


def _font_file(version, tables):
    """The bytes of a font file of these tables, with the checksums it states."""
    tags = sorted(tables)
    selector = len(tags).bit_length() - 1
    search_range = 16 << selector
    header = struct.pack(">IHHHH", version, len(tags), search_range, selector,
                         16 * len(tags) - search_range)
    tables[b"head"][8:12] = bytes(4)  # checkSumAdjustment: counted as zero, set at the end
    directory, body, head = b"", b"", 0
    offset = len(header) + 16 * len(tags)
    for tag in tags:
        table = bytes(tables[tag])
        if tag == b"head":
            head = offset + len(body)
        directory += struct.pack(">4sIII", tag, _checksum(table), offset + len(body), len(table))
        body += table + bytes(-len(table) % 4)
    data = bytearray(header + directory + body)
    struct.pack_into(">I", data, head + 8, (0xB1B0AFBA - _checksum(data)) & 0xFFFFFFFF)
    return bytes(data)


def _name_table(family, style):
    """A name table with the names font matching reads, in the Windows Unicode records."""
    names = {1: family, 2: style, 4: f"{family} {style}",
             6: f"{family}-{style}".replace(" ", "")}
    strings = [text.encode("utf-16-be") for text in names.values()]
    records, offset = b"", 0
    for name_id, string in zip(names, strings):
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(string), offset)
        offset += len(string)
    return bytearray(struct.pack(">HHH", 0, len(names), 6 + len(records)) + records
                     + b"".join(strings))


def extra_face(glyphs, destination, family, style):
    """Writes a copy of the face `glyphs` under another family name and style: a face the
    machine could have installed beside the ones a scenario pins."""
    with open(glyphs, "rb") as face:
        version, tables = _tables(face.read())
    tables[b"name"] = _name_table(family, style)
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    with open(destination, "wb") as out:
        out.write(_font_file(version, tables))
    return destination
