"""The file loops in Python: os.pread/os.pwrite with struct. Prints what the
loop moved, which the caller checks. The language loops' twins are
loops/NAME.py.

    python3 loops.py LOOP PATH N
"""
import os
import struct
import sys

BULK_BYTES = 64000
CALLS_PER_ROUND = 1000


def read_short(fd, n):
    position = 0
    for _ in range(n):
        (x,) = struct.unpack("<H", os.pread(fd, 2, position))
        position += 2
    return position


def write_short(fd, n):
    position = 0
    for _ in range(n):
        position += os.pwrite(fd, struct.pack("<h", 4660), position)
    return position


def read_bytes(fd, n):
    moved = 0
    for _ in range(n):
        os.lseek(fd, 0, os.SEEK_SET)
        for _ in range(CALLS_PER_ROUND):
            moved += len(os.read(fd, BULK_BYTES))
    return moved


def write_bytes(fd, n):
    data = b"!" * BULK_BYTES
    moved = 0
    for _ in range(n):
        os.lseek(fd, 0, os.SEEK_SET)
        for _ in range(CALLS_PER_ROUND):
            moved += os.write(fd, data)
    return moved


def main():
    loop, path, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    fd = os.open(path, os.O_RDWR if loop.startswith("write") else os.O_RDONLY)
    print(globals()[loop](fd, n))
    os.close(fd)


if __name__ == "__main__":
    main()
