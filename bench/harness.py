#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures Nimbrel against two bare Qt windows and writes a short table.

Start-up: the three programs are started in turn, Nimbrel first in each round, after a
warm-up, under one Xvfb server and then under the offscreen platform. The reference wears
Nimbrel's fonts the way Nimbrel's window code applies them; the bare window is written
apart from that code, so that a cost the two share still shows against the second. A preloaded probe
notes when the first frame has reached the display and ends the process there; the time
from spawning to that moment and the peak resident memory of the process are kept per run.
Under Xvfb a second client of the server also notes when each program's window was created
and mapped, as the window system saw it.
Response, memory per record update and the core figures come from nimbrel_response,
nimbrel_updates and nimbrel_core_bench.
"""

import argparse
import ctypes
import json
import os
import platform
import select
import shutil
import signal
import statistics
import subprocess
import struct
import sys
import tempfile
import threading
import time
from datetime import datetime, timezone
from pathlib import Path

TARGET_START = 1.05
# The window mapped on X11, against the bare window: judged by the median of the paired
# ratios, which a shared machine's load moves far less than the fastest runs (those swing
# by +-10 %, and are shown beside it), and only over enough pairs to hold.
TARGET_MAPPED = 1.03
PAIRS_TO_JUDGE_MAPPED = 60
TARGET_MEMORY = 1.05
TARGET_CLICK_US = 1000.0
TARGET_INSTRUCTIONS = 1.01


class BenchError(Exception):
    pass


def clean_environment(work, display=None, platform_name="xcb"):
    """The same small environment for every program: nothing from the caller's desktop
    session (bus, theme, accessibility, Qt variables) may favour one of them."""
    runtime_dir = work / "xdg-runtime"
    runtime_dir.mkdir(mode=0o700, exist_ok=True)
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": str(work / "home"),
        "LC_ALL": "C.UTF-8",
        "LANG": "C.UTF-8",
        "XDG_RUNTIME_DIR": str(runtime_dir),
        "QT_QPA_PLATFORM": platform_name,
    }
    (work / "home").mkdir(exist_ok=True)
    if display is not None:
        env["DISPLAY"] = display
    return env


class Xvfb:
    """A private X server on a display number it picks itself."""

    def __init__(self, log):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.process.poll() is not None:
                os.close(read_end)
                self.stop()
                raise BenchError("Xvfb did not start (see its log)")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class WindowWatch:
    """The X server's view of start-up: a client of its own that listens on the root window
    and notes, as each event arrives, when a top-level window was created and when it was
    mapped. It sees the program from outside, so what the program waits for or asks the
    server to do on its behalf counts too."""

    CREATE_NOTIFY = 16
    MAP_NOTIFY = 19
    CW_EVENT_MASK = 1 << 11
    EVENT_MASK_SUBSTRUCTURE_NOTIFY = 1 << 19

    class _Cookie(ctypes.Structure):
        _fields_ = [("sequence", ctypes.c_uint)]

    class _ScreenIterator(ctypes.Structure):
        _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]

    def __init__(self, display):
        try:
            xcb = ctypes.CDLL("libxcb.so.1")
        except OSError as error:
            raise BenchError(f"libxcb is missing (Debian package libxcb1): {error}") from error
        libc = ctypes.CDLL(None)
        self._free = libc.free
        self._free.argtypes = [ctypes.c_void_p]
        xcb.xcb_connect.restype = ctypes.c_void_p
        xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        for name in ("xcb_connection_has_error", "xcb_get_file_descriptor"):
            getattr(xcb, name).argtypes = [ctypes.c_void_p]
            getattr(xcb, name).restype = ctypes.c_int
        xcb.xcb_get_setup.restype = ctypes.c_void_p
        xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
        xcb.xcb_setup_roots_iterator.restype = self._ScreenIterator
        xcb.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
        xcb.xcb_change_window_attributes_checked.restype = self._Cookie
        xcb.xcb_change_window_attributes_checked.argtypes = [
            ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p]
        xcb.xcb_request_check.restype = ctypes.c_void_p
        xcb.xcb_request_check.argtypes = [ctypes.c_void_p, self._Cookie]
        xcb.xcb_poll_for_event.restype = ctypes.c_void_p
        xcb.xcb_poll_for_event.argtypes = [ctypes.c_void_p]
        xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
        self._xcb = xcb
        self._connection = xcb.xcb_connect(display.encode(), None)
        if not self._connection or xcb.xcb_connection_has_error(self._connection):
            raise BenchError(f"cannot watch the X server on {display}")
        root = ctypes.c_uint32.from_address(
            xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(self._connection)).data).value
        mask = ctypes.c_uint32(self.EVENT_MASK_SUBSTRUCTURE_NOTIFY)
        error = xcb.xcb_request_check(self._connection, xcb.xcb_change_window_attributes_checked(
            self._connection, root, self.CW_EVENT_MASK, ctypes.byref(mask)))
        if error:
            self._free(error)
            xcb.xcb_disconnect(self._connection)
            raise BenchError("cannot listen for windows on the root window")
        self._root = root
        self._events = []  # (monotonic ns, event type, window)
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._reader = threading.Thread(target=self._read, name="window-watch", daemon=True)
        self._reader.start()

    def _read(self):
        poller = select.poll()
        poller.register(self._xcb.xcb_get_file_descriptor(self._connection), select.POLLIN)
        while not self._stop.is_set():
            poller.poll(50)
            now = time.monotonic_ns()
            while event := self._xcb.xcb_poll_for_event(self._connection):
                raw = ctypes.string_at(event, 12)
                self._free(event)
                parent, window = struct.unpack_from("<II", raw, 4)
                kind = raw[0] & 0x7F
                if kind in (self.CREATE_NOTIFY, self.MAP_NOTIFY) and parent == self._root:
                    with self._lock:
                        self._events.append((now, kind, window))
            if self._xcb.xcb_connection_has_error(self._connection):
                return

    def shown_since(self, started):
        """(created, mapped) in monotonic ns for the first window mapped after started, the
        window's creation included only if it too came after started; None if none was."""
        deadline = time.monotonic() + 1
        while True:
            with self._lock:
                events = [e for e in self._events if e[0] >= started]
            for when, kind, window in events:
                if kind == self.MAP_NOTIFY:
                    created = next((t for t, k, w in events if k == self.CREATE_NOTIFY
                                    and w == window and t <= when), None)
                    with self._lock:
                        self._events = [e for e in self._events if e[0] > when]
                    return created, when
            if time.monotonic() > deadline:
                return None
            time.sleep(0.001)

    def stop(self):
        self._stop.set()
        self._reader.join()
        self._xcb.xcb_disconnect(self._connection)


