"""openpyxl's side of the attached-parts round trips.

  make OUT   writes a workbook with notes (authors, spaces, markup characters,
             several lines) and a bar, a line, a pie and a scatter chart
  dump FILE  prints what openpyxl reads of a package, as JSON: per sheet its
             notes (cell, text, author) and its charts (type, anchor cell,
             series references); exits 2 with the error when it refuses it
"""

import json
import sys
import warnings

import openpyxl
from openpyxl.chart import BarChart, LineChart, PieChart, Reference, ScatterChart, Series
from openpyxl.comments import Comment


def make(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Q1 Data"
    for row in range(1, 6):
        sheet.cell(row=row, column=1, value=f"item {row}")
        sheet.cell(row=row, column=2, value=row * 3)
        sheet.cell(row=row, column=3, value=row * row)
    sheet["B2"].comment = Comment("  spaced note  ", "Ann")
    sheet["C4"].comment = Comment("a <&> b\nsecond line", "Bob")
    values = Reference(sheet, min_col=2, min_row=1, max_row=5)
    labels = Reference(sheet, min_col=1, min_row=1, max_row=5)
    for kind, anchor in ((BarChart, "E2"), (LineChart, "E20"), (PieChart, "M2")):
        chart = kind()
        chart.add_data(values)
        chart.set_categories(labels)
        sheet.add_chart(chart, anchor)
    scatter = ScatterChart()
    scatter.series.append(Series(Reference(sheet, min_col=3, min_row=1, max_row=5),
                                 Reference(sheet, min_col=2, min_row=1, max_row=5)))
    sheet.add_chart(scatter, "M20")
    book.save(path)


def dump(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            book = openpyxl.load_workbook(path)
        except Exception as error:  # openpyxl raises many kinds
            print(f"{type(error).__name__}: {error}", file=sys.stderr)
            return 2
    sheets = []
    for sheet in book.worksheets:
        notes = []
        for row in sheet.iter_rows():
            for cell in row:
                if cell.comment is not None:
                    notes.append([cell.coordinate, cell.comment.text, cell.comment.author])
        charts = []
        for chart in sheet._charts:
            refs = []
            for series in chart.series:
                if series.val is not None and series.val.numRef is not None:
                    refs.append(series.val.numRef.f)
                if series.yVal is not None and series.yVal.numRef is not None:
                    refs.append(series.yVal.numRef.f)
            marker = chart.anchor._from
            charts.append([type(chart).__name__, marker.col, marker.row, refs])
        sheets.append({"title": sheet.title, "notes": notes, "charts": sorted(charts)})
    print(json.dumps(sheets, sort_keys=True))
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    sys.exit(dump(sys.argv[2]))
