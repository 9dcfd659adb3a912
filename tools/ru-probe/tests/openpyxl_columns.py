"""Prints the column records openpyxl reads from the first sheet of an xlsx
package, one line each: "KEY MIN MAX WIDTH HIDDEN"."""

import sys

import openpyxl

sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for key, record in sorted(sheet.column_dimensions.items(), key=lambda item: item[1].min or 0):
    print(key, record.min, record.max, record.width, record.hidden)
