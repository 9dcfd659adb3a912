"""What openpyxl (Debian python3-openpyxl) reports of xlsx files, one
tab-separated record a line, for the reading tests to compare with:

  file     FILE
  sheet    FILE SHEET STATE
  value    FILE SHEET REF KIND VALUE        cached values (data_only); KIND is text, number,
                                            bool, date, time, duration or error
  formula  FILE SHEET REF TEXT              formula text without "="
  array    FILE SHEET REF RANGE             an array formula's anchor and range
  style    FILE SHEET REF KEY=VALUE ...     what differs from the default style
  merge    FILE SHEET RANGE
  link     FILE SHEET REF TARGET
  name     FILE NAME TEXT                   a workbook-wide defined name
  local    FILE SHEET NAME TEXT             a defined name of one sheet
  table    FILE SHEET NAME REF
  validation FILE SHEET SQREF TYPE
  format   FILE SHEET SQREF RULETYPE...

Texts escape backslash, tab, line feed and carriage return as \\ \t \n \r.
Dates are ISO 8601 without zone (to the second), durations whole seconds,
numbers Python's repr. Usage: openpyxl_dump.py FILE... > expected.tsv
"""
import datetime
import os
import sys
import warnings

import openpyxl

warnings.simplefilter("ignore")


def esc(text):
    return (str(text).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def out(*fields):
    print("\t".join(esc(f) for f in fields))


def kind_and_text(value):
    if isinstance(value, bool):
        return "bool", "true" if value else "false"
    if isinstance(value, (int, float)):
        return "number", repr(value)
    if isinstance(value, datetime.datetime):
        return "date", value.replace(microsecond=0).isoformat()
    if isinstance(value, datetime.date):
        return "date", datetime.datetime(value.year, value.month, value.day).isoformat()
    if isinstance(value, datetime.time):
        return "time", value.replace(microsecond=0).isoformat()
    if isinstance(value, datetime.timedelta):
        return "duration", str(int(round(value.total_seconds())))
    if isinstance(value, str) and value in ("#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"):
        return "error", value
    return "text", str(value)


def color_text(color):
    if color is None:
        return None
    if color.type == "rgb":
        return "rgb:" + str(color.rgb).upper()
    if color.type == "theme":
        return "theme:%d" % color.theme
    if color.type == "indexed":
        return "indexed:%d" % color.indexed
    return None


def style_keys(cell):
    keys = []
    font = cell.font
    if font.b:
        keys.append("bold=1")
    if font.i:
        keys.append("italic=1")
    if font.u:
        keys.append("underline=" + font.u)
    if font.sz is not None and float(font.sz) != 11.0:
        keys.append("size=" + repr(float(font.sz)))
    if font.name is not None and font.name != "Calibri":
        keys.append("font=" + font.name)
    c = color_text(font.color)
    if c is not None and c not in ("theme:1", "rgb:FF000000"):
        keys.append("color=" + c)
    if cell.fill is not None and cell.fill.fill_type == "solid":
        keys.append("fill=" + str(color_text(cell.fill.fgColor)))
    if cell.number_format != "General":
        keys.append("numfmt=" + cell.number_format)
    if cell.alignment.horizontal:
        keys.append("halign=" + cell.alignment.horizontal)
    if cell.alignment.vertical:
        keys.append("valign=" + cell.alignment.vertical)
    if cell.alignment.wrap_text:
        keys.append("wrap=1")
    for side in ("left", "right", "top", "bottom"):
        s = getattr(cell.border, side)
        if s is not None and s.style:
            keys.append("border-%s=%s" % (side, s.style))
    return keys


def dump(path):
    name = os.path.basename(path)
    out("file", name)
    formulas = openpyxl.load_workbook(path, data_only=False)
    values = openpyxl.load_workbook(path, data_only=True)
    for ws in formulas.worksheets:
        cached = values[ws.title]
        out("sheet", name, ws.title, ws.sheet_state)
        for row in ws.iter_rows():
            for cell in row:
                ref = cell.coordinate
                value = cell.value
                if isinstance(value, str) and value.startswith("=") and cell.data_type == "f":
                    out("formula", name, ws.title, ref, value[1:])
                    value = cached[ref].value
                elif hasattr(value, "text") and hasattr(value, "ref"):  # an array formula object
                    out("formula", name, ws.title, ref, value.text.lstrip("="))
                    value = cached[ref].value
                if value is not None:
                    kind, text = kind_and_text(value)
                    out("value", name, ws.title, ref, kind, text)
                keys = style_keys(cell)
                if keys:
                    out("style", name, ws.title, ref, *keys)
                if cell.hyperlink is not None:
                    target = cell.hyperlink.target or cell.hyperlink.location
                    if target:
                        out("link", name, ws.title, ref, target)
        for ref, attributes in sorted(getattr(ws, "formula_attributes", {}).items()):
            if attributes.get("t") == "array" and attributes.get("ref"):
                out("array", name, ws.title, ref, attributes["ref"])
        for merged in sorted(str(r) for r in ws.merged_cells.ranges):
            out("merge", name, ws.title, merged)
        for table in ws.tables.values():
            out("table", name, ws.title, table.name, table.ref)
        for dv in ws.data_validations.dataValidation:
            out("validation", name, ws.title, str(dv.sqref), dv.type or "none")
        for cf_range in ws.conditional_formatting:
            out("format", name, ws.title, str(cf_range.sqref), *[rule.type for rule in cf_range.rules])
    for dn in formulas.defined_names.definedName:
        if dn.name.startswith("_xlnm."):
            continue
        if dn.localSheetId is None:
            out("name", name, dn.name, dn.attr_text)
        else:
            out("local", name, formulas.worksheets[int(dn.localSheetId)].title, dn.name, dn.attr_text)


if __name__ == "__main__":
    for p in sys.argv[1:]:
        dump(p)
