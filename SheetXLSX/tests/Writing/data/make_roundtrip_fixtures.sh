#!/usr/bin/env bash
# Makes the packages the writer's round-trip tests open and save again, each
# from another producer: libxlsxwriter (an xlsm with a macro project, values
# and formats) and LibreOffice (an xlsx whose formula links to another
# workbook, so that it carries an external-link part, and one whose merged
# ranges cover cells that keep values, as LibreOffice keeps them when asked
# to merge cells that are not empty). Run once from this
# folder with libxlsxwriter-dev and LibreOffice installed; the outputs are
# committed, so the tests need neither.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A macro project is a compound file; the writer only carries its bytes, so
# a compound-file header followed by a recognisable body stands for one.
python3 - "$work/vbaProject.bin" <<'PY'
import sys
header = bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504)
body = b"Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\nMsgBox \"Hello\"\r\nEnd Sub\r\n"
open(sys.argv[1], "wb").write(header + body.ljust(512, b"\0"))
PY

cat > "$work/make.c" <<'C'
#include <xlsxwriter.h>

int main(int argc, char** argv) {
    lxw_workbook* book = workbook_new(argv[1]);
    lxw_worksheet* data = workbook_add_worksheet(book, "Data");
    lxw_worksheet* notes = workbook_add_worksheet(book, "Notes & more");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "#,##0.00 \"EUR\"");
    format_set_bg_color(money, 0xFFF2CC);
    worksheet_write_string(data, 0, 0, "Item", bold);
    worksheet_write_string(data, 0, 1, "Price", bold);
    worksheet_write_string(data, 0, 2, "Bought", bold);
    const char* items[] = {"apple", "pear", "fig"};
    for (int i = 0; i < 3; ++i) {
        lxw_datetime when = {2026, 3, 1 + i, 0, 0, 0};
        worksheet_write_string(data, 1 + i, 0, items[i], NULL);
        worksheet_write_number(data, 1 + i, 1, 1.25 * (i + 1), money);
        worksheet_write_datetime(data, 1 + i, 2, &when, date);
    }
    worksheet_write_formula(data, 4, 1, "=SUM(B2:B4)", money);
    worksheet_write_string(notes, 0, 0, "see Data", NULL);
    workbook_define_name(book, "Prices", "=Data!$B$2:$B$4");
    if (argc > 2) workbook_add_vba_project(book, argv[2]);
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}
C
cc "$work/make.c" $(pkg-config --cflags --libs xlsxwriter) -o "$work/make"
"$work/make" "$here/libxlsxwriter-macros.xlsm" "$work/vbaProject.bin"
"$work/make" "$here/libxlsxwriter-plain.xlsx"

cat > "$work/external.fods" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Links">
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>Price</text:p></table:table-cell>
     <table:table-cell table:formula="of:=['file:///tmp/prices.xlsx'#$Sheet1.B2]*2" office:value-type="float" office:value="84"><text:p>84</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="float" office:value="2.5"><text:p>2.5</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <!-- The linked file's cached cells: LibreOffice writes the external-link part from them. -->
   <table:table table:name="'file:///tmp/prices.xlsx'#Sheet1" table:print="false">
    <table:table-source xlink:type="simple" xlink:href="file:///tmp/prices.xlsx" table:filter-name="Calc MS Excel 2007 XML" table:table-name="Sheet1" table:mode="copy-results-only"/>
    <table:table-row><table:table-cell table:number-columns-repeated="2"/></table:table-row>
    <table:table-row><table:table-cell/><table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell></table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
XML
soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to xlsx --outdir "$work" "$work/external.fods" >/dev/null
cp "$work/external.xlsx" "$here/libreoffice-external-link.xlsx"

cat > "$work/merged.fods" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <style:style style:name="marked" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffff00"/><style:text-properties fo:font-weight="bold"/></style:style>
 </office:automatic-styles>
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Merged">
    <table:table-row>
     <table:table-cell table:style-name="marked" table:number-columns-spanned="2" table:number-rows-spanned="2" office:value-type="string"><text:p>top</text:p></table:table-cell>
     <table:covered-table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:covered-table-cell>
     <table:table-cell office:value-type="string"><text:p>beside</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:covered-table-cell office:value-type="string"><text:p>left</text:p></table:covered-table-cell>
     <table:covered-table-cell office:value-type="float" office:value="4"><text:p>4</text:p></table:covered-table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell table:number-columns-repeated="2"/>
     <table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="2" office:value-type="string"><text:p>anchor</text:p></table:table-cell>
     <table:covered-table-cell/>
    </table:table-row>
    <table:table-row>
     <table:table-cell table:number-columns-repeated="2"/>
     <table:covered-table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:covered-table-cell>
     <table:covered-table-cell/>
    </table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
XML
soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to xlsx --outdir "$work" "$work/merged.fods" >/dev/null
cp "$work/merged.xlsx" "$here/libreoffice-merged.xlsx"
