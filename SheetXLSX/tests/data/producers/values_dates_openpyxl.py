"""Writes values-dates-openpyxl.xlsx (the first argument names the file):
twelve numbers no calendar holds (past the last day, past what milliseconds
count, below the first day) under twelve date, time and elapsed-time formats,
one number a row and one format a column. Run by make-value-fixtures.sh."""

import sys

import openpyxl

NUMBERS = [1e15, 1e19, -1e19, 1.2e11, 1.0675e11, 1e300, -1e300, -1, -0.25, -1000.5, -2958465.5, 2958466.75]
FORMATS = [
    "yyyy-mm-dd", "yyyy-mm-dd h:mm:ss", "d-mmm-yy", "mm-dd-yy", "h:mm", "h:mm:ss AM/PM",
    "mm:ss.0", "[h]:mm:ss", "[mm]:ss.00", "[ss]", "[h]:mm", "m/d/yy h:mm",
]

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Dates"
for row, number in enumerate(NUMBERS, 1):
    for column, code in enumerate(FORMATS, 1):
        cell = sheet.cell(row=row, column=column, value=number)
        cell.number_format = code
book.save(sys.argv[1])
