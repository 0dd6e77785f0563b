#!/usr/bin/env python3
"""Writes float_repr_cases.txt: binary64 bit patterns and Python's repr of each.

The runner's put must print every float exactly as repr does; this fixture
lets Python judge it. Run from this folder: python3 make_float_repr_cases.py
"""
import random
import struct


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def main():
    rng = random.Random(20240611)
    values = [0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.1 + 0.2, 1.5, 2.5e-3, 1e39, 1e-05, 1e-4,
              0.0001, 0.00009999, 1e15, 1e16, 9999999999999998.0, 999999999999999.9,
              123456789012345678.0, 3000000000.0, 4294967295.0, 2147483648.0,
              3.4028234663852886e38, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
              float("inf"), float("-inf"), float("nan"), 1 / 3, 2 / 3, 100.0, 1e22, 1e23,
              123.456, -98765.4321, 0.5, 0.25, 1e100, 1e-100, 12345678901234567890.0]
    for exponent in range(-25, 26):
        for mantissa in (1.0, 1.5, 9.999, 7.0):
            values.append(mantissa * 10.0 ** exponent)
    for _ in range(800):
        # Any bit pattern: every exponent, subnormals and NaNs included.
        pattern = rng.getrandbits(64)
        values.append(struct.unpack("<d", struct.pack("<Q", pattern))[0])
    for _ in range(800):
        # Values near the positional/scientific boundaries and short decimals.
        values.append(round(rng.uniform(-1, 1) * 10.0 ** rng.randint(-7, 18), rng.randint(0, 6)))
    for _ in range(200):
        values.append(float(rng.randint(-2**53, 2**53)))
    with open("float_repr_cases.txt", "w", encoding="ascii") as out:
        out.write("# bits (hex) and Python's repr; made by make_float_repr_cases.py\n")
        for value in values:
            out.write("%016x %s\n" % (bits(value), repr(value)))


if __name__ == "__main__":
    main()
