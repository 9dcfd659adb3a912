#!/usr/bin/env python3
"""Writes the LaTeX cache files in cache-seeds/: the fuzzer's seed corpus and the
reader tests' fixtures. The binary property lists come from Python's plistlib,
a writer other than ours; the damaged ones are cut or changed from them.

Run from anywhere: python3 make_cache_seeds.py
"""
import os
import plistlib
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "cache-seeds")


def png(width, height, stated=None):
    """A width x height RGBA PNG with a diagonal of opaque black pixels; its header
    says `stated` (width, height) when given."""
    rows = b""
    for y in range(height):
        row = bytearray(4 * width)
        x = min(width - 1, y * width // height)
        row[4 * x + 3] = 255
        rows += b"\0" + bytes(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", *(stated or (width, height)), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def plist(entries):
    return plistlib.dumps(entries, fmt=plistlib.FMT_BINARY, sort_keys=False)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    picture = png(24, 29)
    good = {"png": picture, "w": 12.0, "h": 14.5, "b": 3.25}
    valid = plist(good)
    write("valid.mathcache", valid)
    write("integers.mathcache", plist({"png": picture, "w": 12, "h": 15, "b": 3}))
    write("extra-keys.mathcache", plist({**good, "note": "kept by someone else", "\u03c9": [1, 2]}))
    write("missing-b.mathcache", plist({"png": picture, "w": 12.0, "h": 14.5}))
    write("string-w.mathcache", plist({**good, "w": "12"}))
    write("not-png.mathcache", plist({**good, "png": b"GIF89a not a picture at all"}))
    write("png-as-string.mathcache", plist({**good, "png": "iVBORw0KGgo="}))
    write("root-array.mathcache", plistlib.dumps([good], fmt=plistlib.FMT_BINARY))
    write("xml.mathcache", plistlib.dumps(good, fmt=plistlib.FMT_XML))
    write("zero-width.mathcache", plist({**good, "w": 0.0}))
    write("huge-png.mathcache", plist({**good, "png": png(24, 29, stated=(1 << 20, 1 << 20))}))
    write("truncated.mathcache", valid[: len(valid) // 2])
    # The offset table said to lie past the end, and an object offset past the table.
    broken = bytearray(valid)
    broken[-8:] = struct.pack(">Q", len(valid) * 4)
    write("table-past-end.mathcache", bytes(broken))
    broken = bytearray(valid)
    table = struct.unpack(">Q", valid[-8:])[0]
    broken[table] = 0xFF
    write("offset-past-table.mathcache", bytes(broken))
    # A data length that claims far more bytes than there are.
    broken = bytearray(valid)
    at = valid.index(b"\x89PNG") - 3
    broken[at:at + 3] = b"\x4f\x12\x7f"
    write("length-past-end.mathcache", bytes(broken))


if __name__ == "__main__":
    main()
