#!/usr/bin/env python3
"""Names the failed tests of a CTest run whose failure was Wine's, not theirs.

    wine_launch_failures.py BUILD_DIR [CTEST_OUTPUT]

Two failures are Wine's own:
- Under heavy load a Wine process now and then ends at once, with a failure
  status and without a byte of output; a test program that did start always
  prints (Google Test's first line, Python's unittest lines).
- The 32-bit Wine now and then dies of SIGSEGV in its own teardown, after the
  program has printed its whole passing report. A fault of the program itself
  is a Windows exception, which ends it with a status, never with a signal:
  only Wine is killed by one.

This reads Testing/Temporary/LastTest.log of a build folder for the tests'
output and, for how each failed test ended, the summary of CTest's console
output (CTEST_OUTPUT, a file; without it no test counts as crashed). It
prints the names of those failed tests, one a line, and exits 1 when some
other test failed, so that only Wine's failures are tried again.
"""
import pathlib
import re
import sys

SEPARATOR = "-" * 58
# The end of a Google Test program's report when every test it ran passed.
RAN = re.compile(r"^\[==========\] \d+ tests? from \d+ test suites? ran\.")
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.$")


def outputs(log_text):
    """The name and output of each failed test in LastTest.log."""
    for block in re.split(r"\n%s\n\n" % SEPARATOR, log_text):
        name = re.search(r"^\d+/\d+ Test: (.+)$", block, re.M)
        if not name or "Test Passed." in block:
            continue
        output = re.search(r"Output:\n%s\n(.*?)<end of output>" % SEPARATOR, block, re.S)
        yield name.group(1), output.group(1) if output else None


def crashed(console_text):
    """The tests that CTest's summary lists as ended by SIGSEGV."""
    return set(re.findall(r"^\s*\d+ - (.+) \(SEGFAULT\)$", console_text, re.M))


def complete_and_passing(output):
    """True when the output is a whole Google Test report in which every
    test ran passed, with nothing printed after it."""
    lines = [line for line in output.splitlines() if line.strip()]
    if not lines or any(line.startswith("[  FAILED  ]") for line in lines):
        return False
    passed = PASSED.match(lines[-1])
    return any(RAN.match(line) for line in lines) and passed is not None and \
        int(passed.group(1)) > 0


def main(argv) -> int:
    log = pathlib.Path(argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    text = log.read_text(errors="replace")
    ended_by_wine = crashed(pathlib.Path(argv[2]).read_text(errors="replace")) \
        if len(argv) > 2 else set()
    again, spoke = [], []
    for name, output in outputs(text):
        silent = output is not None and output.strip() == ""
        wine_crash = name in ended_by_wine and output is not None and complete_and_passing(output)
        (again if silent or wine_crash else spoke).append(name)
    for name in again:
        print(name)
    return 1 if spoke else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
