# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The faces a scenario draws with, pinned: a private fontconfig file that names the faces of
a few Debian packages and the rules a fresh Debian install applies to them, so that whatever
else a machine has installed or configured never reaches the program under test."""

import collections
import os
import shutil
import subprocess

from harness.skips import Missing

# Faces by what they are, with the Debian packages that may ship them, each with the least
# upstream release of it that does.
Faces = collections.namedtuple("Faces", "name packages")
# Debian 12 ships Liberation 2 in fonts-liberation2 (its fonts-liberation is Liberation 1);
# Debian 13 in fonts-liberation, where fonts-liberation2 is an empty package for upgrades.
LIBERATION_2 = Faces("the Liberation 2 faces", (("fonts-liberation2", 2), ("fonts-liberation", 2)))
DEJAVU = Faces("the DejaVu faces", (("fonts-dejavu-core", 2),))

# What an installed Nimbrel draws with: its package depends on exactly these.
INSTALLED_FACES = (LIBERATION_2, DEJAVU)
# A machine without the metric-compatible faces.
MINIMAL_FACES = (DEJAVU,)

# The rule files a fresh Debian install links into /etc/fonts/conf.d: fontconfig-config's,
# with debconf's defaults (slight hinting, no sub-pixel rendering, no bitmap faces), and
# fonts-dejavu-core's. The user's and the administrator's own (50-user.conf, 51-local.conf)
# and whatever other font packages add are left out, as is a choice made on this machine.
RULES = (
    "10-hinting-slight.conf", "10-scale-bitmap-fonts.conf", "10-yes-antialias.conf",
    "11-lcdfilter-default.conf",
    "20-unhint-small-dejavu-lgc-sans-mono.conf", "20-unhint-small-dejavu-lgc-sans.conf",
    "20-unhint-small-dejavu-lgc-serif.conf", "20-unhint-small-dejavu-sans-mono.conf",
    "20-unhint-small-dejavu-sans.conf", "20-unhint-small-dejavu-serif.conf",
    "20-unhint-small-vera.conf", "30-metric-aliases.conf", "40-nonlatin.conf",
    "45-generic.conf", "45-latin.conf", "48-spacing.conf", "49-sansserif.conf",
    "57-dejavu-sans-mono.conf", "57-dejavu-sans.conf", "57-dejavu-serif.conf",
    "58-dejavu-lgc-sans-mono.conf", "58-dejavu-lgc-sans.conf", "58-dejavu-lgc-serif.conf",
    "60-generic.conf", "60-latin.conf", "65-fonts-persian.conf", "65-nonlatin.conf",
    "69-unifont.conf", "70-no-bitmaps.conf", "80-delicious.conf", "90-synthetic.conf",
)
# fontconfig's own rules, then those that font packages ship.
RULE_FOLDERS = ("/usr/share/fontconfig/conf.avail", "/etc/fonts/conf.avail")


def _dpkg_query(*args):
    try:
        return subprocess.run(["dpkg-query", *args], capture_output=True, text=True)
    except FileNotFoundError:
        raise Missing("dpkg-query (Debian package dpkg), which finds the faces of Debian "
                      "packages") from None


def _upstream_release(package):
    """The major upstream release of an installed package ("1:2.1.5-3" gives 2), or None."""
    answer = _dpkg_query("-W", "-f", "${db:Status-Status} ${Version}", package)
    status, _, version = answer.stdout.partition(" ")
    if answer.returncode != 0 or status != "installed":
        return None
    major = version.split(":")[-1].split(".")[0]  # the epoch goes
    return int(major) if major.isdigit() else None


def faces_of(faces):
    """The font files of a set of faces, from the first of its packages that ships them;
    Missing where none does."""
    for package, release in faces.packages:
        found = _upstream_release(package)
        if found is None or found < release:
            continue
        listing = _dpkg_query("-L", package).stdout.split()
        files = [path for path in listing
                 if path.endswith((".ttf", ".otf")) and os.path.isfile(path)]
        if files:
            return files
    packages = " or ".join(package for package, _ in faces.packages)
    raise Missing(f"{faces.name} (Debian package {packages})")


def _write_config(path, body):
    with open(path, "w") as out:
        out.write(f'<?xml version="1.0"?>\n<fontconfig>\n{body}</fontconfig>\n')
    return path


def pinned_fonts(workdir, face_sets):
    """A fontconfig file that shows only these sets of faces, each face linked into a folder
    of the scenario's own (fonts-dejavu-extra shares DejaVu's folder, so the system folder
    would bring its condensed faces along). Its path goes into FONTCONFIG_FILE."""
    folder = os.path.join(workdir, "fonts")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for faces in face_sets:
        for face in faces_of(faces):
            os.symlink(face, os.path.join(folder, os.path.basename(face)))
    cache = os.path.join(workdir, "fontconfig-cache")
    os.makedirs(cache, exist_ok=True)
    rules = []
    for rule in RULES:
        found = next((os.path.join(d, rule) for d in RULE_FOLDERS
                      if os.path.exists(os.path.join(d, rule))), None)
        if found:  # a newer fontconfig renames a rule now and then
            rules.append(f"  <include>{found}</include>\n")
    return _write_config(os.path.join(workdir, "fonts.conf"),
                         f"  <dir>{folder}</dir>\n  <cachedir>{cache}</cachedir>\n"
                         + "".join(rules))


def machine_fonts(workdir):
    """The machine's own font configuration, unpinned: every face it has, the user's too.
    Only the cache goes to a folder of the scenario's, so that nothing of the machine's is
    written."""
    cache = os.path.join(workdir, "machine-fontconfig-cache")
    os.makedirs(cache, exist_ok=True)
    # The first writable cache folder is the one fontconfig writes to.
    return _write_config(os.path.join(workdir, "machine-fonts.conf"),
                         f"  <cachedir>{cache}</cachedir>\n"
                         "  <include>/etc/fonts/fonts.conf</include>\n")
