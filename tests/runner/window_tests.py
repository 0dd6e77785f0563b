#!/usr/bin/env python3
"""The ferrodex command's message window at a terminal: a person typing at a
pseudo-terminal, the history kept across sessions and its file, blocks and
the end of input; and the Windows command at Wine's console.

    window_tests.py --ferrodex PATH --xtra PATH [unittest args]
"""
import argparse
import getpass
import os
import re
import shutil
import stat
import sys
import tty
import unittest

from command_tests import TempDirCase
from terminal import TerminalMixin

FERRODEX = None
MODULE = None

# The bound on the history file's lines, as documented.
HISTORY_LIMIT = 1000


class Window(TerminalMixin, TempDirCase):
    """A person at a terminal, with a temporary HOME and state folder."""

    def setUp(self):
        super().setUp()
        self.home = self.path("home")
        os.mkdir(self.home)
        self.pid = None

    def tearDown(self):
        self.end()
        super().tearDown()

    def start(self, args=(), env=None):
        self.end()
        base = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_STATE_HOME")}
        env = dict(base, **(env if env is not None else {"HOME": self.home}))
        self.spawn([FERRODEX, "--xtra", MODULE] + list(args), env, self.dir)

    def end(self):
        if self.pid is not None:
            self.kill()

    def finish(self):
        """Ctrl-D at the prompt; answers the exit status."""
        self.type(b"\x04")
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.pid = None
        return os.waitstatus_to_exitcode(status)

    def session(self, lines, env=None):
        """Types each line at a prompt, then Ctrl-D; answers what showed."""
        self.start(env=env)
        seen = self.prompt()
        for line in lines:
            self.type(line + b"\r")
            seen += self.prompt()
        self.assertEqual(self.finish(), 0)
        return seen

    def test_i_stays_in_the_window_with_the_scripts_variables(self):
        self.write("s.lingo", 'set x = 41\nput "ran"\n')
        for what, args in (("after a script", ["-i", "s.lingo"]),
                           ("after -e", ["-i", "-e", "set x = 41", "-e", 'put "ran"'])):
            with self.subTest(what):
                self.start(args)
                self.assertIn(b'-- "ran"', self.prompt())
                self.type(b"put x + 1\r")
                self.assertIn(b"-- 42", self.prompt())
                self.assertEqual(self.finish(), 0)

    def test_history_is_kept_across_sessions(self):
        state = self.path("state")
        cases = [
            ("in $XDG_STATE_HOME", {"HOME": self.home, "XDG_STATE_HOME": state},
             os.path.join(state, "ferrodex", "history")),
            ("under HOME without $XDG_STATE_HOME", {"HOME": self.home},
             os.path.join(self.home, ".local", "state", "ferrodex", "history")),
            ("under HOME when $XDG_STATE_HOME is relative",
             {"HOME": self.home, "XDG_STATE_HOME": "state"},
             os.path.join(self.home, ".local", "state", "ferrodex", "history")),
        ]
        for what, env, history in cases:
            with self.subTest(what):
                shutil.rmtree(state, ignore_errors=True)
                shutil.rmtree(os.path.join(self.home, ".local"), ignore_errors=True)
                self.session([b"put 6 * 7", b"put 6 * 7", b"put 2 + 2"], env)
                with open(history, "rb") as f:
                    self.assertEqual(f.read().splitlines(), [b"put 6 * 7", b"put 2 + 2"])
                # The folders made for it are the user's alone.
                self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(history)).st_mode), 0o700)
                # The second session brings back the first one's lines.
                self.start(env=env)
                self.prompt()
                self.type(b"\x1b[A\x1b[A\r")
                self.assertIn(b"-- 42", self.prompt())
                self.assertEqual(self.finish(), 0)

    def test_history_file_stays_within_its_bound(self):
        env = {"HOME": self.home, "XDG_STATE_HOME": self.path("state")}
        history = os.path.join(self.path("state"), "ferrodex", "history")
        os.makedirs(os.path.dirname(history))
        old = ["put %d" % i for i in range(HISTORY_LIMIT + 500)]
        with open(history, "w") as f:
            f.write("\n".join(old) + "\n")
        self.session([b"put 99999"], env)
        with open(history) as f:
            kept = f.read().splitlines()
        self.assertEqual(kept, old[-(HISTORY_LIMIT - 1):] + ["put 99999"])

    def test_history_that_cannot_be_saved_is_reported(self):
        # A state folder that is a file: no folder can be made under it, for
        # root too.
        blocker = self.write("state", "")
        self.start(env={"HOME": self.home, "XDG_STATE_HOME": blocker})
        self.prompt()
        self.type(b"put 1 + 2\r")
        self.prompt()
        self.type(b"\x04")
        self.read_until(rb"ferrodex: cannot save the history [^\n]*" +
                        re.escape(blocker.encode()) + rb"[^\n]*Not a directory")
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.pid = None
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    def test_the_banner_says_how_to_get_help_and_how_to_leave(self):
        self.start()
        banner = self.prompt()
        self.assertRegex(banner, rb"\bhelp\b[^\n]*topics")
        self.assertRegex(banner, rb"Ctrl-D ends the session")
        # Each does what the banner says.
        self.type(b"help\r")
        self.assertIn(b"exit status", self.prompt())
        self.assertEqual(self.finish(), 0)

    def test_a_history_that_is_not_a_regular_file_never_holds_the_window(self):
        # A named pipe would hold the window until another program opened it:
        # at the start to read it, at the end to write it.
        state = self.path("state")
        os.makedirs(os.path.join(state, "ferrodex"))
        history = os.path.join(state, "ferrodex", "history")
        os.mkfifo(history)
        self.start(env={"HOME": self.home, "XDG_STATE_HOME": state})
        seen = self.prompt()
        self.assertIn(b"ferrodex: cannot read the history " + history.encode() +
                      b": not a regular file", seen)
        self.type(b"put 1 + 2\r")
        self.assertIn(b"-- 3", self.prompt())
        self.type(b"\x04")
        self.read_until(rb"ferrodex: cannot save the history " + re.escape(history.encode()) +
                        rb": not a regular file")
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.pid = None
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertTrue(stat.S_ISFIFO(os.stat(history).st_mode))

    def test_ctrl_d_in_a_block_abandons_the_block_only(self):
        self.start()
        self.prompt()
        self.type(b"put 1 + 2\r")
        before = self.prompt()
        self.type(b"if 1 then\r")
        self.read_until(rb"\.\.\. $")
        self.type(b'put "inside"\r')
        self.read_until(rb"\.\.\. $")
        self.type(b"\x04")
        seen = self.prompt()
        self.assertIn(b"which was not run", seen)
        self.assertNotIn(b'-- "inside"', seen)
        # The session goes on, and a line shows as it did before the block.
        self.type(b"put 1 + 2\r")
        self.assertEqual(self.prompt(), before)
        self.assertIn(b"-- 3", before)
        self.assertEqual(self.finish(), 0)


