#!/usr/bin/env python3
"""Checks a pptx written by the deck tool: the package parts a presentation
reader needs, every XML part well-formed, and the slide titles in order.

usage: check_pptx.py <file.pptx> <title> [<title> ...]
"""
import sys
import zipfile
import xml.etree.ElementTree as ET

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def fail(message):
    print(message)
    sys.exit(1)


def main():
    path, titles = sys.argv[1], sys.argv[2:]
    package = zipfile.ZipFile(path)
    if package.testzip() is not None:
        fail("a ZIP entry has a bad CRC")
    names = set(package.namelist())
    for needed in ["[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
                   "ppt/slideMasters/slideMaster1.xml", "ppt/slideLayouts/slideLayout1.xml", "ppt/theme/theme1.xml"]:
        if needed not in names:
            fail("missing part " + needed)
    parsed = {name: ET.fromstring(package.read(name)) for name in names if name.endswith((".xml", ".rels"))}
    types = parsed["[Content_Types].xml"]
    overrides = {o.get("PartName") for o in types}
    rels = {r.get("Id"): r.get("Target") for r in parsed["ppt/_rels/presentation.xml.rels"].iter(REL + "Relationship")}
    slides = []
    for slide_id in parsed["ppt/presentation.xml"].iter(P + "sldId"):
        part = "ppt/" + rels[slide_id.get(R + "id")]
        if part not in names or "/" + part not in overrides:
            fail("slide part not in the package or its content types: " + part)
        slide_rels = parsed[part.replace("slides/", "slides/_rels/") + ".rels"]
        for rel in slide_rels.iter(REL + "Relationship"):
            target = rel.get("Target").replace("../", "ppt/")
            if target not in names:
                fail(part + " refers to a missing part " + target)
        first_text = next((t.text or "" for t in parsed[part].iter(A + "t")), "")
        slides.append(first_text)
    if slides != titles:
        fail("slide titles %r, expected %r" % (slides, titles))
    print("ok: %d slides" % len(slides))


main()
