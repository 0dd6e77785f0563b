#!/usr/bin/env python3
"""The Windows command on a file whose full path is longer than 260
characters: a relative name under a deep current folder is created, written,
read, stamped and deleted, as on Linux. The file is judged from the build
machine.

    long_names_test.py --wine WINE --ferrodex ferrodex.exe
"""
import argparse
import calendar
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
STAMP = "2001/02/03 04:05:06"

WRITE = """set f = new(xtra "Ferrodex")
put openFile(f, 2, "{name}")
put writeBytes(f, "long name")
put closeFile(f)
put openFile(f, 1, "{name}")
put getFileSize(f)
put readBytes(f, 9)
put closeFile(f)
put frdxSetFileModificationTime("{name}", "{stamp}")
put frdxGetFileModificationTime("{name}")
"""
WRITTEN = ['-- "OK"', '-- "OK"', '-- "OK"', '-- "OK"', "-- 9", '-- "long name"', '-- "OK"',
           '-- "OK"', '-- "%s"' % STAMP]
DELETE = """put frdxDeleteFile("{name}")
put frdxGetFileModificationTime("{name}")
"""
DELETED = ['-- "OK"', '-- "Error: couldn\'t open file for read"']


class LongFullPath(unittest.TestCase):
    def setUp(self):
        root = pathlib.Path(tempfile.mkdtemp(prefix="ferrodex-long-"))
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        # Wine starts no program in a folder past 260 characters: the length
        # comes from the name, which the module takes up to 256 characters.
        self.cwd = root / ("c" * 60)
        folders = pathlib.Path(*["d" * 60] * 3)
        (self.cwd / folders).mkdir(parents=True)
        self.name = (folders / ("f" * 40 + ".bin")).as_posix()
        self.assertLessEqual(len(self.name), 256)
        windows_path = "Z:" + str(self.cwd / self.name).replace("/", "\\")
        self.assertGreater(len(windows_path), 260)

    def run_script(self, text):
        script = self.cwd / "script.lingo"
        script.write_text(text.format(name=self.name, stamp=STAMP))
        done = subprocess.run([ARGS.wine, ARGS.ferrodex, str(script)], cwd=self.cwd,
                              env=dict(os.environ, TZ="UTC"), capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode().splitlines()

    def test_created_written_read_stamped_and_deleted(self):
        self.assertEqual(self.run_script(WRITE), WRITTEN)
        path = self.cwd / self.name
        self.assertEqual(path.read_bytes(), b"long name")
        self.assertEqual(int(path.stat().st_mtime),
                         calendar.timegm((2001, 2, 3, 4, 5, 6, 0, 0, 0)))
        self.assertEqual(self.run_script(DELETE), DELETED)
        self.assertFalse(path.exists())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--ferrodex", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
