# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the end-to-end scenarios rest on. The outcome CTest reads from the drivers: a skip for
want of what the project's scripts install fails where NIMBREL_NO_SKIPS=1 says they have run;
a skip for what the machine cannot do stays a skip, with its reason. And the pinned faces,
found on each Debian release in whichever package ships them there.

usage: check_harness.py LINUX_DRIVER WINE_DRIVER"""

import contextlib
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from harness import fonts
from harness.checks import Failed, wait_until
from harness.runner import run_test
from harness.skips import NO_SKIPS, SKIP, Missing, Skip

DRIVERS = {}


def raising(error):
    def test():
        raise error

    return test


def finds_missing():
    raise Missing("xdotool (Debian package xdotool)")


def outcome(function, no_skips):
    """(exit status, what the driver printed) of function run as a test."""
    printed = io.StringIO()
    with (mock.patch.dict(os.environ), contextlib.redirect_stdout(printed),
          contextlib.redirect_stderr(printed)):
        os.environ.pop(NO_SKIPS, None)
        if no_skips:
            os.environ[NO_SKIPS] = "1"
        status = run_test("scenario", function)
    return status, printed.getvalue()


class Outcomes(unittest.TestCase):
    def test_outcome(self):
        rows = [
            # name, test, NIMBREL_NO_SKIPS, status, words the line must hold
            ("pass", lambda: None, True, 0, "passed scenario"),
            ("failure", raising(Failed("no window")), False, 1, "FAILED scenario: no window"),
            ("fault of the driver", raising(KeyError("x")), False, 1, "FAILED scenario"),
            ("missing package, skips allowed", finds_missing, False, SKIP,
             "SKIPPED: missing xdotool (Debian package xdotool)"),
            ("missing package, no skips", finds_missing, True, 1,
             "FAILED scenario: missing xdotool (Debian package xdotool)"),
            ("machine cannot, no skips", raising(Skip("tmpfs has no such flag")), True, SKIP,
             "SKIPPED: tmpfs has no such flag"),
            # A probe that finds something missing ends the wait at once, as that.
            ("missing while waiting, no skips",
             lambda: wait_until(finds_missing, "a window", deadline=30), True, 1,
             "FAILED scenario: missing xdotool"),
        ]
        for name, test, no_skips, status, words in rows:
            with self.subTest(name):
                seen, printed = outcome(test, no_skips)
                self.assertEqual(seen, status, printed)
                self.assertIn(words, printed)


# Answers dpkg-query -W and -L from a table: {package: [version, [files]]}.
FAKE_DPKG_QUERY = """#!{python}
import json, sys
packages = json.load(open({table!r}))
if sys.argv[-1] not in packages:
    sys.exit(1)
version, files = packages[sys.argv[-1]]
print("installed " + version if sys.argv[1] == "-W" else "\\n".join(files), end="")
"""


class PinnedFaces(unittest.TestCase):
    """Liberation 2 is found on each Debian release, in whichever package ships it there."""

    def test_liberation_2(self):
        with tempfile.TemporaryDirectory() as folder:
            faces = {}
            for release in ("1", "2"):
                faces[release] = os.path.join(folder, f"liberation{release}", "LiberationSans.ttf")
                os.makedirs(os.path.dirname(faces[release]))
                open(faces[release], "w").close()
            rows = [
                ("Debian 12", {"fonts-liberation2": ["2.1.5-1", [faces["2"]]],
                               "fonts-liberation": ["1:1.07.4-11", [faces["1"]]]}, faces["2"]),
                ("Debian 13", {"fonts-liberation2": ["1:2.1.5-3", []],
                               "fonts-liberation": ["1:2.1.5-3", [faces["2"]]]}, faces["2"]),
                ("Debian 13 without the empty package",
                 {"fonts-liberation": ["1:2.1.5-3", [faces["2"]]]}, faces["2"]),
                ("Liberation 1 alone", {"fonts-liberation": ["1:1.07.4-11", [faces["1"]]]}, None),
                ("faces listed but gone",
                 {"fonts-liberation2": ["2.1.5-1", [os.path.join(folder, "gone.ttf")]]}, None),
            ]
            table = os.path.join(folder, "packages.json")
            query = os.path.join(folder, "dpkg-query")
            with open(query, "w") as script:
                script.write(FAKE_DPKG_QUERY.format(python=sys.executable, table=table))
            os.chmod(query, 0o755)
            for name, packages, expected in rows:
                with self.subTest(name), mock.patch.dict(
                        os.environ, PATH=folder + os.pathsep + os.environ["PATH"]):
                    with open(table, "w") as out:
                        json.dump(packages, out)
                    if expected is None:
                        with self.assertRaisesRegex(Missing, "the Liberation 2 faces"):
                            fonts.faces_of(fonts.LIBERATION_2)
                    else:
                        self.assertEqual(fonts.faces_of(fonts.LIBERATION_2), [expected])


class Drivers(unittest.TestCase):
    """The real drivers on a machine that has none of their tools (an empty PATH)."""

    def test_missing_tools(self):
        with tempfile.TemporaryDirectory() as folder:
            rows = [
                ("linux", [DRIVERS["linux"], "/bin/true", "defaults"]),
                ("wine", [DRIVERS["wine"], "run", "size", os.path.join(folder, "wine64"),
                          folder, folder, folder]),
            ]
            for name, argv in rows:
                for no_skips, status in ((False, SKIP), (True, 1)):
                    with self.subTest(name, no_skips=no_skips):
                        environment = dict(os.environ, PATH=folder)
                        environment.pop(NO_SKIPS, None)
                        if no_skips:
                            environment[NO_SKIPS] = "1"
                        result = subprocess.run([sys.executable, *argv], cwd=folder,
                                                env=environment, capture_output=True,
                                                text=True, timeout=60)
                        self.assertEqual(result.returncode, status,
                                         result.stdout + result.stderr)
                        self.assertIn("missing Xvfb (Debian package xvfb)", result.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    DRIVERS.update(linux=os.path.abspath(sys.argv[1]), wine=os.path.abspath(sys.argv[2]))
    unittest.main(argv=sys.argv[:1], verbosity=2)
