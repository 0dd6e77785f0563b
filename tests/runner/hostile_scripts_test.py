#!/usr/bin/env python3
"""Scripts that try to run away with the ferrodex command: lists of shared
sublists walked 2^60 times over, shown forms far past the string cap,
padding of billions of delimiters, memory exhausted, long sorts and value()
of long texts stopped by a signal, and bytes that would drive a terminal.

    hostile_scripts_test.py --ferrodex PATH --xtra PATH [--sanitized] [unittest args]

Each case is a script, a bound on the address space (ulimit -v) or none,
and a signal sent a while after the script has written -- "go"; it must end
within a second of its signal with its documented status, or answer its
documented error, and never end by a signal of its own or an abort.
"""
import argparse
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from typing import Optional

from terminal import TerminalMixin

FERRODEX = None
MODULE = None
SANITIZED = False
# How long a case may take without a signal; far beyond what each needs.
RUN_BOUND = 30
# How soon after its signal a case must have ended.
SIGNAL_BOUND = 1.0

# a = [a, a] sixty times: 61 lists, 2^60 entries at the bottom.
TOWER = ("set a = [1]\nset b = [1]\nrepeat with i = 1 to 60\n"
         "  set a = [a, a]\n  set b = [b, b]\nend repeat\n")
# A list of eight million numbers, to sort.
NUMBERS = ("set l = []\nrepeat with i = 1 to 8000000\n  append l, random(1000000)\n"
           "end repeat\n")
TOO_LONG = r"string too long: the message window holds at most 67108864 bytes in one string"


@dataclass
class Case:
    name: str
    script: str
    status: int
    err: str = ""  # a pattern the standard error must match from its start
    out: Optional[bytes] = None  # the whole standard output, when given
    memory_mib: Optional[int] = None  # the bound on the address space
    signal: Optional[int] = None  # sent a while after -- "go"
    delay: float = 0.5


def line_of(script, text):
    """The number of the script's line that holds `text`."""
    for number, line in enumerate(script.split("\n"), 1):
        if text in line:
            return number
    raise AssertionError("no line holds " + text)


def stopped_at(script, text, reason):
    # Out of memory is reported at the line, without a column.
    column = "" if reason == "out of memory" else r"\d+:"
    return r"s\.lingo:%d:%s %s\n" % (line_of(script, text), column, reason)


def cases():
    table = []

    def add(name, script, status, reason_at=None, **kw):
        if reason_at is not None:
            kw["err"] = stopped_at(script, reason_at[0], reason_at[1])
        table.append(Case(name, script, status, **kw))

    compared = TOWER + "put a = b\nput getAt(a, 1) = getAt(b, 2)\nput a = [a, b]\n"
    add("SharedSublistsCompareOnce", compared, 0, out=b"-- 1\n-- 1\n-- 0\n")
    copied = TOWER + "set d = duplicate(a)\nput d = a\nsort d\nput count(d)\n"
    add("SharedSublistsCopyOnce", copied, 0, out=b"-- 1\n-- 2\n")
    for name, statement in (("Put", "put a"), ("String", "set s = string(a)"),
                            ("Concatenation", 'set s = "x" & a'),
                            ("PutAfter", 'set s = ""\nput a after s')):
        script = TOWER + statement + "\n"
        last = statement.split("\n")[-1]
        add("SharedSublists" + name + "MeetsTheCap", script, 1, (last, TOO_LONG),
            memory_mib=1024)
    big = ('set s = "x"\nrepeat with i = 1 to 25\n  set s = s & s\nend repeat\n'
           "set l = []\nrepeat with i = 1 to 2000\n  append l, s\nend repeat\nput l\n")
    add("ABigStringSharedByAListMeetsTheCap", big, 1, ("put l", TOO_LONG), memory_mib=1024)
    for chunk in ("item", "line", "word 2 of item"):
        script = 'set s = "a"\nput "x" into %s 2000000000 of s\nput s\n' % chunk
        add("PaddingOf" + chunk.title().replace(" ", "") + "MeetsTheCapUnbuilt", script, 1,
            ("2000000000", TOO_LONG), memory_mib=256)
    starved = "set l = []\nrepeat with i = 1 to 16000000\n  append l, [i]\nend repeat\n"
    add("OutOfMemoryIsReportedAtItsLine", starved, 1, ("append", "out of memory"),
        memory_mib=600)
    # Eight million entries made at once take most of the bound: releasing
    # them takes nothing more.
    freed = 'set l = []\nsetAt l, 8000000, 0\nset l = 0\nput "freed"\n'
    add("ABigListIsFreedNearTheMemoryBound", freed, 0, out=b'-- "freed"\n', memory_mib=300)
    sort = NUMBERS + 'put "go"\nsort l\n'
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        add("SortStoppedBy" + sig.name, sort, 128 + sig, ("sort l", "interrupted"),
            signal=sig, delay=0.5)
    text = ('set s = "1,"\nrepeat with i = 1 to 23\n  set s = s & s\nend repeat\n'
            'set s = "[" & s & "1]"\nput "go"\nset v = value(s)\n')
    add("ValueOfALongTextStoppedBySIGINT", text, 130, ("value(s)", "interrupted"),
        signal=signal.SIGINT, delay=0.5)
    # Four million candidates, each four million bytes long.
    search = ('set s = "a"\nrepeat with i = 1 to 24\n  set s = s & s\nend repeat\n'
              'set t = chars(s, 1, 4000000) & "b"\nput "go"\nput s contains t\n')
    add("ALongSearchStoppedBySIGINT", search, 130, ("contains", "interrupted"),
        signal=signal.SIGINT, delay=0.5)
    return table


