#!/usr/bin/env python3
"""Makes the ZIP and deflate fixtures of the container tests.

Run once from this folder; the outputs are committed. Archives come from
Info-ZIP `zip` and from Python's zipfile, so the reader is tested against
other writers rather than against itself. manifest.tsv lists, per archive,
the entries in central-directory order (as `zipinfo -1` prints them) and the
source file whose bytes each entry must hold ("-" for a directory).
"""
import io
import os
import random
import shutil
import subprocess
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "src")
ZIPS = os.path.join(HERE, "zips")


def write_sources():
    os.makedirs(os.path.join(SRC, "folder"), exist_ok=True)
    rows = "".join(f'<row r="{i}"><c r="A{i}" t="n"><v>{i * 7 % 1000}</v></c></row>' for i in range(1, 700))
    with open(os.path.join(SRC, "sheet.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet><sheetData>' + rows +
                "</sheetData></worksheet>")
    with open(os.path.join(SRC, "text.txt"), "w", encoding="utf-8") as f:
        f.write("Grüße aus der Tabelle\n" + "".join(f"line {i}: żółw\n" for i in range(120)))
    open(os.path.join(SRC, "empty.txt"), "wb").close()
    rng = random.Random(12)
    with open(os.path.join(SRC, "folder", "noise.bin"), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(3000)))


FILES = ["sheet.xml", "text.txt", "empty.txt", "folder/", "folder/noise.bin"]


def info_zip(name, *flags, comment=None):
    out = os.path.join(ZIPS, name)
    if os.path.exists(out):
        os.remove(out)
    args = ["zip", "-q", "-X"] + list(flags) + [out] + FILES
    if comment is not None:
        subprocess.run(["zip", "-q", "-X", "-z"] + list(flags) + [out] + FILES, cwd=SRC, check=True,
                       input=comment.encode())
    else:
        subprocess.run(args, cwd=SRC, check=True)
    return out


def info_zip_stdin(name):
    out = os.path.join(ZIPS, name)
    with open(os.path.join(SRC, "sheet.xml"), "rb") as f, open(out, "wb") as o:
        subprocess.run(["zip", "-q", "-", "-"], stdin=f, stdout=o, check=True)
    return out


class Unseekable(io.RawIOBase):
    """Makes zipfile write data descriptors, as it does for pipes."""

    def __init__(self):
        self.buffer = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.buffer += b
        return len(b)


def python_zip(name, method, force_zip64=False, unseekable=False):
    out = os.path.join(ZIPS, name)
    sink = Unseekable() if unseekable else open(out, "wb")
    with zipfile.ZipFile(sink, "w", compression=method) as z:
        for entry in FILES:
            if entry.endswith("/"):
                z.writestr(zipfile.ZipInfo(entry), b"")
                continue
            with open(os.path.join(SRC, entry), "rb") as f:
                data = f.read()
            info = zipfile.ZipInfo(entry, date_time=(2024, 5, 1, 12, 0, 0))
            info.compress_type = method
            with z.open(info, "w", force_zip64=force_zip64) as w:
                w.write(data)
    if unseekable:
        with open(out, "wb") as f:
            f.write(bytes(sink.buffer))
    else:
        sink.close()
    return out


def zipinfo_names(path):
    listing = subprocess.run(["zipinfo", "-1", path], capture_output=True, check=True).stdout.decode()
    # zipinfo shows stdin's entry as "-"
    return [line for line in listing.split("\n") if line]


def main():
    write_sources()
    os.makedirs(ZIPS, exist_ok=True)
    archives = [
        info_zip("infozip-plain.zip"),
        info_zip("infozip-stored.zip", "-0"),
        info_zip("infozip-zip64.zip", "-fz"),
        info_zip("infozip-comment.zip", comment="A comment that mentions PK\x05\x06 on purpose.\n"),
        info_zip_stdin("infozip-stdin-descriptor.zip"),
        python_zip("python-deflated.zip", zipfile.ZIP_DEFLATED),
        python_zip("python-stored.zip", zipfile.ZIP_STORED),
        python_zip("python-zip64.zip", zipfile.ZIP_DEFLATED, force_zip64=True),
        python_zip("python-descriptor.zip", zipfile.ZIP_DEFLATED, unseekable=True),
    ]
    with open(os.path.join(HERE, "manifest.tsv"), "w") as m:
        for path in archives:
            base = os.path.basename(path)
            for entry in zipinfo_names(path):
                source = "-" if entry.endswith("/") else ("sheet.xml" if entry == "-" else entry)
                m.write(f"{base}\t{entry}\t{source}\n")

    # Raw deflate made by zlib through Python, for the inflater; and its text.
    text = open(os.path.join(SRC, "sheet.xml"), "rb").read()
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    with open(os.path.join(HERE, "sheet.xml.deflate"), "wb") as f:
        f.write(compressor.compress(text) + compressor.flush())


if __name__ == "__main__":
    main()
