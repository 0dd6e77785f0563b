#!/usr/bin/env python3
"""The Windows command's --version against pefile's reading of each file.

For each module file, the entries the command lists are the strings of the
version resource's "040904b0" block as pefile reads them, values up to
their first zero character; a file without a version resource is refused
with status 69 and a reason.
"""
import argparse
import re
import subprocess
import sys

import pefile

BLOCK = b"040904b0"


def compose_surrogates(text):
    """pefile leaves a pair of UTF-16 surrogates as two \\u escapes."""
    def pair(match):
        units = chr(int(match.group(1), 16)) + chr(int(match.group(2), 16))
        return units.encode("utf-16-le", "surrogatepass").decode("utf-16-le")
    return re.sub(r"\\u(d[89ab][0-9a-f]{2})\\u(d[c-f][0-9a-f]{2})", pair, text)


def pefile_strings(path):
    """The block's strings, or None when the file has no version strings."""
    pe = pefile.PE(path)
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            if entry.Key != b"StringFileInfo":
                continue
            for table in entry.StringTable:
                if table.LangID == BLOCK:
                    return {key.decode(): compose_surrogates(value.split(b"\0")[0].decode())
                            for key, value in table.entries.items()}
    return None


def command_strings(command, path):
    done = subprocess.run(command + ["--xtra", path, "--version"], capture_output=True,
                          timeout=60)
    lines = done.stdout.decode("utf-8").splitlines()
    entries = {}
    for line in lines[2:]:
        key, _, value = line[2:].partition(": ")
        entries[key] = value
    return done.returncode, entries, done.stderr.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True, help="the command to run")
    parser.add_argument("modules", nargs="+", help="files whose version records to compare")
    options = parser.parse_args()
    failures = 0
    for path in options.modules:
        wanted = pefile_strings(path)
        status, got, err = command_strings([options.ferrodex], path)
        if wanted is None:
            ok = status == 69 and ("version resource" in err or "resources" in err)
            detail = "status %d, %r" % (status, err)
        else:
            ok = status == 0 and got == wanted and bool(wanted)
            detail = "status %d, listed %r, pefile %r, %r" % (status, got, wanted, err)
        print("%s %s: %s" % ("ok  " if ok else "FAIL", path, detail))
        failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
