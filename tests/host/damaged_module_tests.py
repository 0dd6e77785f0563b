#!/usr/bin/env python3
"""Damaged copies of the built module, loaded by the ferrodex command: each
is refused with status 69 and "cannot load the module: PATH: reason", never
ended by a signal, whether the loader's checks catch the damage or the
damage shows only when the module is mapped, relocated and registered.

    damaged_module_tests.py --ferrodex PATH --xtra PATH [--windows] [unittest args]

With --windows the module is the PE build and the command runs under Wine
(PATH is a launcher), where the load is guarded in the command's own
process rather than tried in a child.

The module's layout is read here with struct, apart from the loader's own
reading of it.
"""
import argparse
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest

FERRODEX = None
MODULE = None
WINDOWS = False
# A trial that hangs is cut after this long by the loader; a run gets more.
RUN_TIMEOUT = 60
STATUS_UNLOADABLE = 69

PT_LOAD = 1
PF_X = 1
SHT_RELA = 4
SHT_DYNSYM = 11
SHT_INIT_ARRAY = 14
R_X86_64_64 = 1
R_X86_64_RELATIVE = 8


class Elf:
    """The parts of a 64-bit little-endian ELF file the mutations aim at."""

    def __init__(self, data):
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise unittest.SkipTest("the mutations are written for 64-bit little-endian ELF")
        self.data = data
        (self.phoff, self.shoff) = struct.unpack_from("<QQ", data, 32)
        (self.phentsize, self.phnum, self.shentsize, self.shnum) = struct.unpack_from(
            "<HHHH", data, 54)
        self.segments = []
        for i in range(self.phnum):
            at = self.phoff + i * self.phentsize
            kind, flags, offset, vaddr, _, filesz, memsz, _ = struct.unpack_from(
                "<IIQQQQQQ", data, at)
            self.segments.append(dict(at=at, type=kind, flags=flags, offset=offset, vaddr=vaddr,
                                      filesz=filesz, memsz=memsz))
        self.sections = []
        for i in range(self.shnum):
            at = self.shoff + i * self.shentsize
            _, kind, _, addr, offset, size, link, _, _, entsize = struct.unpack_from(
                "<IIQQQQIIQQ", data, at)
            self.sections.append(dict(type=kind, addr=addr, offset=offset, size=size, link=link,
                                      entsize=entsize))

    def loads(self):
        return [s for s in self.segments if s["type"] == PT_LOAD]

    def file_offset(self, address):
        for s in self.loads():
            if s["vaddr"] <= address < s["vaddr"] + s["filesz"]:
                return s["offset"] + address - s["vaddr"]
        raise KeyError(hex(address))

    def section(self, kind):
        return next(s for s in self.sections if s["type"] == kind)

    def symbol(self, name):
        """The address of a dynamic symbol."""
        symbols = self.section(SHT_DYNSYM)
        names = self.sections[symbols["link"]]
        for at in range(symbols["offset"], symbols["offset"] + symbols["size"], 24):
            name_at, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", self.data, at)
            start = names["offset"] + name_at
            if self.data[start:self.data.index(b"\0", start)] == name.encode():
                return value
        raise KeyError(name)

    def relocations(self):
        """(file offset, r_offset, r_info, r_addend) of each dynamic relocation."""
        rela = self.section(SHT_RELA)
        for at in range(rela["offset"], rela["offset"] + rela["size"], 24):
            yield (at,) + struct.unpack_from("<QQq", self.data, at)


