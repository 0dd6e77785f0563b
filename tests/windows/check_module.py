#!/usr/bin/env python3
"""Checks the Windows module's image on the build machine.

- Its export table, as the mingw-w64 objdump shows it, holds exactly the
  names of ferrodex.map, each once and undecorated.
- It imports from system DLLs only: the compiler's run-time is linked in.
- It is a DLL for the machine of the build.
- Its version resource, as pefile reads it, holds the entries of the Linux
  build's version record, and its fixed version numbers are those of its
  FileVersion and ProductVersion texts.
"""
import argparse
import re
import subprocess
import sys

import pefile

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "user32.dll", "advapi32.dll"}
MACHINES = {"x86_64": 0x8664, "i686": 0x14C}


def map_names(path):
    text = open(path, encoding="utf-8").read()
    block = re.search(r"global:(.*?)local:", text, re.S).group(1)
    return re.findall(r"^\s*([A-Za-z_][A-Za-z0-9_]*);", block, re.M)


def record_entries(path, preprocessor):
    """The key=value lines of the version record's string literal, its
    macros expanded by the preprocessor."""
    text = subprocess.run(preprocessor + ["-E", "-P", path], check=True, capture_output=True,
                          text=True).stdout
    literal = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', text))
    literal = literal.encode().decode("unicode_escape")
    return dict(line.split("=", 1) for line in literal.splitlines() if "=" in line)


def objdump_exports_and_imports(objdump, module):
    dump = subprocess.run([objdump, "-p", module], check=True, capture_output=True,
                          text=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table", 1)
    exports = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table[1].split("\n\n", 1)[0], re.M) \
        if len(table) == 2 else []
    imports = re.findall(r"^\s*DLL Name:\s*(\S+)", dump, re.M)
    return exports, imports


def version_numbers(text):
    return [int(part) for part in text.split(",")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--cxx", required=True, help="the compiler, to expand the record")
    parser.add_argument("--include", required=True, help="where the record's header is")
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    parser.add_argument("--module", required=True)
    args = parser.parse_args()
    problems = []

    wanted = map_names(args.map)
    exports, imports = objdump_exports_and_imports(args.objdump, args.module)
    if sorted(exports) != sorted(set(exports)):
        problems.append(f"names exported twice: {sorted(exports)}")
    if set(exports) != set(wanted):
        problems.append(f"exports not in the map: {sorted(set(exports) - set(wanted))}; "
                        f"map names not exported: {sorted(set(wanted) - set(exports))}")
    foreign = [name for name in imports if name.lower() not in SYSTEM_DLLS]
    if foreign:
        problems.append(f"imports from non-system DLLs: {foreign}")

    image = pefile.PE(args.module)
    if image.FILE_HEADER.Machine != MACHINES[args.machine]:
        problems.append(f"machine {image.FILE_HEADER.Machine:#x}, not {args.machine}")
    if not image.is_dll():
        problems.append("not a DLL")

    strings = {}
    translations = []
    for info in getattr(image, "FileInfo", None) or []:
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    if table.LangID == b"040904b0":
                        strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
            elif entry.Key == b"VarFileInfo":
                translations += [var.entry for var in entry.Var]
    expected = record_entries(args.record, [args.cxx, "-I" + args.include])
    if strings != expected:
        for key in sorted(set(strings) | set(expected)):
            if strings.get(key) != expected.get(key):
                problems.append(f"{key}: resource {strings.get(key)!r}, record {expected.get(key)!r}")
    if {b"Translation": "0x0409 0x04b0"} not in translations:
        problems.append(f"translation entries: {translations}")
    fixed = image.VS_FIXEDFILEINFO[0] if getattr(image, "VS_FIXEDFILEINFO", None) else None
    if fixed is None:
        problems.append("no fixed version information")
    else:
        for key, ms, ls in (("FileVersion", fixed.FileVersionMS, fixed.FileVersionLS),
                            ("ProductVersion", fixed.ProductVersionMS, fixed.ProductVersionLS)):
            numbers = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
            if key in strings and numbers != version_numbers(strings[key]):
                problems.append(f"fixed {key} {numbers} against the text {strings[key]!r}")

    for problem in problems:
        print(problem)
    print(f"{args.module}: {len(exports)} exports, imports {imports}, "
          f"{len(strings)} version strings, {len(problems)} problems")
    return 1 if problems or not exports else 0


if __name__ == "__main__":
    sys.exit(main())
