#!/usr/bin/python3
"""Makes the tiny pictures under data/images with ImageMagick's convert, edits
a few JPEGs to carry what cameras and other producers write (EXIF and large
application segments, fill bytes before markers), and writes
data/images/sizes.txt with the pixel sizes ImageMagick's identify reports,
the outside reading the image sniffer must agree with.

Run by hand from the repository root (the tests never run it):
    /usr/bin/python3 RazadUved/tests/Features/oracles/make_image_fixtures.py
"""
import os
import struct
import subprocess

OUT = "RazadUved/tests/Features/data/images"
CONVERT = "/usr/bin/convert"


def convert(name, *args):
    subprocess.run([CONVERT, *args, os.path.join(OUT, name)], check=True)


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def edit_jpeg(source, name, edit):
    with open(os.path.join(OUT, source), "rb") as f:
        data = f.read()
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(edit(data))
    os.remove(os.path.join(OUT, source))


def after_soi(*segments):
    return lambda data: data[:2] + b"".join(segments) + data[2:]


def fill_before_markers(data):
    """Puts runs of FF fill bytes before every marker up to the frame header,
    as the format allows between segments."""
    out, pos = bytearray(data[:2]), 2
    while True:
        marker = data[pos + 1]
        out += b"\xff" * (1 + pos % 3)
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            out += data[pos:]
            return bytes(out)
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        out += data[pos:pos + 2 + length]
        pos += 2 + length


def segments(data):
    """The marker segments up to the start of scan, and the rest."""
    out, pos = [], 2
    while data[pos + 1] != 0xDA:
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        out.append(data[pos:pos + 2 + length])
        pos += 2 + length
    return out, data[pos:]


def tables_before_frame(data):
    """Moves the Huffman tables (C4) ahead of the frame header, which the format allows."""
    parts, rest = segments(data)
    tables = [p for p in parts if p[1] == 0xC4]
    others = [p for p in parts if p[1] != 0xC4]
    frame = next(i for i, p in enumerate(others) if 0xC0 <= p[1] <= 0xCF)
    return data[:2] + b"".join(others[:frame] + tables + others[frame:]) + rest


exif = segment(0xE1, b"Exif\0\0" + b"MM\0\x2a\0\0\0\x08" + b"\0\0" + b"\0" * 40)
icc_like = segment(0xE2, b"ICC_PROFILE\0\x01\x01" + bytes(range(256)) * 40)
comment = segment(0xFE, b"made for the image sniffer tests")
restart = segment(0xDD, b"\x00\x04")

os.makedirs(OUT, exist_ok=True)
convert("png-rgb-17x9.png", "-size", "17x9", "xc:#336699")
convert("png-gray-1x300.png", "-size", "1x300", "gradient:black-white", "-colorspace", "Gray")
convert("png-palette-interlaced-33x21.png", "-size", "33x21", "plasma:fractal", "-interlace", "PNG", "-colors", "16")
convert("png-16bit-5x4.png", "-size", "5x4", "gradient:red-blue", "-depth", "16")
convert("png-rgba-640x1.png", "-size", "640x1", "xc:rgba(10,20,30,0.5)", "-define", "png:color-type=6")
convert("jpeg-baseline-16x16.jpg", "-size", "16x16", "plasma:fractal", "-quality", "80")
convert("jpeg-progressive-45x23.jpg", "-size", "45x23", "plasma:fractal", "-interlace", "JPEG")
convert("jpeg-gray-300x2.jpg", "-size", "300x2", "gradient:", "-colorspace", "Gray")
convert("jpeg-cmyk-12x7.jpg", "-size", "12x7", "xc:orange", "-colorspace", "CMYK")
convert("tmp-tables.jpg", "-size", "9x11", "plasma:fractal", "-interlace", "JPEG")
edit_jpeg("tmp-tables.jpg", "jpeg-tables-before-frame-9x11.jpg", tables_before_frame)
convert("tmp-exif.jpg", "-size", "30x20", "plasma:fractal", "-interlace", "JPEG")
edit_jpeg("tmp-exif.jpg", "jpeg-progressive-exif-icc-30x20.jpg", after_soi(exif, icc_like, comment))
convert("tmp-fill.jpg", "-size", "21x13", "plasma:fractal")
edit_jpeg("tmp-fill.jpg", "jpeg-fill-bytes-21x13.jpg", lambda d: fill_before_markers(after_soi(restart)(d)))
convert("tmp-wide.jpg", "-size", "2000x3", "gradient:red-yellow")
edit_jpeg("tmp-wide.jpg", "jpeg-exif-2000x3.jpg", after_soi(exif))
convert("gif89a-10x6.gif", "-size", "10x6", "xc:green")
subprocess.run([CONVERT, "-size", "7x3", "xc:blue", "GIF87:" + os.path.join(OUT, "gif87a-7x3.gif")], check=True)
subprocess.run([CONVERT, "-size", "5x5", "xc:red", "-size", "3x2", "xc:blue", "-set", "page", "40x20+2+3",
                "-loop", "0", os.path.join(OUT, "gif-animated-40x20.gif")], check=True)

with open(os.path.join(OUT, "sizes.txt"), "w") as sizes:
    sizes.write("# file width height, as identify reports them (the logical screen for a GIF).\n")
    sizes.write("# Made by RazadUved/tests/Features/oracles/make_image_fixtures.py\n")
    for name in sorted(os.listdir(OUT)):
        if name == "sizes.txt":
            continue
        fmt = "%W %H" if name.endswith(".gif") else "%w %h"
        size = subprocess.run(["identify", "-format", fmt + "\n", os.path.join(OUT, name) + "[0]"], check=True,
                              capture_output=True, text=True).stdout.split()
        sizes.write("%s %s %s\n" % (name, size[0], size[1]))
