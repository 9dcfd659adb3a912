#!/usr/bin/python3
"""Writes ../data/reference-edits.tsv: formulas before and after a row,
column or sheet-name edit as LibreOffice Calc rewrites them, the table that
ReferenceEditOracleTests checks the workbook's own edits against.

Run once by hand with LibreOffice installed (Debian: libreoffice-calc-nogui);
the tests read the table and never run LibreOffice:
    /usr/bin/python3 RazadUved/tests/Sheet/oracles/make_reference_edit_oracle.py

The script writes an xlsx workbook (sheets Sheet1 to Sheet4 and F) holding the
formulas of FORMULAS in column A of F from row 1 and of Sheet2 from row 10,
where the edits below move them. It does so once for each naming of NAMINGS:
the four sheets are also named as people name them, like cells or columns
(Jan, Q1, FY2024, One), and the formulas and edits name them so too. For
each edit of EDITS, a LibreOffice Basic
macro run headless (soffice, one run per edit, from a profile made for the
purpose) opens the workbook, inserts or deletes whole rows or columns of one
sheet, or renames one, and saves it as xlsx again; the formula of every cell
is then read back from the saved worksheets, at the cell's place after the
edit.

LibreOffice reads a reference over whole rows or columns of several sheets
(Sheet2:Sheet3!B:C) from xlsx as a name joined to a reference, so no such
formula is in the table. Where the workbook departs from LibreOffice on
purpose, DEPARTS gives its formula and the reason; the test expects that one.

Table format: lines starting with "#" are comments; a "sheets" line gives the
workbook's sheets in order for the edits that follow it; "edit" lines give an
edit number, the sheet, the kind (rows, columns or rename), then the position
and count, or the new name; "case" lines give the edit number, the sheet, the cell
before and after the edit, the formula before, LibreOffice's formula after,
then the expected formula and the reason when the workbook departs. Tabs
separate fields; no field holds a tab or a line break.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape, unescape

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, os.pardir, "data", "reference-edits.tsv")
# The names Sheet1 to Sheet4 take in each run; F keeps its name.
NAMINGS = [
    ["Sheet1", "Sheet2", "Sheet3", "Sheet4"],
    ["Jan", "Feb", "Mar", "Apr"],
    ["Q1", "FY2024", "One", "Two"],
]

# Every formula stands on F (A1, A2, ...) and on Sheet2 (A10, A11, ...).
FORMULAS = [
    "SUM(Sheet1:Sheet3!A7)",
    "SUM(Sheet1:Sheet3!A7:B8)",
    "SUM(Sheet1:Sheet3!A4:B8)",
    "SUM(Sheet1:Sheet3!A5:B6)",
    "SUM(Sheet1:Sheet3!A5:B5)",
    "SUM(Sheet1:Sheet3!A1:B6)",
    "SUM(Sheet1:Sheet3!A3:B6)",
    "SUM(Sheet1:Sheet3!A5)",
    "SUM(Sheet3:Sheet4!A5:B6)",
    "SUM(Sheet2:Sheet3!B2:C3)",
    "SUM(Sheet1!A1:Sheet3!B6)",
    "Sheet2!A5+SUM(Sheet1:Sheet3!A1:B6)",
    "SUM(Sheet1:Sheet3!XFD1)",
    "SUM(Sheet1:Sheet3!XFC1:XFD2)",
    "SUM(Sheet2!A5:B6)",
    "Sheet2!XFD1",
    "Sheet2!XFC1",
    "SUM(Sheet2!$XFD$1)",
    "SUM(Sheet2!B1:XFD1)",
    "SUM(Sheet2!XFC1:XFD1)",
    "SUM(Sheet2!C1:XFC1)",
    "SUM(Sheet2!C1:XFB1)",
    "SUM(A5:B6)",
    "SUM(XFC1:XFD1)",
]
F_FIRST_ROW = 1
SHEET2_FIRST_ROW = 10

# (sheet, kind, position, count) or (sheet, "rename", new name).
EDITS = [
    ("Sheet2", "rows", 3, 2),
    ("Sheet2", "rows", 5, -1),
    ("Sheet2", "rows", 4, -2),
    ("Sheet2", "columns", 2, 1),
    ("Sheet2", "columns", 3, 2),
    ("Sheet2", "columns", 2, -1),
    ("Sheet1", "rows", 3, 2),
    ("Sheet3", "columns", 1, 3),
    ("Sheet4", "rows", 3, 2),
    ("Sheet3", "rename", "Third Q"),
    ("Sheet1", "rename", "January"),
]

# (edit number in EDITS, sheet as named there, cell before) -> (expected formula
# with the sheets as named there, reason).
LAST_COLUMN = ("a range ending on the last column loses a deleted column like any other range, as one ending "
               "on the last row loses a deleted row; LibreOffice keeps such an end on the last column")
# Formulas LibreOffice reads otherwise once the sheets are not named Sheet1 to
# Sheet4: for those the workbook expects what LibreOffice wrote for the first
# naming, named as the sheets are.
MISREAD = {
    "SUM(Sheet1!A1:Sheet3!B6)": "LibreOffice reads Jan!A1:Mar!B6 as Jan!A1:MAR1, taking the second sheet for "
                                "a column; the workbook reads it across the sheets, as LibreOffice reads "
                                "Sheet1!A1:Sheet3!B6",
}
DEPARTS = {
    (6, "F", "A19"): ("SUM(Sheet2!B1:XFC1)", LAST_COLUMN),
    (6, "F", "A20"): ("SUM(Sheet2!XFB1:XFC1)", LAST_COLUMN),
    (6, "Sheet2", "A28"): ("SUM(Sheet2!B1:XFC1)", LAST_COLUMN),
    (6, "Sheet2", "A29"): ("SUM(Sheet2!XFB1:XFC1)", LAST_COLUMN),
    (6, "Sheet2", "A33"): ("SUM(XFB1:XFC1)", LAST_COLUMN),
}

MACRO = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Oracle" script:language="StarBasic">
Sub Main(listPath As String)
  Dim f As Integer, line As String, parts
  f = FreeFile
  Open listPath For Input As #f
  Line Input #f, line
  Close #f
  parts = Split(line, Chr(9))
  Dim args(0) As New com.sun.star.beans.PropertyValue
  args(0).Name = &quot;Hidden&quot;
  args(0).Value = True
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(parts(0)), &quot;_blank&quot;, 0, args())
  sheet = doc.Sheets.getByName(parts(2))
  If parts(3) = &quot;rename&quot; Then
    sheet.Name = parts(4)
  Else
    n = CLng(parts(5))
    p = CLng(parts(4)) - 1
    If parts(3) = &quot;rows&quot; Then
      If n &gt; 0 Then sheet.Rows.insertByIndex(p, n) Else sheet.Rows.removeByIndex(p, -n)
    Else
      If n &gt; 0 Then sheet.Columns.insertByIndex(p, n) Else sheet.Columns.removeByIndex(p, -n)
    End If
  End If
  Dim store(0) As New com.sun.star.beans.PropertyValue
  store(0).Name = &quot;FilterName&quot;
  store(0).Value = &quot;Calc MS Excel 2007 XML&quot;
  doc.storeToURL(ConvertToURL(parts(1)), store())
  StarDesktop.terminate()
End Sub
</script:module>
"""

