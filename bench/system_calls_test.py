"""Counts the system calls each Lingo method makes through the ferrodex
command, under strace: one read for every numeric read and for readBytes of
64000 bytes, one write for every numeric write and for writeBytes.

Each case runs its call N times between two marker calls, whose file names
show in the trace; the calls in between are the loop's. Calls that only move
memory (brk, mmap, ...) are counted apart and reported, not asserted here.

    python3 system_calls_test.py --ferrodex PATH

Exits 77 (skipped) when strace is missing or cannot trace here.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CALLS = 20
BULK_BYTES = 64000
READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
MEMORY = {"brk", "mmap", "munmap", "mremap", "madvise", "mprotect"}

# (call, the kind of system call it must make once)
CASES = [
    ("readSignedChar(f)", READS),
    ("readUnsignedChar(f)", READS),
    ("readSignedShort(f)", READS),
    ("readUnsignedShort(f)", READS),
    ("readSignedLong(f)", READS),
    ("readUnsignedLong(f)", READS),
    ("readFloat(f)", READS),
    ("readFloat32(f)", READS),
    ("readBytes(f, 64000)", READS),
    ("writeChar(f, 65)", WRITES),
    ("writeShort(f, 4660)", WRITES),
    ("writeSignedLong(f, 305419896)", WRITES),
    ("writeUnsignedLong(f, 305419896)", WRITES),
    ("writeFloat(f, 1.5)", WRITES),
    ("writeFloat32(f, 1.5)", WRITES),
    ("writeBytes(f, s)", WRITES),
]

SYSCALL = re.compile(r"^(?:\d+\s+)?(\w+)\(")
FERRODEX = None


def marker(index, edge):
    return f"ferrodex-mark-{index}-{edge}"


def script():
    """Every case's loop between its markers, on one file open read/write."""
    lines = [
        'set s = "!"',
        "repeat with i = 1 to 16",
        "  set s = s & s",
        "end repeat",
        f"set s = chars(s, 1, {BULK_BYTES})",
        'set f = new(xtra "Ferrodex")',
        'put openFile(f, 2, "data.bin")',
    ]
    for index, (call, _) in enumerate(CASES):
        lines += [
            "setFilePosition(f, 0)",
            f'frdxGetFileModificationTime("{marker(index, "begin")}")',
            f"repeat with i = 1 to {CALLS}",
            f"  set x = {call}",
            "end repeat",
            f'frdxGetFileModificationTime("{marker(index, "end")}")',
            "put x",
        ]
    return "\n".join(lines) + "\n"


def calls_between(trace, begin, end):
    """Names of the system calls after the last line naming `begin` and
    before the first later line naming `end`."""
    start = max(i for i, line in enumerate(trace) if begin in line)
    stop = next(i for i in range(start, len(trace)) if end in trace[i])
    names = []
    for line in trace[start + 1 : stop]:
        found = SYSCALL.match(line)
        if found:
            names.append(found.group(1))
    return names


def strace_works():
    if shutil.which("strace") is None:
        return False
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True)
    return probe.returncode == 0


class SystemCallsPerCall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        folder = cls.dir.name
        # '!' bytes: every width reads a finite number.
        with open(os.path.join(folder, "data.bin"), "wb") as data:
            data.write(b"!" * (CALLS * BULK_BYTES * 2))
        with open(os.path.join(folder, "calls.lingo"), "w") as source:
            source.write(script())
        log = os.path.join(folder, "trace.log")
        # A sanitized build's leak check cannot run under ptrace; the other
        # tests check for leaks.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        run = subprocess.run(
            # -q: the markers' failed answers, dropped, would write warnings.
            ["strace", "-f", "-qq", "-o", log, FERRODEX, "-q", "calls.lingo"],
            cwd=folder,
            env=env,
            capture_output=True,
            text=True,
            errors="replace",
        )
        cls.run_result = run
        with open(log, errors="replace") as trace:
            cls.trace = trace.read().splitlines()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_the_script_ran_and_every_call_answered(self):
        run = self.run_result
        self.assertEqual(run.returncode, 0, run.stderr)
        answers = run.stdout.splitlines()
        self.assertEqual(answers[0], '-- "OK"')
        # Each case's last answer is a number, a byte string or "OK", never an error.
        for (call, _), answer in zip(CASES, answers[1:]):
            self.assertNotIn("Error", answer, call)
            self.assertFalse(answer.startswith("-- #"), f"{call}: {answer}")

    def test_one_system_call_per_method_call(self):
        for index, (call, kind) in enumerate(CASES):
            with self.subTest(call=call):
                names = calls_between(self.trace, marker(index, "begin"), marker(index, "end"))
                memory = collections.Counter(name for name in names if name in MEMORY)
                others = collections.Counter(name for name in names if name not in MEMORY)
                if memory:
                    print(f"{call}: memory calls {dict(memory)} over {CALLS} calls")
                self.assertEqual(len(others), 1, f"{call}: {dict(others)}")
                (name, count), = others.items()
                self.assertIn(name, kind, call)
                self.assertEqual(count, CALLS, call)


def main():
    global FERRODEX
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True)
    args, rest = parser.parse_known_args()
    FERRODEX = os.path.abspath(args.ferrodex)
    if not strace_works():
        print("strace is missing or cannot trace here: skipped")
        return 77
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
