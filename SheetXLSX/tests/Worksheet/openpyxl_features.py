"""Prints what openpyxl reads of a worksheet's features from an xlsx package,
as JSON, so that a test can compare it with what was written: validations,
the auto-filter, conditional formats, tables, frozen panes, merges, columns,
protection, hyperlinks and the document properties. Exits 2 with the error
text when openpyxl refuses the file."""

import json
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET

import openpyxl


def validations(sheet):
    out = []
    for v in sheet.data_validations.dataValidation:
        out.append({"type": v.type, "formula1": v.formula1, "formula2": v.formula2, "operator": v.operator,
                    "prompt": v.prompt, "promptTitle": v.promptTitle, "error": v.error,
                    "hidesDropDown": bool(v.showDropDown), "sqref": str(v.sqref)})
    return out


def auto_filter(f):
    columns = []
    for c in f.filterColumn:
        column = {"colId": c.colId}
        if c.filters is not None:
            column["values"] = [getattr(x, "val", x) for x in c.filters.filter]
            column["blank"] = bool(c.filters.blank)
        if c.customFilters is not None:
            column["custom"] = [[x.operator, x.val] for x in c.customFilters.customFilter]
        if c.top10 is not None:
            column["top10"] = c.top10.val
        columns.append(column)
    sort = None
    if f.sortState is not None:
        sort = {"ref": str(f.sortState.ref),
                "conditions": [[str(c.ref), bool(c.descending)] for c in f.sortState.sortCondition]}
    return {"ref": f.ref, "columns": columns, "sort": sort}


def conditional_formats(sheet):
    out = []
    for cf in sheet.conditional_formatting:
        out.append({"sqref": str(cf.sqref),
                    "rules": [{"type": r.type, "priority": r.priority, "formula": list(r.formula or []),
                               "dxfId": r.dxfId, "operator": r.operator} for r in cf.rules]})
    return out


def tables(sheet):
    out = []
    for name in sorted(sheet.tables):
        table = sheet.tables[name]
        out.append({"name": name, "displayName": table.displayName, "ref": table.ref,
                    "autoFilter": auto_filter(table.autoFilter) if table.autoFilter is not None else None,
                    "columns": [c.name for c in table.tableColumns],
                    "style": table.tableStyleInfo.name if table.tableStyleInfo is not None else None})
    return out


def cell_values(sheet):
    out = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                value = cell.value
                out[cell.coordinate] = value if isinstance(value, (bool, int, float, str)) else str(value)
    return out


def custom_properties(path):
    with zipfile.ZipFile(path) as package:
        if "docProps/custom.xml" not in package.namelist():
            return {}
        root = ET.fromstring(package.read("docProps/custom.xml"))
    out = {}
    for prop in root:
        value = prop[0] if len(prop) else None
        out[prop.get("name")] = [value.tag.split("}")[1], value.text] if value is not None else None
    return out


def main(path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            book = openpyxl.load_workbook(path)
        except Exception as error:  # openpyxl raises many kinds
            print(f"{type(error).__name__}: {error}", file=sys.stderr)
            return 2
    cached = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for sheet in book.worksheets:
        protection = sheet.protection
        sheets.append({
            "title": sheet.title,
            "validations": validations(sheet),
            "autoFilter": auto_filter(sheet.auto_filter) if sheet.auto_filter.ref else None,
            "conditionalFormats": conditional_formats(sheet),
            "tables": tables(sheet),
            "freezePanes": sheet.freeze_panes,
            "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
            "columns": {k: [d.width, bool(d.hidden)] for k, d in sorted(sheet.column_dimensions.items())
                        if d.customWidth or d.hidden},
            "protection": {"sheet": bool(protection.sheet), "formatCells": bool(protection.formatCells),
                           "sort": bool(protection.sort), "objects": bool(protection.objects),
                           "selectLockedCells": bool(protection.selectLockedCells)},
            "cells": cell_values(sheet),
            "cached": cell_values(cached[sheet.title]),
            "margins": [sheet.page_margins.left, sheet.page_margins.top, sheet.page_margins.header],
            "printOptions": [bool(sheet.print_options.gridLines), bool(sheet.print_options.horizontalCentered)],
            "oddFooter": sheet.oddFooter.center.text,
            "hyperlinks": sorted([c.coordinate, c.hyperlink.target, c.hyperlink.location]
                                 for row in sheet.iter_rows() for c in row if c.hyperlink is not None),
        })
    properties = book.properties
    print(json.dumps({"sheets": sheets, "title": properties.title, "creator": properties.creator,
                      "custom": custom_properties(path),
                      "warnings": [str(w.message) for w in caught]}, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
