#!/usr/bin/env python3
"""Checks the script author's reference against the module.

  check_reference.py answers --reference docs/reference.md --sources src
      Every "Error:" text and every readBytes symbol in the sources is listed
      in the reference, and every "Error:" text the reference quotes is one
      the sources can answer.

  check_reference.py examples --reference docs/reference.md --ferrodex PATH --xtra PATH
      Every ```lingo example runs with the ferrodex command, in an empty
      folder of its own, and prints exactly its "-- " lines.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

# Local time with daylight-saving rules of its own (Central Europe), so that
# the time stamp examples do not depend on the machine's zone or its tzdata.
EXAMPLE_TZ = "CET-1CEST,M3.5.0,M10.5.0/3"


def source_answers(sources):
    texts, symbols = set(), set()
    for path in sorted(pathlib.Path(sources).rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        code = path.read_text(encoding="utf-8")
        texts.update(re.findall(r'"(Error: [^"\\]*)"', code))
        symbols.update(re.findall(r'SetResultSymbol\("(\w+)"\)', code))
        symbols.update(re.findall(r'DropResultFor\(\w+, "(\w+)"\)', code))
    return texts, symbols


def check_answers(reference, sources):
    document = pathlib.Path(reference).read_text(encoding="utf-8")
    document = re.sub(r"^```.*?^```$", "", document, flags=re.S | re.M)
    # A code span may be broken over lines; it reads as one line.
    document = re.sub(r"\s*\n\s*", " ", document)
    spans = set(re.findall(r"`([^`]+)`", document))
    texts, symbols = source_answers(sources)
    problems = []
    if not texts or not symbols:
        problems.append(f"found {len(texts)} texts and {len(symbols)} symbols in {sources}")
    problems += [f"not in the reference: {t!r}" for t in sorted(texts - spans)]
    problems += [f"not in the reference: #{s}" for s in sorted(symbols) if "#" + s not in spans]
    quoted = {span for span in spans if span.startswith("Error: ")}
    problems += [f"no such answer in the sources: {t!r}" for t in sorted(quoted - texts)]
    return problems


def examples(reference):
    lines = pathlib.Path(reference).read_text(encoding="utf-8").splitlines()
    found, block, start = [], None, 0
    for number, line in enumerate(lines, 1):
        if block is None and line.strip() == "```lingo":
            block, start = [], number + 1
        elif block is not None and line.strip() == "```":
            found.append((start, block))
            block = None
        elif block is not None:
            block.append(line)
    return found


def check_examples(reference, ferrodex, xtra):
    problems = []
    blocks = examples(reference)
    if not blocks:
        problems.append(f"no ```lingo examples in {reference}")
    environment = dict(os.environ, TZ=EXAMPLE_TZ)
    ferrodex, xtra = os.path.abspath(ferrodex), os.path.abspath(xtra)
    for start, block in blocks:
        script = "".join(line + "\n" for line in block if not line.startswith("-- "))
        expected = "".join(line + "\n" for line in block if line.startswith("-- "))
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run([ferrodex, "--xtra", xtra], input=script.encode(),
                                  capture_output=True, cwd=folder, env=environment, timeout=60)
        where = f"{reference}:{start}"
        if done.returncode != 0 or done.stderr:
            problems.append(f"{where}: status {done.returncode}: {done.stderr.decode()}")
        if done.stdout.decode() != expected:
            problems.append(f"{where}: printed\n{done.stdout.decode()}instead of\n{expected}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=("answers", "examples"))
    parser.add_argument("--reference", required=True)
    parser.add_argument("--sources")
    parser.add_argument("--ferrodex")
    parser.add_argument("--xtra")
    args = parser.parse_args()
    if args.check == "answers":
        problems = check_answers(args.reference, args.sources)
    else:
        problems = check_examples(args.reference, args.ferrodex, args.xtra)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
