#!/usr/bin/python3
"""Writes ../data/number-display-repr.txt.gz: how the formula engine shows
100,000 doubles, with the digits taken from Python's repr(float) (the shortest
digits that read back as the same double).

Run by hand after changing the doubles or the layout rules:
    /usr/bin/python3 ScrivletCore/tests/Formula/oracles/make_repr_oracle.py

The doubles come from splitmix64 seeded with SEED; the test draws the same
sequence (formula_number_display.cpp) and compares one line per double. Four
kinds take turns: raw bit patterns (finite ones), random mantissas with
exponents from 2^-40 to 2^70, short decimals k / 10^j, and integers up to 2^62
shifted right by a random amount; each with a random sign. Every kind is built
from exactly rounded operations only, so Python and C++ draw the same values.

Layout (the engine's rules, applied to repr's digits):
- zero: "0";
- integers below 1e21 in magnitude: every digit, as "%.0f" writes them;
- magnitudes from 1e-4 below 1e21, and from 1e-7 below 1e-4: plain notation;
- the rest: d.ddd followed by "e", the sign and the exponent without leading zeros.
"""
import decimal
import gzip
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, os.pardir, "data", "number-display-repr.txt.gz")
SEED = 0x5EED_F0A7_2026
COUNT = 100_000
MASK = (1 << 64) - 1


def splitmix64(state):
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def draw(i, x):
    negative = (x >> 63) & 1
    kind = i % 4
    if kind == 0:
        bits = x
        if (bits >> 52) & 0x7FF == 0x7FF:
            bits &= ~(1 << 62)
        return from_bits(bits)
    if kind == 1:
        exponent = 1023 - 40 + (x >> 52) % 111
        return from_bits((negative << 63) | (exponent << 52) | (x & ((1 << 52) - 1)))
    value = 0.0
    if kind == 2:
        k = (x & 0xFFFFFFFF) % 1_000_000
        j = (x >> 32) % 9
        value = k / 10**j
    else:
        value = float((x & ((1 << 62) - 1)) >> ((x >> 56) % 63))
    return -value if negative else value


def digits_and_exponent(x):
    """repr's significant digits and the decimal exponent of the first one."""
    t = decimal.Decimal(repr(abs(x))).as_tuple()
    digits = "".join(map(str, t.digits)).lstrip("0")
    stripped = digits.rstrip("0")
    return stripped, t.exponent + len(digits) - 1


def plain(digits, exponent):
    if exponent < 0:
        return "0." + "0" * (-exponent - 1) + digits
    if len(digits) <= exponent + 1:
        return digits + "0" * (exponent + 1 - len(digits))
    return digits[: exponent + 1] + "." + digits[exponent + 1:]


def display(x):
    if x == 0:
        return "0"
    m = abs(x)
    sign = "-" if x < 0 else ""
    if m < 1e21 and x == math.trunc(x):
        return "%.0f" % x
    digits, exponent = digits_and_exponent(x)
    # Check the digits against repr once more: they must read back as x.
    assert float(digits[0] + "." + digits[1:] + "e" + str(exponent)) == m, (x, digits, exponent)
    if m >= 1e-7 and m < 1e21:
        return sign + plain(digits, exponent)
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + mantissa + "e" + ("-" if exponent < 0 else "+") + str(abs(exponent))


def main():
    rng = splitmix64(SEED)
    lines = [display(draw(i, next(rng))) for i in range(COUNT)]
    data = ("\n".join(lines) + "\n").encode("ascii")
    with open(OUT, "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", mtime=0, filename="") as z:
            z.write(data)


if __name__ == "__main__":
    main()
