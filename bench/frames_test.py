"""Counts the module's frames on the stack while each Lingo method waits in
its system call, through the ferrodex command under gdb: one for every
numeric method, readBytes and writeBytes. After the system call returns,
every frame it passes through costs a mispredicted return, so a layer added
between a method's entry and its read or write shows here.

Each case runs one call in its own gdb session, which stops at the first
pread64 or pwrite64 made with a frame of the module on the stack.

    python3 frames_test.py --ferrodex PATH --module PATH

Only for optimised builds with link-time optimisation, which inline the file
layer and the kernel calls into each method's entry. Exits 77 (skipped) when
gdb is missing or cannot run a program here.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from system_calls_test import CASES

ARGS = None

# Stops at the system calls; at the first one with the module on the stack,
# prints how many of the stack's frames are the module's.
GDB_SCRIPT = r"""
import gdb

module = os.path.realpath(os.environ["FERRODEX_FRAMES_MODULE"])
gdb.execute("set breakpoint pending on")
gdb.Breakpoint("pread64")
gdb.Breakpoint("pwrite64")
gdb.execute("run")
while True:
    names = []
    functions = []
    frame = gdb.newest_frame()
    while frame is not None:
        # Inlined calls show as frames of their own; only real ones count.
        if frame.type() != gdb.INLINE_FRAME:
            names.append(os.path.realpath(gdb.solib_name(frame.pc()) or ""))
            functions.append(frame.name() or "")
        frame = frame.older()
    if module in names:
        print("MODULE-FRAMES %d" % names.count(module))
        # The command's frames between the module's and the script's loop.
        last = max(i for i, name in enumerate(names) if name == module)
        loops = [i for i in range(last + 1, len(functions)) if "RepeatWith" in functions[i]]
        print("FRAMES-TO-LOOP %d" % (loops[0] - last - 1 if loops else -1))
        break
    gdb.execute("continue")
gdb.execute("kill")
"""


def gdb_works():
    if shutil.which("gdb") is None:
        return False
    probe = subprocess.run(["gdb", "-batch", "-nx", "-ex", "run", "--args", "true"],
                           capture_output=True, text=True)
    return probe.returncode == 0 and "exited normally" in probe.stdout


class FramesDuringTheSystemCall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        # A file a case: a read/write open holds its file alone.
        for index in range(len(CASES)):
            with open(os.path.join(cls.dir.name, f"data{index}.bin"), "wb") as data:
                data.write(b"!" * 70000)
        with open(os.path.join(cls.dir.name, "frames.py"), "w") as script:
            script.write("import os\n" + GDB_SCRIPT)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def frames(self, index, call, counted="MODULE-FRAMES", loop=False):
        folder = self.dir.name
        source = os.path.join(folder, f"call{index}{'-loop' if loop else ''}.lingo")
        statement = f"set x = {call}\n"
        if loop:
            statement = f"repeat with i = 1 to 2\n  {call}\nend repeat\n"
        with open(source, "w") as lingo:
            lingo.write('set s = "' + "!" * 100 + '"\n'
                        'set f = new(xtra "Ferrodex")\n'
                        f'put openFile(f, 2, "data{index}.bin")\n' + statement)
        # No symbol downloads: the module's own symbols are all it needs.
        env = dict(os.environ, FERRODEX_FRAMES_MODULE=ARGS.module, DEBUGINFOD_URLS="")
        run = subprocess.run(
            ["gdb", "-batch", "-nx", "-x", os.path.join(folder, "frames.py"), "--args",
             ARGS.ferrodex, "--xtra", ARGS.module, "-q", source],
            cwd=folder, env=env, capture_output=True, text=True, errors="replace", timeout=120)
        for line in run.stdout.splitlines():
            if line.startswith(counted + " "):
                return int(line.split()[1])
        return f"no system call with the module on the stack\n{run.stdout}\n{run.stderr}"

    def test_each_method_has_one_frame_of_the_module_during_its_system_call(self):
        # One gdb session a case, side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
            found = list(pool.map(self.frames, range(len(CASES)), [call for call, _ in CASES]))
        for (call, _), frames in zip(CASES, found):
            with self.subTest(call=call):
                self.assertEqual(frames, 1)

    def test_a_loops_method_call_runs_the_module_right_below_the_loops_frame(self):
        # As a statement and assigned, the call is made in the loop's own
        # frame: no frame of the command's lies between it and the module.
        calls = ["writeShort(f, 4660)", "set x = readUnsignedShort(f)", "writeBytes(f, s)"]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
            found = list(pool.map(lambda c: self.frames(calls.index(c), c, "FRAMES-TO-LOOP",
                                                        loop=True), calls))
        for call, frames in zip(calls, found):
            with self.subTest(call=call):
                self.assertEqual(frames, 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--module", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.ferrodex = os.path.abspath(ARGS.ferrodex)
    ARGS.module = os.path.abspath(ARGS.module)
    if not gdb_works():
        print("gdb is missing or cannot run a program here: skipped")
        return 77
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
