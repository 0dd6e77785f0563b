#!/usr/bin/env python3
"""Runs a fixture generator again and fails when its output differs from the
fixture checked in, byte for byte.

The generator runs from a copy in a temporary folder, which is also its
working folder, so that a generator writing beside itself or into the
current folder writes there and never over the fixture. TZ is UTC and the
locale C, so nothing of the machine's setting reaches the output.

    fixture_drift.py --generator G --fixture F [--writes NAME]

Without --writes the output is what the generator prints; with it, the file
NAME that the generator writes.
"""

import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile


def regenerate(generator, writes):
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, os.path.basename(generator))
        shutil.copyfile(generator, copy)
        env = dict(os.environ, TZ="UTC", LC_ALL="C", PYTHONHASHSEED="0")
        result = subprocess.run([sys.executable, copy], cwd=work, env=env,
                                capture_output=True, check=False)
        if result.returncode != 0:
            sys.stderr.write(result.stderr.decode("utf-8", "replace"))
            raise SystemExit("%s failed with status %d" % (generator, result.returncode))
        if writes is None:
            return result.stdout
        written = os.path.join(work, writes)
        if not os.path.exists(written):
            raise SystemExit("%s did not write %s" % (generator, writes))
        with open(written, "rb") as f:
            return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--generator", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--writes", help="the file the generator writes, instead of printing")
    args = parser.parse_args()

    fresh = regenerate(args.generator, args.writes)
    with open(args.fixture, "rb") as f:
        kept = f.read()
    if fresh == kept:
        print("%s: as %s makes it" % (args.fixture, os.path.basename(args.generator)))
        return 0
    diff = difflib.unified_diff(kept.decode("ascii", "replace").splitlines(),
                                fresh.decode("ascii", "replace").splitlines(),
                                args.fixture, "regenerated", lineterm="", n=1)
    lines = list(diff)
    for line in lines[:40]:
        print(line, file=sys.stderr)
    if len(lines) > 40:
        print("... %d more diff lines" % (len(lines) - 40), file=sys.stderr)
    print("%s differs from what %s makes now; run the generator and commit the result"
          % (args.fixture, args.generator), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
