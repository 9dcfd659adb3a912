#!/usr/bin/python3
"""Writes ../data/live-values-oracle.tsv: formulas over typed cells (dates,
times, numbers, texts that read as numbers, padded texts, truth values,
errors, empty cells) and the values LibreOffice Calc computes for them, the
table that LiveValuesOracleTests checks the spreadsheet tab's live values
against.

Run once by hand with LibreOffice installed (Debian: libreoffice-calc-nogui);
the tests read the table and never run LibreOffice for it:
    /usr/bin/python3 OrvelBramil/SpreadsheetTab/tests/oracles/make_live_values_oracle.py

The script writes a flat OpenDocument spreadsheet (with the helpers of the
formula engine's own oracle, ScrivletCore/tests/Formula/oracles): Sheet1 holds the typed
cells of DATA (an error cell is a formula giving that error, the way
LibreOffice holds one) and, from row 20 of column K on, one case formula per
row, each with a helper cell in column L naming the kind of its result
(number, string, boolean or error). Formulas are given in the A1 syntax with
"," between arguments (the "msoxl:" formula namespace). LibreOffice converts
the file to CSV (raw values, numbers with 15 significant digits) and the
script pairs each case with what LibreOffice computed.

Where the tab departs from LibreOffice because the formula engine has a rule
of its own, DEPARTS gives the tab's value and that rule; the test expects the
tab's value. LibreOffice's own result stays in the table beside it.

Table format: lines starting with "#" are comments; "data" lines give a cell,
a kind (number, text, boolean, date, datetime, time, error) and the content;
"case" lines give the case cell, the formula, LibreOffice's kind and text,
then the expected kind and text and the rule when the tab departs. Tabs
separate fields; no field holds a tab or a line break.
"""
import os
import sys
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, os.pardir, "data", "live-values-oracle.tsv")

# The formula engine's own oracle writes the document and runs LibreOffice.
sys.path.insert(0, os.path.join(HERE, *[os.pardir] * 4, "ScrivletCore", "tests", "Formula", "oracles"))
import make_libreoffice_oracle as engine  # noqa: E402

# Sheet1's typed cells: cell -> (kind, content). Column F stays empty.
DATA = {
    "A1": ("date", "2024-03-01"), "A2": ("date", "2024-03-31"), "A3": ("datetime", "2024-03-01T18:00:00"),
    "A4": ("time", "12:30:00"), "A5": ("time", "06:00:00"),
    "B1": ("number", "1200"), "B2": ("number", "1350.5"), "B3": ("number", "-2.5"), "B4": ("number", "0.1"),
    "B5": ("number", "99957.9331"),
    "C1": ("text", "5"), "C2": ("text", "  a  b "), "C3": ("text", " 7 "), "C4": ("text", "abc"),
    "C5": ("text", "TRUE"),
    "D1": ("boolean", "TRUE"), "D2": ("boolean", "FALSE"),
    "E1": ("error", "#DIV/0!"), "E2": ("error", "#N/A"),
    "G1": ("number", "3"), "G2": ("number", "4"),
}

# The formula LibreOffice computes each error with.
ERROR_FORMULAS = {"#DIV/0!": "1/0", "#N/A": "NA()"}

CASES = [
    # dates and times as serial numbers
    "A1+1", "A2-A1", "SUM(A1:A2)", "A3-A1", "A4*24", "A4+A5", "INT(A3)", "MOD(A3,1)", "ROUND(A4*24*60,0)",
    "COUNT(A1:A5)", "MAX(A1:A2)", "A1<A2", "COUNTIF(A1:A5,\">45352\")",
    # numbers in full
    "SUM(B1:B5)", "AVERAGE(B1:B5)", "B1*B2", "B5/3", "B4*3", "B1/B2", "B3*B4", "ROUND(B5/7,4)",
    "SUMIF(B1:B5,\">1000\")", "SUM(B1:B2)/COUNT(B1:B2)",
    # texts: one that reads as a number stays text, padded ones keep their blanks
    "SUM(C1:C5)", "C1+1", "C1*2", "LEN(C2)", "TRIM(C2)", "LEN(C3)", "C3+0", "COUNT(C1:C5)", "COUNTA(C1:C5)",
    "C4&C1", "UPPER(C4)", "MID(C2,3,2)", "C1=5",
    # truth values
    "D1+D2", "AND(D1,D2)", "IF(D1,\"yes\",\"no\")", "COUNT(D1:D2)",
    # errors
    "E1+1", "IFERROR(E2,\"none\")", "SUM(E1,B1)", "COUNTA(E1:E2)",
    # empty cells
    "F1", "F1+1", "LEN(F1)", "SUM(F1:F5)", "COUNTA(F1:F5)", "F1=0", "F1=\"\"", "IF(F1,1,2)",
    "G1&G2",
]

# The tab's value where the formula engine has a rule of its own: kind, text, rule.
DEPARTS = {
    "COUNT(D1:D2)": ("number", "0", "COUNT counts only numbers among the cells of a reference, not truth values"),
}


def paragraph(text):
    # Every blank as its own element: ODF collapses blanks in plain text.
    return "<text:p>%s</text:p>" % "".join("<text:s/>" if c == " " else escape(c) for c in text)


def cell_xml(kind, content):
    """The engine's cells, and dates, times, errors and texts that keep their blanks."""
    if kind == "error":
        return engine.cell_xml("formula", ERROR_FORMULAS[content])
    if kind in ("date", "datetime"):
        return '<table:table-cell office:value-type="date" office:date-value="%s"/>' % content
    if kind == "time":
        hours, minutes, seconds = content.split(":")
        return '<table:table-cell office:value-type="time" office:time-value="PT%sH%sM%sS"/>' % (hours, minutes, seconds)
    if kind == "text":
        return '<table:table-cell office:value-type="string">%s</table:table-cell>' % paragraph(content)
    return engine.cell_xml(kind, content)


def main():
    sheet1 = dict(DATA)
    for i, formula in enumerate(CASES):
        row = engine.FIRST_CASE_ROW + i
        sheet1[engine.case_address(i)] = ("formula", formula)
        sheet1["L%d" % row] = ("formula", engine.kind_formula(i))
        # The raw number, whatever format LibreOffice gave the result (a date's serial).
        sheet1["M%d" % row] = ("formula", 'IF(L{0}="number",K{0}*1,"")'.format(row))
    grid, version = engine.computed_sheet([engine.table_xml("Sheet1", sheet1, cell_xml)])

    with open(OUT, "w", encoding="utf-8") as out:
        out.write("# Formulas over typed cells and their values as LibreOffice Calc computes them (%s),\n" % version)
        out.write("# written by oracles/make_live_values_oracle.py; see its opening comment.\n")
        for address, (kind, content) in DATA.items():
            out.write("data\t%s\t%s\t%s\n" % (address, kind, content))
        for i, formula in enumerate(CASES):
            row = engine.FIRST_CASE_ROW + i - 1
            kind = grid[row][11]
            text = grid[row][12] if kind == "number" else grid[row][10]
            fields = ["case", engine.case_address(i), formula, kind, text]
            if formula in DEPARTS:
                fields.extend(DEPARTS[formula])
            out.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
