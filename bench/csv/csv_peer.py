#!/usr/bin/env python3
"""The peers of CsvBench over the same file, with Debian's python3-pandas:
pandas' read_csv into a typed frame (its own inference of integers, decimals
and true/false; the ISO dates of the fourth column named, as a user who knows
the file would, since pandas infers no dates by itself), then that frame
written back with to_csv. Python's csv.reader walking every field without
converting any is the floor: no reader of CSV does less.
Prints the three times in seconds: "PARSE READ WRITE". Usage: csv_peer.py INPUT OUTPUT"""
import csv
import sys
import time

import pandas


def main():
    source, target = sys.argv[1], sys.argv[2]
    start = time.perf_counter()
    fields = 0
    with open(source, newline='', encoding='utf-8') as f:
        for record in csv.reader(f):
            fields += len(record)
    parse = time.perf_counter() - start
    start = time.perf_counter()
    frame = pandas.read_csv(source, header=None, parse_dates=[3])
    read = time.perf_counter() - start
    if frame.size != fields:
        sys.exit('pandas read %d fields, csv.reader %d' % (frame.size, fields))
    start = time.perf_counter()
    frame.to_csv(target, header=False, index=False)
    write = time.perf_counter() - start
    print('%.6f %.6f %.6f' % (parse, read, write))


if __name__ == '__main__':
    main()