LIBRARY = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE library:library PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "library.dtd">
<library:library xmlns:library="http://openoffice.org/2000/library" library:name="Standard" library:readonly="false" library:passwordprotected="false">
 <library:element library:name="Oracle"/>
</library:library>
"""


def named(text, naming):
    """The text with Sheet1 to Sheet4 named as in the naming."""
    return re.sub(r"Sheet([1-4])", lambda m: naming[int(m.group(1)) - 1], text)


def write_workbook(path, naming):
    sheets = naming + ["F"]
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    package = "http://schemas.openxmlformats.org/package/2006/relationships"
    types = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'spreadsheetml.sheet.main+xml"/>'
             + "".join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.'
                       'openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % (i + 1)
                       for i in range(len(sheets)))
             + "</Types>")
    root_rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s"><Relationship Id="rId1" '
                 'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (package, relationships))
    workbook = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets>'
                "</workbook>" % (main, relationships, "".join(
                    '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (escape(name), i + 1, i + 1)
                    for i, name in enumerate(sheets))))
    workbook_rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>'
                     % (package, "".join('<Relationship Id="rId%d" Type="%s/worksheet" '
                                         'Target="worksheets/sheet%d.xml"/>' % (i + 1, relationships, i + 1)
                                         for i in range(len(sheets)))))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", root_rels)
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels)
        for i, name in enumerate(sheets):
            first = {"F": F_FIRST_ROW, naming[1]: SHEET2_FIRST_ROW}.get(name)
            rows = ""
            if first:
                rows = "".join('<row r="%d"><c r="A%d"><f>%s</f></c></row>'
                               % (first + k, first + k, escape(named(f, naming)))
                               for k, f in enumerate(FORMULAS))
            z.writestr("xl/worksheets/sheet%d.xml" % (i + 1),
                       '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s</sheetData>'
                       "</worksheet>" % (main, rows))


def read_formulas(path):
    """{sheet name: {cell: formula}} of a saved workbook."""
    out = {}
    with zipfile.ZipFile(path) as z:
        names = [unescape(n, {"&quot;": '"', "&apos;": "'"})
                 for n in re.findall(r'<sheet name="([^"]*)"', z.read("xl/workbook.xml").decode())]
        for i, name in enumerate(names):
            xml = z.read("xl/worksheets/sheet%d.xml" % (i + 1)).decode()
            out[name] = {cell: unescape(f, {"&quot;": '"', "&apos;": "'"})
                         for cell, f in re.findall(r'<c r="([A-Z]+[0-9]+)"[^>]*>\s*<f[^>]*>([^<]*)</f>', xml)}
    return out


def moved_row(row, edit, sheet):
    """The row of a cell of column A after the edit, or None when deleted."""
    edited, kind = edit[0], edit[1]
    if sheet != edited or kind != "rows":
        return row
    position, count = edit[2], edit[3]
    if row < position:
        return row
    if count > 0:
        return row + count
    return None if row < position - count else row + count


def main():
    soffice = shutil.which("soffice")
    if not soffice:
        sys.exit("LibreOffice (soffice) is not installed; Debian: apt-get install libreoffice-calc-nogui")
    work = tempfile.mkdtemp()
    try:
        profile = os.path.join(work, "profile")
        # The first start makes the profile; the macro library goes in after it.
        subprocess.run([soffice, "--headless", "--norestore", "--terminate_after_init",
                        "-env:UserInstallation=file://" + profile], check=True, timeout=300)
        library = os.path.join(profile, "user", "basic", "Standard")
        with open(os.path.join(library, "Oracle.xba"), "w", encoding="utf-8") as f:
            f.write(MACRO)
        with open(os.path.join(library, "script.xlb"), "w", encoding="utf-8") as f:
            f.write(LIBRARY)
        results = []
        for n, naming in enumerate(NAMINGS):
            source = os.path.join(work, "formulas%d.xlsx" % n)
            write_workbook(source, naming)
            for number, edit in enumerate(EDITS, start=1):
                edit = (named(edit[0], naming),) + edit[1:]
                saved = os.path.join(work, "naming%d-edit%d.xlsx" % (n, number))
                orders = os.path.join(work, "naming%d-edit%d.txt" % (n, number))
                with open(orders, "w", encoding="utf-8") as f:
                    f.write("\t".join([source, saved] + [str(x) for x in edit]) + "\n")
                # LibreOffice may crash while closing after the macro stored the
                # file; only the stored file counts.
                subprocess.run([soffice, "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
                                'macro:///Standard.Oracle.Main("%s")' % orders],
                               timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if not os.path.exists(saved):
                    sys.exit("LibreOffice did not save the result of edit %d of naming %d" % (number, n))
                results.append((naming, number, edit, read_formulas(saved)))
        version = subprocess.run([soffice, "--version"], capture_output=True, text=True).stdout.strip()
    finally:
        shutil.rmtree(work)

    with open(OUT, "w", encoding="utf-8") as out:
        out.write("# Formulas before and after an edit as LibreOffice Calc rewrites them (%s),\n" % version)
        out.write("# written by oracles/make_reference_edit_oracle.py; see its opening comment.\n")
        total = 0
        first_naming = {}  # (edit number, role, cell before) -> LibreOffice's formula for the first naming
        for naming, number, edit, after in results:
            if number == 1:
                out.write("\t".join(["sheets"] + naming + ["F"]) + "\n")
            total += 1
            out.write("\t".join(["edit", str(total)] + [str(x) for x in edit]) + "\n")
            for role, first in (("F", F_FIRST_ROW), ("Sheet2", SHEET2_FIRST_ROW)):
                sheet = named(role, naming)
                renamed = edit[2] if edit[1] == "rename" and edit[0] == sheet else sheet
                for k, formula in enumerate(FORMULAS):
                    row = moved_row(first + k, edit, sheet)
                    if row is None:
                        continue
                    written = after[renamed].get("A%d" % row)
                    if written is None:
                        sys.exit("no formula at %s!A%d after edit %d" % (renamed, row, total))
                    fields = ["case", str(total), sheet, "A%d" % (first + k), "A%d" % row, named(formula, naming),
                              written]
                    key = (number, role, "A%d" % (first + k))
                    if naming == NAMINGS[0]:
                        first_naming[key] = written
                    departs = DEPARTS.get(key)
                    if departs:
                        fields.extend([named(departs[0], naming), departs[1]])
                    elif naming != NAMINGS[0] and formula in MISREAD:
                        fields.extend([named(first_naming[key], naming), MISREAD[formula]])
                    out.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
