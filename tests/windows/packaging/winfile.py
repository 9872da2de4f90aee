# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the Windows files a package holds, as Windows would, without Windows.

    winfile.py lnk FILE          the shortcut's fields, one "name=value" a line
    winfile.py unstripped FILE...  names each program or DLL that still carries symbols
                                   or debug sections; exit status 1 if any does
    winfile.py manifest FILE     what the application manifest of a program declares, one
                                 "name=value" a line, as Windows reads it; exit status 1
                                 without a manifest
    winfile.py imports FILE      the DLLs a program or DLL imports, one a line, as named
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

# [MS-SHLLINK] LinkFlags
HAS_ID_LIST, HAS_LINK_INFO, IS_UNICODE = 0x1, 0x2, 0x80
# The optional strings, in the order they follow LinkInfo, each with the flag that says
# it is there.
STRINGS = [(0x4, "name"), (0x8, "relative_path"), (0x10, "working_dir"),
           (0x20, "arguments"), (0x40, "icon_location")]


def c_string(data, offset):
    return data[offset:data.index(b"\0", offset)].decode("cp1252")


def read_shortcut(data):
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shortcut: no 76-byte header")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    icon_index, show = struct.unpack_from("<iI", data, 0x38)
    fields = {"icon_index": str(icon_index), "show_command": str(show)}
    offset = 0x4C
    if flags & HAS_ID_LIST:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & HAS_LINK_INFO:
        size, header_size, info_flags = struct.unpack_from("<III", data, offset)
        base, suffix = struct.unpack_from("<I", data, offset + 16)[0], \
            struct.unpack_from("<I", data, offset + 24)[0]
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            fields["target"] = c_string(data, offset + base) + c_string(data, offset + suffix)
        offset += size
    for flag, name in STRINGS:
        if flags & flag:
            count = struct.unpack_from("<H", data, offset)[0]
            offset += 2
            width = 2 if flags & IS_UNICODE else 1
            raw = data[offset:offset + count * width]
            offset += count * width
            # Some writers count the terminating NUL as well.
            fields[name] = raw.decode("utf-16-le" if width == 2 else "cp1252").rstrip("\0")
    return fields


def unstripped(path):
    """What is left to strip in a PE file: its COFF symbols and debug sections."""
    with open(path, "rb") as file:
        data = file.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return ["not a PE file"]
    sections, symbols_at, symbols, optional_size = struct.unpack_from("<HxxxxIIH", data, pe + 6)
    strings = symbols_at + 18 * symbols
    found = [f"{symbols} symbols"] if symbols else []
    table = pe + 24 + optional_size
    for index in range(sections):
        name = data[table + 40 * index:table + 40 * index + 8].rstrip(b"\0").decode()
        # Names longer than eight characters live in the string table: "/4" is at offset 4.
        if name.startswith("/") and symbols_at:
            name = c_string(data, strings + int(name[1:]))
        if name.startswith((".debug", ".zdebug")):
            found.append(name)
    return found


class PeFile:
    """The sections and data directories of a PE file, enough to follow an address."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], \
            struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        # PE32+ (64-bit) or PE32: where the data directories start.
        directories = optional + (112 if magic == 0x20B else 96)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * index)
                            for index in range(16)]
        table = optional + optional_size
        self.sections = []
        for index in range(count):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data,
                                                               table + 40 * index + 8)
            self.sections.append((address, max(size, raw_size), raw))

    def offset(self, address):
        for start, size, raw in self.sections:
            if start <= address < start + size:
                return raw + address - start
        raise ValueError(f"address {address:#x} is in no section")

    def directory(self, index):
        address, size = self.directories[index]
        return (self.offset(address), size) if address else (None, 0)


def manifest(path):
    """The RT_MANIFEST resource (type 24) of a program, or None."""
    with open(path, "rb") as file:
        pe = PeFile(file.read())
    root, _ = pe.directory(2)
    if root is None:
        return None

    def entries(table):
        named, numbered = struct.unpack_from("<HH", pe.data, table + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", pe.data, table + 16 + 8 * index)
            yield name, target

    for kind, types in entries(root):
        if kind != 24 or not types & 0x80000000:
            continue
        # type -> name -> language -> data
        for _, names in entries(root + (types & 0x7FFFFFFF)):
            for _, language in entries(root + (names & 0x7FFFFFFF)):
                leaf = root + (language & 0x7FFFFFFF)
                address, size = struct.unpack_from("<II", pe.data, leaf)
                start = pe.offset(address)
                return pe.data[start:start + size]
    return None


def manifest_settings(text):
    """The settings Windows takes from an application manifest, by the local name of each
    element whatever its namespace: supportedOS (each), dpiAware, dpiAwareness,
    longPathAware, requestedExecutionLevel and the assemblies it depends on."""
    root = ElementTree.fromstring(text)
    settings = []
    for element in root.iter():
        name = element.tag.rpartition("}")[2]
        if name == "supportedOS":
            settings.append(f"supportedOS={element.get('Id')}")
        elif name in ("dpiAware", "dpiAwareness", "longPathAware"):
            settings.append(f"{name}={(element.text or '').strip()}")
        elif name == "requestedExecutionLevel":
            settings.append(f"requestedExecutionLevel={element.get('level')} "
                            f"uiAccess={element.get('uiAccess')}")
        elif name == "dependentAssembly":
            identity = next(child for child in element
                            if child.tag.rpartition("}")[2] == "assemblyIdentity")
            settings.append(f"dependency={identity.get('name')} {identity.get('version')}")
    return settings


def imports(path):
    """The names of the DLLs in a program's import table."""
    with open(path, "rb") as file:
        pe = PeFile(file.read())
    table, _ = pe.directory(1)
    names = []
    while table is not None:
        lookup, _, _, name, thunks = struct.unpack_from("<IIIII", pe.data, table)
        if not (lookup or name or thunks):
            break
        names.append(c_string(pe.data, pe.offset(name)))
        table += 20
    return names


def main(argv):
    if len(argv) == 3 and argv[1] == "lnk":
        with open(argv[2], "rb") as file:
            for name, value in read_shortcut(file.read()).items():
                print(f"{name}={value}")
        return 0
    if len(argv) == 3 and argv[1] == "manifest":
        found = manifest(argv[2])
        if found is None:
            print(f"{argv[2]}: no application manifest", file=sys.stderr)
            return 1
        print("\n".join(manifest_settings(found)))
        return 0
    if len(argv) == 3 and argv[1] == "imports":
        print("\n".join(imports(argv[2])))
        return 0
    if len(argv) >= 3 and argv[1] == "unstripped":
        status = 0
        for path in argv[2:]:
            left = unstripped(path)
            if left:
                print(f"{path}: {', '.join(left)}")
                status = 1
        return status
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
