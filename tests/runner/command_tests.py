#!/usr/bin/env python3
"""The ferrodex command as a Unix tool: exit statuses, script input, output
that cannot be written, signals, the module path, and the message window fed
by a pipe (window_tests.py has it at a terminal).

    command_tests.py --ferrodex PATH --xtra PATH [--sanitized] [unittest args]

The scripts are kept trivial (put 1 + 2): these tests are about the command,
not its language.
"""
import argparse
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

FERRODEX = None
MODULE = None
# The command under test is the Windows build, run under Wine by a launcher.
WINDOWS = False
SANITIZED = False
TIMEOUT = 60


def run(args, cwd, stdin=None, stdout=subprocess.PIPE, module=True, env=None,
        preexec_fn=None):
    """Runs the command; answers (status, stdout bytes or None, stderr text)."""
    command = [FERRODEX] + (["--xtra", MODULE] if module else []) + list(args)
    done = subprocess.run(command, cwd=cwd, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=TIMEOUT, env=env, preexec_fn=preexec_fn)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def bounded_memory():
    """A child limited to 1 GiB of address space, so that an unbounded read
    fails instead of swapping the machine (sanitizers and Wine need more)."""
    if not SANITIZED and not WINDOWS:  # Wine reserves more as well
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.02)


def first_line(proc):
    """The first line the process writes on its stdout pipe, or what came
    before the pipe closed or the time ran out: a command that holds its
    output back fails the test instead of hanging it."""
    fd = proc.stdout.fileno()
    seen = b""
    deadline = time.monotonic() + TIMEOUT
    while b"\n" not in seen:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        ready, _, _ = select.select([fd], [], [], remaining)
        chunk = os.read(fd, 4096) if ready else b""
        if not chunk:
            break
        seen += chunk
    return seen.partition(b"\n")[0] + b"\n" if b"\n" in seen else seen


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ferrodex-command-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text, mode=0o644):
        with open(self.path(name), "w") as f:
            f.write(text)
        os.chmod(self.path(name), mode)
        return self.path(name)


# (what, arguments, standard input, status, stdout, a regex on stderr)
STATUSES = [
    ("success", ["-e", "put 1 + 2"], None, 0, b"-- 3\n", r"^$"),
    ("a script error", ["-e", "put 1", "-e", "put nothing"], None, 1, b"-- 1\n",
     r"^-e:2:\d+: .*nothing"),
    ("an unknown option", ["--no-such-option", "-e", "put 1"], None, 64, b"",
     r"--no-such-option"),
    ("an option without its value", ["-e"], None, 64, b"", r"-e"),
    ("an empty module path", ["--xtra", "", "-e", "put 1"], None, 64, b"", r"--xtra"),
    ("a script that does not exist", ["absent.lingo"], None, 66, b"",
     r"^ferrodex: cannot read absent\.lingo: No such file or directory\n$"),
    ("a module that does not exist", ["--xtra", "/nonexistent/Ferrodex.x16", "-e", "put 1"],
     None, 69, b"", r"^ferrodex: cannot load the module: /nonexistent/Ferrodex\.x16: "),
]


class Statuses(TempDirCase):
    def test_each_outcome_has_its_status(self):
        for what, args, stdin, status, out, err in STATUSES:
            with self.subTest(what):
                got_status, got_out, got_err = run(args, self.dir, stdin=stdin,
                                                   module="--xtra" not in args)
                self.assertRegex(got_err, err)
                self.assertEqual(got_out, out)
                self.assertEqual(got_status, status)

    def test_help_documents_every_status(self):
        status, out, err = run(["--help"], self.dir, module=False)
        self.assertEqual((status, err), (0, ""))
        text = out.decode()
        self.assertIn("[SCRIPT [ARG...]]", text)
        for code in (0, 1, 2, 64, 66, 69, 74, 130):
            self.assertRegex(text, r"(?m)^\s+%d\s+\S" % code)


