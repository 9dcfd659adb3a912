/*
 * Fills one sheet row by row, reusing one small buffer for its texts, and returns 1 if the
 * workbook can't be created or closed.
 */
#include "lxw_million.h"

#include <stdio.h>
#include <xlsxwriter.h>

int writeMillionCellBook(const char* path, int rows, int columns, int texts) {
    lxw_workbook* wb = workbook_new(path);
    if (!wb) return 1;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
    char text[32];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c % 2 == 0) {
                /* With 5,000 texts, row 715 in column 0 gives 5005 % 5000, so "item-5". */
                snprintf(text, sizeof text, "item-%d", (r * 7 + c) % texts);
                worksheet_write_string(ws, (lxw_row_t)r, (lxw_col_t)c, text, NULL);
            } else {
                worksheet_write_number(ws, (lxw_row_t)r, (lxw_col_t)c, ((r * 20 + c) % 1000) * 0.25, NULL);
            }
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
