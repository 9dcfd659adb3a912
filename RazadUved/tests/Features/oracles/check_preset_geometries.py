#!/usr/bin/python3
"""Checks that the preset geometry names in RazadUved/Features/Shape.cpp are
exactly ST_ShapeType as openpyxl (Debian's python3-openpyxl) lists it.

Run by hand from the repository root:
    /usr/bin/python3 RazadUved/tests/Features/oracles/check_preset_geometries.py
"""
import re
import sys

from openpyxl.drawing.geometry import PresetGeometry2D

source = open("RazadUved/Features/Shape.cpp").read()
table = source[source.index("names{"):source.index("};", source.index("names{"))]
ours = re.findall(r'"([A-Za-z0-9]+)"', table)
theirs = set(PresetGeometry2D.prst.values)
missing, extra = theirs - set(ours), set(ours) - theirs
print("%d names here, %d in openpyxl" % (len(ours), len(theirs)))
if missing or extra or len(ours) != len(set(ours)):
    print("missing:", sorted(missing), "extra:", sorted(extra))
    sys.exit(1)
