/* Writes xlsxwriter.xlsx: every formula of sources.txt into Sheet1 with
 * libxlsxwriter, beside the sheets and the defined name they refer to.
 * Usage: write_xlsxwriter sources.txt out.xlsx */
#include <stdio.h>
#include <string.h>
#include <xlsxwriter.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* in = fopen(argv[1], "r");
    if (!in) return 1;
    lxw_workbook* workbook = workbook_new(argv[2]);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
    lxw_worksheet* data = workbook_add_worksheet(workbook, "Data");
    workbook_add_worksheet(workbook, "My Sheet");
    workbook_add_worksheet(workbook, "It's");
    workbook_add_worksheet(workbook, "2024");
    /* Named like cells or columns, for references across sheets (make_corpus.py's SPAN_SHEETS). */
    const char* spanSheets[] = {"Jan", "Feb", "Mar", "Q1", "Q2", "Q4", "FY2024", "FY2025", "One", "Two"};
    for (size_t i = 0; i < sizeof spanSheets / sizeof *spanSheets; ++i) workbook_add_worksheet(workbook, spanSheets[i]);
    worksheet_write_number(data, 0, 0, 1, NULL);
    workbook_define_name(workbook, "Rate", "=Data!$A$1");
    char line[4096];
    lxw_row_t row = 20;
    while (fgets(line, sizeof line, in)) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0] == 0 || line[0] == '#') continue;
        worksheet_write_formula(sheet, row++, 5, line, NULL);
    }
    fclose(in);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
