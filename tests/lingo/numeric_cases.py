#!/usr/bin/env python3
"""Writes numeric_cases.inc: the bytes each numeric write should leave in the
file and the answer each numeric read should give, judged by Python's struct
module rather than by the code under test.

The float32 write clamps before it narrows; the clamp outcomes are stated
here from the format's rules, and every other value is narrowed by struct.
Reads turn subnormal values into the smallest normal of their sign and refuse
NaNs and infinities; struct unpacks, and those rules are applied on top.

Run from this directory: python3 numeric_cases.py > numeric_cases.inc
"""

import math
import struct

ORDERS = (("Win", "<", "codec::kByteOrderWin"), ("Mac", ">", "codec::kByteOrderMac"))

F32_MAX_BOUND = 3.402823466e38
F32_MIN_BOUND = 1.175494351e-38
F32_MAX = struct.unpack("<f", bytes.fromhex("ffff7f7f"))[0]
F32_MIN_NORMAL = struct.unpack("<f", bytes.fromhex("00008000"))[0]
F64_MIN_NORMAL = struct.unpack("<d", bytes.fromhex("0000000000001000"))[0]


def cpp_double(x):
    if math.isnan(x):
        return "kNaN"
    if math.isinf(x):
        return "kInf" if x > 0 else "-kInf"
    return x.hex()


def cpp_value(x):
    if isinstance(x, int):
        if x == -(2**31):
            return "host::Value{std::int32_t{-2147483647 - 1}}"
        return "host::Value{std::int32_t{%d}}" % x
    return "host::Value{%s}" % cpp_double(x)


def pack_char(fmt, v):
    return struct.pack(fmt + ("b" if v < 0 else "B"), v)


def pack_short(fmt, v):
    return struct.pack(fmt + ("h" if v < 0 else "H"), v)


def pack_ulong(fmt, v):
    # A float is truncated toward zero; an integer is taken as it is.
    return struct.pack(fmt + "I", math.trunc(v))


def pack_float32(fmt, v):
    if math.isnan(v) or v < -F32_MAX_BOUND:
        v = -F32_MAX
    elif v > F32_MAX_BOUND:
        v = F32_MAX
    elif -F32_MIN_BOUND < v < 0:
        v = -F32_MIN_NORMAL
    elif 0 < v < F32_MIN_BOUND:
        v = F32_MIN_NORMAL
    return struct.pack(fmt + "f", v)


WRITES = [
    ("kMethodWriteChar", "writeChar", pack_char, [-128, -1, 0, 1, 127, 128, 255]),
    ("kMethodWriteShort", "writeShort", pack_short, [-32768, -2, -1, 0, 4660, 32767, 32768, 65535]),
    (
        "kMethodWriteSignedLong",
        "writeSignedLong",
        lambda f, v: struct.pack(f + "i", v),
        [-(2**31), -1, 0, 305419896, 2**31 - 1],
    ),
    (
        "kMethodWriteUnsignedLong",
        "writeUnsignedLong",
        pack_ulong,
        [0, 305419896, 2**31 - 1, 0.0, -0.0, 0.7, 2.9, 2147483648.0, 3000000000.7, 4294967295.0],
    ),
    (
        "kMethodWriteFloat",
        "writeFloat",
        lambda f, v: struct.pack(f + "d", v),
        [1.0, -0.0, 0.1, -2.5, 1e308, 5e-324, -5e-324, math.inf, -math.inf, math.nan],
    ),
    (
        "kMethodWriteFloat32",
        "writeFloat32",
        pack_float32,
        [
            1.0,
            0.1,
            -2.5,
            0.0,
            -0.0,
            4294967295.0,
            F32_MAX,
            3.4028235677973366e38,
            1e39,
            -1e39,
            math.inf,
            -math.inf,
            math.nan,
            1e-45,
            -1e-45,
            F32_MIN_BOUND,
            1.1754943e-38,
            1.0 + 2.0**-24,
            1.0 + 3 * 2.0**-24,
        ],
    ),
]


