"""Runs the language loops (loops/NAME.lingo) beside their twins in Python
(loops/NAME.py) and Lua 5.4 (loops/NAME.lua), each as a whole process, and
prints one table of best-of-N times and the ratios ferrodex/python3 and
ferrodex/Lua, then the ratios between two sizes of one loop.

    python3 language.py --ferrodex CMD [--python PY] [--lua LUA]
                        [--runs N] [--scale F] [--check]

--scale multiplies each loop's count (a quick look: --scale 0.1); the sizes
the goals name (the 10,000-character string, the property lists of 10 and
10,000 entries) stay as they are. Every process runs once first, which also
warms the cache, and the three must print the same result. --check does
that alone, timing nothing (a test: exit status 77 when Lua is missing).
"""
import argparse
import shutil
import subprocess
import sys
from pathlib import Path

from compare import seconds

LOOPS = Path(__file__).resolve().parent / "loops"


def case(key, name, counts, label, expected=None, python_goal=True, lua_limit=None):
    """One row: `counts` are the loop's arguments (the first is scaled);
    `label(counts)` names the row; `expected(counts)` is the result when a
    formula knows it."""
    return {"key": key, "name": name, "counts": counts, "label": label, "expected": expected,
            "python_goal": python_goal, "lua_limit": lua_limit}


def cases(scale):
    def scaled(n):
        return max(1, int(n * scale))

    n = scaled(1_000_000)
    small, large = scaled(5_000), scaled(50_000)
    rows = [
        case("list_append", "list_append", [n], lambda c: f"{c[0]:,} `append` to a list",
             lambda c: c[0], lua_limit=2),
        case("prop_get", "prop_get", [n],
             lambda c: f"{c[0]:,} `getProp(p, #k50)`, 100 entries", lambda c: 50 * c[0]),
        case("char_of", "char_of", [scaled(100)],
             lambda c: f"`char i of s`, 10,000 characters, {c[0]:,} times"),
        case("handler_call", "handler_call", [n],
             lambda c: f"{c[0]:,} calls of a 2-argument handler", lambda c: c[0], lua_limit=2),
        case("add_one", "add_one", [n], lambda c: f"{c[0]:,} `set x = x + 1`", lambda c: c[0],
             lua_limit=2),
    ]
    for chunk in ("word", "item"):
        for size in (small, large):
            rows.append(case(f"{chunk}_of/{size}", f"{chunk}_of", [size],
                             lambda c, chunk=chunk: f"`{chunk} i of s`, {c[0]:,} {chunk}s"))
    rows.append(case("sort_ints", "sort_ints", [scaled(100_000)],
                     lambda c: f"`sort` of {c[0]:,} integers"))
    for size in (10, 10_000):
        rows.append(case(f"prop_lookup/{size}", "prop_lookup", [n, size],
                         lambda c: f"{c[0]:,} lookups, {c[1]:,}-entry property list"))
    # What every row's time includes: the process starting and ending.
    rows.append(case("start", "add_one", [0], lambda c: "start-up alone (the loop 0 times)",
                     lambda c: 0, python_goal=False))
    ratios = [
        (f"`word i of s`: {large:,} / {small:,} words", f"word_of/{large}", f"word_of/{small}",
         12),
        (f"`item i of s`: {large:,} / {small:,} items", f"item_of/{large}", f"item_of/{small}",
         12),
        ("lookups: 10,000 / 10 entries", "prop_lookup/10000", "prop_lookup/10", 2),
    ]
    return rows, ratios


def commands(args, row):
    counts = [str(c) for c in row["counts"]]
    lingo = [args.ferrodex]
    for variable, value in zip(("n", "size"), counts):
        lingo += ["-e", f"set {variable} = {value}"]
    name = row["name"]
    return {
        "ferrodex": lingo + [str(LOOPS / f"{name}.lingo")],
        "python3": [args.python, str(LOOPS / f"{name}.py")] + counts,
        "lua": [args.lua, str(LOOPS / f"{name}.lua")] + counts,
    }


def result(command):
    """Runs once and answers the last line printed, as the three print it:
    ferrodex's `-- ` and quotes taken off."""
    done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    lines = done.stdout.strip().splitlines()
    last = lines[-1].removeprefix("-- ") if lines else ""
    if len(last) >= 2 and last[0] == last[-1] == '"':
        last = last[1:-1]
    if done.returncode != 0:
        sys.exit(f"language.py: {' '.join(command)}: status {done.returncode}\n{done.stderr}")
    return last


def check(args, row):
    """Runs the three once and stops unless they print the same result."""
    runs = commands(args, row)
    printed = {impl: result(command) for impl, command in runs.items()}
    wanted = row["expected"](row["counts"]) if row["expected"] else printed["python3"]
    if any(value != str(wanted) for value in printed.values()):
        sys.exit(f"language.py: {row['key']}: the loops disagree: {printed}, wanted {wanted}")
    return runs


def measure(args, rows):
    times = {}
    for row in rows:
        runs = check(args, row)
        times[row["key"]] = {impl: seconds(command, args.runs, "min")
                             for impl, command in runs.items()}
        print(f"language.py: {row['key']} done", file=sys.stderr)
    return times


def verdict(ok):
    return "met" if ok else "NOT MET"


def table(rows, ratios, times, runs):
    lines = [f"Language loops, whole process, ms (best of {runs}):", "",
             "| loop | ferrodex | python3 | Lua 5.4 | ferrodex/python3 | ferrodex/Lua | goal |",
             "| --- | ---: | ---: | ---: | ---: | ---: | --- |"]
    for row in rows:
        t = times[row["key"]]
        to_python, to_lua = t["ferrodex"] / t["python3"], t["ferrodex"] / t["lua"]
        goals = ["<= python3"] if row["python_goal"] else []
        ok = to_python <= 1 or not row["python_goal"]
        if row["lua_limit"]:
            goals.append(f"<= {row['lua_limit']}x Lua")
            ok = ok and to_lua <= row["lua_limit"]
        goal = f"{', '.join(goals)}: {verdict(ok)}" if goals else "-"
        lines.append(f"| {row['label'](row['counts'])} | {t['ferrodex'] * 1e3:.1f} | "
                     f"{t['python3'] * 1e3:.1f} | {t['lua'] * 1e3:.1f} | {to_python:.2f}x | "
                     f"{to_lua:.2f}x | {goal} |")
    lines += ["", "Ratios between two sizes (the larger's time over the smaller's):", "",
              "| loops | ferrodex | python3 | Lua 5.4 | goal |", "| --- | ---: | ---: | ---: | --- |"]
    for label, larger, smaller, limit in ratios:
        ratio = {impl: times[larger][impl] / times[smaller][impl]
                 for impl in ("ferrodex", "python3", "lua")}
        lines.append(f"| {label} | {ratio['ferrodex']:.1f}x | {ratio['python3']:.1f}x | "
                     f"{ratio['lua']:.1f}x | ferrodex <= {limit}x: "
                     f"{verdict(ratio['ferrodex'] <= limit)} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0, help="loop count factor")
    parser.add_argument("--check", action="store_true",
                        help="run each loop once and compare the results; time nothing")
    args = parser.parse_args()
    rows, ratios = cases(args.scale)
    if args.check:
        if not shutil.which(args.lua):
            print(f"language.py: no {args.lua}: skipped", file=sys.stderr)
            sys.exit(77)
        for row in rows:
            check(args, row)
        print(f"language.py: {len(rows)} loops print the same in ferrodex, python3 and Lua")
        return
    print(table(rows, ratios, measure(args, rows), args.runs))


if __name__ == "__main__":
    main()
