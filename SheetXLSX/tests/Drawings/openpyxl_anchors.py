"""Prints the anchors of every drawing part of an xlsx package as openpyxl's
drawing reader reads them, one line each (the two-cell anchors, then the
one-cell and the absolute ones, each in document order): the object
("chart", "picture", "shape" or "group"), the anchor's kind and its cells
("twoCell oneCell D3:F8", "oneCell D3", "absolute"), the cells as A1 names
of the markers (0-based in the part). Reads the parts through openpyxl's
SpreadsheetDrawing, which needs no image library. Exits 2 with the error
when openpyxl refuses a part."""

import sys
import zipfile

from openpyxl.drawing.spreadsheet_drawing import SpreadsheetDrawing
from openpyxl.utils import get_column_letter
from openpyxl.xml.functions import fromstring


def cell(marker):
    return "%s%d" % (get_column_letter(marker.col + 1), marker.row + 1)


def main(path):
    with zipfile.ZipFile(path) as package:
        names = sorted(n for n in package.namelist() if n.startswith("xl/drawings/drawing") and n.endswith(".xml"))
        for name in names:
            try:
                drawing = SpreadsheetDrawing.from_tree(fromstring(package.read(name)))
            except Exception as error:  # openpyxl refuses the part
                print("%s: %s" % (name, error))
                sys.exit(2)
            anchors = drawing.twoCellAnchor + drawing.oneCellAnchor + drawing.absoluteAnchor
            for anchor in anchors:
                if anchor.graphicFrame is not None:
                    what = "chart"
                elif anchor.pic is not None:
                    what = "picture"
                elif anchor.grpSp is not None:
                    what = "group"
                else:
                    what = "shape"
                kind = type(anchor).__name__
                if kind == "TwoCellAnchor":
                    print("%s twoCell %s %s:%s" % (what, anchor.editAs, cell(anchor._from), cell(anchor.to)))
                elif kind == "OneCellAnchor":
                    print("%s oneCell %s" % (what, cell(anchor._from)))
                else:
                    print("%s absolute" % what)


if __name__ == "__main__":
    main(sys.argv[1])
