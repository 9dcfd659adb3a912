#!/usr/bin/python3
"""Writes ../data/libreoffice-oracle.tsv: formulas and the values LibreOffice
Calc computes for them, the golden table that formula_libreoffice checks the
engine against.

Run once by hand with LibreOffice installed (Debian: libreoffice-calc-nogui);
the tests read the table and never run LibreOffice:
    /usr/bin/python3 ScrivletCore/tests/Formula/oracles/make_libreoffice_oracle.py

The script writes a flat OpenDocument spreadsheet: Sheet1 holds the data cells
of DATA and, from row 20 of column K on, one case formula per row, each with a
helper cell in column L that names the kind of its result (number, string,
boolean or error); Sheet2 holds SHEET2. Formulas are given in the A1 syntax
with "," between arguments (the "msoxl:" formula namespace, which LibreOffice
reads as the spreadsheet syntax the engine speaks). LibreOffice converts the
file to CSV (raw values, not as shown; numbers carry 15 significant digits)
and the script pairs each case with what LibreOffice computed.

Where the engine departs from LibreOffice on purpose, DEPARTS gives the
engine's value and the reason; the test expects that value instead.
LibreOffice's own text stays in the table beside it.

Table format: lines starting with "#" are comments; "data" lines give a
sheet, a cell, a kind (number, string, boolean, formula) and the content;
"case" lines give the case cell, the formula, LibreOffice's kind and text,
then the expected kind and text and the reason when the engine departs.
Tabs separate fields; no field holds a tab or a line break.
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr, escape

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, os.pardir, "data", "libreoffice-oracle.tsv")
FIRST_CASE_ROW = 20

# Sheet1's data: cell -> (kind, content). A1 is the text 5, not the number.
DATA = {
    "A1": ("string", "5"), "A2": ("formula", "1/0"), "A4": ("boolean", "TRUE"),
    "B1": ("string", "Apple"), "B2": ("string", "apricot"), "B3": ("string", "banana"),
    "C1": ("number", "1"), "C2": ("number", "2"), "C3": ("number", "3"), "C4": ("string", "4"),
    "D1": ("string", "x"), "D2": ("string", "X"), "D4": ("string", "y"),
    "E3": ("number", "7"), "E4": ("number", "8"),
    "F1": ("string", "a"), "F2": ("string", "ab"), "F3": ("string", "abc"),
    "G1": ("number", "2.675"), "G2": ("number", "-2.5"), "G3": ("string", "  a  b "),
    "G4": ("string", "three"),
    # Cycles: H1 and I1 refer to each other, J1 to itself, H2 to the pair.
    "H1": ("formula", "I1"), "I1": ("formula", "H1"), "J1": ("formula", "J1+1"), "H2": ("formula", "H1*2"),
    "H3": ("formula", "IF(FALSE,H3,5)"),
    # Numbers whose shortest text has more than 15 significant digits.
    "M1": ("formula", "0.1+0.2"), "M2": ("string", "apples"), "M3": ("formula", "1/3"),
}
SHEET2 = {"A1": ("number", "21"), "A2": ("formula", "A1*2")}

CASES = [
    # arithmetic and precedence
    "1+2*3", "(1+2)*3", "-2^2", "2^3^2", "2^50%", "50%", "10-4-3", "2*3/4", "7/2", "1/3", "0.1+0.2",
    "-(-3)", "+5", "2^-1", "1e3+1", "10^-3", "3%*200",
    # text and comparison
    "\"a\"&1.5", "\"x\"&A9", "\"abc\"=\"ABC\"", "\"b\">\"A\"", "1<\"A\"", "A9=\"\"", "A9=0", "C1<>C2",
    "\"a\"&\"b\"&\"c\"", "1&2", "C1&C2", "\"A\"<\"a\"",
    # conversions
    "\"3\"+4", "G4+4", "TRUE+TRUE", "A1+1", "-\"2\"", "A1*C3", "C4*2",
    # errors
    "1/0", "(1/0)+(G4+1)", "A2+1", "Sheet9!A1", "FOO(1)", "10^400",
    # references
    "Sheet2!A1", "sheet2!a1", "Sheet2!A2+1", "SUM(Sheet2!A1:A2)", "A9", "C1:C1", "C1:C3", "SUM(C3:C1)",
    # cycles
    "H1", "I1", "J1", "H2", "H3",
    # aggregates
    "SUM(C1:C3)", "SUM(A1)", "SUM(A1+0)", "SUM(\"5\",1)", "SUM(A1:A4)", "SUM(C1:C3,10)", "SUM(TRUE,A4)",
    "COUNT(A1)", "COUNT(C1:C4)", "COUNT(A1:A4)", "COUNT(\"5\",1)", "COUNTA(A1)", "COUNTA(A1:A4)", "COUNTA(E1:E4)",
    "AVERAGE(C1:C3)", "AVERAGE(E1:E4)", "MIN(C1:C3,-1)", "MAX(C1:C3,E4)", "PRODUCT(C1:C3,2)",
    # numeric functions
    "ROUND(2.675,2)", "ROUND(G1,2)", "ROUND(-2.5,0)", "ROUND(G2,0)", "ROUNDUP(1.01,1)", "ROUNDDOWN(-1.99,0)",
    "ROUND(1234,-2)", "ROUND(1.25,1.9)", "ROUNDUP(-1.11,1)", "ROUNDDOWN(1.999,2)", "ABS(-2)", "SQRT(16)",
    "POWER(2,10)", "MOD(10,0)", "MOD(-7,3)", "MOD(7,-3)", "MOD(7.5,2)", "INT(-2.5)", "INT(2.5)",
    # logical functions
    "IF(0,1)", "IF(A9,1,2)", "IF(1,A9)", "IF(C1>0,\"pos\",\"neg\")", "IF(TRUE,1,1/0)", "IFERROR(1/0,7)",
    "IFERROR(A1:A2,7)", "IFERROR(1,1/0)", "AND(1,TRUE)", "AND(1,0)", "OR(0,FALSE)", "OR(C1:C3)",
    "NOT(A9)", "NOT(0)", "NOT(1/0)",
    # criteria
    "COUNTIF(C1:C4,\">2\")", "COUNTIF(C1:C4,\">=2\")", "COUNTIF(B1:B4,\"a*\")", "COUNTIF(F1:F4,\"?b\")",
    "COUNTIF(D1:D4,\"<>x\")", "COUNTIF(D1:D4,\"x\")", "COUNTIF(E1:E4,\"\")", "COUNTIF(C1:C4,2)",
    "COUNTIF(B1:B4,\"<B\")", "COUNTIF(C1:C4,\">\")", "SUMIF(C1:C3,\">1\")", "SUMIF(B1:B3,\"a*\",C1:C3)",
    "AVERAGEIF(C1:C3,\">1\")", "AVERAGEIF(B1:B3,\"b*\",C1:C3)",
    # text functions
    "CONCATENATE(\"a\",1.5,\"b\")", "CONCAT(C1:C3)", "LEN(12.50)", "LEN(\"abc\")", "LEN(A9)", "UPPER(\"abc\")",
    "LOWER(\"ABC\")", "UPPER(TRUE)", "TRIM(G3)", "LEFT(\"abc\")", "LEFT(\"abc\",5)", "LEFT(\"abc\",2)",
    "RIGHT(\"abc\",2)", "RIGHT(\"abc\",0)", "MID(\"abcdef\",2,3)", "MID(\"abcdef\",7,1)", "MID(\"abcdef\",2,0)",
    "MID(\"abcdef\",2.9,2)", "LEFT(1/0,1)", "LEN(TRUE)",
    # the text of a number: 15 significant digits, as the General format writes it
    "M1&\" \"&M2", "UPPER(M1)", "CONCATENATE(M1)", "CONCAT(M1,M3)", "LEN(M1)", "LEN(M3)", "M3&\"\"",
    "-M3&\"\"", "2/3&\"\"", "TRIM(0.1*3)", "LOWER(1.1-1)", "LEFT(M3,4)", "RIGHT(2/3,3)", "MID(M3,3,30)",
    "123456789012345&\"\"", "1234567890123456&\"\"", "123456789012345678&\"\"", "99999999999999.99&\"\"",
    "999999999999999.9&\"\"", "1e15&\"\"", "1e20&\"\"", "1e21&\"\"", "1.5e300&\"\"", "-1e100&\"\"",
    "0.0001&\"\"", "0.00001&\"\"", "0.000012345678901234567&\"\"", "1e-10&\"\"", "1.25e-300&\"\"",
    "2^53+1&\"\"", "0.5&\"\"", "100&\"\"", "-0.1-0.2&\"\"", "1e308*10&\"\"", "10^400&\"\"",
    # departures (see DEPARTS)
    "1=TRUE", "\"A\"<FALSE", "1e308*10", "(-8)^(1/3)", "SUM()", "MIN()", "MAX()", "PRODUCT()", "AND()",
    "AVERAGE(Z1:Z3)", "IF(1)", "ABS()", "ABS(1,2)", "SQRT(-1)", "POWER(0,-1)", "LEFT(\"abc\",-1)",
    "MID(\"abcdef\",0,1)", "COUNTIF(A1:A3,B1:B2)", "SUM(A1:Z5000)", "A1:A3", "-C1:C2", "SUM(C1,)",
    "SUM(", "1+", "AND(\"x\")", "TRUE%", "COUNTIF(D1:D4,\"<>\")",
]

EXPONENT_DIGITS = "an exponent in text has at least two digits, as the General format writes it (LibreOffice writes three)"

# The engine's value where it departs from LibreOffice on purpose: kind, text, reason.
DEPARTS = {
    "1=TRUE": ("boolean", "FALSE", "TRUE and FALSE are values of their own kind, not the numbers 1 and 0"),
    "\"A\"<FALSE": ("boolean", "TRUE", "kinds order number < text < boolean < error"),
    "COUNT(A1:A4)": ("number", "0", "a boolean in a reference is no number"),
    "SUM(TRUE,A4)": ("number", "1", "a boolean in a reference is skipped; given directly, TRUE is 1"),
    "UPPER(TRUE)": ("string", "TRUE", "a boolean reads as TRUE or FALSE in text functions"),
    "LEN(TRUE)": ("number", "4", "a boolean reads as TRUE or FALSE in text functions"),
    "SUM(\"5\",1)": ("number", "6", "a text given directly that reads as a number is added"),
    "COUNTIF(C1:C4,\">2\")": ("number", "2", "a number criterion also matches texts that read as numbers"),
    "COUNTIF(C1:C4,\">=2\")": ("number", "3", "a number criterion also matches texts that read as numbers"),
    "COUNTIF(C1:C4,\">\")": ("number", "0", "a criterion of an operator alone matches nothing"),
    "Sheet9!A1": ("error", "#REF!", "an unknown sheet is #REF!"),
    "1e308*10": ("number", "inf", "+, - and * leave an infinite result as it is; only ^ gives #NUM!"),
    "(-8)^(1/3)": ("error", "#NUM!", "a negative number to a fractional power is #NUM!, as the C library's pow"),
    "MIN()": ("number", "0", "functions over numbers take no arguments and give 0"),
    "MAX()": ("number", "0", "functions over numbers take no arguments and give 0"),
    "AND()": ("error", "#VALUE!", "AND with nothing to count is #VALUE!"),
    "AVERAGE(Z1:Z3)": ("number", "0", "an average of no numbers is 0"),
    "IF(1)": ("error", "#N/A", "a wrong number of arguments is #N/A"),
    "ABS()": ("error", "#N/A", "a wrong number of arguments is #N/A (LibreOffice writes Err:511)"),
    "ABS(1,2)": ("error", "#N/A", "a wrong number of arguments is #N/A (LibreOffice writes Err:508)"),
    "SQRT(-1)": ("error", "#NUM!", "the square root of a negative number is #NUM! (LibreOffice writes Err:502)"),
    "LEFT(\"abc\",-1)": ("error", "#VALUE!", "a negative count is #VALUE! (LibreOffice writes Err:502)"),
    "MID(\"abcdef\",0,1)": ("error", "#VALUE!", "a start below 1 is #VALUE! (LibreOffice writes Err:502)"),
    "COUNTIF(A1:A3,B1:B2)": ("error", "#N/A", "a criterion must be one value"),
    "SUM(A1:Z5000)": ("error", "#REF!", "ranges hold at most 100,000 cells"),
    "SUM(C1,)": ("error", "#ERROR!", "an empty argument does not parse"),
    "SUM(": ("error", "#ERROR!", "a formula that does not parse shows #ERROR!"),
    "1+": ("error", "#ERROR!", "a formula that does not parse shows #ERROR! (LibreOffice writes Err:520)"),
    "H1": ("error", "#CYCLE!", "a cell that needs itself shows #CYCLE! (LibreOffice writes Err:522)"),
    "I1": ("error", "#CYCLE!", "a cell that needs itself shows #CYCLE! (LibreOffice writes Err:522)"),
    "J1": ("error", "#CYCLE!", "a cell that needs itself shows #CYCLE! (LibreOffice writes Err:522)"),
    "H2": ("error", "#CYCLE!", "a cell depending on a cycle shows #CYCLE! (LibreOffice writes Err:522)"),
    "123456789012345678&\"\"": ("string", "1.23456789012346E+17", EXPONENT_DIGITS),
    "1e20&\"\"": ("string", "1E+20", EXPONENT_DIGITS),
    "1e21&\"\"": ("string", "1E+21", EXPONENT_DIGITS),
    "2^53+1&\"\"": ("string", "9.00719925474099E+15", EXPONENT_DIGITS),
    "1e308*10&\"\"": ("string", "inf", "+, - and * leave an infinite result as it is, and its text is inf"),
}

# Texts compare ignoring case and criteria take "*" and "?" as wildcards, as in
# the engine (LibreOffice's defaults for a new document differ).
SETTINGS = ('<table:calculation-settings table:case-sensitive="false" table:use-wildcards="true" '
            'table:use-regular-expressions="false"/>')

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:msoxl="http://schemas.microsoft.com/office/excel/formula"')


def split_address(address):
    letters = "".join(c for c in address if c.isalpha())
    row = int(address[len(letters):])
    column = 0
    for c in letters:
        column = column * 26 + ord(c) - ord("A") + 1
    return row - 1, column - 1


def cell_xml(kind, content):
    if kind is None:
        return "<table:table-cell/>"
    if kind == "formula":
        return "<table:table-cell table:formula=%s/>" % quoteattr("msoxl:=" + content)
    if kind == "number":
        return '<table:table-cell office:value-type="float" office:value="%s"/>' % content
    if kind == "boolean":
        return '<table:table-cell office:value-type="boolean" office:boolean-value="%s"/>' % content.lower()
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % escape(content)


def table_xml(name, cells, cell=cell_xml):
    """The table of `cells` (address -> (kind, content)), each written by `cell`."""
    grid = {}
    for address, value in cells.items():
        grid[split_address(address)] = value
    rows = max(r for r, _ in grid) + 1
    columns = max(c for _, c in grid) + 1
    out = ['<table:table table:name="%s">' % name]
    for r in range(rows):
        out.append("<table:table-row>")
        out.extend(cell(*grid.get((r, c), (None, None))) for c in range(columns))
        out.append("</table:table-row>")
    out.append("</table:table>")
    return "".join(out)


def computed_sheet(tables):
    """The first sheet of a flat OpenDocument spreadsheet of `tables` (their
    XML) as LibreOffice computes it: the rows of raw values (numbers with 15
    significant digits), and LibreOffice's version."""
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit("LibreOffice (soffice) is not installed; Debian: apt-get install libreoffice-calc-nogui")
    document = ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
                'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body>'
                "<office:spreadsheet>%s%s</office:spreadsheet></office:body></office:document>"
                % (NS, SETTINGS, "".join(tables)))
    work = tempfile.mkdtemp()
    try:
        path = os.path.join(work, "oracle.fods")
        with open(path, "w", encoding="utf-8") as f:
            f.write(document)
        # Raw values (token 9 false), UTF-8 (76), every sheet (-1).
        subprocess.run([soffice, "--headless", "--norestore", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                        "--outdir", work, path], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "oracle-Sheet1.csv"), encoding="utf-8") as f:
            grid = list(csv.reader(f))
        version = subprocess.run([soffice, "--version"], capture_output=True, text=True).stdout.strip()
    finally:
        shutil.rmtree(work)
    return grid, version


