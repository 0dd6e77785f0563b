#!/usr/bin/env python3
"""The Windows run's launch-failure filter on the log of a real CTest run:
a project whose tests pass, fail after printing, or end silently.

    wine_launch_failures_test.py --script scripts/wine_launch_failures.py
                                 --cmake cmake --ctest ctest
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run_project(case, tests):
    """Configures and runs a project of (name, shell command) tests; answers
    the build folder."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="launch-failures-"))
    case.addCleanup(shutil.rmtree, root, ignore_errors=True)
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(fixture NONE)", "enable_testing()"]
    for name, command in tests:
        lines.append('add_test(NAME %s COMMAND sh -c "%s")' % (name, command))
    (root / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
    build = root / "build"
    subprocess.run([ARGS.cmake, "-S", str(root), "-B", str(build)], check=True,
                   capture_output=True)
    subprocess.run([ARGS.ctest, "--test-dir", str(build)], check=False, capture_output=True)
    return build


def launch_failures(build):
    return subprocess.run([sys.executable, ARGS.script, str(build)], capture_output=True,
                          text=True, check=False)


class LaunchFailures(unittest.TestCase):
    def test_names_only_the_failed_tests_that_printed_nothing(self):
        build = run_project(self, [("passes", "echo fine"), ("silent_one", "exit 3"),
                             ("passes_quietly", "true"), ("silent_two", "exit 1")])
        result = launch_failures(build)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(), ["silent_one", "silent_two"])

    def test_a_failure_that_printed_is_not_tried_again(self):
        build = run_project(self, [("silent", "exit 1"), ("spoke", "echo broken; exit 1")])
        result = launch_failures(build)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("spoke", result.stdout.split())

    def test_a_run_that_passed_names_nothing(self):
        build = run_project(self, [("passes", "echo fine")])
        result = launch_failures(build)
        self.assertEqual((result.returncode, result.stdout), (0, ""))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ctest", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
