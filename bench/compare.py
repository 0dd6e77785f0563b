"""Runs the script-level loops as ferrodex scripts, as Python and as bare C
calls, each as a whole process on one 64 MiB file in the page cache, and
prints one table with the call-path benchmark's results: ns per operation
and the ratios the project's speed goals name.

    python3 compare.py --ferrodex CMD --bare BARE_LOOPS --calls CALLS.json
                       [--runs N] [--scale F] [--file PATH]

CALLS.json is call_paths_bench's JSON output with aggregates (medians).
Whole processes are timed with hyperfine when it is installed, else by
running each one --runs times and taking the median.
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FILE_BYTES = 64 * 1024 * 1024
BULK_BYTES = 64000
CALLS_PER_ROUND = 1000


def loop(name, n, ops_per_n, check, goal):
    """A script-level loop: `n` is its argument, `ops_per_n` how many
    operations one unit of n makes, `check(n)` the number it must print."""
    return {"name": name, "n": n, "ops_per_n": ops_per_n, "check": check, "goal": goal}


def loops(scale):
    def scaled(n):
        return max(1, int(n * scale))

    return [
        loop("read_short", scaled(1_000_000), 1, lambda n: 2 * n, "readUnsignedShort"),
        loop("write_short", scaled(1_000_000), 1, lambda n: 2 * n, "writeShort"),
        loop("read_bytes", scaled(20), CALLS_PER_ROUND,
             lambda n: n * CALLS_PER_ROUND * BULK_BYTES, "readBytes(64000)"),
        loop("write_bytes", scaled(20), CALLS_PER_ROUND,
             lambda n: n * CALLS_PER_ROUND * BULK_BYTES, "writeBytes(64000)"),
        loop("add_one", scaled(5_000_000), 1, lambda n: n, "set x = x + 1"),
        # The goal names this count; it is not scaled.
        loop("append_char", 256_000, 1, lambda n: n, "256,000 one-character appends"),
    ]


def commands(args, item, path):
    n = str(item["n"])
    name = item["name"]
    runs = {
        "ferrodex": [args.ferrodex, "-e", f"set n = {n}", "-e", f'set path = "{path}"',
                     os.path.join(HERE, "loops", name + ".lingo")],
    }
    twin = os.path.join(HERE, "loops", name + ".py")
    if os.path.exists(twin):
        runs["python"] = [sys.executable, twin, n]
    else:
        runs["python"] = [sys.executable, os.path.join(HERE, "loops.py"), name, path, n]
    if name in ("read_short", "write_short", "read_bytes", "write_bytes"):
        runs["c"] = [args.bare, name, path, n]
    return runs


def checked_run(command, expected):
    """Runs once, also warming the cache, and checks the number it prints.
    Answers the page faults the process took."""
    faults_before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt
    done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    faults = resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt - faults_before
    last = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ""
    if done.returncode != 0 or last.removeprefix("-- ") != str(expected):
        sys.exit(f"compare.py: {' '.join(command)}: status {done.returncode}, "
                 f"printed {last!r}, wanted {expected}\n{done.stderr}")
    return faults


def seconds(command, runs, statistic="median"):
    """The median (or, with statistic "min", the least) wall time of `runs`
    whole-process runs."""
    if shutil.which("hyperfine"):
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run(["hyperfine", "--shell=none", "--style=none", "--runs", str(runs),
                            "--export-json", out.name, "--", subprocess.list2cmdline(command)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return json.load(out)["results"][0][statistic]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times) if statistic == "median" else min(times)


def make_file(path):
    block = bytes((i * 7) & 0x3F for i in range(1 << 20))
    with open(path, "wb") as out:
        for _ in range(FILE_BYTES // len(block)):
            out.write(block)


def script_results(args):
    results = {}
    made = args.file is None
    path = args.file or os.path.join(tempfile.gettempdir(), f"ferrodex-loops-{os.getpid()}.bin")
    make_file(path)
    try:
        for item in loops(args.scale):
            ops = item["n"] * item["ops_per_n"]
            row = {"goal": item["goal"], "ops": ops}
            for impl, command in commands(args, item, path).items():
                faults = checked_run(command, item["check"](item["n"]))
                row[impl] = seconds(command, args.runs) * 1e9 / ops
                row[impl + "_faults"] = faults / ops
            results[item["name"]] = row
    finally:
        if made:
            os.remove(path)
    return results


def call_results(path):
    """Median real time in ns by benchmark name, e.g. 'read/2/host'."""
    with open(path) as source:
        report = json.load(source)
    medians = {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name", "median") != "median" or entry.get("error_occurred"):
            continue
        name = entry["run_name"].removesuffix("/real_time")
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
        medians[name] = entry["real_time"] * scale
    return medians


def verdict(ok):
    return "met" if ok else "NOT MET"


def table(calls, scripts):
    lines = ["Call paths, one process, ns per call (median):", "",
             "| call | host path | module Call | raw | host/raw | Call/raw | goal |",
             "| --- | ---: | ---: | ---: | ---: | ---: | --- |"]
    for op in ("read", "write"):
        for width in (1, 2, 4, 8):
            key = f"{op}/{width}"
            host, direct, raw = (calls.get(f"{key}/{way}") for way in ("host", "direct", "raw"))
            if None in (host, direct, raw):
                continue
            ok = host / raw <= 1.25 and direct / raw <= 1.12
            unit = "byte" if width == 1 else "bytes"
            lines.append(f"| {op} {width} {unit} | {host:.0f} | {direct:.0f} | {raw:.0f} | "
                         f"{host / raw:.2f}x | {direct / raw:.2f}x | "
                         f"<= 1.25x / 1.12x: {verdict(ok)} |")
    lines += ["", "| transfer | host path | module Call | raw | raw/host throughput | "
              "raw/Call throughput | goal |",
              "| --- | ---: | ---: | ---: | ---: | ---: | --- |"]
    for op, floor in (("readBytes", 0.75), ("writeBytes", 0.95)):
        host, direct, raw = (calls.get(f"{op}/64000/{way}") for way in ("host", "direct", "raw"))
        if None in (host, direct, raw):
            continue
        lines.append(f"| {op}(64000) | {host:.0f} | {direct:.0f} | {raw:.0f} | "
                     f"{raw / host:.2f}x | {raw / direct:.2f}x | "
                     f">= {floor}x: {verdict(raw / host >= floor)} |")

    lines += ["", "Script loops, whole process, ns per operation (median):", "",
              "| loop | ferrodex | python | C | ferrodex/C | ferrodex/python | goal "
              "| ferrodex page faults per op |",
              "| --- | ---: | ---: | ---: | ---: | ---: | --- | ---: |"]
    limits = {"read_short": 1.3, "write_short": 1.3, "read_bytes": 1.35, "write_bytes": 1.1}
    for name, row in scripts.items():
        lingo, python, c = row["ferrodex"], row["python"], row.get("c")
        c_text = f"{c:.0f}" if c else "-"
        c_ratio = f"{lingo / c:.2f}x" if c else "-"
        if name in limits:
            ok = lingo / c <= limits[name]
            goal = f"<= {limits[name]}x C"
            if name.endswith("_short"):
                ok = ok and lingo < python
                goal += ", < python"
        elif name == "add_one":
            ok, goal = lingo <= 60, "<= 60 ns"
        else:
            total = lingo * row["ops"] / 1e9
            ok, goal = total < 0.5, f"well under 1 s, taken as < 0.5 s ({total:.2f} s)"
        lines.append(f"| {row['goal']} | {lingo:.0f} | {python:.0f} | {c_text} | {c_ratio} | "
                     f"{lingo / python:.2f}x | {goal}: {verdict(ok)} | "
                     f"{row['ferrodex_faults']:.2f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--calls", required=True, help="call_paths_bench's JSON output")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0, help="loop length factor")
    parser.add_argument("--file", help="the 64 MiB file to use (made and kept)")
    args = parser.parse_args()
    print(table(call_results(args.calls), script_results(args)))


if __name__ == "__main__":
    main()
