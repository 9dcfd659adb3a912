#!/usr/bin/env python3
# Writes path_oracle.tsv, the table of SystemPathTests.cpp: byte strings a
# file name may be, and the text Python's file-system decoding makes of each
# (UTF-8 with "surrogateescape", os.fsdecode on Linux), independently of Qt.
# Each line: the bytes in hex, a tab, the text's UTF-16 code units in hex,
# space-separated. Run from this folder:
#   python3 make_path_oracle.py > path_oracle.tsv
import random

cases = [
    b"", b"plain.md", b"caf\xe9.md", b"caf\xc3\xa9.md", b"caf\xef\xbf\xbd.md",
    b"\xff\xfe", b"\x80", b"\xc0\xaf", b"\xc1\xbf", b"\xe0\x80\xaf", b"\xe0\xa0\x80",
    b"\xed\x9f\xbf", b"\xed\xa0\x80", b"\xed\xb3\xa9", b"\xef\xbf\xbf",
    b"\xf0\x8f\xbf\xbf", b"\xf0\x90\x80\x80", b"\xf4\x8f\xbf\xbf", b"\xf4\x90\x80\x80",
    b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xe2\x82", b"\xe2\x82A", b"\xf0\x9f\x98",
    b"\xf0\x9f\x98\x80 smile", b"a\xc3", b"\xc3\xc3\xa9", b"/tmp/\xe9t\xe9/notes \xa0.md",
]
random.seed(84)
alphabet = [0x2F, 0x2E, 0x61, 0x41, 0x20, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
            0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF]
for _ in range(400):
    length = random.randint(1, 12)
    cases.append(bytes(random.choice(alphabet) if random.random() < 0.8 else random.randint(1, 255)
                       for _ in range(length)))

for raw in cases:
    text = raw.decode("utf-8", "surrogateescape")
    assert text.encode("utf-8", "surrogateescape") == raw
    units = text.encode("utf-16-be", "surrogatepass")
    hexunits = " ".join(units[i:i + 2].hex() for i in range(0, len(units), 2))
    print(raw.hex() + "\t" + hexunits)
