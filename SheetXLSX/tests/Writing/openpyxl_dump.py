"""Prints what openpyxl reads from an xlsx package, as JSON, so that a test can
compare it with what was written: per sheet its title, state and every cell
that holds a value (coordinate, value type and text, number format, bold,
italic, fill colour). Exits 2 with the error text when openpyxl refuses the
file."""

import datetime
import json
import sys
import warnings

import openpyxl


def cell_value(value):
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, (int, float)):
        return ["number", value]
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return ["temporal", value.isoformat() if hasattr(value, "isoformat") else str(value)]
    return ["text", str(value)]


def main(path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            book = openpyxl.load_workbook(path)
        except Exception as error:  # openpyxl raises many kinds
            print(f"{type(error).__name__}: {error}", file=sys.stderr)
            return 2
    sheets = []
    for sheet in book.worksheets:
        cells = []
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                fill = cell.fill.fgColor.rgb if cell.fill and cell.fill.fill_type else None
                cells.append({
                    "ref": cell.coordinate,
                    "value": cell_value(cell.value),
                    "format": cell.number_format,
                    "bold": bool(cell.font.b),
                    "italic": bool(cell.font.i),
                    "fill": fill if isinstance(fill, str) else None,
                })
        sheets.append({"title": sheet.title, "state": sheet.sheet_state, "cells": cells})
    print(json.dumps({"sheets": sheets, "active": book.active.title if book.active else None,
                      "warnings": [str(w.message) for w in caught]}, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
