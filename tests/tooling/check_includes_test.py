#!/usr/bin/env python3
"""The include check on small source trees, and on a copy of the real tree
with the graph the build wrote.

    check_includes_test.py --script scripts/check_includes.py
                           --graph build/module_graph.txt --source-root src
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# A graph of four modules: top over mid over low, and pure beside them.
GRAPH = {
    "top": ["ferrodex_headers", "ferrodex_mid"],
    "mid": ["ferrodex_headers", "ferrodex_low"],
    "low": ["ferrodex_headers"],
    "pure": ["ferrodex_headers"],
}


def graph_text(depends, exceptions=None):
    lines = []
    for module, targets in depends.items():
        lines.append("depends\t%s\t%s" % (module, ";".join(targets)))
        lines.append("except\t%s\t%s" % (module, ";".join((exceptions or {}).get(module, []))))
    return "\n".join(lines) + "\n"


def run_check(root, graph, shared=("moa",)):
    command = [sys.executable, ARGS.script, "--graph", graph, "--source-root", root]
    for folder in shared:
        command += ["--shared", folder]
    return subprocess.run(command, capture_output=True, text=True, check=False)


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


# Each case: the files of the tree (besides one header per module), the
# exceptions, and the findings expected (empty: the check passes).
CASES = [
    ("own module and shared headers", {"low/a.cpp": '#include "low/low.h"\n#include "moa/x.h"\n'},
     {}, []),
    ("a direct dependency", {"mid/a.cpp": '#include "low/low.h"\n'}, {}, []),
    ("a dependency of a dependency", {"top/a.cpp": '#include "low/low.h"\n'}, {}, []),
    ("system and sibling includes", {"low/a.cpp": '#include <vector>\n#include "low.h"\n'}, {}, []),
    ("upward", {"low/a.cpp": '// x\n#include "mid/mid.h"\n'}, {},
     ["low/a.cpp:2: includes mid/mid.h, but low does not depend on mid"]),
    ("sideways into a pure module", {"pure/p.h": '#  include "low/low.h"\n'}, {},
     ["pure/p.h:1: includes low/low.h, but pure does not depend on low"]),
    ("shared headers reach into a module", {"moa/x.h": '#include "top/top.h"\n'}, {},
     ["moa/x.h:1: includes top/top.h, but moa does not depend on top"]),
    ("a folder outside the tree", {"top/a.cpp": '#include "host/strict_host.h"\n'}, {},
     ["top/a.cpp:1: includes host/strict_host.h, but host is no module top may use"]),
    ("a listed exception", {"low/a.cpp": '#include "top/top.h"\n'},
     {"low": ["a.cpp:top/top.h"]}, []),
    ("an exception for another file", {"low/a.cpp": '#include "top/top.h"\n'},
     {"low": ["b.cpp:top/top.h"]},
     ["low/a.cpp:1: includes top/top.h, but low does not depend on top",
      "low/b.cpp: the exception for top/top.h is no longer needed"]),
    ("an exception no longer needed", {}, {"mid": ["mid.h:top/top.h"]},
     ["mid/mid.h: the exception for top/top.h is no longer needed"]),
    ("a folder that is no module", {"extra/e.cpp": ""}, {},
     ["extra/e.cpp: folder extra is no module of the graph"]),
    ("a file at the root", {"loose.cpp": ""}, {},
     ["loose.cpp: a source file outside every module"]),
]


class SmallTrees(unittest.TestCase):
    def check_tree(self, files, exceptions, depends=None):
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "src")
            tree = {"%s/%s.h" % (m, m): "#pragma once\n" for m in GRAPH}
            tree["moa/x.h"] = "#pragma once\n"
            tree.update(files)
            write_tree(root, tree)
            graph = os.path.join(work, "graph.txt")
            with open(graph, "w", encoding="utf-8") as f:
                f.write(graph_text(depends or GRAPH, exceptions))
            result = run_check(root, graph)
            return result, root

    def test_cases(self):
        for label, files, exceptions, expected in CASES:
            with self.subTest(label):
                result, root = self.check_tree(files, exceptions)
                self.assertEqual(result.returncode, 1 if expected else 0, result.stderr)
                found = result.stderr.splitlines()
                self.assertEqual(len(found), len(expected), result.stderr)
                for line in expected:
                    self.assertTrue(any(f.startswith(os.path.join(root, line)) or
                                        f.startswith(line) for f in found),
                                    "%r not in %r" % (line, found))

    def test_a_cycle_in_the_graph_fails(self):
        cyclic = dict(GRAPH, low=["ferrodex_headers", "ferrodex_top"])
        result, _ = self.check_tree({}, {}, cyclic)
        self.assertEqual(result.returncode, 1)
        self.assertIn("graph: the modules depend on each other: low -> top -> mid -> low",
                      result.stderr)

    def test_a_malformed_graph_line_fails(self):
        with tempfile.TemporaryDirectory() as work:
            graph = os.path.join(work, "graph.txt")
            with open(graph, "w", encoding="utf-8") as f:
                f.write("depends low\n")
            result = run_check(work, graph)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("not a graph line", result.stderr)


class RealTree(unittest.TestCase):
    """The graph the build declared, on a copy of the real sources."""

    def copy(self, work):
        root = os.path.join(work, "src")
        shutil.copytree(ARGS.source_root, root)
        return root

    def test_the_sources_pass(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_check(self.copy(work), ARGS.graph)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_wrong_way_includes_are_caught(self):
        # Each would compile, since every module sees the whole source root.
        wrong = [("codec/codec.cpp", "lingo/clingo.h", "codec does not depend on lingo"),
                 ("stamp/stamp_text.cpp", "file/file_record.h",
                  "stamp does not depend on file"),
                 ("kernel/kernel_file.cpp", "file/file_record.h",
                  "kernel does not depend on file"),
                 ("file/file_record.cpp", "xtra/exports.h", "file does not depend on xtra"),
                 ("lingo/clingo.cpp", "xtra/method_table.h", "lingo does not depend on xtra"),
                 ("dos/dos_services.cpp", "lingo/clingo.h", "dos does not depend on lingo")]
        for source, include, why in wrong:
            with self.subTest(source=source, include=include), \
                    tempfile.TemporaryDirectory() as work:
                root = self.copy(work)
                with open(os.path.join(root, source), "a", encoding="utf-8") as f:
                    f.write('#include "%s"\n' % include)
                result = run_check(root, ARGS.graph)
                self.assertEqual(result.returncode, 1)
                self.assertIn("includes %s, but %s" % (include, why), result.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--graph", required=True)
    parser.add_argument("--source-root", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