class WindowsConsole(TerminalMixin, TempDirCase):
    """The Windows command's message window at Wine's console: plain lines,
    edited by the console; the end of input (Ctrl-D and Enter there) ends an
    unfinished block, then the session, and the lines are kept in the
    history under the local application data folder."""

    # The window's way of ending a session, without its readline tests.
    end = Window.end

    def start(self, env):
        Window.start(self, env=env)
        # Raw from the start, as Wine's console sets it once it reads: keys
        # typed before then would otherwise reach it translated.
        tty.setraw(self.fd)

    def setUp(self):
        super().setUp()
        self.home = self.path("home")
        self.pid = None

    def tearDown(self):
        self.end()
        super().tearDown()

    def prompt(self):
        # The console draws the prompt, then its own cursor moves.
        return self.read_until(rb">\x1b\[K")

    def test_lines_blocks_and_the_end_of_input(self):
        # Wine sets the folder from its prefix's profile, whatever the
        # environment says.
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        history = os.path.join(prefix, "drive_c", "users", getpass.getuser(), "AppData",
                               "Local", "ferrodex", "history")
        if os.path.exists(history):
            os.remove(history)
        self.start(env={})
        self.read_until(rb"Ctrl-Z and Enter ends the session")
        self.prompt()
        self.type(b"put 1 + 2\r")
        self.read_until(rb"-- 3")
        self.prompt()
        self.type(b"if 1 then\r")
        self.read_until(rb"\.\.\.")
        self.type(b"\x04\r")  # abandons the block: the next line runs at once
        self.prompt()
        self.type(b"put 4\r")
        self.read_until(rb"-- 4")
        self.prompt()
        self.type(b"\x04\r")
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.pid = None
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        with open(history, "rb") as f:
            self.assertEqual(f.read(), b"put 1 + 2\nif 1 then\nput 4\n")


def main():
    global FERRODEX, MODULE
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--xtra", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--sanitized", action="store_true")
    options, rest = parser.parse_known_args()
    FERRODEX = os.path.abspath(options.ferrodex)
    MODULE = os.path.abspath(options.xtra)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
