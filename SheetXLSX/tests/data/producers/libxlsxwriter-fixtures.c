/* Writes the libxlsxwriter fixtures of the comment, extension and drawing
 * tests. Build and run with make-libxlsxwriter-fixtures.sh. */
#include <stdio.h>
#include <xlsxwriter.h>

/* Writes notes at B3, C5 and A1, in that order, so cell order differs from the order of the calls.
   File names here have no folder, so the workbooks land in the current directory. */
static void notes(void) {
    lxw_workbook* workbook = workbook_new("lxw-notes.xlsx");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Notes");
    lxw_comment_options sized = {.author = "Ann", .width = 200, .height = 100};
    /* The outer spaces and the characters <, & and > must come back unchanged, which takes both
       escaping and preserved white space. */
    worksheet_write_comment_opt(sheet, 2, 1, "  Sized note <&> ", &sized);
    lxw_comment_options plain = {.author = "Bob"};
    worksheet_write_comment_opt(sheet, 4, 2, "two\nlines", &plain);
    /* No options are passed, so this note falls back on the sheet's default author, beside the two
       named ones. */
    worksheet_write_comment(sheet, 0, 0, "default author");
    workbook_close(workbook);
}

static void extendedFormats(void) {
    lxw_workbook* workbook = workbook_new("lxw-databars.xlsx");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Bars");
    for (int row = 0; row < 6; ++row) {
        /* Runs from -2 to 3, so the bars have values on both sides of the axis and the negative
           colour is used. */
        worksheet_write_number(sheet, row, 0, row - 2, NULL);
        worksheet_write_number(sheet, row, 1, row * 10, NULL);
    }
    /* The solid fill, negative colour, border, axis and direction have no place in the classic
       data bar element, so they are written in the x14 extension. */
    lxw_conditional_format bar = {.type = LXW_CONDITIONAL_DATA_BAR,
                                  .data_bar_2010 = 1,
                                  .bar_solid = 1,
                                  .bar_negative_color = 0xFF0000,
                                  .bar_border_color = 0x000080,
                                  .bar_axis_position = LXW_CONDITIONAL_BAR_AXIS_MIDPOINT,
                                  .bar_axis_color = 0x00FF00,
                                  .bar_direction = LXW_CONDITIONAL_BAR_DIRECTION_RIGHT_TO_LEFT};
    worksheet_conditional_format_range(sheet, 0, 0, 5, 0, &bar);
    /* This icon set belongs to the base format and needs no extension, so the sheet holds one
       extended and one ordinary rule. */
    lxw_conditional_format icons = {.type = LXW_CONDITIONAL_TYPE_ICON_SETS,
                                    .icon_style = LXW_CONDITIONAL_ICONS_3_ARROWS_COLORED};
    worksheet_conditional_format_range(sheet, 0, 1, 5, 1, &icons);
    workbook_close(workbook);
}

static void dynamicArrays(void) {
    lxw_workbook* workbook = workbook_new("lxw-dynamic.xlsx");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Arrays");
    for (int row = 0; row < 4; ++row) worksheet_write_number(sheet, row, 0, 4 - row, NULL);
    /* The prefix is how files store SORT, which is newer than the base format. No result is given,
       so the cached value is 0. */
    worksheet_write_dynamic_array_formula(sheet, 0, 2, 3, 2, "=_xlfn._xlws.SORT(A1:A4)", NULL);
    /* An ordinary array formula beside the dynamic one, so that a reader has to tell the two
       apart. */
    worksheet_write_array_formula(sheet, 0, 3, 3, 3, "{=A1:A4*2}", NULL);
    workbook_close(workbook);
}

/* A 3 by 2 pixel PNG written beside the workbook for the picture calls. */
static const unsigned char png3x2[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12, 0x16, 0xF1,
    0x4D, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xC0,
    0x00, 0xC1, 0x70, 0x16, 0x00, 0x3B, 0xD8, 0x05, 0xFB, 0xDE, 0x10, 0x37, 0x65, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

static void drawings(void) {
    lxw_workbook* workbook = workbook_new("lxw-drawing.xlsx");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sales Data");
    /* Starts at 1 to leave row 1 for the heading. The data fills rows 2 to 5, the range that the
       chart series name. */
    for (int row = 1; row <= 4; ++row) {
        char label[8];
        snprintf(label, sizeof label, "M%d", row);
        worksheet_write_string(sheet, row, 0, label, NULL);
        worksheet_write_number(sheet, row, 1, row * 3, NULL);
        worksheet_write_number(sheet, row, 2, row * row, NULL);
    }
    worksheet_write_string(sheet, 0, 1, "Sales", NULL);
    /* Scaling by 10 draws the 3 by 2 pixel picture at 30 by 20, shifted 5 pixels right and 3 down
       from the corner of A7. The second picture keeps its own size. */
    lxw_image_options offset = {.x_offset = 5, .y_offset = 3, .x_scale = 10, .y_scale = 10};
    worksheet_insert_image_buffer_opt(sheet, 6, 0, png3x2, sizeof png3x2, &offset);
    worksheet_insert_image_buffer(sheet, 6, 4, png3x2, sizeof png3x2);
    const uint8_t kinds[] = {LXW_CHART_BAR, LXW_CHART_COLUMN, LXW_CHART_LINE, LXW_CHART_PIE, LXW_CHART_SCATTER};
    for (int i = 0; i < 5; ++i) {
        lxw_chart* chart = workbook_add_chart(workbook, kinds[i]);
        /* Categories come first, then values. All five charts plot the same cells, so they differ
           in kind, and in the title that the first one gets. */
        lxw_chart_series* series = chart_add_series(chart, "='Sales Data'!$A$2:$A$5", "='Sales Data'!$B$2:$B$5");
        chart_series_set_name(series, "='Sales Data'!$B$1");
        if (i == 0) chart_title_set_name(chart, "Bars");
        /* A step of 16 rows keeps the charts apart: at the default sizes, a chart is 288 pixels
           high and a row 20, so each takes up about 14.4 rows. */
        worksheet_insert_chart(sheet, 10 + i * 16, 1, chart);
    }
    workbook_close(workbook);
}

int main(void) {
    drawings();
    notes();
    extendedFormats();
    dynamicArrays();
    return 0;
}
