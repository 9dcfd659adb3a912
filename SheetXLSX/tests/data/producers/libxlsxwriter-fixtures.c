/* Writes the libxlsxwriter fixtures of the comment, extension and drawing
 * tests. Build and run with make-libxlsxwriter-fixtures.sh. */
#include <xlsxwriter.h>

static void notes(void) {
    lxw_workbook* workbook = workbook_new("lxw-notes.xlsx");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Notes");
    lxw_comment_options sized = {.author = "Ann", .width = 200, .height = 100};
    worksheet_write_comment_opt(sheet, 2, 1, "  Sized note <&> ", &sized);
    lxw_comment_options plain = {.author = "Bob"};
    worksheet_write_comment_opt(sheet, 4, 2, "two\nlines", &plain);
    worksheet_write_comment(sheet, 0, 0, "default author");
    workbook_close(workbook);
}

static void extendedFormats(void) {
    lxw_workbook* workbook = workbook_new("lxw-databars.xlsx");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Bars");
    for (int row = 0; row < 6; ++row) {
        worksheet_write_number(sheet, row, 0, row - 2, NULL);
        worksheet_write_number(sheet, row, 1, row * 10, NULL);
    }
    lxw_conditional_format bar = {.type = LXW_CONDITIONAL_DATA_BAR,
                                  .data_bar_2010 = 1,
                                  .bar_solid = 1,
                                  .bar_negative_color = 0xFF0000,
                                  .bar_border_color = 0x000080,
                                  .bar_axis_position = LXW_CONDITIONAL_BAR_AXIS_MIDPOINT,
                                  .bar_axis_color = 0x00FF00,
                                  .bar_direction = LXW_CONDITIONAL_BAR_DIRECTION_RIGHT_TO_LEFT};
    worksheet_conditional_format_range(sheet, 0, 0, 5, 0, &bar);
    lxw_conditional_format icons = {.type = LXW_CONDITIONAL_TYPE_ICON_SETS,
                                    .icon_style = LXW_CONDITIONAL_ICONS_3_ARROWS_COLORED};
    worksheet_conditional_format_range(sheet, 0, 1, 5, 1, &icons);
    workbook_close(workbook);
}

static void dynamicArrays(void) {
    lxw_workbook* workbook = workbook_new("lxw-dynamic.xlsx");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Arrays");
    for (int row = 0; row < 4; ++row) worksheet_write_number(sheet, row, 0, 4 - row, NULL);
    worksheet_write_dynamic_array_formula(sheet, 0, 2, 3, 2, "=_xlfn._xlws.SORT(A1:A4)", NULL);
    worksheet_write_array_formula(sheet, 0, 3, 3, 3, "{=A1:A4*2}", NULL);
    workbook_close(workbook);
}

int main(void) {
    notes();
    extendedFormats();
    dynamicArrays();
    return 0;
}
