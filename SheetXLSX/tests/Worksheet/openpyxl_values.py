"""Prints what openpyxl reads of the value round-trip workbook, one line per
item, so that a test can compare it with what was written:
  value <label> <type> <repr of the value>      (sheet "Values": label in A, value in B)
  link <cell> <target> <location>              (sheet "Links")
  pane <xSplit> <ySplit> <topLeftCell> <activePane> <state>   (sheet "Split")
  selection <pane> <activeCell> <sqref>
Exits 2 with the error text when openpyxl refuses the file."""

import sys

import openpyxl


def main(path):
    try:
        book = openpyxl.load_workbook(path)
    except Exception as error:  # openpyxl raises many kinds
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        return 2
    for label, value in book["Values"].iter_rows(min_col=1, max_col=2, values_only=True):
        print("value", repr(label), type(value).__name__, repr(value))
    for row in book["Links"].iter_rows(min_col=1, max_col=1):
        link = row[0].hyperlink
        if link is not None:
            print("link", row[0].coordinate, repr(link.target), repr(link.location))
    view = book["Split"].sheet_view
    if view.pane is not None:
        pane = view.pane
        print("pane", pane.xSplit, pane.ySplit, pane.topLeftCell, pane.activePane, pane.state)
    for selection in view.selection:
        print("selection", selection.pane, selection.activeCell, selection.sqref)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
