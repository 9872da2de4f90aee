#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the time from starting Nimbrel.exe under Wine to its first window, for two or
more builds side by side: the programs are started in turn, after a warm-up, on one Xvfb
server in one Wine prefix whose server stays up, so that every start pays the same Wine
start-up. The clock runs from spawning the Wine loader to the X server's MapNotify of the
program's first top-level window, as a second client of the server sees it.

usage: wine_startup.py [--rounds N] [--warmup N] NAME=FOLDER_OR_EXE...
    e.g. wine_startup.py shared=/tmp/old/Nimbrel-3.00-win64 static=build/windows/Nimbrel

Never part of the tests: the figures depend on the machine and its load.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import BenchError, WindowWatch  # noqa: E402

WINE = "/usr/lib/wine/wine64"
X11_DRIVER = "HKCU\\Software\\Wine\\X11 Driver"


def start_x_server(work):
    for number in range(120, 140):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(work / "xvfb.log", "wb"), start_new_session=True)
        os.close(write_end)
        told = os.read(read_end, 64).decode().strip()
        os.close(read_end)
        if told == str(number):
            return server, f":{number}"
        server.kill()
        server.wait()
    raise BenchError("no free X display among :120-:139")


def run(argv, env, log, timeout=120):
    with open(log, "ab") as out:
        status = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, timeout=timeout).returncode
    if status != 0:
        raise BenchError(f"{' '.join(argv)} ended with status {status}; see {log}")


def one_start(exe, env, folder, watch):
    """Milliseconds from spawning Wine to the first mapped window of the program."""
    started = time.monotonic_ns()
    process = subprocess.Popen([WINE, str(exe)], env=env, cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while True:
            seen = watch.shown_since(started)
            if seen is not None:
                return (seen[1] - started) / 1e6
            if process.poll() is not None:
                raise BenchError(f"{exe} ended with status {process.returncode} before a window")
            if time.monotonic() > deadline:
                raise BenchError(f"{exe} showed no window within 60 s")
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        # The server cleans up after the killed program before the next one starts.
        time.sleep(0.3)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("programs", nargs="+", metavar="NAME=FOLDER_OR_EXE")
    args = parser.parse_args()
    programs = {}
    for given in args.programs:
        name, _, path = given.partition("=")
        exe = Path(path)
        if exe.is_dir():
            exe = exe / "Nimbrel.exe"
        if not name or not exe.is_file():
            parser.error(f"{given}: no Nimbrel.exe there")
        programs[name] = exe.resolve()

    work = Path(tempfile.mkdtemp(prefix="nimbrel-wine-startup."))
    server = None
    env = None
    try:
        server, display = start_x_server(work)
        (work / "home").mkdir()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(work / "home"),
               "LC_ALL": "C.UTF-8", "DISPLAY": display, "WINEPREFIX": str(work / "prefix"),
               "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
               "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        log = work / "wine.log"
        run([WINE, "wineboot", "-i"], env, log)
        # Wine draws the frames itself, as in the end-to-end tests: no window manager to wait for.
        for name, value in (("Managed", "N"), ("Decorated", "N")):
            run([WINE, "reg", "add", X11_DRIVER, "/v", name, "/t", "REG_SZ", "/d", value, "/f"],
                env, log)
        subprocess.Popen(["wineserver", "--foreground", "--persistent"], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
        run([WINE, "wineboot"], env, log)
        watch = WindowWatch(display)
        times = {name: [] for name in programs}
        try:
            for round_number in range(args.warmup + args.rounds):
                for name, exe in programs.items():
                    folder = work / f"run-{name}"
                    folder.mkdir(exist_ok=True)
                    took = one_start(exe, env, folder, watch)
                    if round_number >= args.warmup:
                        times[name].append(took)
                print(f"\r  round {round_number + 1}/{args.warmup + args.rounds}", end="",
                      file=sys.stderr)
            print(file=sys.stderr)
        finally:
            watch.stop()
        first = next(iter(programs))
        print(f"Time to the first window under Wine, {args.rounds} rounds after "
              f"{args.warmup} warm-up rounds (median, fastest, slowest):")
        for name, exe in programs.items():
            runs = times[name]
            ratios = [a / b for a, b in zip(runs, times[first])]
            print(f"  {name:12} {statistics.median(runs):7.1f} ms  {min(runs):7.1f}  "
                  f"{max(runs):7.1f}   ratio to {first}: {statistics.median(ratios):.3f}"
                  f"   ({exe.stat().st_size} bytes: {exe})")
    finally:
        if env is not None:
            subprocess.run(["wineserver", "-k"], env=env, timeout=30, check=False)
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as error:
        print(f"wine_startup: {error}", file=sys.stderr)
        sys.exit(1)
