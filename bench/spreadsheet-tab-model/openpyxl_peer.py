"""The peer of the spreadsheet tab's model benchmark: openpyxl doing what the
tab does with the same cells, timed by itself. Prints milliseconds per run.

    openpyxl_peer.py write ROWS COLUMNS RUNS   build, then save an xlsx
    openpyxl_peer.py copy ROWS COLUMNS RUNS    build, then copy the sheet
"""
import os
import sys
import tempfile
import time

import openpyxl


def build(rows, columns):
    book = openpyxl.Workbook()
    sheet = book.active
    for row in range(1, rows + 1):
        for column in range(1, columns + 1):
            if column % 10 == 0:
                sheet.cell(row=row, column=column, value="=A%d*2" % row)
            elif column % 3 == 0:
                sheet.cell(row=row, column=column, value="item %d" % ((row * 7 + column) % 1000))
            else:
                sheet.cell(row=row, column=column, value=row * column)
    return book


def main():
    what, rows, columns, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    book = build(rows, columns)
    elapsed = 0.0
    for _ in range(runs):
        if what == "write":
            with tempfile.TemporaryDirectory() as folder:
                start = time.perf_counter()
                book.save(os.path.join(folder, "draft.xlsx"))
                elapsed += time.perf_counter() - start
        else:
            start = time.perf_counter()
            book.copy_worksheet(book.active)
            elapsed += time.perf_counter() - start
            del book[book.sheetnames[-1]]
    print("%.3f" % (elapsed * 1000.0 / runs))


main()
