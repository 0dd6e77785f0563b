#!/usr/bin/env python3
"""Script-level tests of the ferrodex command, run against the built module.

    ferrodex_tests.py --ferrodex PATH --xtra PATH --version X.Y.Z [unittest args]

Each script runs in a fresh temporary working directory, as a script author
would run it; file names in the scripts are relative to that directory.
"""
import argparse
import datetime
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
import wave

from terminal import TerminalMixin

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases")
EXPECTED = os.path.join(HERE, "expected")
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")
FERRODEX = None
MODULE = None
# The command under test is the Windows build, run under Wine by a launcher.
WINDOWS = False
VERSION = None
CMAKE = None
BUILD_DIR = None
TIMEOUT = 60


def run(args, cwd, stdin=None, module=True, env=None):
    """Runs the command; answers (status, stdout bytes, stderr text)."""
    command = [FERRODEX] + (["--xtra", MODULE] if module else []) + list(args)
    done = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=TIMEOUT,
                          env=env)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def sleeping_in_input_wait(pid):
    """Whether the process sleeps waiting for input, as /proc shows it: True,
    False, or None where /proc does not say."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rpartition(")")[2].split()[0]
        with open("/proc/%d/wchan" % pid) as f:
            waits_in = f.read().strip()
    except (OSError, IndexError):
        return None
    if state != "S":
        return False
    # A kernel that hides the wait's name still shows the sleep.
    return waits_in in ("", "0") or "poll" in waits_in or "select" in waits_in


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ferrodex-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def leftovers(self, *keep):
        return sorted(set(os.listdir(self.dir)) - set(keep))


class Cases(TempDirCase):
    """cases/NAME.lingo prints cases/NAME.expected, reports nothing, exits 0,
    and removes every file it made."""

    def test_cases(self):
        names = sorted(n[:-6] for n in os.listdir(CASES) if n.endswith(".lingo"))
        self.assertTrue(names)
        for name in names:
            with self.subTest(case=name):
                for entry in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, entry))
                shutil.copy(os.path.join(CASES, name + ".lingo"), self.dir)
                status, out, err = run([name + ".lingo"], self.dir)
                with open(os.path.join(CASES, name + ".expected"), "rb") as f:
                    expected = f.read()
                self.assertEqual(err, "")
                self.assertEqual(out.decode("latin-1").splitlines(),
                                 expected.decode("latin-1").splitlines())
                self.assertEqual(out, expected)
                self.assertEqual(status, 0)
                self.assertEqual(self.leftovers(name + ".lingo"), [])


class Options(TempDirCase):
    def test_help_lists_every_option(self):
        status, out, err = run(["--help"], self.dir, module=False)
        self.assertEqual(status, 0, err)
        text = out.decode()
        for option in ("--xtra", "--methods", "--version", "--trace", "-e", "--help"):
            self.assertIn(option, text)

    def test_methods_prints_the_published_table(self):
        status, out, err = run(["--methods"], self.dir)
        self.assertEqual((status, err), (0, ""))
        text = out.decode("ascii")
        self.assertTrue(text.startswith("xtra Ferrodex\n"))
        self.assertTrue(text.endswith("\n--\n"))
        self.assertNotIn("\r", text)
        declarations = [line for line in text.splitlines()[1:]
                        if line and not line.startswith("--")]
        self.assertEqual(len(declarations), 33)
        self.assertEqual(declarations[0], "new object me")
        self.assertEqual(declarations[6], "readBytes object me, integer byteCount")
        self.assertEqual(declarations[32], "* frdxDeleteFile string fileName")

    def test_version_shows_command_and_module_record(self):
        status, out, err = run(["--version"], self.dir)
        self.assertEqual((status, err), (0, ""))
        lines = out.decode().splitlines()
        self.assertEqual(lines[0], "ferrodex " + VERSION)
        self.assertEqual(lines[1], "module " + MODULE)
        self.assertTrue(any(re.match(r"  FileVersion: \S", line) for line in lines), lines)
        self.assertTrue(any(line.startswith("  ProductName: ") for line in lines), lines)

    def test_version_of_a_file_without_a_record_names_it_once(self):
        path = os.path.join(self.dir, "notes.txt")
        with open(path, "w") as f:
            f.write("put 1\n")
        status, out, err = run(["--xtra", path, "--version"], self.dir, module=False)
        self.assertEqual(status, 69)
        self.assertRegex(err, r"^ferrodex: %s: not an? (ELF|PE) file\n$" % re.escape(path))

    def test_default_module_is_the_one_built_beside_the_command(self):
        status, out, err = run(["-e", 'put xtra "Ferrodex"'], self.dir, module=False)
        self.assertEqual((status, out, err), (0, b'-- <Xtra "Ferrodex">\n', ""))

    def test_repeated_e_runs_in_order_in_one_session(self):
        status, out, err = run(["-e", "set x = 20", "-e", "put x + 1", "-e", "put x & x"],
                               self.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, b'-- 21\n-- "2020"\n')

    def test_e_statements_run_before_the_script(self):
        with open(os.path.join(self.dir, "s.lingo"), "w") as f:
            f.write("put name & \".bin\"\n")
        status, out, err = run(["-e", 'set name = "out"', "s.lingo"], self.dir)
        self.assertEqual((status, out, err), (0, b'-- "out.bin"\n', ""))

    def test_trace_shows_calls_with_numbers_arguments_and_answers(self):
        status, out, err = run(["--trace", "-e", 'set f = new(xtra "Ferrodex")',
                                "-e", 'put openFile(f, 2, "t.bin")',
                                "-e", "put writeShort(f, 70000)",
                                "-e", "set f = 0",
                                "-e", 'put frdxDeleteFile("t.bin")'], self.dir)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, b'-- "OK"\n-- "Error: value must be -32768 to 65535"\n-- "OK"\n')
        lines = err.splitlines()
        self.assertEqual(len(lines), 5, err)
        self.assertRegex(lines[0], r'^\[trace\] new \(method 0\): <Xtra "Ferrodex"> -> '
                                   r'<Xtra child "Ferrodex">')
        self.assertEqual(lines[1], '[trace] openFile (method 1): <Xtra child "Ferrodex">, 2, '
                                   '"t.bin" -> "OK"')
        self.assertEqual(lines[2], '[trace] writeShort (method 16): <Xtra child "Ferrodex">, '
                                   '70000 -> "Error: value must be -32768 to 65535"')
        self.assertRegex(lines[3], r'^\[trace\] drop <Xtra child "Ferrodex">')
        self.assertEqual(lines[4], '[trace] frdxDeleteFile (method 32): "t.bin" -> "OK"')

    def test_script_from_a_pipe(self):
        status, out, err = run([], self.dir, stdin=b"put 6 * 7\nput \"piped\"\n")
        self.assertEqual((status, out, err), (0, b'-- 42\n-- "piped"\n', ""))

    def test_module_that_cannot_be_loaded(self):
        missing = os.path.join(self.dir, "Nothing.x16")
        status, out, err = run(["--xtra", missing, "-e", "put 1"], self.dir, module=False)
        self.assertEqual(status, 69)
        self.assertEqual(out, b"")
        self.assertIn("cannot load the module: " + missing, err)

    def test_not_a_module(self):
        bogus = os.path.join(self.dir, "Bogus.x16")
        with open(bogus, "wb") as f:
            f.write(b"MZ not really a module")
        status, out, err = run(["--xtra", bogus, "-e", "put 1"], self.dir, module=False)
        self.assertEqual((status, out), (69, b""))
        self.assertIn("cannot load the module", err)

    def test_script_that_cannot_be_read(self):
        status, out, err = run(["absent.lingo"], self.dir)
        self.assertEqual((status, out), (66, b""))
        self.assertEqual(err, "ferrodex: cannot read absent.lingo: No such file or directory\n")

    def test_command_holds_none_of_the_xtras_code(self):
        # The module is reached through its entry points only; none of its
        # code is linked into the command.
        if WINDOWS:
            self.skipTest("the command under test is a launcher of the .exe; the Linux "
                          "build checks the same link")
        nm = shutil.which("nm")
        if nm is None:
            self.skipTest("nm is not available to list the command's symbols")
        done = subprocess.run([nm, "-C", FERRODEX], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        symbols = done.stdout.decode()
        self.assertIn("ferrodex::runner::", symbols)
        for namespace in ("codec", "file", "kernel", "dos", "stamp", "lingo", "xtra"):
            self.assertNotIn("ferrodex::%s::" % namespace, symbols)
        self.assertNotIn("MoaCreate_CLingo", symbols)
        self.assertNotIn("DLLGETCLASSINFO", symbols)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(text.encode("latin-1") if isinstance(text, str) else text)

    def test_check_reports_every_syntax_error_and_runs_nothing(self):
        self.write("s.lingo", 'set f = new(xtra "Ferrodex")\nput openFile(f, 2, "made.bin")\n'
                              "put (1\nput 2 +\n")
        status, out, err = run(["--check", "s.lingo"], self.dir)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(reports(err), [
            's.lingo:3:7: syntax error: expected ")" but found the end of the line',
            "s.lingo:4:8: syntax error: expected a value but found the end of the line"])
        self.assertEqual(self.leftovers("s.lingo"), [])
        self.write("good.lingo", "on f\n  put 1\nend\nf()\n")
        self.assertEqual(run(["--check", "good.lingo"], self.dir), (0, b"", ""))
        status, out, err = run(["--check"], self.dir)
        self.assertEqual((status, out), (64, b""))
        self.assertIn("--check", err)

    def test_check_reads_what_a_run_reads_and_reports_what_a_run_would(self):
        # An error inside a block that is never closed: both are reported,
        # by --check and by a run alike.
        text = 'put 1\nif 1 then\n  put (2\nput "never"\n'
        self.write("s.lingo", text)
        wanted = ['NAME:3:9: syntax error: expected ")" but found the end of the line',
                  'NAME:2:1: syntax error: "if" on line 2 has no "end if"']
        cases = [
            ("a script", ["--check", "s.lingo"], None, "s.lingo"),
            ("standard input as -", ["--check", "-"], text.encode(), "<stdin>"),
            ("-e statements", ["--check"] + [arg for line in text.splitlines()
                                             for arg in ("-e", line)], None, "-e"),
            ("a run", ["s.lingo"], None, "s.lingo"),
        ]
        for what, args, stdin, name in cases:
            with self.subTest(what):
                status, out, err = run(args, self.dir, stdin=stdin)
                self.assertEqual(reports(err), [line.replace("NAME", name) for line in wanted])
                self.assertEqual((status, out), (1, b""))
        # A clean script from standard input checks clean.
        status, out, err = run(["--check", "-"], self.dir, stdin=b"put 1\n")
        self.assertEqual((status, out, err), (0, b"", ""))

    def test_a_syntax_error_on_the_last_line_leaves_no_file(self):
        self.write("s.lingo", 'set f = new(xtra "Ferrodex")\nput openFile(f, 2, "made.bin")\n'
                              'put writeBytes(f, "data")\nput closeFile(f\n')
        status, out, err = run(["s.lingo"], self.dir)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(reports(err), [
            's.lingo:4:16: syntax error: expected ")" but found the end of the line'])
        self.assertEqual(self.leftovers("s.lingo"), [])

    def test_dropped_failures_warn_quietly_or_stop(self):
        self.write("s.lingo", 'set f = new(xtra "Ferrodex")\n'
                              "writeShort f, 1\n"
                              "readBytes f, 2\n"
                              'put openFile(f, 2, "w.bin")\n'
                              "writeShort f, 70000\n"
                              "set kept = writeShort(f, 70000)\n"
                              "put 9\n")
        warned = ['s.lingo:2: warning: writeShort answered "Error: file has not been opened" '
                  "(the answer was not checked)",
                  "s.lingo:3: warning: readBytes answered #fileNotOpened (the answer was not "
                  "checked)",
                  's.lingo:5: warning: writeShort answered "Error: value must be -32768 to '
                  '65535" (the answer was not checked)']
        status, out, err = run(["s.lingo"], self.dir)
        self.assertEqual((status, out, err.splitlines()), (0, b'-- "OK"\n-- 9\n', warned))
        for quiet in ("-q", "--quiet"):
            self.assertEqual(run([quiet, "s.lingo"], self.dir), (0, b'-- "OK"\n-- 9\n', ""))
        status, out, err = run(["--strict", "s.lingo"], self.dir)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(reports(err), [
            's.lingo:2:1: writeShort answered "Error: file has not been opened", and the answer '
            "was not checked"])

    def test_scripts_with_any_line_ends_run(self):
        lines = ["-- made on a classic Macintosh, perhaps", "on twice x", "  return x * 2",
                 "end", 'put "a" & \xac', '  "b"', "put twice(21)", "put 1 / 0"]
        for name, end, bom in (("cr", "\r", b""), ("lf", "\n", b""), ("crlf", "\r\n", b""),
                               ("bom", "\n", b"\xef\xbb\xbf")):
            with self.subTest(name):
                self.write(name + ".lingo", bom + end.join(lines).encode("latin-1") + b"\r")
                status, out, err = run([name + ".lingo"], self.dir)
                self.assertEqual((status, out), (1, b'-- "ab"\n-- 42\n'))
                self.assertEqual(err, name + ".lingo:8:7: division by zero\n"
                                             "  put 1 / 0\n        ^\n")

    def test_seed_makes_random_repeatable(self):
        self.write("r.lingo", "set l = []\nrepeat with i = 1 to 20\n  append l, random(1000)\n"
                              "end repeat\nput l\n")
        first = run(["--seed", "7", "r.lingo"], self.dir)
        self.assertEqual(first[0], 0, first[2])
        self.assertEqual(run(["--seed", "7", "r.lingo"], self.dir), first)
        other = run(["--seed", "8", "r.lingo"], self.dir)
        self.assertNotEqual(other[1], first[1])
        numbers = [int(n) for n in re.findall(rb"\d+", first[1])]
        self.assertEqual(len(numbers), 20)
        self.assertTrue(all(1 <= n <= 1000 for n in numbers), numbers)

    def test_bad_command_line(self):
        status, out, err = run(["--no-such-option"], self.dir)
        self.assertEqual((status, out), (64, b""))
        self.assertIn("--no-such-option", err)


# Scripts that stop with status 1 and one "file:line:column: reason" report
# (followed by the source line and a caret); what ran before a run-time error
# is printed, and a syntax error anywhere runs nothing.
# (name, script, stdout, the report line)
BAD_INPUT = [
    ("object method without an object",
     'put 1\nput openFile(1, 2, "x.bin")\nput 2\n', "-- 1\n",
     'bad.lingo:2:5: openFile is a method of an Xtra object: give the object first, as in '
     'openFile(obj, ...); got an integer (1)'),
    ("object method with nothing",
     "put getFileSize()\n", "",
     "bad.lingo:1:5: getFileSize is a method of an Xtra object: give the object first, as in "
     "getFileSize(obj)"),
    ("too many arguments for a method",
     'set f = new(xtra "Ferrodex")\nput writeShort(f, 1, 2)\n', "",
     "bad.lingo:2:5: writeShort takes 1 argument after the object, got 2"),
    ("too many arguments for a global handler",
     'put frdxDeleteFile("a.bin", "b.bin")\n', "",
     "bad.lingo:1:5: frdxDeleteFile takes 1 argument, got 2"),
    ("too many arguments for new",
     'set f = new(xtra "Ferrodex", 1)\n', "",
     "bad.lingo:1:9: new() takes 0 arguments after the Xtra, got 1"),
    ("new without an Xtra",
     "set f = new(5)\n", "",
     'bad.lingo:1:9: new() needs an Xtra, as in new(xtra "Ferrodex"), got an integer (5)'),
    ("an Xtra that is not loaded",
     'set f = new(xtra "FileIO")\n', "",
     'bad.lingo:1:13: no Xtra named "FileIO" is loaded (the loaded one is "Ferrodex")'),
    ("the Xtra itself as an argument",
     'set f = new(xtra "Ferrodex")\nput writeBytes(f, xtra "Ferrodex")\n', "",
     'bad.lingo:2:5: an Xtra itself (<Xtra "Ferrodex">) cannot be handed to a method: make an '
     "object with new()"),
    ("a list as an argument",
     'set f = new(xtra "Ferrodex")\nput writeBytes(f, [1])\n', "",
     'bad.lingo:2:5: a list cannot be handed to a method of the Xtra'),
    ("a handler read as a variable",
     "put closeFile\n", "",
     'bad.lingo:1:5: "closeFile" is a handler: call it as closeFile(...)'),
    ("unknown handler",
     "put 1\nfrobnicate(2)\n", "-- 1\n", 'bad.lingo:2:1: unknown handler "frobnicate"'),
    ("misspelt method",
     'set f = new(xtra "Ferrodex")\nput readUnsignedShrt(f)\n', "",
     'bad.lingo:2:5: unknown handler "readUnsignedShrt" (did you mean readUnsignedShort?)'),
    ("built-in given the wrong kind",
     'set f = new(xtra "Ferrodex")\nput length(f)\n', "",
     'bad.lingo:2:5: length() needs a string, got an object (<Xtra child "Ferrodex">)'),
    ("huge integer literal",
     'set f = new(xtra "Ferrodex")\nput writeUnsignedLong(f, 3000000000)\n', "",
     "bad.lingo:2:26: integer 3000000000 is out of range (-2147483648 to 2147483647, the "
     "maxInteger); write 3000000000.0 for a float"),
    ("malformed statement",
     'set f = new(xtra "Ferrodex")\nput openFile(f, 2, "x.bin"\n', "",
     'bad.lingo:2:27: syntax error: expected ")" but found the end of the line'),
    ("block never closed",
     "put 1\nif 1 then\n  put 2\n", "",
     'bad.lingo:2:1: syntax error: "if" on line 2 has no "end if"'),
    ("binary garbage",
     "put 1\n\x01\x02\x03\n", "", "bad.lingo:2:1: unexpected character numToChar(1)"),
    ("a host construct",
     "put 1\nput the locH of sprite 3\n", "",
     "bad.lingo:2:5: the locH is not part of this message window (it has no score, cast, "
     "sprites or windows)"),
]


def reports(err):
    """The report lines of an error text, without the source and caret lines."""
    return [line for line in err.splitlines() if line and not line.startswith(" ")]


class BadInput(TempDirCase):
    def test_errors_name_file_and_line(self):
        for name, script, out, err in BAD_INPUT:
            with self.subTest(name):
                path = os.path.join(self.dir, "bad.lingo")
                with open(path, "w", encoding="latin-1") as f:
                    f.write(script)
                status, got_out, got_err = run(["bad.lingo"], self.dir)
                self.assertEqual(reports(got_err), [err])
                self.assertEqual(len(got_err.splitlines()), 3, got_err)
                self.assertEqual(got_out.decode("latin-1"), out)
                self.assertEqual(status, 1)

    def test_error_with_a_file_open_keeps_what_was_written(self):
        script = ('set f = new(xtra "Ferrodex")\n'
                  'put openFile(f, 2, "kept.bin")\n'
                  "put writeSignedLong(f, 305419896)\n"
                  'put writeBytes(f, "tail")\n'
                  "put 1 / 0\n"
                  'put writeBytes(f, "never")\n')
        with open(os.path.join(self.dir, "s.lingo"), "w") as f:
            f.write(script)
        status, out, err = run(["s.lingo"], self.dir)
        self.assertEqual(status, 1)
        self.assertEqual(err, "s.lingo:5:7: division by zero\n  put 1 / 0\n        ^\n")
        self.assertEqual(out, b'-- "OK"\n-- "OK"\n-- "OK"\n')
        with open(os.path.join(self.dir, "kept.bin"), "rb") as f:
            self.assertEqual(f.read(), struct.pack("<i", 305419896) + b"tail")

    def test_dropping_an_object_with_its_file_open_closes_the_file(self):
        script = ('set f = new(xtra "Ferrodex")\n'
                  'put openFile(f, 2, "drop.bin")\n'
                  "put useMacByteOrder(f)\n"
                  "put writeFloat(f, 0.1)\n"
                  "set f = VOID\n")
        with open(os.path.join(self.dir, "s.lingo"), "w") as f:
            f.write(script)
        status, out, err = run(["s.lingo"], self.dir)
        self.assertEqual((status, err), (0, ""))
        with open(os.path.join(self.dir, "drop.bin"), "rb") as f:
            self.assertEqual(f.read(), struct.pack(">d", 0.1))
        # The module let go of the file: it can be deleted at once.
        status, out, err = run(["-e", 'put frdxDeleteFile("drop.bin")'], self.dir)
        self.assertEqual((status, out, err), (0, b'-- "OK"\n', ""))

    def test_interrupted_script_stops_cleanly(self):
        script = ('set f = new(xtra "Ferrodex")\n'
                  'put openFile(f, 2, "loop.bin")\n'
                  "repeat while 1\n"
                  "  set answer = writeChar(f, 65)\n"
                  "end repeat\n")
        with open(os.path.join(self.dir, "s.lingo"), "w") as f:
            f.write(script)
        proc = subprocess.Popen([FERRODEX, "--xtra", MODULE, "s.lingo"], cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Wait until the loop has written something, then interrupt it.
        path = os.path.join(self.dir, "loop.bin")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and (not os.path.exists(path)
                                               or os.path.getsize(path) == 0):
            time.sleep(0.05)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=TIMEOUT)
        self.assertEqual(proc.returncode, 130)
        self.assertRegex(reports(err.decode())[0], r"^s\.lingo:[34]:\d+: interrupted$")
        self.assertEqual(out, b'-- "OK"\n')
        with open(path, "rb") as f:
            data = f.read()
        self.assertGreater(len(data), 0)
        self.assertEqual(data, b"A" * len(data))


class Examples(TempDirCase):
    def run_example(self, name, *arguments):
        status, out, err = run([os.path.join(EXAMPLES, name)] + list(arguments), self.dir)
        self.assertEqual((status, err), (0, ""))
        return out

    def test_quickstart(self):
        out = self.run_example("quickstart.lingo")
        with open(os.path.join(EXPECTED, "quickstart.out"), "rb") as f:
            self.assertEqual(out.decode().splitlines(), f.read().decode().splitlines())
        self.assertEqual(self.leftovers(), [])

    def expected_samples(self):
        return [(i % 40) * 1600 - 32000 for i in range(800)]

    def test_wav_is_read_by_pythons_wave_module(self):
        out = self.run_example("write_wav.lingo")
        path = os.path.join(self.dir, "tone.wav")
        self.assertEqual(out, b"-- %d\n" % os.path.getsize(path))
        with wave.open(path, "rb") as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate(),
                              w.getnframes(), w.getcomptype()), (1, 2, 8000, 800, "NONE"))
            frames = w.readframes(800)
        self.assertEqual(list(struct.unpack("<800h", frames)), self.expected_samples())

    def make_wav(self, name, rate, samples, extra_chunk):
        """A WAV file written by Python's wave module, with `extra_chunk`
        (id, data) put between its format and data chunks."""
        path = os.path.join(self.dir, name)
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(struct.pack("<%dh" % len(samples), *samples))
        with open(path, "rb") as f:
            data = f.read()
        chunk_id, body = extra_chunk
        extra = chunk_id + struct.pack("<I", len(body)) + body + b"\0" * (len(body) % 2)
        at = data.index(b"data")
        data = data[:at] + extra + data[at:]
        data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_wav_reader_walks_the_chunks(self):
        samples = [(-1) ** i * i * 100 for i in range(1, 201)]
        path = self.make_wav("tone.wav", 11025, samples, (b"LIST", b"INFOodd"))
        with wave.open(path, "rb") as w:
            judged = (w.getnchannels(), w.getsampwidth() * 8, w.getframerate(), w.getnframes())
        out = self.run_example("read_wav.lingo")
        self.assertEqual(out.decode(), (
            '-- [#chunks: ["fmt ", "LIST", "data"], #format: 1, #channels: %d, #rate: %d, '
            "#frameBytes: 4, #bits: %d, #frames: %d, #first: %d]\n"
            % (judged[0], judged[2], judged[1], judged[3], samples[0])))

    def test_rate_is_patched_in_place(self):
        samples = list(range(-500, 500, 5))
        path = self.make_wav("tone.wav", 22050, samples, (b"junk", b"\0\1\2"))
        with open(path, "rb") as f:
            before = f.read()
        out = self.run_example("patch_wav_rate.lingo")
        self.assertEqual(out, b'-- "the rate was 22050"\n')
        with open(path, "rb") as f:
            after = f.read()
        with wave.open(path, "rb") as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getnframes()),
                             (16000, 2, len(samples) // 2))
            self.assertEqual(w.readframes(len(samples)), before[-len(samples) * 2:])
        # Only the rate and the bytes per second changed.
        changed = [i for i in range(len(before)) if before[i] != after[i]]
        self.assertEqual(len(before), len(after))
        self.assertTrue(changed and all(24 <= i < 32 for i in changed), changed)
        self.assertEqual(struct.unpack("<II", after[24:32]), (16000, 16000 * 4))

    def test_examples_take_file_names_and_numbers_as_arguments(self):
        self.assertEqual(self.run_example("write_wav.lingo", "other.wav"), b"-- 1644\n")
        self.assertEqual(self.run_example("patch_wav_rate.lingo", "other.wav", "44100"),
                         b'-- "the rate was 8000"\n')
        self.assertIn(b"#rate: 44100,", self.run_example("read_wav.lingo", "other.wav"))
        with wave.open(os.path.join(self.dir, "other.wav"), "rb") as w:
            self.assertEqual(w.getframerate(), 44100)
        self.assertEqual(self.leftovers(), ["other.wav"])

    def test_bmp_is_read_as_a_bitmap(self):
        out = self.run_example("write_bmp.lingo")
        path = os.path.join(self.dir, "ramp.bmp")
        self.assertEqual(out, b"-- %d\n" % os.path.getsize(path))
        width, height = 7, 5
        expected = {(x, y): (x * 255 // (width - 1), y * 255 // (height - 1), 128)
                    for x in range(width) for y in range(height)}  # y counted from the bottom
        # The header and pixels by struct, as the format describes them.
        with open(path, "rb") as f:
            data = f.read()
        magic, size, _, offset = struct.unpack("<2sIII", data[:14])
        header = struct.unpack("<IiiHHIIiiII", data[14:54])
        self.assertEqual((magic, size, offset), (b"BM", len(data), 54))
        self.assertEqual(header[:5], (40, width, height, 1, 24))
        row = (width * 3 + 3) // 4 * 4
        for (x, y), (r, g, b) in expected.items():
            at = offset + y * row + x * 3
            self.assertEqual(tuple(data[at:at + 3]), (b, g, r), (x, y))
        # file(1) knows the format.
        file_tool = shutil.which("file")
        if file_tool:
            described = subprocess.run([file_tool, "-b", path], capture_output=True,
                                       timeout=TIMEOUT).stdout.decode()
            self.assertIn("PC bitmap", described)
            self.assertIn("%d x %d x 24" % (width, height), described)
        # PIL, where a Python on the machine has it, reads every pixel.
        reader = ("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                  "print(im.size, [im.getpixel((x, y)) for y in range(im.size[1]) "
                  "for x in range(im.size[0])])\n")
        for python in (sys.executable, "/usr/bin/python3"):
            done = subprocess.run([python, "-c", reader, path], capture_output=True,
                                  timeout=TIMEOUT)
            if done.returncode == 0:
                top_down = [expected[(x, height - 1 - y)] for y in range(height)
                            for x in range(width)]
                self.assertEqual(done.stdout.decode().strip(),
                                 "%r %r" % ((width, height), top_down))
                break

    def test_aiff_is_read_by_pythons_aifc_module(self):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            try:
                import aifc
            except ImportError:
                self.skipTest("Python's aifc module is not available to judge the AIFF file")
        out = self.run_example("write_aiff.lingo").decode()
        self.assertNotIn("Error", out)
        # The script's own read-back of the header, field by field.
        for line in ('-- "channels 1"', '-- "frames 800"', '-- "bits 16"', '-- "rate 8000.0"',
                     '-- "first samples -32000 -30400 -28800"',
                     '-- "FORM size fits the file: 1"', '-- "SSND size fits the samples: 1"'):
            self.assertIn(line, out.splitlines())
        a = aifc.open(os.path.join(self.dir, "tone.aiff"), "rb")
        try:
            self.assertEqual((a.getnchannels(), a.getsampwidth(), a.getframerate(),
                              a.getnframes(), a.getcomptype()), (1, 2, 8000, 800, b"NONE"))
            frames = a.readframes(800)
        finally:
            a.close()
        self.assertEqual(list(struct.unpack(">800h", frames)), self.expected_samples())


class Builtins(TempDirCase):
    """Director 5's built-ins and properties through the command, judged by
    Python where it computes the same thing."""

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode("latin-1") if isinstance(text, str) else text)
        return path

    def puts(self, *statements, env=None):
        args = []
        for statement in statements:
            args += ["-e", statement]
        status, out, err = run(args, self.dir, env=env)
        self.assertEqual((status, err), (0, ""))
        return [line[3:] for line in out.split(b"\n")[:-1]]

    def test_movie_path_names_a_file_beside_the_script(self):
        if WINDOWS:
            self.skipTest("Wine names the folder on a drive of its own; the file beside the "
                          "script is checked by the Linux build")
        os.mkdir(os.path.join(self.dir, "movie"))
        self.write(os.path.join("movie", "writer.lingo"),
                   'put the moviePath\nput the movieName\nput the pathName = the moviePath\n'
                   'set f = new(xtra "Ferrodex")\n'
                   'put openFile(f, 2, the moviePath & "data.bin")\n'
                   'put writeBytes(f, "beside")\nput closeFile(f)\n')
        status, out, err = run([os.path.join("movie", "writer.lingo")], self.dir)
        self.assertEqual((status, err), (0, ""))
        folder = os.path.realpath(os.path.join(self.dir, "movie")) + os.sep
        self.assertEqual(out.decode().splitlines(),
                         ['-- "%s"' % folder, '-- "writer.lingo"', "-- 1",
                          '-- "OK"', '-- "OK"', '-- "OK"'])
        with open(os.path.join(self.dir, "movie", "data.bin"), "rb") as f:
            self.assertEqual(f.read(), b"beside")
        self.assertEqual(self.leftovers(), ["movie"])

    def test_movie_path_of_e_standard_input_and_the_window_is_the_current_folder(self):
        if WINDOWS:
            self.skipTest("Wine names the folder on a drive of its own")
        here = '"%s"' % (os.path.realpath(self.dir) + os.sep)
        asked = b"put the moviePath\nput the movieName\n"
        for what, args, stdin in (("-e", ["-e", "put the moviePath", "-e", "put the movieName"],
                                   None),
                                  ("-", ["-"], asked), ("window", ["-i"], asked)):
            with self.subTest(what):
                status, out, err = run(args, self.dir, stdin=stdin)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out.decode().splitlines(), ["-- " + here, '-- ""'])

    def test_application_path_is_the_commands_folder(self):
        if WINDOWS:
            self.skipTest("the command under test is a launcher of the .exe")
        folder = os.path.dirname(os.path.realpath(FERRODEX)) + os.sep
        self.assertEqual(self.puts("put the applicationPath"), [b'"%s"' % folder.encode()])

    def test_nth_file_name_in_folder_in_byte_order_of_the_names(self):
        folder = os.path.join(self.dir, "f")
        os.mkdir(folder)
        names = [b"b", b"B", b"a.txt", b"\xe9t\xe9", b"_", b".hidden", b"10", b"9"]
        if WINDOWS:
            # Names above byte 127 go through the ANSI code page there (the
            # reference's Windows section): this one comes back otherwise.
            names.remove(b"\xe9t\xe9")
        for name in names:
            with open(os.path.join(os.fsencode(folder), name), "wb"):
                pass
        os.mkdir(os.path.join(folder, "sub"))
        expected = sorted(names + [b"sub"])
        listed = self.puts(
            "set n = 1",
            'repeat while getNthFileNameInFolder("f", n) <> EMPTY',
            "  put getNthFileNameInFolder(" + '"f/"' + ", n)",
            "  set n = n + 1",
            "end repeat",
            'put getNthFileNameInFolder("f", 0) = EMPTY',
            'put getNthFileNameInFolder("f", 99) = EMPTY',
            'put getNthFileNameInFolder("missing", 1) = EMPTY')
        self.assertEqual(listed, [b'"%s"' % name for name in expected] + [b"1"] * 3)

    def test_clock_set_for_tests_shows_the_date_and_time_as_python_does(self):
        env = dict(os.environ)
        for moment in (datetime.datetime(1991, 9, 7, 13, 5, 9), datetime.datetime(2000, 1, 1),
                       datetime.datetime(2038, 7, 4, 11, 59, 59),
                       datetime.datetime(1999, 12, 31, 12, 0, 1)):
            with self.subTest(moment):
                env["FERRODEX_CLOCK"] = moment.strftime("%Y-%m-%d %H:%M:%S")
                hour = moment.hour % 12 or 12
                half = "AM" if moment.hour < 12 else "PM"
                expected = [
                    "%d/%d/%s" % (moment.month, moment.day, moment.strftime("%y")),
                    "%d/%d/%s" % (moment.month, moment.day, moment.strftime("%y")),
                    "%s, %s %d, %d" % (moment.strftime("%a"), moment.strftime("%b"), moment.day,
                                       moment.year),
                    "%s, %s %d, %d" % (moment.strftime("%A"), moment.strftime("%B"), moment.day,
                                       moment.year),
                    "%d:%02d %s" % (hour, moment.minute, half),
                    "%d:%02d:%02d %s" % (hour, moment.minute, moment.second, half),
                ]
                got = self.puts("put the date", "put the short date", "put the abbrev date",
                                "put the long date", "put the time", "put the long time",
                                env=env)
                self.assertEqual(got, [b'"%s"' % line.encode() for line in expected])
        env["FERRODEX_CLOCK"] = "tomorrow"
        status, out, err = run(["-e", "put the date"], self.dir, env=env)
        self.assertEqual((status, out), (64, b""))
        self.assertEqual(err, "ferrodex: FERRODEX_CLOCK is not YYYY-MM-DD HH:MM:SS: tomorrow\n")

    def test_float_precision_shows_floats_as_pythons_formatting(self):
        rng = random.Random(20270102)
        values = [0.5, 2.5, -1.125, 1e-7, 123456.789, 1e21, -0.0, 1 / 3, 2 / 3, 0.125]
        values += [rng.uniform(-1e6, 1e6) for _ in range(20)]
        for precision in (15, 4, 1, 0, -3, -15):
            statements = ["set the floatPrecision to %d" % precision]
            statements += ["put %r" % value for value in values]
            with self.subTest(precision=precision):
                got = self.puts(*statements)
                expected = []
                for value in values:
                    text = "%.*f" % (abs(precision), value)
                    if precision < 0:
                        text = text.rstrip("0").rstrip(".")
                    expected.append(text.encode())
                self.assertEqual(got, expected)

    def test_math_functions_answer_as_pythons_math_module(self):
        statements, expected = [], []
        for name in ("sin", "cos", "tan", "atan", "exp", "log"):
            for value in (0.5, 1.0, 2.25, 10.0, 1e-3, 3.0):
                statements.append("put %s(%r)" % (name, value))
                expected.append(getattr(math, name)(value))
        statements.append("put sin(2)")
        expected.append(math.sin(2))
        got = self.puts(*statements)
        if not WINDOWS:
            # The same C library on both sides: the same binary64.
            self.assertEqual(got, [repr(value).encode() for value in expected])
            return
        # Another C library may round the last bit otherwise.
        self.assertEqual(len(got), len(expected))
        for shown, value in zip(got, expected):
            self.assertLessEqual(abs(float(shown) - value), math.ulp(value), shown)

    def test_ilk_of_the_xtra_and_its_objects(self):
        self.assertEqual(self.puts('set f = new(xtra "Ferrodex")', "put ilk(f, #object)",
                                   "put ilk(f, #instance)", 'put ilk(xtra "Ferrodex", #object)',
                                   'put ilk(xtra "Ferrodex", #xtra)', "put ilk(f, #list)"),
                         [b"1", b"1", b"1", b"1", b"0"])

    def test_quit_ends_the_session(self):
        self.write("after.lingo", 'put "the script"\n')
        cases = [
            ("-e before a script", ["-e", "put 1", "-e", "quit", "after.lingo"], None),
            ("a script before the window", ["-i", "-e", "put 1", "-e", "quit"],
             b"put 2\n"),
            ("the window", ["-i"], b"put 1\nquit\nput 2\n"),
        ]
        for what, args, stdin in cases:
            with self.subTest(what):
                status, out, err = run(args, self.dir, stdin=stdin)
                self.assertEqual((status, out, err), (0, b"-- 1\n", ""))

    def test_alert_goes_to_standard_error_and_beep_nowhere_without_a_terminal(self):
        status, out, err = run(["-e", "put 1", "-e", 'alert "Disk full?"', "-e", "beep",
                                "-e", "put 2"], self.dir)
        self.assertEqual((status, out, err), (0, b"-- 1\n-- 2\n", "Disk full?\n"))


class Interactive(TerminalMixin, TempDirCase):
    """A person at a terminal: a pseudo-terminal, typed lines, Ctrl-C, Ctrl-D."""

    def setUp(self):
        super().setUp()
        # A HOME of the test's own: the session's history and readline's
        # settings are neither the user's nor shared with other runs.
        home = os.path.join(self.dir, "home")
        os.mkdir(home)
        env = {k: v for k, v in os.environ.items() if k not in ("XDG_STATE_HOME", "INPUTRC")}
        env["HOME"] = home
        self.spawn([FERRODEX, "--xtra", MODULE], env, self.dir)

    def tearDown(self):
        self.kill()
        super().tearDown()

    def wait_for_input_wait(self):
        """Waits until the command sleeps waiting for input, as a person's
        Ctrl-C or a hang-up finds it: the window takes a signal in that wait,
        and what it has echoed may show before it gets there."""
        deadline = time.monotonic() + TIMEOUT
        while sleeping_in_input_wait(self.pid) is False:
            if time.monotonic() > deadline:
                self.fail("the command never waited for input; got %r" % self.buffer)
            time.sleep(0.01)

    def exit_status(self):
        _, status = os.waitpid(self.pid, 0)
        return os.waitstatus_to_exitcode(status)

    def test_session(self):
        self.prompt()
        self.type(b'set f = new(xtra "Ferrodex")\r')
        self.prompt()
        self.type(b'put openFile(f, 2, "typed.bin")\r')
        self.assertIn(b'-- "OK"', self.prompt())
        # A block waits for its end, under a continuation prompt.
        self.type(b"repeat with i = 1 to 3\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"put writeChar(f, 64 + i)\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"end repeat\r")
        seen = self.prompt()
        self.assertEqual(seen.count(b'-- "OK"'), 3, seen)
        # An error is reported with its line and the session goes on.
        self.type(b"put nothing\r")
        self.assertIn(b'<stdin>:6:5: variable "nothing" has no value (set it first)',
                      self.prompt())
        # Ctrl-C clears a half-typed line.
        self.type(b"put 111")
        self.read_until(rb"put 111")
        self.wait_for_input_wait()
        self.type(b"\x03")
        self.prompt()
        self.type(b"put getFileSize(f)\r")
        seen = self.prompt()
        self.assertIn(b"-- 3", seen)
        self.assertNotIn(b"111", seen)
        # The up arrow brings the last line back.
        self.type(b"\x1b[A\r")
        self.assertIn(b"-- 3", self.prompt())
        # Ctrl-C stops a statement that runs on: once the loop is seen
        # writing its file, Ctrl-C.
        self.type(b'set g = new(xtra "Ferrodex")\r')
        self.prompt()
        self.type(b'put openFile(g, 2, "spin.bin")\r')
        self.prompt()
        self.type(b"repeat while 1\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"set answer = writeChar(g, 90)\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"end repeat\r")
        self.read_until(rb"end repeat")
        spin = os.path.join(self.dir, "spin.bin")
        deadline = time.monotonic() + TIMEOUT
        while os.path.getsize(spin) == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.type(b"\x03")
        self.assertRegex(self.prompt(), rb"<stdin>:1[12]:\d+: interrupted")
        self.type(b"put getFilePosition(f)\r")
        self.assertIn(b"-- 3", self.prompt())
        # Ctrl-D ends the session; the object is dropped and its file closed.
        self.type(b"\x04")
        self.assertEqual(self.exit_status(), 0)
        with open(os.path.join(self.dir, "typed.bin"), "rb") as f:
            self.assertEqual(f.read(), b"ABC")

    def test_terminal_hang_up_ends_the_session_cleanly(self):
        self.prompt()
        self.type(b'set f = new(xtra "Ferrodex")\r')
        self.prompt()
        self.type(b'put openFile(f, 2, "hup.bin")\r')
        self.prompt()
        self.type(b'put writeBytes(f, "saved")\r')
        self.assertIn(b'-- "OK"', self.prompt())
        self.wait_for_input_wait()
        os.kill(self.pid, signal.SIGHUP)
        self.read_until(rb"the session was ended by a signal")
        self.assertEqual(self.exit_status(), 129)
        # The object was dropped: its file is closed and can be deleted.
        with open(os.path.join(self.dir, "hup.bin"), "rb") as f:
            self.assertEqual(f.read(), b"saved")
        status, out, err = run(["-e", 'put frdxDeleteFile("hup.bin")'], self.dir)
        self.assertEqual((status, out, err), (0, b'-- "OK"\n', ""))

    def test_handlers_typed_at_the_window(self):
        self.prompt()
        self.type(b"on twice x\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"  return x * 2\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"end twice\r")
        self.prompt()
        self.type(b"put twice(21)\r")
        self.assertIn(b"-- 42", self.prompt())
        self.type(b"put twice(1, 2)\r")
        self.assertIn(b"<stdin>:5:5: handler twice takes 1 argument, got 2", self.prompt())

    def test_tab_completes_methods_built_ins_variables_and_handlers(self):
        self.prompt()
        self.type(b"set sampleCount = 12\r")
        self.prompt()
        self.type(b"on sayHello\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"end\r")
        self.prompt()
        # One match completes the word; Tab twice lists several.
        for typed, shown in ((b"put sampleC", b"sampleCount"), (b"put readUnsignedS", b"Short"),
                             (b"put getPropA", b"getPropAt"), (b"sayHe", b"sayHello")):
            self.type(typed + b"\t")
            self.read_until(re.escape(shown))
            self.type(b"\x15")  # Ctrl-U clears the line
        self.type(b"put readUnsigned\t\t")
        seen = self.read_until(rb"readUnsignedShort")
        self.assertIn(b"readUnsignedChar", seen + self.read_until(rb"readUnsigned"))

    def test_beep_rings_the_terminal_and_quit_ends_the_window(self):
        self.prompt()
        self.type(b"beep 2\r")
        seen = self.prompt()
        self.assertEqual(seen.count(b"\x07"), 2, seen)
        self.type(b"put the itemD\t")
        self.read_until(rb"itemDelimiter")
        self.type(b"\r")
        self.assertIn(b'-- ","', self.prompt())
        self.type(b"quit\r")
        self.assertEqual(self.exit_status(), 0)

    def test_byte_strings_on_the_terminal_read_back_as_lingo(self):
        self.prompt()
        self.type(b'set s = "BM" & numToChar(0) & QUOTE & numToChar(200)\r')
        self.prompt()
        self.type(b"put [s]\r")
        self.assertIn(b'-- ["BM" & numToChar(0) & QUOTE & numToChar(200)]', self.prompt())
        # Through a pipe the same put writes the bytes themselves.
        status, out, err = run(["-e", 'put "BM" & numToChar(0) & QUOTE & numToChar(200)'],
                               self.dir)
        self.assertEqual((status, out, err), (0, b'-- "BM\x00"\xc8"\n', ""))

    def test_end_of_input_inside_a_block(self):
        self.prompt()
        self.type(b"if 1 then\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"put 5\r")
        self.read_until(rb"\.\.\. $")
        self.type(b"\x04")
        seen = self.read_until(rb"has no \"end if\"")
        self.assertIn(b'<stdin>:1: the input ended inside a block, which was not run: "if" on '
                      b"line 1 has no \"end if\"", seen)
        self.assertNotIn(b"-- 5", seen)
        self.prompt()
        self.type(b"\x04")
        self.assertEqual(self.exit_status(), 0)


class Install(TempDirCase):
    """cmake --install puts the command, the module and the examples under a
    prefix, and the installed command finds the installed module by itself."""

    def test_installed_command_runs_the_installed_quickstart(self):
        if not CMAKE or not BUILD_DIR:
            self.skipTest("run with --cmake and --build-dir to test the installation")
        prefix = os.path.realpath(os.path.join(self.dir, "prefix"))
        done = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix],
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        command = os.path.join(prefix, "bin", "ferrodex")
        done = subprocess.run([command, "--version"], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        lines = done.stdout.decode().splitlines()
        self.assertEqual(lines[1], "module " + os.path.join(prefix, "lib", "ferrodex",
                                                            "Ferrodex.x16"))
        examples = os.path.join(prefix, "share", "doc", "Ferrodex", "examples")
        work = os.path.join(self.dir, "work")
        os.mkdir(work)
        done = subprocess.run([command, os.path.join(examples, "quickstart.lingo")], cwd=work,
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        with open(os.path.join(EXPECTED, "quickstart.out"), "rb") as f:
            self.assertEqual(done.stdout, f.read())
        for name in ("write_wav.lingo", "write_aiff.lingo", "read_wav.lingo",
                     "patch_wav_rate.lingo", "write_bmp.lingo"):
            self.assertTrue(os.path.exists(os.path.join(examples, name)), name)


def main():
    global FERRODEX, MODULE, VERSION, CMAKE, BUILD_DIR, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--xtra", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake")
    parser.add_argument("--build-dir")
    options, rest = parser.parse_known_args()
    CMAKE = options.cmake
    BUILD_DIR = options.build_dir
    FERRODEX = os.path.abspath(options.ferrodex)
    MODULE = os.path.abspath(options.xtra)
    WINDOWS = options.windows
    VERSION = options.version
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