def unpack_float(fmt, code, data, min_normal):
    (v,) = struct.unpack(fmt + code, data)
    if math.isnan(v):
        return "std::string{\"Error: Not-a-Number\"}"
    if math.isinf(v):
        return "std::string{\"Error: Infinity\"}"
    if v != 0 and abs(v) < min_normal:
        v = math.copysign(min_normal, v)
    return cpp_double(v)


def unpack_ulong(fmt, data):
    (u,) = struct.unpack(fmt + "I", data)
    return "std::int32_t{%d}" % u if u <= 2**31 - 1 else float(u).hex()


def unpack_int(code):
    def unpack(fmt, data):
        (v,) = struct.unpack(fmt + code, data)
        return "std::int32_t{-2147483647 - 1}" if v == -(2**31) else "std::int32_t{%d}" % v

    return unpack


# Bytes as they lie in the file, most significant first in Mac order.
READS = [
    ("kMethodReadSignedChar", "readSignedChar", unpack_int("b"), ["00", "7f", "80", "ff"]),
    ("kMethodReadUnsignedChar", "readUnsignedChar", unpack_int("B"), ["00", "7f", "80", "ff"]),
    (
        "kMethodReadSignedShort",
        "readSignedShort",
        unpack_int("h"),
        ["0000", "1234", "7fff", "8000", "fffe", "ffff"],
    ),
    (
        "kMethodReadUnsignedShort",
        "readUnsignedShort",
        unpack_int("H"),
        ["0000", "1234", "7fff", "8000", "ffff"],
    ),
    (
        "kMethodReadSignedLong",
        "readSignedLong",
        unpack_int("i"),
        ["00000000", "12345678", "7fffffff", "80000000", "ffffffff"],
    ),
    (
        "kMethodReadUnsignedLong",
        "readUnsignedLong",
        unpack_ulong,
        ["00000000", "12345678", "7fffffff", "80000000", "80000001", "ffffffff"],
    ),
    (
        "kMethodReadFloat",
        "readFloat",
        lambda f, d: unpack_float(f, "d", d, F64_MIN_NORMAL),
        [
            "3ff0000000000000",
            "bff8000000000000",
            "0000000000000000",
            "8000000000000000",
            "0000000000000001",
            "8000000000000001",
            "000fffffffffffff",
            "0010000000000000",
            "7fefffffffffffff",
            "7ff0000000000000",
            "fff0000000000000",
            "7ff8000000000000",
            "fff8000000000000",
            "7ff0000000000001",
        ],
    ),
    (
        "kMethodReadFloat32",
        "readFloat32",
        lambda f, d: unpack_float(f, "f", d, F32_MIN_NORMAL),
        [
            "3f800000",
            "3dcccccd",
            "00000000",
            "80000000",
            "00000001",
            "80000001",
            "007fffff",
            "00800000",
            "7f7fffff",
            "7f800000",
            "ff800000",
            "7fc00000",
            "ffc00000",
            "7f800001",
        ],
    ),
]


def main():
    print("// Generated by numeric_cases.py from Python's struct module; do not edit.")
    print("// clang-format off")
    print("#define FERRODEX_NUMERIC_WRITE_CASES \\")
    rows = []
    for method, label, pack, values in WRITES:
        for index, v in enumerate(values):
            for order_name, fmt, order in ORDERS:
                hexed = pack(fmt, v).hex().upper()
                rows.append(
                    '    WriteCase{"%s_%d_%s", %s, %s, %s, "%s"}'
                    % (label, index, order_name, method, order, cpp_value(v), hexed)
                )
    print(", \\\n".join(rows))
    print()
    print("#define FERRODEX_NUMERIC_READ_CASES \\")
    rows = []
    for method, label, unpack, patterns in READS:
        for pattern in patterns:
            big = bytes.fromhex(pattern)
            for order_name, fmt, order in ORDERS:
                data = big if fmt == ">" else big[::-1]
                rows.append(
                    '    ReadCase{"%s_%s_%s", %s, %s, "%s", host::Value{%s}}'
                    % (label, pattern, order_name, method, order, data.hex().upper(),
                       unpack(">", big))
                )
    print(", \\\n".join(rows))
    print("// clang-format on")


if __name__ == "__main__":
    main()
