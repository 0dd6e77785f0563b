"""Writes the seed inputs of call_sequence_fuzz: the sessions the Lingo test
scripts play, in the target's input encoding.

    python3 make_call_seeds.py OUT_DIR

A call is a byte (top bit: the second object; the rest: method + 2), a byte
for the argument count (its top bit, unused here, makes a host operation
fail), and each argument as a kind byte and its data.
"""
import os
import struct
import sys

VOID, INT, SMALL, FLOAT, STRING, SYMBOL, NAME, OBJECT = range(8)
FILE, OTHER, FOLDER, LONG, ZERO_BYTE, MISSING_FOLDER, EMPTY, FIFO, READ_ONLY = range(9)

METHODS = {name: number for number, name in enumerate(
    "new openFile getFileSize setFileSize getFilePosition setFilePosition readBytes writeBytes "
    "relax64kLimit enforce64kLimit writeChar readSignedChar readUnsignedChar usePlatformByteOrder "
    "useMacByteOrder useWinByteOrder writeShort readSignedShort readUnsignedShort writeSignedLong "
    "writeUnsignedLong readSignedLong readUnsignedLong writeFloat readFloat writeFloat32 "
    "readFloat32 closeFile frdxGetFileCreationTime frdxSetFileCreationTime "
    "frdxGetFileModificationTime frdxSetFileModificationTime frdxDeleteFile".split())}


def arg(value):
    kind, data = value
    if kind == INT:
        return bytes([INT]) + struct.pack("<i", data)
    if kind == SMALL:
        return bytes([SMALL]) + struct.pack("<b", data)
    if kind == FLOAT:
        return bytes([FLOAT]) + struct.pack("<d", data)
    if kind in (STRING, SYMBOL):
        return bytes([kind, len(data)]) + data
    if kind in (NAME, OBJECT):
        return bytes([kind, data])
    return bytes([VOID])


def call(method, *args, second=False):
    head = (METHODS[method] + 2) | (0x80 if second else 0)
    return bytes([head, len(args)]) + b"".join(arg(a) for a in args)


SEEDS = {
    "open_write_read": [
        call("openFile", (SMALL, 2), (NAME, FILE)),
        call("useMacByteOrder"),
        call("writeShort", (INT, 4660)),
        call("setFilePosition", (SMALL, 0)),
        call("readUnsignedShort"),
        call("getFileSize"),
        call("closeFile"),
    ],
    "bytes": [
        call("openFile", (SMALL, 2), (NAME, OTHER)),
        call("writeBytes", (STRING, b"a\0b\xff")),
        call("setFilePosition", (SMALL, 1)),
        call("readBytes", (SMALL, 3)),
        call("readBytes", (SMALL, 9)),
        call("setFileSize", (SMALL, 2)),
        call("getFilePosition"),
    ],
    "numbers": [
        call("openFile", (SMALL, 2), (NAME, FILE)),
        call("writeFloat", (FLOAT, 1.5)),
        call("writeFloat32", (FLOAT, 3.4e38)),
        call("writeUnsignedLong", (FLOAT, 4294967295.0)),
        call("writeChar", (INT, 300)),
        call("setFilePosition", (SMALL, 0)),
        call("readFloat"),
        call("readFloat32"),
        call("readUnsignedLong"),
        call("readSignedChar"),
    ],
    "two_objects": [
        call("openFile", (SMALL, 1), (NAME, FILE)),
        call("openFile", (SMALL, 1), (NAME, FILE), second=True),
        call("readBytes", (SMALL, 16), second=True),
        call("openFile", (SMALL, 2), (NAME, OTHER)),
        call("closeFile"),
        call("openFile", (SMALL, 2), (NAME, FILE)),
    ],
    "globals": [
        call("frdxGetFileModificationTime", (NAME, FILE)),
        call("frdxSetFileModificationTime", (NAME, FILE), (STRING, b"2024/02/29 13:45:58")),
        call("frdxGetFileCreationTime", (NAME, FILE)),
        call("openFile", (SMALL, 1), (NAME, FILE)),
        call("frdxDeleteFile", (NAME, FILE)),
        call("closeFile"),
        call("frdxDeleteFile", (NAME, FILE)),
    ],
    "bad_arguments": [
        call("getFileSize"),
        call("readBytes", (SMALL, 1)),
        call("openFile", (SYMBOL, b"x"), (NAME, LONG)),
        call("openFile", (SMALL, 3), (NAME, FILE)),
        call("openFile", (SMALL, 2), (NAME, FOLDER)),
        call("openFile", (SMALL, 2), (NAME, MISSING_FOLDER)),
        call("openFile", (SMALL, 1), (NAME, ZERO_BYTE)),
        call("openFile", (SMALL, 1), (NAME, FIFO)),
        call("openFile", (SMALL, 2), (NAME, READ_ONLY)),
        call("frdxDeleteFile", (NAME, READ_ONLY)),
        call("setFileSize", (STRING, b"1")),
        call("writeShort", (VOID, None)),
        call("new"),
    ],
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, calls in SEEDS.items():
        with open(os.path.join(out, name), "wb") as seed:
            seed.write(b"".join(calls))


if __name__ == "__main__":
    main()
