#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Lays out the page's static files in one folder, as a web server serves them.

The folder holds the page's own files, the program (Nimbrel.js and Nimbrel.wasm), the loader
that starts it (loader.js: the one for its Qt, after Qt's own where it needs one), the icons
an installed web app shows (the 32-pixel icon scaled by whole pixels), the licences of what
the program bundles (the page names the face that Qt bundles), and beside every file its
brotli (.br) and gzip (.gz) twin for a server that sends those. The service worker learns the
list of files and a version made of their contents, so that a browser that has the page
offline takes a new build as a whole.
"""
import argparse
import gzip
import hashlib
import importlib.util
import json
import shutil
import subprocess
from pathlib import Path

# Small files gain nothing from compression that a server should spend a request header on.
COMPRESSED_SUFFIXES = {".html", ".css", ".js", ".wasm", ".webmanifest", ".svg", ".txt"}


def icon_maker(icons):
    found = importlib.util.spec_from_file_location("make_icons", icons / "make-icons.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--site", type=Path, required=True)
    parser.add_argument("--program", type=Path, required=True, help="Nimbrel, without .js/.wasm")
    parser.add_argument("--icons", type=Path, required=True)
    parser.add_argument("--licence", action="append", required=True, metavar="NAME=FILE",
                        help="a licence of what the page holds, as licences/NAME")
    parser.add_argument("--qt-face", required=True, metavar="NAME=FILE",
                        help="the face Qt bundles and its licence, which the page names")
    parser.add_argument("--loader", type=Path, action="append", required=True,
                        help="a script of loader.js, in order")
    parser.add_argument("--version", required=True)
    parser.add_argument("--brotli", required=True)
    parser.add_argument("files", type=Path, nargs="+")
    args = parser.parse_args()

    site = args.site
    if site.exists():
        shutil.rmtree(site)
    (site / "licences").mkdir(parents=True)
    for name in (".js", ".wasm"):
        shutil.copyfile(args.program.with_suffix(name), site / ("Nimbrel" + name))
    for file in args.files:
        shutil.copyfile(file, site / file.name)
    with open(site / "loader.js", "wb") as loader:
        for part in args.loader:
            loader.write(part.read_bytes().rstrip(b"\n") + b"\n\n")

    icons = icon_maker(args.icons)
    image = icons.pixels()
    for size in (192, 512):
        (site / f"icon-{size}.png").write_bytes(icons.png(icons.scaled(image, size)))
    shutil.copyfile(args.icons / "nimbrel.svg", site / "nimbrel.svg")
    for licence in args.licence:
        name, _, file = licence.partition("=")
        shutil.copyfile(file, site / "licences" / name)
    face, _, file = args.qt_face.partition("=")
    face_licence = Path(file).name
    shutil.copyfile(file, site / "licences" / face_licence)
    page = site / "index.html"
    text = page.read_text()
    text = text.replace("@QT_FACE@", face).replace("@QT_FACE_LICENCE@", face_licence)
    page.write_text(text)

    # Every file but the service worker itself, which the browser fetches anew to look for a
    # new version.
    files = sorted(p.relative_to(site).as_posix() for p in site.rglob("*")
                   if p.is_file() and p.name != "sw.js")
    digest = hashlib.sha256()
    for name in files:
        digest.update(name.encode() + b"\0" + (site / name).read_bytes())
    worker = site / "sw.js"
    text = worker.read_text()
    text = text.replace("@CACHE@", f"nimbrel-{args.version}-{digest.hexdigest()[:12]}")
    text = text.replace('"@FILES@"', json.dumps(["./"] + files))
    worker.write_text(text)

    for path in sorted(site.rglob("*")):
        if path.suffix not in COMPRESSED_SUFFIXES:
            continue
        data = path.read_bytes()
        # No name and no time in the header: one build gives the same bytes.
        with open(str(path) + ".gz", "wb") as out:
            with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as z:
                z.write(data)
        subprocess.run([args.brotli, "--quality=11", "--force", "--keep",
                        f"--output={path}.br", str(path)], check=True)


if __name__ == "__main__":
    main()
