"""Reads every cell of an xlsx file with openpyxl's read-only mode (Debian
python3-openpyxl) and prints "CELLS SECONDS PEAK_KB". Usage: read-openpyxl.py FILE"""
import sys
import time

import openpyxl

start = time.perf_counter()
cells = 0
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        for value in row:
            if value is not None:
                cells += 1
seconds = time.perf_counter() - start
# The peak of this address space alone: the rusage figure the benchmark would
# otherwise see starts from the size of the process that spawned us.
with open("/proc/self/status") as status:
    peak = next(line.split()[1] for line in status if line.startswith("VmHWM:"))
print(cells, seconds, peak)
