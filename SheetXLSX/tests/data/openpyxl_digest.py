"""The SHA-256 of what openpyxl's read-only mode reports for every cell of a
file: one line per cell with a value, in reading order, "REF<TAB>VALUE<LF>",
numbers as Python prints them (int or float repr), texts as they are. The
reading tests compute the same digest over their own reading.
Usage: openpyxl_digest.py FILE"""
import hashlib
import sys

import openpyxl

digest = hashlib.sha256()
count = 0
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            digest.update(("%s\t%s\n" % (cell.coordinate, cell.value if isinstance(cell.value, str)
                                          else repr(cell.value))).encode("utf-8"))
            count += 1
print("%s\t%d" % (digest.hexdigest(), count))
