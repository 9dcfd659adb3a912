#!/usr/bin/env python3
"""The peer of CsvBench: Python's csv module over the same file. Reads it with
the same type inference (integer, decimal, true/false, ISO date, else text)
into a list of rows, then writes those rows with csv.writer. Prints the two
times in seconds: "READ WRITE". Usage: csv_peer.py INPUT OUTPUT"""
import csv
import datetime
import re
import sys
import time

INTEGER = re.compile(r'[+-]?(0|[1-9][0-9]*)\Z')
DECIMAL = re.compile(r'[+-]?([0-9]*\.[0-9]*|[0-9.]*[eE][+-]?[0-9]+)\Z')


def infer(field):
    if INTEGER.match(field):
        return int(field)
    if DECIMAL.match(field):
        try:
            return float(field)
        except ValueError:
            pass
    if len(field) in (4, 5) and field.lower() in ('true', 'false'):
        return field.lower() == 'true'
    if len(field) == 10 and field[4:5] == '-':
        try:
            return datetime.date.fromisoformat(field)
        except ValueError:
            pass
    return field


def main():
    source, target = sys.argv[1], sys.argv[2]
    start = time.perf_counter()
    with open(source, newline='', encoding='utf-8') as f:
        rows = [[infer(field) if field else None for field in record] for record in csv.reader(f)]
    read = time.perf_counter() - start
    start = time.perf_counter()
    with open(target, 'w', newline='', encoding='utf-8') as f:
        writer = csv.writer(f)
        for row in rows:
            writer.writerow(['' if v is None else ('TRUE' if v is True else 'FALSE' if v is False else v) for v in row])
    write = time.perf_counter() - start
    print('%.6f %.6f' % (read, write))


if __name__ == '__main__':
    main()
