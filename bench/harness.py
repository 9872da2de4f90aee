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
Response, memory per record update and the core figures come from nimbrel_response,
nimbrel_updates and nimbrel_core_bench.
"""

import argparse
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone
from pathlib import Path

TARGET_START = 1.05
TARGET_MEMORY = 1.05
TARGET_CLICK_US = 1000.0
TARGET_INSTRUCTIONS = 1.03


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


def start_once(program, probe, env, work, log_path):
    """One start to the first frame: (milliseconds, peak resident KiB)."""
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
    return (shown - started) / 1e6, usage.ru_maxrss


def progress(text, final=False):
    if sys.stderr.isatty():
        print(f"\r  {text}\033[K", file=sys.stderr, end="\n" if final else "")
    elif final:
        print(f"  {text}", file=sys.stderr)


def instructions_once(program, probe, env, work):
    """Instructions to the first frame under callgrind: steadier than any clock on a busy
    machine, and the way to find where start-up spends its time."""
    frame_file = work / "first-frame"
    out = work / f"callgrind.{program.name}"
    run_env = dict(env, LD_PRELOAD=str(probe), NIMBREL_FIRST_FRAME_FILE=str(frame_file))
    result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                             str(program)], env=run_env, cwd=work, capture_output=True,
                            text=True, timeout=600)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.rsplit(":", 1)[1])
    raise BenchError(f"callgrind gave no count for {program.name}:\n{result.stderr[-2000:]}")


def median_ratio(numerators, denominators):
    return statistics.median(a / b for a, b in zip(numerators, denominators))


YARDSTICKS = ("reference", "bare")


def measure_startup(programs, probe, env, work, pairs, warmup, label):
    runs = {f"{name}_{unit}": [] for name in programs for unit in ("ms", "kib")}
    log = work / "program.log"
    for round_ in range(warmup + pairs):
        for name, program in programs.items():
            ms, kib = start_once(program, probe, env, work, log)
            if round_ >= warmup:
                runs[name + "_ms"].append(ms)
                runs[name + "_kib"].append(kib)
        progress(f"{label}: pair {round_ + 1 - warmup}/{pairs}" if round_ >= warmup
                 else f"{label}: warm-up {round_ + 1}/{warmup}")
    progress(f"{label}: {pairs} rounds done", final=True)
    result = {"pairs": pairs, "runs": runs}
    for key in runs:
        result[key] = statistics.median(runs[key])
    for name in YARDSTICKS:
        result[f"time_ratio_{name}"] = median_ratio(runs["nimbrel_ms"], runs[f"{name}_ms"])
        result[f"memory_ratio_{name}"] = median_ratio(runs["nimbrel_kib"], runs[f"{name}_kib"])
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


def verdict(ok):
    return "met" if ok else "**missed**"


def table(results, args):
    lines = []
    when = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    qt = next(iter(results["response"].values())).get("qt", "?")
    lines.append(f"Measured {when} on {machine(qt)}.")
    lines.append("")
    lines.append(f"Start-up to the first frame and peak resident memory, {args.pairs} "
                 f"rounds of the three programs in turn after {args.warmup} warm-up rounds "
                 "(medians; a ratio is the median of the pairwise ratios Nimbrel / reference "
                 "and Nimbrel / bare window):")
    lines.append("")
    lines.append("| Platform | Figure | Nimbrel | Reference | Bare window | Ratio to reference "
                 "| Ratio to bare | Target | |")
    lines.append("|---|---|---:|---:|---:|---:|---:|---:|---|")

    def row(platform, figure, values, ratios, target):
        met = "" if target is None else verdict(all(r <= target for r in ratios))
        wanted = "" if target is None else f"≤ {target:.2f}"
        lines.append(f"| {platform} | {figure} | " + " | ".join(values) + " | "
                     + " | ".join(f"{r:.3f}" for r in ratios) + f" | {wanted} | {met} |")

    programs = ("nimbrel",) + YARDSTICKS
    for name, s in results["startup"].items():
        row(name, "first frame", [f"{s[p + '_ms']:.1f} ms" for p in programs],
            [s[f"time_ratio_{y}"] for y in YARDSTICKS], TARGET_START)
        row(name, "peak memory", [f"{s[p + '_kib'] / 1024:.1f} MiB" for p in programs],
            [s[f"memory_ratio_{y}"] for y in YARDSTICKS], TARGET_MEMORY)
    if "instructions" in results:
        i = results["instructions"]
        row("offscreen", "instructions (callgrind)", [f"{i[p] / 1e6:.1f} M" for p in programs],
            [i["nimbrel"] / i[y] for y in YARDSTICKS], None)
        bare = i["nimbrel"] / i["bare"]
        lines.append("")
        lines.append(f"Instructions to the first frame, Nimbrel / bare window: {bare:.3f} "
                     f"(target ≤ {TARGET_INSTRUCTIONS:.2f}, {verdict(bare <= TARGET_INSTRUCTIONS)}).")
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
    parser.add_argument("--pairs", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--clicks", type=int, default=200)
    parser.add_argument("--updates", type=int, default=300)
    parser.add_argument("--out", type=Path, help="also write the table here")
    parser.add_argument("--json", type=Path, help="write every measurement here")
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
    results = {"startup": {}, "response": {}, "core": []}
    with tempfile.TemporaryDirectory(prefix="nimbrel-bench-") as folder:
        work = Path(folder)
        with open(work / "xvfb.log", "wb") as xlog:
            server = Xvfb(xlog)
            try:
                env = clean_environment(work, server.display, "xcb")
                results["startup"]["Xvfb (xcb)"] = measure_startup(
                    programs, probe, env, work, args.pairs, args.warmup, "xcb")
                results["response"]["Xvfb (xcb)"] = measure_response(
                    response, env, work, args.clicks)
            finally:
                server.stop()
        env = clean_environment(work, None, "offscreen")
        results["startup"]["offscreen"] = measure_startup(
            programs, probe, env, work, args.pairs, args.warmup, "offscreen")
        results["response"]["offscreen"] = measure_response(response, env, work, args.clicks)
        if shutil.which("valgrind"):
            progress("instruction counts (callgrind)", final=True)
            counts = {name: instructions_once(program, probe, env, work)
                      for name, program in programs.items()}
            results["instructions"] = counts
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
