#!/usr/bin/python3
"""Makes the formula corpus the tests read: formula texts exactly as three
other programs store them in their files.

  - openpyxl and libxlsxwriter each write an xlsx file holding the formulas
    of sources.txt (with the sheets and the defined name they refer to);
  - LibreOffice (headless) opens both files and saves them again, as xlsx and
    as ods, writing every formula in its own form and, for ods, in the
    OpenDocument dialect.

The formula of every cell is then read back out of the files (the <f>
elements of the xlsx worksheets, the table:formula attributes of the ods
content) into xlsx.txt and ods.txt beside this script: one formula a line,
"producer<TAB>formula", in file order, without repeats. pairs.txt holds, for
every cell, the text LibreOffice wrote into its xlsx file and the text it
wrote into its ods file: "xlsx<TAB>ods".

Run it once by hand when the sources change; the tests only read the two text
files. It needs Debian's python3-openpyxl, libxlsxwriter-dev, pkg-config, a C
compiler and libreoffice-calc-nogui.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SPREADSHEET_NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
TABLE_FORMULA = TABLE + "formula"


# Sheets named like cells or columns, for references across sheets
# (Jan:Mar!B2); write_xlsxwriter.c adds the same.
SPAN_SHEETS = ["Jan", "Feb", "Mar", "Q1", "Q2", "Q4", "FY2024", "FY2025", "One", "Two"]


def source_formulas():
    with open(os.path.join(HERE, "sources.txt"), encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def write_openpyxl(path, formulas):
    from openpyxl import Workbook
    from openpyxl.workbook.defined_name import DefinedName

    workbook = Workbook()
    sheet = workbook.active
    sheet.title = "Sheet1"
    data = workbook.create_sheet("Data")
    workbook.create_sheet("My Sheet")
    workbook.create_sheet("It's")
    workbook.create_sheet("2024")
    for name in SPAN_SHEETS:
        workbook.create_sheet(name)
    data["A1"] = 1
    rate = DefinedName("Rate", attr_text="Data!$A$1")
    try:
        workbook.defined_names["Rate"] = rate  # openpyxl 3.1
    except (TypeError, AttributeError):
        workbook.defined_names.append(rate)  # openpyxl 3.0
    for row, formula in enumerate(formulas, start=21):
        sheet.cell(row=row, column=6, value="=" + formula)
    workbook.save(path)


def write_xlsxwriter(path, work):
    program = os.path.join(work, "write_xlsxwriter")
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "xlsxwriter"], text=True).split()
    subprocess.check_call(["cc", os.path.join(HERE, "write_xlsxwriter.c"), "-o", program] + flags)
    subprocess.check_call([program, os.path.join(HERE, "sources.txt"), path])


def libreoffice(source, target_format, outdir, work):
    os.makedirs(outdir, exist_ok=True)
    profile = "file://" + os.path.join(work, "lo-profile")
    subprocess.check_call(
        ["soffice", "--headless", "--norestore", "-env:UserInstallation=" + profile,
         "--convert-to", target_format, "--outdir", outdir, source],
        stdout=subprocess.DEVNULL)
    name = os.path.splitext(os.path.basename(source))[0] + "." + target_format
    return os.path.join(outdir, name)


def column_number(letters):
    number = 0
    for c in letters:
        number = number * 26 + ord(c) - ord("A") + 1
    return number


def xlsx_formulas(path):
    """(sheet index, row, column, formula) of every formula cell, in file order."""
    with zipfile.ZipFile(path) as package:
        sheets = [n for n in package.namelist() if n.startswith("xl/worksheets/sheet") and n.endswith(".xml")]
        sheets.sort(key=lambda n: int(n[len("xl/worksheets/sheet"):-len(".xml")]))
        for index, name in enumerate(sheets):
            for cell in ET.fromstring(package.read(name)).iter(SPREADSHEET_NS + "c"):
                element = cell.find(SPREADSHEET_NS + "f")
                if element is None or not element.text:
                    continue
                reference = cell.get("r")
                letters = reference.rstrip("0123456789")
                yield index, int(reference[len(letters):]), column_number(letters), element.text


def ods_formulas(path):
    """(sheet index, row, column, formula) of every formula cell, in file order."""
    def repeat(element, attribute):
        return int(element.get(TABLE + attribute, "1"))

    with zipfile.ZipFile(path) as package:
        content = ET.fromstring(package.read("content.xml"))
        for index, table in enumerate(content.iter(TABLE + "table")):
            row = 1
            for table_row in table.iter(TABLE + "table-row"):
                column = 1
                for cell in table_row:
                    if cell.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                        continue
                    formula = cell.get(TABLE_FORMULA)
                    if formula:
                        yield index, row, column, formula
                    column += repeat(cell, "number-columns-repeated")
                row += repeat(table_row, "number-rows-repeated")


def texts(cells):
    return [formula for _, _, _, formula in cells]


def pairs(xlsx_cells, ods_cells):
    """The xlsx and ods text of each cell both files hold a formula in."""
    by_cell = {cell[:3]: cell[3] for cell in ods_cells}
    return [(formula, by_cell[cell[:3]]) for cell in xlsx_cells if cell[:3] in by_cell for formula in [cell[3]]]


def write_lines(name, entries):
    """Writes tab-separated entries, each once, in order."""
    seen = set()
    lines = []
    for entry in entries:
        if any(c in field for field in entry for c in "\t\r\n"):
            print(f"skipped (line break or tab): {entry!r}", file=sys.stderr)
            continue
        if entry in seen:
            continue
        seen.add(entry)
        lines.append("\t".join(entry) + "\n")
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        f.writelines(lines)
    print(f"{name}: {len(lines)} lines")


def main():
    formulas = source_formulas()
    work = tempfile.mkdtemp(prefix="formula-corpus-")
    try:
        by_openpyxl = os.path.join(work, "openpyxl.xlsx")
        by_xlsxwriter = os.path.join(work, "xlsxwriter.xlsx")
        write_openpyxl(by_openpyxl, formulas)
        write_xlsxwriter(by_xlsxwriter, work)
        xlsx_entries = [("openpyxl", f) for f in texts(xlsx_formulas(by_openpyxl))]
        xlsx_entries += [("libxlsxwriter", f) for f in texts(xlsx_formulas(by_xlsxwriter))]
        ods_entries = []
        pair_entries = []
        for source in (by_openpyxl, by_xlsxwriter):
            resaved = libreoffice(source, "xlsx", os.path.join(work, "lo-" + os.path.basename(source)), work)
            converted = libreoffice(source, "ods", os.path.join(work, "lo-ods"), work)
            # LibreOffice reading its own ods back and saving it as xlsx.
            from_ods = libreoffice(converted, "xlsx", os.path.join(work, "lo-from-ods"), work)
            resaved_cells = list(xlsx_formulas(resaved))
            converted_cells = list(ods_formulas(converted))
            xlsx_entries += [("libreoffice", f) for f in texts(resaved_cells) + texts(xlsx_formulas(from_ods))]
            ods_entries += [("libreoffice", f) for f in texts(converted_cells)]
            pair_entries += pairs(resaved_cells, converted_cells)
        write_lines("xlsx.txt", xlsx_entries)
        write_lines("ods.txt", ods_entries)
        write_lines("pairs.txt", pair_entries)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
