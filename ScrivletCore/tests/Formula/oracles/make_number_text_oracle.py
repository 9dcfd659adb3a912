#!/usr/bin/python3
"""Writes ../data/number-text-libreoffice.txt.gz: the text LibreOffice Calc
makes of 100,000 doubles when a formula joins them to text (=A1&""), the
table formula_values checks the engine's number text against.

Run by hand with LibreOffice installed (Debian: libreoffice-calc-nogui) after
changing the doubles; the tests read the table and never run LibreOffice:
    /usr/bin/python3 ScrivletCore/tests/Formula/oracles/make_number_text_oracle.py

The doubles come from splitmix64 seeded with SEED; the test draws the same
sequence (formula_values.cpp) and compares one line per double. Four kinds
take turns: raw bit patterns (finite ones), random mantissas with exponents
from 2^-40 to 2^70, short decimals k / 10^j, and integers up to 2^62 shifted
right by a random amount; each with a random sign. Every kind is built from
exactly rounded operations only, so Python and C++ draw the same values. Each
double reaches LibreOffice as repr's digits, which read back as that double.

One departure is written into the table: LibreOffice writes an exponent with
at least three digits (1E+020), the engine with at least two (1E+20), as the
sheet's General format and other spreadsheets do.
"""
import gzip
import os
import re
import struct

import make_libreoffice_oracle

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, os.pardir, "data", "number-text-libreoffice.txt.gz")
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


def libreoffice_texts(values):
    """What LibreOffice makes of each value joined to text."""
    cells = {}
    for i, x in enumerate(values):
        cells["A%d" % (i + 1)] = ("number", repr(x))
        cells["B%d" % (i + 1)] = ("formula", 'A%d&""' % (i + 1))
    grid, _ = make_libreoffice_oracle.computed_sheet([make_libreoffice_oracle.table_xml("Sheet1", cells)])
    texts = [row[1] for row in grid]
    assert len(texts) == len(values)
    return [re.sub(r"E([+-])0*(\d\d+)$", r"E\1\2", t) for t in texts]


def main():
    rng = splitmix64(SEED)
    lines = libreoffice_texts([draw(i, next(rng)) for i in range(COUNT)])
    data = ("\n".join(lines) + "\n").encode("ascii")
    with open(OUT, "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", mtime=0, filename="") as z:
            z.write(data)


if __name__ == "__main__":
    main()