def bounded(mib):
    def limit():
        if mib is not None and not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (mib << 20, mib << 20))
    return limit


def first_line(proc, deadline):
    seen = b""
    while not seen.endswith(b"\n"):
        if time.monotonic() > deadline:
            break
        chunk = proc.stdout.read(1)
        if not chunk:
            break
        seen += chunk
    return seen


class HostileScripts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_case(self, case):
        with open(os.path.join(self.dir, "s.lingo"), "w") as f:
            f.write(case.script)
        started = time.monotonic()
        proc = subprocess.Popen([FERRODEX, "--xtra", MODULE, "--seed", "1", "s.lingo"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=bounded(case.memory_mib))
        try:
            if case.signal is not None:
                self.assertEqual(first_line(proc, started + RUN_BOUND), b'-- "go"\n')
                time.sleep(case.delay)
                proc.send_signal(case.signal)
                sent = time.monotonic()
                out, err = proc.communicate(timeout=RUN_BOUND)
                self.assertLess(time.monotonic() - sent, SIGNAL_BOUND,
                                "ended too long after its signal")
                out = b'-- "go"\n' + out
            else:
                out, err = proc.communicate(timeout=RUN_BOUND)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        err = err.decode("utf-8", "replace")
        self.assertGreaterEqual(proc.returncode, 0, "ended by signal %d: %s" %
                                (-proc.returncode, err))
        self.assertEqual(proc.returncode, case.status, err)
        self.assertRegex(err, "^" + case.err)
        if case.out is not None:
            self.assertEqual(out, case.out)

    def test_each_case_ends_with_its_documented_status_or_error(self):
        for case in cases():
            if case.memory_mib is not None and SANITIZED:
                continue  # sanitizers reserve far more address space
            with self.subTest(case=case.name):
                self.run_case(case)


class AtATerminal(TerminalMixin, unittest.TestCase):
    """What a script makes of escape bytes reaches the terminal escaped: in
    answers, in messages, and for Ctrl-C the documented status."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.pid = None

    def tearDown(self):
        if self.pid is not None:
            self.kill()
        self.tmp.cleanup()

    def start(self, script):
        with open(os.path.join(self.dir, "s.lingo"), "w") as f:
            f.write(script)
        env = dict(os.environ, TERM="dumb")
        self.spawn([FERRODEX, "--xtra", MODULE, "s.lingo"], env, self.dir)

    def finish(self):
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            self.buffer += chunk
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.pid = None
        return status

    def test_escape_and_bell_bytes_never_reach_the_terminal_raw(self):
        hostile = 'numToChar(27) & "]0;owned" & numToChar(7) & numToChar(27) & "[2J"'
        self.start("set e = %s\nput symbol(e)\nput [symbol(e): e]\nput e\n"
                   "put getaProp([#a: 1], symbol(e))\nput getProp([#a: 1], symbol(e))\n"
                   % hostile)
        status = self.finish()
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 1)
        screen = self.buffer
        self.assertNotIn(b"\x1b", screen)
        self.assertNotIn(b"\x07", screen)
        shown = b'symbol(numToChar(27) & "]0;owned" & numToChar(7) & numToChar(27) & "[2J")'
        self.assertIn(b"-- " + shown + b"\r\n", screen)
        self.assertIn(b"-- [" + shown + b": numToChar(27)", screen)
        self.assertIn(b"no property #\\x1b]0;owned\\x07\\x1b[2J", screen)

    def test_no_xtra_named_shows_the_name_escaped(self):
        self.start('set x = xtra(numToChar(27) & "[2J" & numToChar(7))\n')
        self.finish()
        self.assertNotIn(b"\x1b", self.buffer)
        self.assertNotIn(b"\x07", self.buffer)
        self.assertIn(b'no Xtra named "\\x1b[2J\\x07" is loaded', self.buffer)

    def test_ctrl_c_stops_a_long_sort(self):
        self.start(NUMBERS + 'put "go"\nsort l\n')
        self.read_until(rb'-- "go"')
        time.sleep(0.5)
        os.write(self.fd, b"\x03")
        sent = time.monotonic()
        status = self.finish()
        self.assertLess(time.monotonic() - sent, SIGNAL_BOUND)
        self.assertTrue(os.WIFEXITED(status), status)
        self.assertEqual(os.WEXITSTATUS(status), 130)
        self.assertRegex(self.buffer, rb"s\.lingo:\d+:\d+: interrupted")


def main():
    global FERRODEX, MODULE, SANITIZED
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--xtra", required=True)
    parser.add_argument("--sanitized", action="store_true")
    options, rest = parser.parse_known_args()
    FERRODEX = os.path.abspath(options.ferrodex)
    MODULE = os.path.abspath(options.xtra)
    SANITIZED = options.sanitized
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
