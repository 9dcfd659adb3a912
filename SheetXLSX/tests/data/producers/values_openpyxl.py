"""Writes values-openpyxl.xlsx (the first argument names the file): the
values of the value round-trip tests as openpyxl writes them. openpyxl refuses
control characters other than tab and line breaks in cell text, so its file
holds only those. Run by make-value-fixtures.sh."""

import sys

import openpyxl
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.worksheet.views import Pane, Selection

NUMBERS = [
    ("smallest subnormal", 5e-324),
    ("negative subnormal", -5e-324),
    ("largest subnormal", 2.2250738585072009e-308),
    ("smallest normal", 2.2250738585072014e-308),
    ("tiny", 1e-300),
    ("negative tiny", -1e-300),
    ("huge", 1e300),
    ("largest", 1.7976931348623157e308),
    ("negative largest", -1.7976931348623157e308),
    ("negative zero", -0.0),
    ("one third", 1 / 3),
    ("a tenth", 0.1),
]
TEXTS = [
    ("literal escape", "_x0041_"),
    ("literal escaped underscore", "_x005F_"),
    ("escape inside", "x_x00e9_y"),
    ("U+0009", "c\td"),
    ("U+000A", "c\nd"),
    ("U+000D", "c\rd"),
]


def main(path):
    book = openpyxl.Workbook()
    values = book.active
    values.title = "Values"
    for row, (label, value) in enumerate(NUMBERS + TEXTS, start=1):
        values.cell(row, 1, label)
        values.cell(row, 2, value)

    links = book.create_sheet("Links")
    for row, (text, target, location) in enumerate([
        ("fragment", "https://example.com/page", "section-2"),
        ("cell of another file", "other.xlsx", "'Sheet 2'!B3"),
        ("cell here", None, "Values!A1"),
    ], start=1):
        cell = links.cell(row, 1, text)
        cell.hyperlink = Hyperlink(ref=cell.coordinate, target=target, location=location)

    split = book.create_sheet("Split")
    split["A1"] = "split"
    view = split.sheet_view
    view.pane = Pane(xSplit=3000, ySplit=2000, topLeftCell="D5", activePane="bottomRight", state="split")
    view.selection = [
        Selection(pane="topRight", activeCell="E1", sqref="E1"),
        Selection(pane="bottomLeft", activeCell="A7", sqref="A7:B8"),
        Selection(pane="bottomRight", activeCell="F9", sqref="F9:G10"),
    ]
    book.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