def start_once(program, probe, env, work, log_path, watch=None):
    """One start to the first frame: (milliseconds, peak resident KiB, and with a watch the
    milliseconds to the window's creation and to its mapping, as the X server saw them)."""
    frame_file = work / "first-frame"
    frame_file.unlink(missing_ok=True)
    run_env = dict(env, LD_PRELOAD=str(probe), NIMBREL_FIRST_FRAME_FILE=str(frame_file))
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, str(log_path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    old_cwd = os.getcwd()
    os.chdir(work)  # the program's current folder is where it would keep its record
    try:
        started = time.monotonic_ns()
        pid = os.posix_spawn(str(program), [str(program)], run_env, file_actions=actions)
    finally:
        os.chdir(old_cwd)
    deadline = time.monotonic() + 30
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.wait4(pid, 0)
            raise BenchError(f"{program.name} showed no frame within 30 s")
        time.sleep(0.002)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0 or not frame_file.exists():
        detail = Path(log_path).read_text(errors="replace")[-2000:]
        raise BenchError(f"{program.name} ended without reporting a frame "
                         f"(status {status}):\n{detail}")
    shown = int(frame_file.read_text().strip())
    times = {"ms": (shown - started) / 1e6, "kib": usage.ru_maxrss}
    if watch is not None:
        seen = watch.shown_since(started)
        if seen is None or seen[0] is None:
            raise BenchError(f"{program.name} drew a frame, but the X server saw no window "
                             "of it created and mapped")
        times["create_ms"] = (seen[0] - started) / 1e6
        times["map_ms"] = (seen[1] - started) / 1e6
    return times


def progress(text, final=False):
    if sys.stderr.isatty():
        print(f"\r  {text}\033[K", file=sys.stderr, end="\n" if final else "")
    elif final:
        print(f"  {text}", file=sys.stderr)


def instructions_once(program, probe, env, work):
    """Instructions to the first frame under callgrind, every thread counted: steadier than
    any clock on a busy machine, and the way to find where start-up spends its time."""
    frame_file = work / "first-frame"
    out = work / f"callgrind.{program.name}.{env['QT_QPA_PLATFORM']}"
    run_env = dict(env, LD_PRELOAD=str(probe), NIMBREL_FIRST_FRAME_FILE=str(frame_file))
    result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                             str(program)], env=run_env, cwd=work, capture_output=True,
                            text=True, timeout=600)
    # Under X11 libdbus forks a child to look for a session bus; its count is not the
    # program's, so only the lines of the first process (the one valgrind started) count.
    lines = result.stderr.splitlines()
    own = lines[0].split("==")[1] if lines and lines[0].startswith("==") else None
    for line in lines:
        if "Collected :" in line and line.split("==")[1] == own:
            return int(line.rsplit(":", 1)[1])
    raise BenchError(f"callgrind gave no count for {program.name}:\n{result.stderr[-2000:]}")


