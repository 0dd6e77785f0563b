"""A pseudo-terminal session with the command, shared by the script-level
tests: typed bytes in, the screen's bytes read until a pattern shows."""

import os
import pty
import re
import select
import signal
import time

TIMEOUT = 60  # seconds; only a guard against a hang


class TerminalMixin:
    """For a unittest.TestCase: self.pid, self.fd and self.buffer describe the
    command at the other end of the terminal."""

    def spawn(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        self.buffer = b""

    def kill(self):
        """Ends the command and closes the terminal, however far it got."""
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)
        self.pid = None

    def read_until(self, pattern):
        """Reads the terminal until `pattern` (a regex on bytes) shows; answers
        what came before and including it."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            match = re.search(pattern, self.buffer)
            if match:
                seen = self.buffer[:match.end()]
                self.buffer = self.buffer[match.end():]
                return seen
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                self.fail("no %r on the terminal; got %r" % (pattern, self.buffer))
            ready, _, _ = select.select([self.fd], [], [], remaining)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    self.fail("the terminal closed; got %r" % self.buffer)
                self.buffer += chunk

    def type(self, text):
        os.write(self.fd, text)

    def prompt(self):
        return self.read_until(rb"(^|\n)[^\n]*> $")
