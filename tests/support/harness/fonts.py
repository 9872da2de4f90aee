# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The faces a scenario draws with, pinned: a private fontconfig file that names the faces of
a few Debian packages and the rules a fresh Debian install applies to them, so that whatever
else a machine has installed or configured never reaches the program under test."""

import os
import shutil
import subprocess

from harness.skips import Missing

# What an installed Nimbrel draws with: its package depends on exactly these.
INSTALLED_FACES = ("fonts-liberation2", "fonts-dejavu-core")
# A machine without the metric-compatible faces.
MINIMAL_FACES = ("fonts-dejavu-core",)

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


def package_faces(package):
    """The font files a Debian package installed; Missing without them."""
    try:
        listing = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True)
    except FileNotFoundError:
        raise Missing("dpkg-query (Debian package dpkg), which finds the faces of Debian "
                      "packages") from None
    faces = [path for path in listing.stdout.split()
             if path.endswith((".ttf", ".otf")) and os.path.isfile(path)]
    if not faces:
        raise Missing(f"the faces of {package} (Debian package {package})")
    return faces


def _write_config(path, body):
    with open(path, "w") as out:
        out.write(f'<?xml version="1.0"?>\n<fontconfig>\n{body}</fontconfig>\n')
    return path


def pinned_fonts(workdir, packages):
    """A fontconfig file that shows only the faces of these packages, each linked into a
    folder of the scenario's own (fonts-dejavu-extra shares DejaVu's folder, so the system
    folder would bring its condensed faces along). Its path goes into FONTCONFIG_FILE."""
    folder = os.path.join(workdir, "fonts")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for package in packages:
        for face in package_faces(package):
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
