#!/usr/bin/env python3
"""Fails when a source file includes a header of a module its own module does
not depend on.

The modules are the folders under the source root; what each depends on is
read from a graph file that the build writes from the target_link_libraries
between the module targets. A file of module M may include its own headers,
the shared headers, and the headers of every module M reaches in the graph.
The graph itself must have no cycle.

Graph file, one line each, fields separated by tabs, lists by semicolons:

    depends <module> <the targets it links>
    except  <module> <file:include entries: includes allowed for now, each
                      of which must still occur>

    check_includes.py --graph FILE --source-root DIR [--shared moa]
                      [--target-prefix ferrodex_] [--include-prefix runner/]
                      [--stamp FILE]

Exit status 0 when every include is allowed, 1 with one line per finding.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")


def read_graph(path, prefix):
    """Answers {module: set of modules it links} and {module: exceptions}."""
    depends = {}
    exceptions = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip():
                continue
            fields = line.split("\t")
            if len(fields) != 3 or fields[0] not in ("depends", "except"):
                raise SystemExit("%s:%d: not a graph line: %r" % (path, number, line))
            kind, module, items = fields
            entries = [item for item in items.split(";") if item]
            if kind == "depends":
                depends[module] = {e[len(prefix):] for e in entries if e.startswith(prefix)}
            else:
                exceptions[module] = set()
                for entry in entries:
                    source, sep, include = entry.partition(":")
                    if not sep or not source or not include:
                        raise SystemExit("%s:%d: an exception is file:include, not %r"
                                         % (path, number, entry))
                    exceptions[module].add((source, include))
    return depends, exceptions


def find_cycle(depends):
    """Answers one cycle of the graph as a list of modules, or None."""
    done = set()

    def visit(path):
        for dep in sorted(depends.get(path[-1], ())):
            if dep in path:
                return path[path.index(dep):] + [dep]
            if dep not in done:
                found = visit(path + [dep])
                if found:
                    return found
        done.add(path[-1])
        return None

    for module in sorted(depends):
        if module not in done:
            found = visit([module])
            if found:
                return found
    return None


def reachable(depends, module):
    seen = set()
    todo = [module]
    while todo:
        for dep in depends.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


def check(root, depends, exceptions, shared, prefix, prefix_path=""):
    findings = []
    # Links to targets that are no module (the shared headers' target, system
    # libraries) say nothing about includes.
    # A link to a project target outside this root (the host, for the
    # runner's rooms) lets the module, and those that reach it, include that
    # target's folder.
    outside = {module: {dep for dep in deps if dep not in depends}
               for module, deps in depends.items()}
    depends = {module: {dep for dep in deps if dep in depends}
               for module, deps in depends.items()}
    cycle = find_cycle(depends)
    if cycle:
        findings.append("graph: the modules depend on each other: " + " -> ".join(cycle))
    allowed = {}
    for module in depends:
        reach = reachable(depends, module) | {module}
        allowed[module] = reach | set(shared) | set().union(*(outside[m] for m in reach))
    used = set()
    for path in sources(root):
        module, sep, inside = path.partition("/")
        if not sep:
            findings.append("%s: a source file outside every module" % os.path.join(root, path))
            continue
        if module in shared:
            own = set(shared)
        elif module in allowed:
            own = allowed[module]
        else:
            findings.append("%s: folder %s is no module of the graph"
                            % (os.path.join(root, path), module))
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                include = match.group(1)
                if prefix_path and include.startswith(prefix_path):
                    include = include[len(prefix_path):]
                target, slash, _ = include.partition("/")
                if not slash:
                    continue  # beside the including file, in its own module
                if target in own:
                    continue
                if (inside, include) in exceptions.get(module, ()):
                    used.add((module, inside, include))
                    continue
                if target in depends or target in shared:
                    why = "%s does not depend on %s" % (module, target)
                else:
                    why = "%s is no module %s may use" % (target, module)
                findings.append("%s:%d: includes %s, but %s"
                                % (os.path.join(root, path), number, include, why))
    for module in sorted(exceptions):
        for inside, include in sorted(exceptions[module]):
            if (module, inside, include) not in used:
                findings.append("%s/%s: the exception for %s is no longer needed; remove it"
                                " from %s%s's FERRODEX_INCLUDE_EXCEPTIONS"
                                % (module, inside, include, prefix, module))
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--graph", required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--shared", action="append", default=[],
                        help="a folder every module may include (repeatable)")
    parser.add_argument("--target-prefix", default="ferrodex_")
    parser.add_argument("--include-prefix", default="",
                        help="the path the modules' own includes start with (runner/)")
    parser.add_argument("--stamp", help="touched when the check passes")
    args = parser.parse_args()

    depends, exceptions = read_graph(args.graph, args.target_prefix)
    findings = check(args.source_root, depends, exceptions, set(args.shared),
                     args.target_prefix, args.include_prefix)
    for finding in findings:
        print(finding, file=sys.stderr)
    if findings:
        return 1
    if args.stamp:
        with open(args.stamp, "w", encoding="ascii") as f:
            f.write("includes follow the module graph\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