def count_instructions(programs, probe, env, work):
    return {name: instructions_once(program, probe, env, work)
            for name, program in programs.items()}


def median_ratio(numerators, denominators):
    return statistics.median(a / b for a, b in zip(numerators, denominators))


YARDSTICKS = ("reference", "bare")


def measure_startup(programs, probe, env, work, pairs, warmup, label, watch=None):
    units = ("ms", "kib") + (("create_ms", "map_ms") if watch is not None else ())
    runs = {f"{name}_{unit}": [] for name in programs for unit in units}
    log = work / "program.log"
    for round_ in range(warmup + pairs):
        for name, program in programs.items():
            times = start_once(program, probe, env, work, log, watch)
            if round_ >= warmup:
                for unit in units:
                    runs[f"{name}_{unit}"].append(times[unit])
        progress(f"{label}: pair {round_ + 1 - warmup}/{pairs}" if round_ >= warmup
                 else f"{label}: warm-up {round_ + 1}/{warmup}")
    progress(f"{label}: {pairs} rounds done", final=True)
    result = {"pairs": pairs, "runs": runs}
    for key in runs:
        result[key] = statistics.median(runs[key])
        result[key + "_fastest"] = min(runs[key])
    for name in YARDSTICKS:
        for unit in units:
            kind = "memory" if unit == "kib" else {"ms": "time"}.get(unit, unit[:-3])
            result[f"{kind}_ratio_{name}"] = median_ratio(
                runs[f"nimbrel_{unit}"], runs[f"{name}_{unit}"])
            result[f"{kind}_fastest_ratio_{name}"] = (
                min(runs[f"nimbrel_{unit}"]) / min(runs[f"{name}_{unit}"]))
    return result


