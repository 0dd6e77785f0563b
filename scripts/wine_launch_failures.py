#!/usr/bin/env python3
"""Names the failed tests of a CTest run that never started under Wine.

Under heavy load a Wine process now and then ends at once, with a failure
status and without a byte of output; a test program that did start always
prints (Google Test's first line, Python's unittest lines). This reads
Testing/Temporary/LastTest.log of a build folder and prints the names of the
failed tests whose output is empty, one a line. It exits 1 when some failed
test did print, so that only launch failures are tried again.
"""
import pathlib
import re
import sys


def main() -> int:
    log = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    text = log.read_text(errors="replace")
    silent, spoke = [], []
    for block in re.split(r"\n-{58}\n\n", text):
        name = re.search(r"^\d+/\d+ Test: (.+)$", block, re.M)
        if not name or "Test Passed." in block:
            continue
        output = re.search(r"Output:\n-{58}\n(.*?)<end of output>", block, re.S)
        (silent if output and output.group(1).strip() == "" else spoke).append(name.group(1))
    for name in silent:
        print(name)
    return 1 if spoke else 0


if __name__ == "__main__":
    sys.exit(main())
