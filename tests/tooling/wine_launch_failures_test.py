#!/usr/bin/env python3
"""The Windows run's filter of Wine's failures on the log of a real CTest run:
a project whose tests pass, fail after printing, end silently, or are killed
by SIGSEGV after printing a report, whole and passing or not.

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


# A Google Test program's whole report of one passing test.
PASSING_REPORT = """Running main() from gtest_main.cc
Note: Google Test filter = Suite.Case
[==========] Running 1 test from 1 test suite.
[----------] Global test environment set-up.
[----------] 1 test from Suite
[ RUN      ] Suite.Case
[       OK ] Suite.Case (2 ms)
[----------] 1 test from Suite (2 ms total)

[----------] Global test environment tear-down
[==========] 1 test from 1 test suite ran. (2 ms total)
[  PASSED  ] 1 test.
"""
FAILING_REPORT = PASSING_REPORT.replace("[       OK ] Suite.Case (2 ms)",
                                        "case.cpp:3: Failure\n[  FAILED  ] Suite.Case (2 ms)")
FAILING_REPORT = FAILING_REPORT.replace("[  PASSED  ] 1 test.",
                                        "[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:")
CUT_REPORT = PASSING_REPORT.split("[       OK ]")[0]


def prints(text, then):
    """A shell command that prints text, then runs then."""
    return "cat <<'EOF'\n%sEOF\n%s" % (text, then)


SEGV = "kill -SEGV $$"


def run_project(case, tests):
    """Configures and runs a project of (name, shell command) tests; answers
    the build folder and the file of CTest's console output."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="launch-failures-"))
    case.addCleanup(shutil.rmtree, root, ignore_errors=True)
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(fixture NONE)", "enable_testing()"]
    for name, command in tests:
        (root / (name + ".sh")).write_text(command + "\n")
        lines.append("add_test(NAME %s COMMAND sh %s)" % (name, root / (name + ".sh")))
    (root / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
    build = root / "build"
    subprocess.run([ARGS.cmake, "-S", str(root), "-B", str(build)], check=True,
                   capture_output=True)
    console = root / "ctest-output.txt"
    with console.open("w") as out:
        subprocess.run([ARGS.ctest, "--test-dir", str(build)], check=False, stdout=out,
                       stderr=subprocess.STDOUT)
    return build, console


def launch_failures(project, console=True):
    build, output = project
    return subprocess.run([sys.executable, ARGS.script, str(build)] +
                          ([str(output)] if console else []), capture_output=True, text=True,
                          check=False)


class WineCrashAfterAPassingReport(unittest.TestCase):
    def test_a_whole_passing_report_then_sigsegv_is_tried_again(self):
        project = run_project(self, [("crashed", prints(PASSING_REPORT, SEGV)),
                                     ("silent", "exit 1"), ("passes", "echo fine")])
        result = launch_failures(project)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(result.stdout.split()), ["crashed", "silent"])

    def test_every_other_ending_still_fails_the_run(self):
        cases = [
            ("failing_report", prints(FAILING_REPORT, SEGV)),
            ("cut_report", prints(CUT_REPORT, SEGV)),
            ("text_after_the_report", prints(PASSING_REPORT + "handles left open: 1\n", SEGV)),
            ("passing_report_then_status", prints(PASSING_REPORT, "exit 1")),
            ("passing_report_then_abort", prints(PASSING_REPORT, "kill -ABRT $$")),
            ("no_test_ran", prints(PASSING_REPORT.replace("1 test", "0 tests"), SEGV)),
            ("passed_line_alone", prints("[  PASSED  ] 1 test.\n", SEGV)),
        ]
        for name, command in cases:
            with self.subTest(name):
                result = launch_failures(run_project(self, [(name, command)]))
                self.assertEqual((result.returncode, result.stdout), (1, ""))

    def test_without_the_console_output_no_crash_is_known(self):
        project = run_project(self, [("crashed", prints(PASSING_REPORT, SEGV))])
        result = launch_failures(project, console=False)
        self.assertEqual((result.returncode, result.stdout), (1, ""))


class LaunchFailures(unittest.TestCase):
    def test_names_only_the_failed_tests_that_printed_nothing(self):
        project = run_project(self, [("passes", "echo fine"), ("silent_one", "exit 3"),
                                   ("passes_quietly", "true"), ("silent_two", "exit 1")])
        result = launch_failures(project)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(), ["silent_one", "silent_two"])

    def test_a_failure_that_printed_is_not_tried_again(self):
        project = run_project(self, [("silent", "exit 1"), ("spoke", "echo broken; exit 1")])
        result = launch_failures(project)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("spoke", result.stdout.split())

    def test_a_run_that_passed_names_nothing(self):
        project = run_project(self, [("passes", "echo fine")])
        result = launch_failures(project)
        self.assertEqual((result.returncode, result.stdout), (0, ""))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ctest", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