def measure_response(program, env, work, samples):
    result = subprocess.run([str(program), str(samples)], env=env, cwd=work,
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise BenchError(f"{program.name} failed:\n{result.stderr[-2000:]}")
    return json.loads(result.stdout)


def measure_updates(program, env, work, updates):
    folder = work / "updates"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    result = subprocess.run([str(program), str(updates)], env=env, cwd=folder,
                            capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise BenchError(f"{program.name} failed:\n{result.stderr[-2000:]}")
    return json.loads(result.stdout)


def measure_core(program, env, work):
    out = work / "core.json"
    result = subprocess.run([str(program), "--benchmark_format=console",
                             f"--benchmark_out={out}", "--benchmark_out_format=json",
                             "--benchmark_repetitions=5",
                             "--benchmark_report_aggregates_only=true"],
                            env=env, cwd=work, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise BenchError(f"{program.name} failed:\n{result.stderr[-2000:]}")
    data = json.loads(out.read_text())
    rows = []
    for entry in data["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            rows.append((entry["run_name"], entry["real_time"], entry["time_unit"]))
    return rows


def machine(qt):
    cpu = "unknown CPU"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    memory = "?"
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemTotal:"):
            memory = f"{int(line.split()[1]) / 1024 / 1024:.0f} GiB"
    system = platform.system()
    try:
        for line in Path("/etc/os-release").read_text().splitlines():
            if line.startswith("PRETTY_NAME="):
                system = line.split("=", 1)[1].strip('"')
    except OSError:
        pass
    load = os.getloadavg()[0]
    return (f"{cpu}, {os.cpu_count()} logical CPUs, {memory} RAM; {system}, Linux "
            f"{platform.release()}; Qt {qt}, Release build; "
            f"load average {load:.2f} at the start")


def qt_version():
    """The release of the Qt the programs load, when no program has reported it."""
    try:
        version = ctypes.CDLL("libQt6Core.so.6").qVersion
    except (OSError, AttributeError):
        return "?"
    version.restype = ctypes.c_char_p
    return version().decode()


def verdict(ok):
    return "met" if ok else "**missed**"


def table(results, args):
    lines = []
    when = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    qt = next(iter(results["response"].values()), {}).get("qt") or qt_version()
    lines.append(f"Measured {when} on {machine(qt)}.")
    lines.append("")
    lines.append(f"Start-up and peak resident memory, {args.pairs} "
                 f"rounds of the three programs in turn after {args.warmup} warm-up rounds "
                 "(medians; a ratio is the median of the pairwise ratios Nimbrel / reference "
                 "and Nimbrel / bare window; the fastest ratio is Nimbrel's fastest run over "
                 "the bare window's; the mapped window is judged by its ratio to the bare "
                 f"window, over at least {PAIRS_TO_JUDGE_MAPPED} pairs):")
    lines.append("")
    lines.append("| Platform | Figure | Nimbrel | Reference | Bare window | Ratio to reference "
                 "| Ratio to bare | Fastest, to bare | Target | |")
    lines.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---|")

    def row(platform, figure, values, ratios, fastest, target, judged):
        if target is None:
            met = ""
        elif judged is None:
            met = f"not judged: fewer than {PAIRS_TO_JUDGE_MAPPED} pairs"
        else:
            met = verdict(all(r <= target for r in judged))
        wanted = "" if target is None else f"≤ {target:.2f}"
        lines.append(f"| {platform} | {figure} | " + " | ".join(values) + " | "
                     + " | ".join(f"{r:.3f}" for r in ratios)
                     + (f" | {fastest:.3f}" if fastest is not None else " | ")
                     + f" | {wanted} | {met} |")

    programs = ("nimbrel",) + YARDSTICKS
    figures = (("ms", "time", "first frame"), ("map_ms", "map", "mapped window (MapNotify)"),
               ("kib", "memory", "peak memory"))
    for name, st in results["startup"].items():
        for unit, kind, figure in figures:
            if f"nimbrel_{unit}" not in st:
                continue
            ratios = [st[f"{kind}_ratio_{y}"] for y in YARDSTICKS]
            fastest = st[f"{kind}_fastest_ratio_bare"]
            if unit == "kib":
                values = [f"{st[p + '_' + unit] / 1024:.1f} MiB" for p in programs]
                row(name, figure, values, ratios, fastest, TARGET_MEMORY, ratios)
            elif unit == "map_ms":
                values = [f"{st[p + '_' + unit]:.1f} ms" for p in programs]
                enough = st["pairs"] >= PAIRS_TO_JUDGE_MAPPED
                row(name, figure, values, ratios, fastest, TARGET_MAPPED,
                    [st["map_ratio_bare"]] if enough else None)
            else:
                values = [f"{st[p + '_' + unit]:.1f} ms" for p in programs]
                row(name, figure, values, ratios, fastest, TARGET_START, ratios)
    for name, i in results["instructions"].items():
        row(name, "instructions (callgrind)", [f"{i[p] / 1e6:.1f} M" for p in programs],
            [i["nimbrel"] / i[y] for y in YARDSTICKS], None, None, [])
    if results["instructions"]:
        lines.append("")
        judged = ", ".join(f"{name} {i['nimbrel'] / i['bare']:.3f}"
                           for name, i in results["instructions"].items())
        worst = max(i["nimbrel"] / i["bare"] for i in results["instructions"].values())
        lines.append(f"Instructions to the first frame, Nimbrel / bare window: {judged} "
                     f"(target ≤ {TARGET_INSTRUCTIONS:.2f}, "
                     f"{verdict(worst <= TARGET_INSTRUCTIONS)}).")
    xcb = results["startup"].get("Xvfb (xcb)", {})
    if "nimbrel_map_ms" in xcb:
        lines.append("")
        lines.append("Where start-up goes under Xvfb, as the X server saw it (medians): from "
                     "exec to the window's creation, from there to its mapping, and from there "
                     "to the first frame held by the server:")
        lines.append("")
        lines.append("| Program | Exec → CreateNotify | → MapNotify | → first frame |")
        lines.append("|---|---:|---:|---:|")
        for p, title in zip(programs, ("Nimbrel", "Reference", "Bare window")):
            runs = xcb["runs"]
            created = statistics.median(runs[f"{p}_create_ms"])
            mapping = statistics.median(m - c for m, c in zip(runs[f"{p}_map_ms"],
                                                              runs[f"{p}_create_ms"]))
            drawing = statistics.median(f - m for f, m in zip(runs[f"{p}_ms"],
                                                              runs[f"{p}_map_ms"]))
            lines.append(f"| {title} | {created:.2f} ms | {mapping:.2f} ms | {drawing:.2f} ms |")
    if args.startup_only:
        return "\n".join(lines) + "\n"
    lines.append("")
    lines.append(f"Response, {args.clicks} synthesized inputs each, to the widget painted "
                 "and flushed to the display:")
    lines.append("")
    lines.append("| Platform | Input | Median | 90th pct | Max | Target | |")
    lines.append("|---|---|---:|---:|---:|---:|---|")
    for name, r in results["response"].items():
        c = r["click_to_label_us"]
        k = r["key_to_text_us"]
        lines.append(f"| {name} | click `cmdJump` → `lblAns` | {c['median'] / 1000:.3f} ms | "
                     f"{c['p90'] / 1000:.3f} ms | {c['max'] / 1000:.3f} ms | < 1 ms | "
                     f"{verdict(c['median'] < TARGET_CLICK_US)} |")
        lines.append(f"| {name} | key in `txtTV` → text | {k['median'] / 1000:.3f} ms | "
                     f"{k['p90'] / 1000:.3f} ms | {k['max'] / 1000:.3f} ms | | |")
    u = results["updates"]
    lines.append("")
    lines.append(f"Record updates, {u['updates']} in one run on the real Qt runtime (offscreen), "
                 f"each box answered: resident memory grew by {u['bytes_per_update']:.0f} bytes "
                 f"per update over the last {u['measured']}; live widgets "
                 f"{u['widgets_after_warmup']} after the first {u['updates'] - u['measured']}, "
                 f"{u['widgets_at_end']} at the end "
                 f"({verdict(u['widgets_at_end'] == u['widgets_after_warmup'])}: none left behind).")
    lines.append("")
    lines.append("Core, Google Benchmark (median of 5 repetitions, wall time per operation):")
    lines.append("")
    lines.append("| Benchmark | Time |")
    lines.append("|---|---:|")
    for name, value, unit in results["core"]:
        lines.append(f"| `{name}` | {value:,.1f} {unit} |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True, help="the bench build folder")
    parser.add_argument("--pairs", type=int, default=PAIRS_TO_JUDGE_MAPPED)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--clicks", type=int, default=200)
    parser.add_argument("--updates", type=int, default=300)
    parser.add_argument("--out", type=Path, help="also write the table here")
    parser.add_argument("--json", type=Path, help="write every measurement here")
    parser.add_argument("--startup-only", action="store_true",
                        help="measure start-up and instructions only (to judge a change to it)")
    args = parser.parse_args()
    if args.pairs < 20 or args.clicks < 200 or args.updates < 20:
        parser.error("at least 20 pairs, 200 clicks and 20 updates")

    build = args.build.resolve()
    nimbrel = build / "ui" / "Nimbrel"
    reference = build / "bench" / "nimbrel_reference"
    bare = build / "bench" / "nimbrel_bare_window"
    updates = build / "bench" / "nimbrel_updates"
    probe = build / "bench" / "libnimbrel_first_frame.so"
    response = build / "bench" / "nimbrel_response"
    core = build / "bench" / "nimbrel_core_bench"
    for path in (nimbrel, reference, bare, probe, response, updates, core):
        if not path.exists():
            raise BenchError(f"{path} is missing: build the bench preset first")
    if not shutil.which("Xvfb"):
        raise BenchError("Xvfb is missing (Debian package xvfb)")

    programs = {"nimbrel": nimbrel, "reference": reference, "bare": bare}
    results = {"startup": {}, "response": {}, "instructions": {}, "core": []}
    counting = shutil.which("valgrind") is not None
    with tempfile.TemporaryDirectory(prefix="nimbrel-bench-") as folder:
        work = Path(folder)
        with open(work / "xvfb.log", "wb") as xlog:
            server = Xvfb(xlog)
            try:
                env = clean_environment(work, server.display, "xcb")
                watch = WindowWatch(server.display)
                try:
                    results["startup"]["Xvfb (xcb)"] = measure_startup(
                        programs, probe, env, work, args.pairs, args.warmup, "xcb", watch)
                finally:
                    watch.stop()
                if not args.startup_only:
                    results["response"]["Xvfb (xcb)"] = measure_response(
                        response, env, work, args.clicks)
                if counting:
                    progress("instruction counts under Xvfb (callgrind)", final=True)
                    results["instructions"]["Xvfb (xcb)"] = count_instructions(
                        programs, probe, env, work)
            finally:
                server.stop()
        env = clean_environment(work, None, "offscreen")
        results["startup"]["offscreen"] = measure_startup(
            programs, probe, env, work, args.pairs, args.warmup, "offscreen")
        if not args.startup_only:
            results["response"]["offscreen"] = measure_response(
                response, env, work, args.clicks)
        if counting:
            progress("instruction counts offscreen (callgrind)", final=True)
            results["instructions"]["offscreen"] = count_instructions(programs, probe, env, work)
        if not args.startup_only:
            progress("record updates", final=True)
            results["updates"] = measure_updates(updates, env, work, args.updates)
            progress("core benchmarks", final=True)
            results["core"] = measure_core(core, env, work)

    text = table(results, args)
    print(text, end="")
    if args.out:
        args.out.write_text(text)
    if args.json:
        args.json.write_text(json.dumps(results, indent=1))


if __name__ == "__main__":
    try:
        main()
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        sys.exit(1)
