#!/usr/bin/env python3
"""The peers of CsvBench over the same file, with Debian's python3-pandas:
pandas' read_csv into a frame as a user calls it (header=None, as the file
has none; its own inference of integers, decimals and true/false, and no
dates, as pandas infers none by itself), then that frame written back with
to_csv. Python's csv.reader walking every field without converting any is
the floor: no reader of CSV does less.
Prints one line per run with the three times in seconds: "PARSE READ WRITE".
Usage: csv_peer.py INPUT OUTPUT [RUNS]"""
import csv
import sys
import time

import pandas


def run(source, target):
    start = time.perf_counter()
    fields = 0
    with open(source, newline='', encoding='utf-8') as f:
        for record in csv.reader(f):
            fields += len(record)
    parse = time.perf_counter() - start
    start = time.perf_counter()
    frame = pandas.read_csv(source, header=None)
    read = time.perf_counter() - start
    if frame.size != fields:
        sys.exit('pandas read %d fields, csv.reader %d' % (frame.size, fields))
    start = time.perf_counter()
    frame.to_csv(target, header=False, index=False)
    write = time.perf_counter() - start
    print('%.6f %.6f %.6f' % (parse, read, write), flush=True)


def main():
    source, target = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    for _ in range(runs):
        run(source, target)


if __name__ == '__main__':
    main()
