"""Writes the openpyxl files of the xlsx reading corpus into the folder given
as the only argument. Run by make_corpus.sh (Debian python3-openpyxl); the
files it makes are committed.

  opx_basic.xlsx     values, dates, styles, merges, names, a comment, formulas without cached values
  opx_features.xlsx  a table, validations, conditional formats, panes, hidden sheet
  opx_1904.xlsx      the 1904 date system
"""
import datetime
import os
import sys

from openpyxl import Workbook
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table, TableStyleInfo


def basic(folder):
    wb = Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "Name"
    ws["B1"] = "Amount"
    ws["C1"] = "When"
    ws["A1"].font = Font(bold=True, name="Arial", size=12)
    rows = [("alpha", 1, datetime.datetime(2021, 5, 6, 7, 8, 9)),
            ("beta", 2.5, datetime.date(1999, 1, 31)),
            ("gamma", -7, datetime.time(13, 30, 0)),
            ("", 10 ** 12, datetime.timedelta(days=1, hours=6))]
    for r, (name, amount, when) in enumerate(rows, start=2):
        ws.cell(r, 1, name if name else None)
        ws.cell(r, 2, amount)
        ws.cell(r, 3, when)
    ws["B7"] = "=SUM(B2:B5)"
    ws["C7"] = "=B7*2"
    ws["D2"] = True
    ws["D3"] = False
    ws["D4"] = "#N/A"
    ws["E2"] = "red fill"
    ws["E2"].fill = PatternFill("solid", fgColor="FFFF0000")
    ws["E3"] = "bordered"
    ws["E3"].border = Border(left=Side(style="thin"), bottom=Side(style="double", color="FF0000FF"))
    ws["E4"] = "centred"
    ws["E4"].alignment = Alignment(horizontal="center", vertical="top", wrap_text=True)
    ws["E5"] = 0.25
    ws["E5"].number_format = "0.00%"
    ws["A9"] = "merged"
    ws.merge_cells("A9:C10")
    ws["A12"] = "note here"
    ws["A12"].comment = Comment("a note", "Tester")
    other = wb.create_sheet("Other sheet")
    other["B2"] = "x"
    other["B3"] = 3
    wb.defined_names.append(DefinedName("Amounts", attr_text="Data!$B$2:$B$5"))
    wb.defined_names.append(DefinedName("Scoped", localSheetId=1, attr_text="'Other sheet'!$B$2"))
    wb.save(os.path.join(folder, "opx_basic.xlsx"))


def features(folder):
    wb = Workbook()
    ws = wb.active
    ws.title = "Tabled"
    ws.append(["Product", "Units", "Price"])
    for row in [("Pen", 10, 1.5), ("Ink", 3, 12.25), ("Pad", 7, 4.0)]:
        ws.append(row)
    table = Table(displayName="Stock", ref="A1:C4")
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    ws.add_table(table)
    dv = DataValidation(type="whole", operator="greaterThan", formula1="0", allow_blank=True)
    ws.add_data_validation(dv)
    dv.add("B2:B4")
    ws.conditional_formatting.add("C2:C4", CellIsRule(operator="greaterThan", formula=["5"],
                                                      font=Font(bold=True, color="FF9C0006")))
    ws.conditional_formatting.add("B2:B4", ColorScaleRule(start_type="min", start_color="FFF8696B",
                                                          end_type="max", end_color="FF63BE7B"))
    ws.freeze_panes = "A2"
    ws.column_dimensions["A"].width = 18
    ws.row_dimensions[3].height = 25
    hidden = wb.create_sheet("Secret")
    hidden["A1"] = "hidden"
    hidden.sheet_state = "hidden"
    wb.save(os.path.join(folder, "opx_features.xlsx"))


def mac_dates(folder):
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    wb = Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Mac"
    ws["A1"] = datetime.datetime(2020, 6, 15)
    ws["A2"] = datetime.datetime(1904, 1, 2, 6, 0)
    ws["A3"] = 100
    wb.save(os.path.join(folder, "opx_1904.xlsx"))


if __name__ == "__main__":
    basic(sys.argv[1])
    features(sys.argv[1])
    mac_dates(sys.argv[1])