class Pe:
    """The parts of a PE file the mutations aim at."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            raise unittest.SkipTest("not a PE file")
        self.data = data
        self.new_header = struct.unpack_from("<I", data, 0x3C)[0]
        sections, = struct.unpack_from("<H", data, self.new_header + 6)
        optional_size, = struct.unpack_from("<H", data, self.new_header + 20)
        self.optional = self.new_header + 24
        magic, = struct.unpack_from("<H", data, self.optional)
        directories = self.optional + (112 if magic == 0x20B else 96)
        self.export_rva, _ = struct.unpack_from("<II", data, directories)
        self.section_table = self.optional + optional_size
        self.headers_end = self.section_table + 40 * sections
        self.sections = []
        for i in range(sections):
            _, vsize, rva, raw_size, raw_at = struct.unpack_from("<8sIIII", data,
                                                                 self.section_table + 40 * i)
            self.sections.append(dict(rva=rva, vsize=vsize, raw_size=raw_size, raw_at=raw_at))

    def file_offset(self, rva):
        for s in self.sections:
            if s["rva"] <= rva < s["rva"] + s["raw_size"]:
                return s["raw_at"] + rva - s["rva"]
        raise KeyError(hex(rva))

    def export(self, name):
        """The file offset of an exported function's code."""
        at = self.file_offset(self.export_rva)
        count, names, functions, names_at, ordinals_at = struct.unpack_from(
            "<IIIII", self.data, at + 20)
        for i in range(names):
            name_rva, = struct.unpack_from("<I", self.data, self.file_offset(names_at) + 4 * i)
            start = self.file_offset(name_rva)
            if self.data[start:self.data.index(b"\0", start)] == name.encode():
                ordinal, = struct.unpack_from("<H", self.data, self.file_offset(ordinals_at) + 2 * i)
                rva, = struct.unpack_from("<I", self.data, self.file_offset(functions) + 4 * ordinal)
                return self.file_offset(rva)
        raise KeyError(name)

    def loaded_offsets(self):
        return [o for s in self.sections for o in range(s["raw_at"], s["raw_at"] + s["raw_size"])]


def patched(data, offset, new):
    copy = bytearray(data)
    copy[offset:offset + len(new)] = new
    return bytes(copy)


def run(module, cwd):
    """Runs a trivial script against the module: (status, stderr text)."""
    for _ in range(3):
        done = subprocess.run([FERRODEX, "--xtra", module, "-e", "put 1"], cwd=cwd,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)
        # Wine now and then fails to start a program: it ends with status 1
        # before the program says anything. That is run again.
        launch_failed = WINDOWS and done.returncode == 1 and not done.stdout and not done.stderr
        if not launch_failed:
            break
    return done.returncode, done.stderr.decode("utf-8", "replace")


class DamagedModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MODULE, "rb") as f:
            cls.module = f.read()
        cls.image = Pe(cls.module) if WINDOWS else Elf(cls.module)

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "Damaged.x16")

    def tearDown(self):
        self.dir.cleanup()

    def load(self, data):
        with open(self.path, "wb") as f:
            f.write(data)
        return run(self.path, self.dir.name)

    def assert_refused(self, status, stderr, reason=r"\S"):
        self.assertGreaterEqual(status, 0, "ended by signal %d: %s" % (-status, stderr))
        self.assertEqual(status, STATUS_UNLOADABLE, stderr)
        self.assertRegex(stderr, r"^ferrodex: cannot load the module: " + re.escape(self.path) +
                         ": " + reason)

    def mutations(self):
        """(name, damaged bytes, what the reason says) of the table."""
        return self.pe_mutations() if WINDOWS else self.elf_mutations()

    def pe_mutations(self):
        entry = self.image.export("DLLGETCLASSINFO")
        return [
            ("the section table past the end",
             patched(self.module, self.image.new_header + 6, struct.pack("<H", 0xFFFF)),
             "the section table lies outside the file"),
            ("the class list's entry point traps",
             patched(self.module, entry, b"\x0f\x0b"),
             r"loading it ended in exception 0xC000001D \(illegal instruction\)"),
            ("the class list's entry point reads nowhere",
             patched(self.module, entry, b"\x48\x8b\x04\x25\x08\x00\x00\x00"),
             r"loading it ended in exception 0xC0000005 \(access violation\)"),
            ("the class list's entry point never returns",
             patched(self.module, entry, b"\xeb\xfe"), "loading it did not end within "),
        ]

    def elf_mutations(self):
        elf = self.image
        code = next(s for s in elf.loads() if s["flags"] & PF_X)
        entry = elf.file_offset(elf.symbol("DLLGETCLASSINFO"))
        relative = next(r for r in elf.relocations() if r[2] & 0xFFFFFFFF == R_X86_64_RELATIVE)
        constructors = elf.section(SHT_INIT_ARRAY)
        constructor = next(r for r in elf.relocations() if r[1] == constructors["addr"])
        return [
            # The checks refuse it before it is mapped.
            ("section table past the end",
             patched(self.module, 40, struct.pack("<Q", len(self.module))), "the section table"),
            # The headers are sound; mapping or running it is not.
            ("the code segment not executable",
             patched(self.module, code["at"] + 4, struct.pack("<I", code["flags"] & ~PF_X)),
             r"loading it ended in signal 11 \("),
            ("a relative relocation of another type",
             patched(self.module, relative[0] + 8,
                     struct.pack("<Q", (relative[2] & ~0xFFFFFFFF) | R_X86_64_64)),
             "loading it ended the process with status 127: .*ld\\.so"),
            ("the first constructor relocated to nowhere",
             patched(self.module, constructor[0] + 16, struct.pack("<q", 0x7FFF0000)),
             r"loading it ended in signal 11 \("),
            ("the class list's entry point traps",
             patched(self.module, entry, b"\x0f\x0b"), r"loading it ended in signal 4 \("),
            ("the class list's entry point never returns",
             patched(self.module, entry, b"\xeb\xfe"), "loading it did not end within "),
        ]

    def test_each_mutation_is_refused_with_its_reason(self):
        for name, data, reason in self.mutations():
            with self.subTest(name):
                status, stderr = self.load(data)
                self.assert_refused(status, stderr, reason)

    def test_the_module_itself_loads(self):
        # The table's damage, not the copying, is what the loader refuses.
        status, stderr = self.load(self.module)
        self.assertEqual((status, stderr), (0, ""))

    def sweep(self, name, offsets, count, budget):
        """One random byte changed at one of `offsets`, `count` times or
        until `budget` seconds pass: each load either works or is refused,
        and some are refused."""
        rng = random.Random(name)
        deadline = time.monotonic() + budget
        refused = 0
        runs = 0
        while runs < count and time.monotonic() < deadline:
            at = rng.choice(offsets)
            value = rng.randrange(256)
            runs += 1
            status, stderr = self.load(patched(self.module, at, bytes([value])))
            with self.subTest(offset=at, value=value):
                self.assertIn(status, (0, STATUS_UNLOADABLE), stderr)
                if status == STATUS_UNLOADABLE:
                    refused += 1
                    self.assert_refused(status, stderr)
        self.assertGreater(refused, 0, "%d runs, none refused" % runs)

    def test_random_header_bytes(self):
        image = self.image
        if WINDOWS:
            headers = range(image.new_header, image.headers_end)
        else:
            headers = range(image.phoff, image.phoff + image.phnum * image.phentsize)
        self.sweep("headers", list(headers), 400, 60)

    def test_random_loaded_bytes(self):
        if WINDOWS:
            offsets = self.image.loaded_offsets()
        else:
            offsets = [o for s in self.image.loads()
                       for o in range(s["offset"], s["offset"] + s["filesz"])]
        self.sweep("loaded bytes", offsets, 800, 60)


def main():
    global FERRODEX, MODULE, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrodex", required=True)
    parser.add_argument("--xtra", required=True)
    parser.add_argument("--windows", action="store_true")
    options, rest = parser.parse_known_args()
    FERRODEX = os.path.abspath(options.ferrodex)
    MODULE = os.path.abspath(options.xtra)
    WINDOWS = options.windows
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
