#!/usr/bin/python3
"""Writes ../data/number-format-oracle.tsv: how a desktop spreadsheet shows numbers
through number-format codes, taken from LibreOffice Calc run headless.

Run once by hand (Debian's libreoffice-calc-nogui; the tests never run it):
    /usr/bin/python3 RazadUved/tests/Model/oracles/make_number_format_oracle.py

The script writes an xlsx package (one cell per case, each with its code as
a custom number format), has LibreOffice convert it to CSV with the cells
"as shown" in the en-US locale, and pairs each shown text with its case.

Left out on purpose, where LibreOffice departs from the spreadsheet the xlsx
format comes from and the library follows the latter (see `departs` below):
- "General" and "@" (LibreOffice shows up to its standard precision, not
  within eleven characters);
- dates before 1900-03-01 (LibreOffice has no phantom 1900-02-29: serial 1 is
  1899-12-31 there, 1900-01-01 in the file format's own spreadsheet);
- and the cases that `departs` names, each with its reason.

Table format: a header line, then one case a line: code, value (shortest
round-trip text), shown text, separated by tabs; backslash escapes \\t, \\n
and \\\\ in the code and the text.
"""
import csv
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, os.pardir, "data", "number-format-oracle.tsv")

NUMBER_VALUES = [
    0, 1, -1, 0.5, -0.5, 0.25, 1.5, 2 / 3, -2 / 3, 0.1, 0.001, 0.0001234, 12.345, -12.345, 100, 999.95,
    1234.5678, -1234.5678, 999999, 1000000, 123456789, 0.99999, 1e-7, 1.23e10, 3.14159265358979, 0.0625,
    7.125, -0.004, 2.5, -2.5, 0.045, 100000, 5.55, -0.0625,
]

NUMBER_CODES = [
    # built-in codes of the file format
    "0", "0.00", "#,##0", "#,##0.00", '"$"#,##0_);("$"#,##0)', '"$"#,##0_);[Red]("$"#,##0)',
    '"$"#,##0.00_);("$"#,##0.00)', '"$"#,##0.00_);[Red]("$"#,##0.00)', "0%", "0.00%", "0.00E+00", "# ?/?",
    "# ??/??", "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)", "#,##0.00_);(#,##0.00)", "#,##0.00_);[Red](#,##0.00)",
    '_(* #,##0_);_(* \\(#,##0\\);_(* "-"_);_(@_)', '_("$"* #,##0_);_("$"* \\(#,##0\\);_("$"* "-"_);_(@_)',
    '_(* #,##0.00_);_(* \\(#,##0.00\\);_(* "-"??_);_(@_)', "##0.0E+0",
    # fractions, fixed denominators among them
    "?/?", "# ?/2", "# ?/4", "# ?/8", "# ??/16", "?/10", "?/20", "?/100", "# ?/10", "# ??/100", "0 ?/100", "??/100",
    "?/1000", "# ???/???", "???/???", "# ?/3",
    # scientific and engineering exponents
    "0.0E+0", "00.0E+0", "000.0E+0", "#0.0E+0", "##0.00E+00", "###.##E+00", "0E+0", "0.000E-00", "#.##E+0",
    "00E+00",
    # conditions, with and without a sign of their own
    "[<0]-0;0", "[<0]-0.0;0.0", "[<0]0;0", "[<0]\"(\"0\")\";0", "[>=100]0;[<0]-0.00;0.00", "[<-5]-0.0;[>5]0.0;0.00",
    "[>100]#,##0;#,##0.00", "[=0]\"zero\";0", "[Red][<0]-0.0;[Blue]0.0", "[<=-1]\"low \"0;[>=1]\"high \"0;0.0",
    # sections
    "#,##0;(#,##0)", "0.00;[Red]-0.00", '0;-0;"zero"', "0.0;-0.0;0.0", "0;0", '0.0;(0.0);"-"',
    # percent, scaling, grouping, padding, literals
    "0.0%", "#,##0,", '#,##0,,"M"', "0.0,,", "000000", "00.000", "#.###", "?.???", "#,###.##", "0.#", "#", ".00",
    "#.#", "??0.0??", '0 "units"', '"$"#,##0.00', "#,##0.00 ;(#,##0.00)", "0.00\\ \\x", "#,##0.0 \\%",
    "0.000", "#,##0.000", "#,##0.00;[Red]-#,##0.00", "0.00%;-0.00%", '"Total: "0.00', "# ?/5", "# ??/32",
    "###0.0E+0", "0.0E+00",
]

DATE_VALUES = [
    0.5, 0.25, 0.999999, 0.00001, 61, 61.5, 45292.75, 25569.123456, 45658.5, 45658.999999, 45658.0000001,
    45658.99999999, 44927.041666666664, 366.9999, 2958465.99, 45000.33333333333, 45351.999994212965,
]

DATE_CODES = [
    "yyyy-mm-dd", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "m/d/yy h:mm",
    "mm:ss", "[h]:mm:ss", "mmss.0", "dddd, mmmm d, yyyy", "yyyy-mm-dd hh:mm:ss", "hh:mm:ss.000", "[mm]:ss",
    "[ss].00", "m/d/yyyy", "ddd d mmm", "mmmmm", "yy", "h AM/PM", "h:mm A/P", "[h]:mm", "d", "dd/mm/yyyy hh:mm",
    "yyyy-mm-dd hh:mm", "mm/dd/yyyy h:mm:ss.0",
]