def libreoffice_spelling(formula):
    """The formula as LibreOffice reads it in the spreadsheet syntax: newer
    functions carry the prefix files of that syntax give them."""
    return re.sub(r"\bCONCAT\(", "_xlfn.CONCAT(", formula)


def case_address(i):
    return "K%d" % (FIRST_CASE_ROW + i)


def kind_formula(i):
    """The helper formula beside case i, naming the kind of its result."""
    return 'IF(ISERROR({0}),"error",IF(ISLOGICAL({0}),"boolean",IF(ISTEXT({0}),"string","number")))'.format(
        case_address(i))


def main():
    sheet1 = dict(DATA)
    for i, formula in enumerate(CASES):
        row = FIRST_CASE_ROW + i
        sheet1[case_address(i)] = ("formula", libreoffice_spelling(formula))
        sheet1["L%d" % row] = ("formula", kind_formula(i))
    grid, version = computed_sheet([table_xml("Sheet1", sheet1), table_xml("Sheet2", SHEET2)])

    with open(OUT, "w", encoding="utf-8") as out:
        out.write("# Formulas and their values as LibreOffice Calc computes them (%s),\n" % version)
        out.write("# written by oracles/make_libreoffice_oracle.py; see its opening comment.\n")
        for sheet, cells in (("Sheet1", DATA), ("Sheet2", SHEET2)):
            for address, (kind, content) in cells.items():
                out.write("data\t%s\t%s\t%s\t%s\n" % (sheet, address, kind, content))
        for i, formula in enumerate(CASES):
            row = FIRST_CASE_ROW + i - 1
            text, kind = grid[row][10], grid[row][11]
            fields = ["case", case_address(i), formula, kind, text]
            if formula in DEPARTS:
                fields.extend(DEPARTS[formula])
            out.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
