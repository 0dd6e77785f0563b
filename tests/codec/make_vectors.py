#!/usr/bin/env python3
"""Writes vectors.inc: codec test vectors judged by Python's struct module.

The integer and float layouts come from struct.pack/struct.unpack, so the
expected bytes never come from the code under test. Run from anywhere:

    python3 tests/codec/make_vectors.py

The output is deterministic (a fixed-seed splitmix64 drives the samples), so
running it again must leave vectors.inc unchanged.
"""

import math
import os
import struct

ORDERS = {0: "<", 1: ">"}  # 0 little-endian (Windows), 1 big-endian (Mac)

UNSIGNED_LONG_MAX = 4294967295.0
FLOAT64_MIN_NORMAL = 2.0**-1022
FLOAT32_MIN_NORMAL = 2.0**-126
# The decimal bounds of the float32 clamp, as binary64.
FLOAT32_MAX_BOUND = 3.402823466e38
FLOAT32_MIN_BOUND = 1.175494351e-38


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def bits(self, n):
        return self.next() >> (64 - n)

    def unit(self):
        return self.bits(53) / float(1 << 53)


def hex_bytes(data):
    return '"' + data.hex().upper() + '"'


def double_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def double_from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def float32_from_bits(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def bits_literal(bits):
    return "0x%016X" % bits


def int_literal(v):
    # INT32_MIN has no literal of its own in C++.
    return "(-2147483647 - 1)" if v == -(2**31) else str(v)


def to_int32(u):
    return u - (1 << 32) if u & 0x80000000 else u


# Integer encode: the low bytes of the two's complement, in file order.
def integer_encode_vectors(rng):
    values = [0, 1, -1, -2, 127, 128, -128, -129, 255, 256, 4660, 32767, 32768, -32768,
              -32769, 65535, 65536, 305419896, 2**31 - 1, -(2**31)]
    values += [to_int32(rng.bits(32)) for _ in range(24)]
    rows = []
    for value in values:
        for width, code in ((1, "B"), (2, "H"), (4, "I")):
            for order, prefix in ORDERS.items():
                data = struct.pack(prefix + code, value % (1 << (8 * width)))
                rows.append("{%s, %d, %d, %s}" % (int_literal(value), width, order,
                                                  hex_bytes(data)))
    return rows


# Integer decode: sign- or zero-extension of bytes in file order.
def integer_decode_vectors(rng):
    rows = []
    layouts = ((1, True, "b"), (1, False, "B"), (2, True, "h"), (2, False, "H"),
               (4, True, "i"))
    for width, is_signed, code in layouts:
        samples = [b"\x00" * width, b"\xFF" * width, b"\x7F" + b"\xFF" * (width - 1),
                   b"\x80" + b"\x00" * (width - 1), b"\x01" + b"\x00" * (width - 1)]
        samples += [rng.bits(8 * width).to_bytes(width, "little") for _ in range(16)]
        for data in samples:
            for order, prefix in ORDERS.items():
                value = struct.unpack(prefix + code, data)[0]
                rows.append("{%s, %d, %s, %d, %s}" % (hex_bytes(data), width,
                                                      "true" if is_signed else "false",
                                                      order, int_literal(value)))
    return rows


# Unsigned long decode: an integer up to 2^31 - 1, a float above it.
def unsigned_long_decode_vectors(rng):
    patterns = [0, 1, 0x7FFFFFFF, 0x80000000, 0x80000001, 0x7FFF0000, 0x8000FFFF, 0xFFFFFFFF,
                0x12345678]
    patterns += [rng.bits(32) for _ in range(24)]
    rows = []
    for pattern in patterns:
        for order, prefix in ORDERS.items():
            data = struct.pack(prefix + "I", pattern)
            value = struct.unpack(prefix + "I", data)[0]
            is_float = value > 2147483647
            rows.append("{%s, %d, %s, %du}" % (hex_bytes(data), order,
                                               "true" if is_float else "false", value))
    return rows


# Float to unsigned long: refused unless 0.0 <= x <= 4294967295.0, else truncated.
def float_to_unsigned_long_vectors(rng):
    values = [0.0, -0.0, 0.7, 2.9, -0.5, -1.0, 1.0, 2147483647.5, 2147483648.0, 3000000000.7,
              4294967294.9, UNSIGNED_LONG_MAX, 4294967295.5, 4294967296.0, 1e300, -1e300,
              math.inf, -math.inf, math.nan, 5e-324, -5e-324]
    values += [-1e9 + rng.unit() * 6e9 for _ in range(40)]
    rows = []
    for x in values:
        refused = not (x >= 0.0) or x > UNSIGNED_LONG_MAX
        result = 0 if refused else math.trunc(x) & 0xFFFFFFFF
        rows.append("{%s, %s, %du}  // %r" % (bits_literal(double_bits(x)),
                                               "true" if refused else "false", result, x))
    return rows


def random_finite_double(rng):
    while True:
        x = double_from_bits(rng.bits(64))
        if math.isfinite(x):
            return x


# float64 encode: the binary64 bits in file order.
def float64_encode_vectors(rng):
    values = [1.0, -1.0, 0.0, -0.0, 0.1, math.inf, -math.inf, 5e-324, -5e-324,
              FLOAT64_MIN_NORMAL, 1.7976931348623157e308, 4294967295.0]
    values += [random_finite_double(rng) for _ in range(16)]
    values += [-1e6 + rng.unit() * 2e6 for _ in range(8)]
    rows = []
    for x in values:
        for order, prefix in ORDERS.items():
            rows.append("{%s, %d, %s}  // %r" % (bits_literal(double_bits(x)), order,
                                                 hex_bytes(struct.pack(prefix + "d", x)), x))
    return rows


def float32_in_clamp_range(x):
    # Where the clamp leaves the value alone, struct's rounding is the whole story.
    return x == 0.0 or FLOAT32_MIN_BOUND <= abs(x) <= FLOAT32_MAX_BOUND


# float32 encode within the clamp's identity range: round to nearest, ties to even.
def float32_encode_vectors(rng):
    values = [1.0, -1.0, 0.0, -0.0, 0.1, -0.1, 4294967295.0, 1.0 + 2.0**-24,
              1.0 + 3 * 2.0**-24, 1.0 - 2.0**-25, 16777217.0, 16777219.0, FLOAT32_MAX_BOUND,
              -FLOAT32_MAX_BOUND, FLOAT32_MIN_BOUND, -FLOAT32_MIN_BOUND, 1e-30, 123456.789]
    for _ in range(24):
        # A normal binary32 value with noise in the bits that narrowing drops.
        f = float32_from_bits(rng.bits(32))
        if not math.isfinite(f) or f == 0.0:
            continue
        noisy = double_from_bits(double_bits(f) ^ rng.bits(29))
        values.append(noisy)
    for _ in range(24):
        # Exactly halfway between two neighbouring binary32 values.
        low_bits = rng.bits(31)
        sign = rng.bits(1) << 31
        low = float32_from_bits(sign | low_bits)
        high = float32_from_bits(sign | (low_bits + 1))
        if not (math.isfinite(low) and math.isfinite(high)):
            continue
        values.append((low + high) / 2.0)
    rows = []
    for x in values:
        if not float32_in_clamp_range(x):
            continue
        for order, prefix in ORDERS.items():
            rows.append("{%s, %d, %s}  // %r" % (bits_literal(double_bits(x)), order,
                                                 hex_bytes(struct.pack(prefix + "f", x)), x))
    return rows


def classify(x, min_normal):
    if math.isinf(x):
        return "'i'", 0
    if math.isnan(x):
        return "'n'", 0
    if 0.0 < x < min_normal:
        x = min_normal
    elif -min_normal < x < 0.0:
        x = -min_normal
    return "'v'", double_bits(x)


def float_decode_rows(patterns, code, int_code, min_normal):
    rows = []
    for pattern in patterns:
        for order, prefix in ORDERS.items():
            data = struct.pack(prefix + int_code, pattern)
            x = struct.unpack(prefix + code, data)[0]
            kind, bits = classify(x, min_normal)
            rows.append("{%s, %d, %s, %s}" % (hex_bytes(data), order, kind, bits_literal(bits)))
    return rows


# float64 decode: infinity, NaN, subnormals raised to the smallest normal value.
def float64_decode_vectors(rng):
    patterns = [0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0x7FF0000000000000,
                0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,
                0x7FF7FFFFFFFFFFFF, 0x0000000000000001, 0x8000000000000001, 0x000FFFFFFFFFFFFF,
                0x800FFFFFFFFFFFFF, 0x0010000000000000, 0x8010000000000000, 0x7FEFFFFFFFFFFFFF]
    patterns += [rng.bits(64) for _ in range(16)]
    patterns += [(rng.bits(1) << 63) | rng.bits(52) for _ in range(6)]  # subnormal
    patterns += [(rng.bits(1) << 63) | 0x7FF0000000000000 | (rng.bits(52) | 1) for _ in range(6)]
    return float_decode_rows(patterns, "d", "Q", FLOAT64_MIN_NORMAL)


def float32_decode_vectors(rng):
    patterns = [0x00000000, 0x80000000, 0x3F800000, 0x7F800000, 0xFF800000, 0x7FC00000,
                0xFFC00000, 0x7F800001, 0x7FBFFFFF, 0x00000001, 0x80000001, 0x007FFFFF,
                0x807FFFFF, 0x00800000, 0x80800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x3DCCCCCD]
    patterns += [rng.bits(32) for _ in range(16)]
    patterns += [(rng.bits(1) << 31) | rng.bits(23) for _ in range(6)]  # subnormal
    patterns += [(rng.bits(1) << 31) | 0x7F800000 | (rng.bits(23) | 1) for _ in range(6)]
    return float_decode_rows(patterns, "f", "I", FLOAT32_MIN_NORMAL)


def emit(out, type_name, array_name, rows):
    out.append("inline constexpr %s %s[] = {" % (type_name, array_name))
    for row in rows:
        body, _, comment = row.partition("  // ")
        out.append("    " + body + "," + ("  // " + comment if comment else ""))
    out.append("};")
    out.append("")


def main():
    rng = SplitMix64(0x46455252)
    out = ["// Generated by make_vectors.py from Python's struct module; do not edit.",
           "// clang-format off", ""]
    emit(out, "IntegerEncodeVector", "kIntegerEncodeVectors", integer_encode_vectors(rng))
    emit(out, "IntegerDecodeVector", "kIntegerDecodeVectors", integer_decode_vectors(rng))
    emit(out, "UnsignedLongDecodeVector", "kUnsignedLongDecodeVectors",
         unsigned_long_decode_vectors(rng))
    emit(out, "FloatToUnsignedLongVector", "kFloatToUnsignedLongVectors",
         float_to_unsigned_long_vectors(rng))
    emit(out, "FloatEncodeVector", "kFloat64EncodeVectors", float64_encode_vectors(rng))
    emit(out, "FloatEncodeVector", "kFloat32EncodeVectors", float32_encode_vectors(rng))
    emit(out, "FloatDecodeVector", "kFloat64DecodeVectors", float64_decode_vectors(rng))
    emit(out, "FloatDecodeVector", "kFloat32DecodeVectors", float32_decode_vectors(rng))
    out.append("// clang-format on")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vectors.inc")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