# Times alone: the values below one day are the time of day.
TIME_ONLY = {"h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "mm:ss", "[h]:mm:ss", "mmss.0", "hh:mm:ss.000",
             "[mm]:ss", "[ss].00", "h AM/PM", "h:mm A/P", "[h]:mm"}


# A decimal point with only "#" after it: LibreOffice drops it when no digit
# follows ("1" for 0.# of 1), the file format's spreadsheet keeps it ("1.").
TRAILING_POINT = {"0.#", "#.#", "#.###", "#,###.##", "#.##E+0", "###.##E+00"}


def shown_second_digits(code):
    match = re.search(r"[sS]\.(0+)", code)
    return len(match.group(1)) if match else 0


def shows_time(code):
    bare = re.sub(r'"[^"]*"|\[\$[^]]*\]', "", code)
    return re.search(r"[hHsS]|:", bare) is not None


def departs(code, value):
    """Why LibreOffice's text is not the one to hold this case to, or None."""
    if code in TRAILING_POINT:
        return "a point with no digit after it is kept"
    if code == "[ss].00":
        return "LibreOffice shows elapsed seconds with a fraction as a plain number"
    if code == "h:mm A/P":
        return "LibreOffice writes A/P in lower case"
    if "/" in code and not shows_time(code) and "y" not in code and "d" not in code and abs(value) >= 1e10:
        return "LibreOffice shows no fraction of a number this large (#FMT)"
    if code.startswith("[") and re.match(r"\[[hms]+\]", code) and value > 1e6:
        return "LibreOffice shows no elapsed time this long (#FMT)"
    if shows_time(code):
        digits = shown_second_digits(code)
        scaled = (value - math.floor(value)) * 86400 * 10 ** digits
        if scaled - math.floor(scaled) >= 0.5 - 1e-6:
            return "LibreOffice cuts the time off at the digits shown; the file format's spreadsheet rounds it"
    if code == "[<-5]-0.0;[>5]0.0;0.00" and value < -5:
        return "LibreOffice writes two signs (--12.3) where the section writes its own"
    return None


def cases():
    out = [(code, float(v)) for code in NUMBER_CODES for v in NUMBER_VALUES]
    for code in DATE_CODES:
        for v in DATE_VALUES:
            if v < 61 and code not in TIME_ONLY:
                continue
            out.append((code, float(v)))
    return [(code, value) for code, value in out if departs(code, value) is None]


def package(path, all_cases):
    codes = sorted(set(code for code, _ in all_cases))
    ids = {code: 164 + i for i, code in enumerate(codes)}
    xf = {code: i + 1 for i, code in enumerate(codes)}
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    styles = (
        '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s"><numFmts count="%d">%s</numFmts>'
        '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        '<fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="%d"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>%s</cellXfs></styleSheet>'
        % (ns, len(codes), "".join('<numFmt numFmtId="%d" formatCode=%s/>' % (ids[c], quoteattr(c)) for c in codes),
           len(codes) + 1,
           "".join('<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' % ids[c]
                   for c in codes)))
    rows = "".join('<row r="%d"><c r="A%d" s="%d"><v>%s</v></c></row>' % (i + 1, i + 1, xf[code], repr(value))
                   for i, (code, value) in enumerate(all_cases))
    sheet = '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (
        ns, rows)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/'
                   '2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-'
                   'package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.styles+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % rel)
        z.writestr("xl/workbook.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
                   '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, rel))
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/relationships"><Relationship Id="rId1" Type="%s/worksheet" '
                   'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>'
                   '</Relationships>' % (rel, rel))
        z.writestr("xl/styles.xml", styles)
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def shown_texts(xlsx, work):
    env = dict(os.environ, HOME=os.path.join(work, "home"), LC_ALL="C.UTF-8")
    # 44: comma, 34: double quote, 76: UTF-8, language 1033 (en-US), the last "true": as shown.
    subprocess.run(["soffice", "--headless", "--norestore", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true", "--outdir", work, xlsx],
                   check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(work, "cases.csv"), encoding="utf-8", newline="") as f:
        return [row[0] if row else "" for row in csv.reader(f)]


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    all_cases = cases()
    work = tempfile.mkdtemp(prefix="number-format-oracle-")
    try:
        xlsx = os.path.join(work, "cases.xlsx")
        package(xlsx, all_cases)
        texts = shown_texts(xlsx, work)
    finally:
        version = subprocess.run(["soffice", "--version"], capture_output=True, text=True).stdout.strip()
        shutil.rmtree(work, ignore_errors=True)
    if len(texts) != len(all_cases):
        sys.exit("expected %d shown texts, got %d" % (len(all_cases), len(texts)))
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("# Made by RazadUved/tests/Model/oracles/make_number_format_oracle.py with %s\n" % version)
        f.write("code\tvalue\tshown\n")
        for (code, value), text in zip(all_cases, texts):
            f.write("%s\t%r\t%s\n" % (escape(code), value, escape(text)))


if __name__ == "__main__":
    main()