class ScriptInput(TempDirCase):
    def test_unreadable_scripts_name_the_file_and_the_reason(self):
        cases = [("a folder", self.dir, "Is a directory")]
        # A file the kernel refuses to read, whoever asks: the command's own
        # memory at address 0.
        if os.path.exists("/proc/self/mem") and not WINDOWS:
            cases.append(("a read that fails", "/proc/self/mem", "Input/output error"))
        if os.geteuid() != 0:  # root reads a file whatever its mode
            cases.append(("a file without read permission",
                          self.write("locked.lingo", "put 1\n", 0o000), "Permission denied"))
        for what, path, reason in cases:
            with self.subTest(what):
                status, out, err = run([path], self.dir)
                self.assertEqual(err, "ferrodex: cannot read %s: %s\n" % (path, reason))
                self.assertEqual((status, out), (66, b""))

    def test_oversized_scripts_are_refused_with_memory_bounded(self):
        big = self.path("big.lingo")
        with open(big, "wb") as f:
            f.write(b"put 1\n" * (30 * 1024 * 1024 // 6))
        cases = [
            ("/dev/zero as the script", ["/dev/zero"], None, "/dev/zero"),
            ("/dev/zero on standard input", [], "/dev/zero", "<stdin>"),
            ("/dev/zero through -", ["-"], "/dev/zero", "<stdin>"),
            ("a 30 MB script", [big], None, re.escape(big)),
        ]
        for what, args, stdin_path, name in cases:
            with self.subTest(what):
                stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
                try:
                    done = subprocess.run([FERRODEX, "--xtra", MODULE] + args, cwd=self.dir,
                                          stdin=stdin, capture_output=True, timeout=TIMEOUT,
                                          preexec_fn=bounded_memory)
                finally:
                    if stdin_path:
                        stdin.close()
                self.assertRegex(done.stderr.decode(),
                                 r"^ferrodex: cannot read %s: the script is larger than "
                                 r"4 MiB, the most the command reads\n$" % name)
                self.assertEqual((done.returncode, done.stdout), (66, b""))

    def test_scripts_are_read_as_bytes_and_output_written_as_bytes(self):
        # A Ctrl-Z byte ends a file read in Windows' text mode, and text-mode
        # output would turn each LF into CRLF.
        wanted = b'-- 1\n-- "a\x1ab"\n'
        cases = [
            ("LF line ends", b'put 1\nput "a\x1ab"\n'),
            ("CRLF line ends", b'put 1\r\nput "a\x1ab"\r\n'),
        ]
        for what, script in cases:
            path = self.path("bytes.lingo")
            with open(path, "wb") as f:
                f.write(script)
            for source, args, stdin in (("file", [path], None), ("standard input", ["-"], script)):
                with self.subTest(what, source=source):
                    status, out, err = run(args, self.dir, stdin=stdin)
                    self.assertEqual((status, out, err), (0, wanted, ""))

    def test_dash_reads_the_script_from_standard_input(self):
        cases = [
            ("-", ["-"], b"put 1 + 2\n", 0, b"-- 3\n", ""),
            ("- with arguments", ["-", "one", "--two"], b"put 1 + 2\n", 0, b"-- 3\n", ""),
            ("an error names standard input", ["-"], b"put 1\nput nothing\n", 1, b"-- 1\n",
             r"^<stdin>:2:\d+: "),
        ]
        for what, args, stdin, status, out, err in cases:
            with self.subTest(what):
                got_status, got_out, got_err = run(args, self.dir, stdin=stdin)
                self.assertRegex(got_err, err if err else r"^$")
                self.assertEqual((got_status, got_out), (status, out))


class ScriptArguments(TempDirCase):
    def test_words_after_the_script_belong_to_it(self):
        self.write("s.lingo", "put 1 + 2\n")
        self.write("-odd.lingo", "put 2 + 2\n")
        cases = [
            ("plain words", ["s.lingo", "a", "b c"], 0, b"-- 3\n"),
            ("words that look like options", ["s.lingo", "--no-such-option", "-e", "put 9"], 0,
             b"-- 3\n"),
            ("options before the script still count", ["-e", "put 0", "s.lingo", "-e"], 0,
             b"-- 0\n-- 3\n"),
            ("-- before a script named with -", ["--", "-odd.lingo", "x"], 0, b"-- 4\n"),
        ]
        for what, args, status, out in cases:
            with self.subTest(what):
                got_status, got_out, err = run(args, self.dir)
                self.assertEqual((got_status, got_out, err), (status, out, ""))


def closed_pipe():
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


class Output(TempDirCase):
    def sinks(self):
        """Standard outputs that cannot be written: (what, a function opening
        it, a limit set in the child, what standard error says, the status).
        A reader that went away is no failure to report: the status is the
        one SIGPIPE gives."""
        sinks = [
            ("/dev/full", lambda: os.open("/dev/full", os.O_WRONLY), None,
             "ferrodex: cannot write standard output: No space left on device\n", 74),
            ("a closed pipe", closed_pipe, None, "", 128 + 13),
        ]
        if not WINDOWS:  # Windows has no file-size limit
            sinks.append(("a file past the file-size limit",
                          lambda: os.open(self.path("out.txt"),
                                          os.O_WRONLY | os.O_CREAT | os.O_TRUNC),
                          lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0)),
                          "ferrodex: cannot write standard output: File too large\n", 74))
        return sinks

    def test_output_that_cannot_be_written_is_reported(self):
        commands = [
            ("a script", ["-e", "put 1", "-e", "put 2"]),
            ("--methods", ["--methods"]),
            ("--help", ["--help"]),
        ]
        for sink, open_sink, limit, message, wanted in self.sinks():
            for what, args in commands:
                with self.subTest(sink=sink, command=what):
                    fd = open_sink()
                    try:
                        status, _, err = run(args, self.dir, stdout=fd, preexec_fn=limit)
                    finally:
                        os.close(fd)
                    self.assertEqual(err, message)
                    self.assertEqual(status, wanted)

    def test_a_script_runs_to_its_end_when_its_output_is_lost(self):
        fd = os.open("/dev/full", os.O_WRONLY)
        try:
            status, _, err = run(["-e", 'set f = new(xtra "Ferrodex")',
                                  "-e", 'put openFile(f, 2, "kept.bin")',
                                  "-e", 'put writeBytes(f, "kept")',
                                  "-e", "put closeFile(f)"], self.dir, stdout=fd)
        finally:
            os.close(fd)
        self.assertEqual(status, 74, err)
        with open(self.path("kept.bin"), "rb") as f:
            self.assertEqual(f.read(), b"kept")

    def test_each_put_reaches_the_file_before_the_next_statement(self):
        # A put, then a loop that never ends: the process is killed once the
        # line is there, and the line must already be in the file.
        self.write("s.lingo", 'put "first"\nrepeat while 1\n  set x = 1\nend repeat\n')
        out_path = self.path("out.txt")
        with open(out_path, "wb") as out:
            proc = subprocess.Popen([FERRODEX, "--xtra", MODULE, "s.lingo"], cwd=self.dir,
                                    stdout=out, stderr=subprocess.PIPE)
        try:
            wait_for(lambda: os.path.getsize(out_path) > 0 or proc.poll() is not None,
                     "the put to reach the file")
        finally:
            proc.kill()
            proc.communicate(timeout=TIMEOUT)
        self.assertEqual(proc.returncode, -signal.SIGKILL)
        with open(out_path, "rb") as f:
            self.assertEqual(f.read(), b'-- "first"\n')

    def test_a_reader_that_stops_early_ends_the_command_quietly(self):
        # `ferrodex script | head -n 1`: head goes after one line; the script
        # runs on to its end and writes its file, and the command ends as
        # SIGPIPE would end it, without a word.
        self.write("s.lingo", "repeat with i = 1 to 100000\n  put i\nend repeat\n"
                              'set f = new(xtra "Ferrodex")\n'
                              'put openFile(f, 2, "after.bin")\n'
                              'put writeBytes(f, "complete")\n'
                              "put closeFile(f)\n")
        command = subprocess.Popen([FERRODEX, "--xtra", MODULE, "s.lingo"], cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        head = subprocess.run(["head", "-n", "1"], stdin=command.stdout, capture_output=True,
                              timeout=TIMEOUT)
        command.stdout.close()
        err = command.stderr.read()
        command.wait(timeout=TIMEOUT)
        self.assertEqual(head.stdout, b"-- 1\n")
        self.assertEqual((command.returncode, err), (128 + 13, b""))
        with open(self.path("after.bin"), "rb") as f:
            self.assertEqual(f.read(), b"complete")


class ClosedDescriptors(TempDirCase):
    """A command started with a standard descriptor closed: the module's file
    must not take its number, or the command's own messages would land in
    the script's data."""

    def test_closed_standard_descriptors_never_receive_a_data_file(self):
        writes_data = ["-e", 'set f = new(xtra "Ferrodex")', "-e", 'put openFile(f, 2, "d.bin")',
                       "-e", 'put writeBytes(f, "DATA")']
        cases = [
            ("standard output", 1, writes_data + ["-e", "put closeFile(f)"], 74,
             r"^ferrodex: cannot write standard output: Bad file descriptor\n$"),
            ("standard error", 2, writes_data + ["-e", "put nothing"], 1, None),
            ("standard input", 0, writes_data, 0, r"^$"),
        ]
        for what, fd, args, status, err in cases:
            with self.subTest(what):
                if os.path.exists(self.path("d.bin")):
                    os.remove(self.path("d.bin"))
                got_status, _, got_err = run(args, self.dir, stdout=subprocess.DEVNULL,
                                             preexec_fn=lambda fd=fd: os.close(fd))
                if err is not None:
                    self.assertRegex(got_err, err)
                self.assertEqual(got_status, status)
                with open(self.path("d.bin"), "rb") as f:
                    self.assertEqual(f.read(), b"DATA")

    def test_a_closed_standard_input_is_not_an_empty_script(self):
        status, out, err = run(["-"], self.dir, preexec_fn=lambda: os.close(0))
        self.assertEqual(err, "ferrodex: cannot read <stdin>: Bad file descriptor\n")
        self.assertEqual((status, out), (66, b""))


# Stops the command where its clean-up closes the script's file (held.bin),
# and delivers SIGTERM there; with "exit" among the stops, again as it
# exits. Prints how the command ended.
GDB_CLEANUP_SCRIPT = r"""
import os
import gdb

stops = os.environ["FERRODEX_GDB_STOPS"].split(",")
gdb.execute("set breakpoint pending on")
gdb.execute("handle SIGTERM nostop noprint pass")
closing = gdb.Breakpoint("-qualified close")
exiting = gdb.Breakpoint("-qualified exit") if "exit" in stops else None
gdb.execute("run")
# Each breakpoint goes before its signal: the handler returns to it.
while gdb.selected_inferior().pid != 0:
    frame = gdb.selected_frame()
    if "exit" in (frame.name() or ""):
        print("STOP exit")
        exiting.delete()
        gdb.execute("signal SIGTERM")
        continue
    try:
        fd = int(frame.read_register("rdi"))
    except ValueError:
        fd = int(frame.read_register("x0"))
    try:
        target = os.readlink("/proc/%d/fd/%d" % (gdb.selected_inferior().pid, fd))
    except OSError:
        target = ""
    if target.endswith("held.bin"):
        print("STOP close")
        closing.delete()
        gdb.execute("signal SIGTERM")
    else:
        gdb.execute("continue")
code = gdb.convenience_variable("_exitcode")
sig = gdb.convenience_variable("_exitsignal")
print("ENDED code=%s signal=%s" % (code, sig))
"""


def gdb_works():
    if shutil.which("gdb") is None:
        return False
    probe = subprocess.run(["gdb", "-batch", "-nx", "-ex", "run", "--args", "true"],
                           capture_output=True, text=True)
    return probe.returncode == 0 and "exited normally" in probe.stdout


class Signals(TempDirCase):
    def test_a_signal_ending_a_running_script_gives_128_plus_its_number(self):
        self.write("s.lingo", 'put "looping"\nrepeat while 1\n  set x = 1\nend repeat\n')
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                proc = subprocess.Popen([FERRODEX, "--xtra", MODULE, "s.lingo"], cwd=self.dir,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # The put is written before the loop starts, with the
                # handlers in place.
                try:
                    self.assertEqual(first_line(proc), b'-- "looping"\n')
                finally:
                    proc.send_signal(sig)
                out, err = proc.communicate(timeout=TIMEOUT)
                self.assertRegex(err.decode(), r"^s\.lingo:[234]:\d+: interrupted\n")
                self.assertEqual(proc.returncode, 128 + sig)

    def test_sigint_while_waiting_for_a_script_on_a_named_pipe(self):
        fifo = self.path("script.fifo")
        os.mkfifo(fifo)
        proc = subprocess.Popen([FERRODEX, "--xtra", MODULE, "-e", "put 1", fifo],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertEqual(first_line(proc), b"-- 1\n")
        except AssertionError:
            proc.kill()
            proc.communicate(timeout=TIMEOUT)
            raise
        # The open of the pipe may not have begun yet: signal until it ends.
        deadline = time.monotonic() + TIMEOUT
        while proc.poll() is None and time.monotonic() < deadline:
            proc.send_signal(signal.SIGINT)
            try:
                proc.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass
        out, err = proc.communicate(timeout=TIMEOUT)
        self.assertEqual(err.decode(), fifo + ": interrupted while reading the script\n")
        self.assertEqual(proc.returncode, 130)

    def test_writes_past_the_file_size_limit_answer_the_modules_messages(self):
        # Python ignores SIGXFSZ itself; subprocess restores the default in
        # the child, which would end the command without the command's help.
        self.write("s.lingo",
                   'set f = new(xtra "Ferrodex")\n'
                   'put openFile(f, 2, "big.bin")\n'
                   "put setFileSize(f, 4096)\n"
                   "put setFilePosition(f, 4096)\n"
                   "put writeChar(f, 65)\n"
                   "put setFileSize(f, 5000)\n"
                   "put getFileSize(f)\n")
        status, out, err = run(["s.lingo"], self.dir, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_FSIZE, (4096, 4096)))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.decode().splitlines(), [
            '-- "OK"', '-- "OK"', '-- "OK"', '-- "Error: couldn\'t write data"',
            '-- "Error: can\'t flush file"', "-- 4096"])
        self.assertEqual(os.path.getsize(self.path("big.bin")), 4096)

    def test_a_signal_during_the_clean_up_gives_its_status(self):
        # Caught at the moment the clean-up closes the script's file, under
        # gdb: the clean-up still closes every file.
        if not gdb_works():
            self.skipTest("gdb cannot run a program here")
        script = self.write("stop.py", GDB_CLEANUP_SCRIPT)
        # (what, the stops, the stops seen, how the command ends)
        cases = [
            ("one SIGTERM: the clean-up ends, then 143", "close", ["close"], "code=143 signal=None"),
            ("a second SIGTERM ends the command at once", "close,exit", ["close", "exit"],
             "code=None signal=15"),
        ]
        # No symbol downloads; and LeakSanitizer, which cannot run under
        # ptrace, stays off in a sanitized build.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        for what, stops, seen, ended in cases:
            with self.subTest(what):
                done = subprocess.run(
                    ["gdb", "-batch", "-nx", "-x", script, "--args", FERRODEX, "--xtra", MODULE,
                     "-e", 'set f = new(xtra "Ferrodex")', "-e", 'put openFile(f, 2, "held.bin")',
                     "-e", 'put writeBytes(f, "kept")'],
                    cwd=self.dir, capture_output=True, text=True, timeout=TIMEOUT,
                    env=dict(os.environ, FERRODEX_GDB_STOPS=stops, DEBUGINFOD_URLS="",
                             ASAN_OPTIONS=asan))
                lines = done.stdout.splitlines()
                self.assertEqual([line.split()[1] for line in lines if line.startswith("STOP ")],
                                 seen, done.stdout + done.stderr)
                self.assertIn("ENDED " + ended, lines, done.stdout + done.stderr)
                with open(self.path("held.bin"), "rb") as f:
                    self.assertEqual(f.read(), b"kept")


class Module(TempDirCase):
    def test_a_bare_module_name_is_a_file_in_the_current_folder(self):
        here = self.path("here")
        elsewhere = self.path("elsewhere")
        os.mkdir(here)
        os.mkdir(elsewhere)
        shutil.copy(MODULE, os.path.join(here, "Ferrodex.x16"))
        # The library search path holds a module of that name; it must not be
        # the one found from a folder without one.
        env = dict(os.environ, LD_LIBRARY_PATH=here)
        cases = [
            ("from its folder", here, 0, b'-- <Xtra "Ferrodex">\n', r"^$"),
            ("from another folder", elsewhere, 69, b"",
             r"^ferrodex: cannot load the module: \./Ferrodex\.x16: "),
        ]
        for what, cwd, status, out, err in cases:
            with self.subTest(what):
                got_status, got_out, got_err = run(
                    ["--xtra", "Ferrodex.x16", "-e", 'put xtra "Ferrodex"'], cwd, module=False,
                    env=env)
                self.assertRegex(got_err, err)
                self.assertEqual((got_status, got_out), (status, out))


class Piped(TempDirCase):
    def test_i_without_a_terminal_runs_stdin_line_by_line(self):
        # An error is reported and the lines after it still run, as typed.
        self.write("s.lingo", "set x = 41\n")
        typed = b"put x + 1\nput nothing\nput x\n"
        cases = [
            ("after a script", ["-i", "s.lingo"], typed, b"-- 42\n-- 41\n", 2),
            ("after -e", ["-i", "-e", "set x = 41"], typed, b"-- 42\n-- 41\n", 2),
            ("alone", ["-i"], b"put nothing\nput 1\n", b"-- 1\n", 1),
        ]
        for what, args, stdin, out, error_line in cases:
            with self.subTest(what):
                status, got_out, err = run(args, self.dir, stdin=stdin)
                self.assertEqual(got_out, out)
                self.assertRegex(err, r"^<stdin>:%d:\d+: [^\n]*nothing[^\n]*\n  put nothing\n +\^\n$" % error_line)
                self.assertEqual(status, 0)


    def test_i_runs_each_line_from_a_pipe_as_it_arrives(self):
        # A program driving the window writes a line and waits for its answer;
        # a block answers once it is closed.
        exchanges = [
            (b"set x = 41\n", None),
            (b"put x + 1\n", b"-- 42\n"),
            (b"if x then\n", None),
            (b"put x\n", None),
            (b"end if\n", b"-- 41\n"),
        ]
        proc = subprocess.Popen([FERRODEX, "--xtra", MODULE, "-i"], cwd=self.dir,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            for line, answer in exchanges:
                proc.stdin.write(line)
                proc.stdin.flush()
                if answer is not None:
                    with self.subTest(line=line):
                        self.assertEqual(first_line(proc), answer)
        finally:
            proc.stdin.close()
            out, err = proc.stdout.read(), proc.stderr.read()
            proc.wait(timeout=TIMEOUT)
        self.assertEqual((proc.returncode, out, err), (0, b"", b""))

    def test_i_bounds_a_line_not_the_input(self):
        # More than a script may hold, in lines of a kilobyte; then a single
        # line that never ends.
        comments = b"".join(b"-- %s\n" % (b"x" * 1000) for _ in range(6000))
        cases = [
            ("6 MB of lines", comments + b'put "end"\n', 0, b'-- "end"\n', r"^$"),
            ("/dev/zero", "/dev/zero", 66, b"",
             r"^ferrodex: cannot read <stdin>: a line is longer than 4 MiB, the most the "
             r"command reads\n$"),
        ]
        for what, stdin, status, out, err in cases:
            with self.subTest(what):
                feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": open(stdin, "rb")}
                try:
                    done = subprocess.run([FERRODEX, "--xtra", MODULE, "-i"], cwd=self.dir,
                                          capture_output=True, timeout=TIMEOUT,
                                          preexec_fn=bounded_memory, **feed)
                finally:
                    if "stdin" in feed:
                        feed["stdin"].close()
                self.assertRegex(done.stderr.decode(), err)
                self.assertEqual((done.returncode, done.stdout), (status, out))

    def test_help_answers_at_the_window_from_the_manual_and_the_method_table(self):
        _, table, _ = run(["--methods"], self.dir)
        declaration = next(line for line in table.split(b"\n")
                           if line.startswith(b"readBytes "))
        status, out, err = run(["-i"], self.dir,
                               stdin=b"help exit status\nhelp readBytes\nhelp nosuch\n"
                                     b"if 1 then\nhelp\nend if\nput 3\n")
        # The exit statuses of the manual, the method's own line of the table;
        # an unknown topic on stderr; inside a block, `help` is the script's.
        self.assertIn(b"\n74\n", b"\n" + out)
        self.assertIn(declaration + b"\n", out)
        self.assertIn('no help on "nosuch"', err)
        self.assertRegex(err, r"help")
        self.assertTrue(out.endswith(b"-- 3\n"), out[-80:])
        self.assertEqual(status, 0)


def main():
    global FERRODEX, MODULE, SANITIZED, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--xtra", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--sanitized", action="store_true")
    options, rest = parser.parse_known_args()
    FERRODEX = os.path.abspath(options.ferrodex)
    MODULE = os.path.abspath(options.xtra)
    WINDOWS = options.windows
    SANITIZED = options.sanitized
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
