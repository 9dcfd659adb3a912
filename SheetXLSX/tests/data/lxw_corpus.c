/* Writes the libxlsxwriter files of the xlsx reading corpus into the folder
 * given as the only argument. Built and run by make_corpus.sh; the files it
 * makes are committed, so the tests need neither this program nor the library.
 *
 *   lxw_basic.xlsx     values of every kind, dates, styles, merges, names, links, rich strings
 *   lxw_features.xlsx  autofilter, validations, conditional formats (an x14 data bar),
 *                      a table with a totals row, panes, columns, rows, page setup, protection
 *   lxw_formulas.xlsx  formulas with cached results, an array and a dynamic-array formula
 *   lxw_macro.xlsm     document and custom properties of every type, a VBA project
 *   lxw_inline.xlsx    constant-memory mode: inline strings
 *   lxw_chartsheet.xlsx  a worksheet and a chart sheet
 */
#include <stdio.h>
#include <string.h>
#include <xlsxwriter.h>

static char path[4096];

/* Returns the shared buffer, so a result holds only until the next call. Each book function calls
   this once, right where it creates its workbook. */
static const char* at(const char* folder, const char* name) {
    snprintf(path, sizeof path, "%s/%s", folder, name);
    return path;
}

/* Rows and columns are counted from 0 in the calls, so (1, 0) is A2, while formulas and names use
   A1 style. The workbook owns the sheets and formats, and workbook_close frees them. The result is
   the library's error code, 0 on success. */
static int basic(const char* folder) {
    lxw_workbook* wb = workbook_new(at(folder, "lxw_basic.xlsx"));
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Values");
    /* The ampersand has to be escaped in the XML, and the spaces force quotes around the name in
       references to this sheet. */
    lxw_worksheet* second = workbook_add_worksheet(wb, "Second & More");
    lxw_worksheet* hidden = workbook_add_worksheet(wb, "Hidden");

    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format* italicRed = workbook_add_format(wb);
    format_set_italic(italicRed);
    format_set_font_color(italicRed, LXW_COLOR_RED);
    format_set_font_size(italicRed, 14);
    lxw_format* filled = workbook_add_format(wb);
    format_set_bg_color(filled, 0xFFFF00);
    format_set_border(filled, LXW_BORDER_THIN);
    format_set_align(filled, LXW_ALIGN_CENTER);
    lxw_format* dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format* dateTimeFormat = workbook_add_format(wb);
    format_set_num_format(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");
    lxw_format* timeFormat = workbook_add_format(wb);
    format_set_num_format(timeFormat, "hh:mm:ss");
    lxw_format* elapsed = workbook_add_format(wb);
    /* The brackets let hours run past 24, so the 1.5 written below shows as 36:00:00 instead of
       12:00:00. */
    format_set_num_format(elapsed, "[h]:mm:ss");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format* percent = workbook_add_format(wb);
    /* Set by built-in index, unlike the neighbouring formats, which carry a format string. */
    format_set_num_format_index(percent, 10);
    lxw_format* wrapped = workbook_add_format(wb);
    format_set_text_wrap(wrapped);
    format_set_underline(wrapped, LXW_UNDERLINE_DOUBLE);

    worksheet_write_string(ws, 0, 0, "Text", bold);
    worksheet_write_string(ws, 0, 1, "Number", bold);
    worksheet_write_string(ws, 0, 2, "Other", bold);
    worksheet_write_string(ws, 1, 0, "plain", NULL);
    worksheet_write_number(ws, 1, 1, 42, NULL);
    worksheet_write_number(ws, 1, 2, -3.25, italicRed);
    /* Leading and trailing spaces survive only if the string is stored with its white space marked
       as preserved. */
    worksheet_write_string(ws, 2, 0, "  spaced  ", NULL);
    worksheet_write_number(ws, 2, 1, 1234567.891, money);
    worksheet_write_number(ws, 2, 2, 0.125, percent);
    worksheet_write_string(ws, 3, 0, "line one\nline two", wrapped);
    /* Together with the next value, this makes the library write numbers in exponent notation,
       which a reader has to parse as well. */
    worksheet_write_number(ws, 3, 1, 1e20, NULL);
    worksheet_write_number(ws, 3, 2, 1.5e-7, NULL);
    worksheet_write_string(ws, 4, 0, "ünïcødé ✓ 日本語", filled);
    worksheet_write_boolean(ws, 4, 1, 1, NULL);
    worksheet_write_boolean(ws, 4, 2, 0, NULL);
    worksheet_write_string(ws, 5, 0, "plain", NULL); /* a repeated shared string */
    /* Without a date format this stays a plain number, though the same value under a date format
       would show as a day. The format alone tells the two apart. */
    worksheet_write_number(ws, 5, 1, 45000, NULL);
    /* A blank cell is stored because it has a format; the library skips a blank without one. */
    worksheet_write_blank(ws, 5, 2, filled);

    lxw_datetime date = {2024, 2, 29, 0, 0, 0};
    lxw_datetime dateTime = {1999, 12, 31, 23, 59, 58};
    /* These two dates lie on either side of the 29 February 1900 that the 1900 date system counts
       but that never existed. 1 January is serial 1, while noon on 1 March is 61.5 instead of
       60.5. */
    lxw_datetime early = {1900, 1, 1, 0, 0, 0};
    lxw_datetime march = {1900, 3, 1, 12, 0, 0};
    worksheet_write_datetime(ws, 6, 0, &date, dateFormat);
    worksheet_write_datetime(ws, 6, 1, &dateTime, dateTimeFormat);
    worksheet_write_datetime(ws, 6, 2, &early, dateFormat);
    worksheet_write_datetime(ws, 7, 0, &march, dateTimeFormat);
    worksheet_write_number(ws, 7, 1, 0.75, timeFormat);
    worksheet_write_number(ws, 7, 2, 1.5, elapsed);

    lxw_rich_string_tuple plainPart = {.format = NULL, .string = "plain then "};
    lxw_rich_string_tuple boldPart = {.format = bold, .string = "bold"};
    /* The library reads runs up to the NULL, so the array must end with it. The first run has no
       format and takes the cell's own. */
    lxw_rich_string_tuple* runs[] = {&plainPart, &boldPart, NULL};
    worksheet_write_rich_string(ws, 8, 0, runs, NULL);
    worksheet_write_url(ws, 8, 1, "https://example.com/a?b=c&d", NULL);
    /* The "internal:" prefix makes this a location inside the workbook, stored with the hyperlink
       itself. The web address above goes through an external relationship, where its ampersand has
       to be escaped. */
    worksheet_write_url(ws, 8, 2, "internal:'Second & More'!B2", NULL);

    /* Covers A11:C12. The text goes into A11, and the other cells are written as blanks with the
       same format, so the border reaches the whole area. */
    worksheet_merge_range(ws, 10, 0, 11, 2, "merged across", filled);
    worksheet_merge_range(ws, 12, 1, 13, 1, "", NULL);

    worksheet_write_string(second, 0, 0, "on the second sheet", NULL);
    worksheet_write_number(second, 1, 1, 7, NULL);
    worksheet_write_string(hidden, 0, 0, "hidden sheet", NULL);
    worksheet_hide(hidden);
    worksheet_set_tab_color(second, 0x00B050);

    workbook_define_name(wb, "GlobalRange", "=Values!$A$1:$C$3");
    workbook_define_name(wb, "Rate", "=0.05");
    /* The sheet name before the exclamation mark makes the name local to that sheet, while the two
       names above belong to the whole workbook. It must match an existing sheet, so the sheets are
       added first. */
    workbook_define_name(wb, "'Second & More'!LocalCell", "='Second & More'!$B$2");
    /* The print area and the repeated rows are also stored as defined names, with reserved
       built-in names local to this sheet, so the file holds more names than the three defined
       above. */
    worksheet_print_area(ws, 0, 0, 9, 2);
    worksheet_repeat_rows(ws, 0, 0);
    /* Makes the active tab differ from the first sheet, which is the default. */
    worksheet_activate(second);
    /* The library assembles the file here, so an error in writing it shows up in this result. */
    return workbook_close(wb);
}

static int features(const char* folder) {
    lxw_workbook* wb = workbook_new(at(folder, "lxw_features.xlsx"));
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Filtered");
    lxw_worksheet* cf = workbook_add_worksheet(wb, "Formats");
    lxw_worksheet* tables = workbook_add_worksheet(wb, "Tables");

    const char* regions[] = {"East", "West", "North", "East", "South"};
    worksheet_write_string(ws, 0, 0, "Region", NULL);
    worksheet_write_string(ws, 0, 1, "Volume", NULL);
    for (int r = 0; r < 5; ++r) {
        worksheet_write_string(ws, r + 1, 0, regions[r], NULL);
        worksheet_write_number(ws, r + 1, 1, (r + 1) * 1000, NULL);
    }
    /* Must come before the filter rules, which the library rejects while the sheet has no filter
       range. */
    worksheet_autofilter(ws, 0, 0, 5, 1);
    lxw_filter_rule east = {.criteria = LXW_FILTER_CRITERIA_EQUAL_TO, .value_string = "East"};
    worksheet_filter_column(ws, 0, &east);
    lxw_filter_rule more = {.criteria = LXW_FILTER_CRITERIA_GREATER_THAN, .value = 2000};
    lxw_filter_rule less = {.criteria = LXW_FILTER_CRITERIA_LESS_THAN, .value = 5000};
    /* Both bounds must hold, so 3000 and 4000 pass. With the East rule on column A, only row 5
       (East, 4000) meets both. The library stores the rules but hides no rows for them. */
    worksheet_filter_column2(ws, 1, &more, &less, LXW_FILTER_AND);

    lxw_data_validation whole = {.validate = LXW_VALIDATION_TYPE_INTEGER,
                                 .criteria = LXW_VALIDATION_CRITERIA_BETWEEN,
                                 .minimum_number = 1,
                                 .maximum_number = 10,
                                 .input_title = "Enter",
                                 .input_message = "A whole number from 1 to 10"};
    worksheet_data_validation_cell(ws, 7, 0, &whole);
    /* The NULL ends the list. The library joins the choices with commas into one quoted string in
       the file, so a choice can't itself contain a comma. */
    char* choices[] = {"open", "high", "closed", NULL};
    lxw_data_validation list = {.validate = LXW_VALIDATION_TYPE_LIST, .value_list = choices};
    worksheet_data_validation_range(ws, 7, 1, 9, 1, &list);

    worksheet_freeze_panes(ws, 1, 0);
    worksheet_set_column(ws, 0, 0, 20, NULL);
    lxw_row_col_options hiddenRow = {.hidden = 1};
    /* Row 10 gets a height and is hidden through its own option, not by the filter, whose range
       ends at row 6. */
    worksheet_set_row_opt(ws, 9, 30, NULL, &hiddenRow);
    worksheet_set_landscape(ws);
    worksheet_set_paper(ws, 9);
    /* The order is left, right, top, bottom, in inches. */
    worksheet_set_margins(ws, 0.5, 0.5, 0.8, 0.8);
    worksheet_set_header(ws, "&CPage &P of &N");
    worksheet_set_footer(ws, "&L&D");
    /* The file keeps a short hash of the password, not its text. NULL options leave the default
       set of locked actions. */
    worksheet_protect(ws, "secret", NULL);

    for (int r = 0; r < 6; ++r) {
        worksheet_write_number(cf, r, 0, r * 10, NULL);
        worksheet_write_number(cf, r, 1, 5 - r, NULL);
    }
    lxw_format* red = workbook_add_format(wb);
    format_set_font_color(red, LXW_COLOR_RED);
    format_set_bold(red);
    /* Matches 30, 40 and 50 in A4:A6. The format used here is stored as a differential style for
       the rule instead of as a cell style. */
    lxw_conditional_format above = {.type = LXW_CONDITIONAL_TYPE_CELL,
                                     .criteria = LXW_CONDITIONAL_CRITERIA_GREATER_THAN,
                                     .value = 25,
                                     .format = red};
    worksheet_conditional_format_range(cf, 0, 0, 5, 0, &above);
    /* The 2010 option writes the rule twice: the classic data bar and an x14 one in the sheet's
       extension list, tied together by an id. */
    lxw_conditional_format bar = {.type = LXW_CONDITIONAL_DATA_BAR, .data_bar_2010 = 1, .bar_color = 0x638EC6};
    worksheet_conditional_format_range(cf, 0, 1, 5, 1, &bar);
    lxw_conditional_format scale = {.type = LXW_CONDITIONAL_3_COLOR_SCALE};
    /* Column C has no cells, so this rule exists in the file without any values to colour. */
    worksheet_conditional_format_range(cf, 0, 2, 5, 2, &scale);

    worksheet_write_string(tables, 0, 0, "Item", NULL);
    worksheet_write_string(tables, 0, 1, "Cost", NULL);
    const char* items[] = {"Apples", "Pears", "Plums"};
    for (int r = 0; r < 3; ++r) {
        worksheet_write_string(tables, r + 1, 0, items[r], NULL);
        worksheet_write_number(tables, r + 1, 1, 1.5 * (r + 1), NULL);
    }
    /* The header texts repeat the cells in row 1, because a table's column names have to match its
       header cells. */
    lxw_table_column item = {.header = "Item", .total_string = "Total"};
    lxw_table_column cost = {.header = "Cost", .total_function = LXW_TABLE_FUNCTION_SUM};
    lxw_table_column* columns[] = {&item, &cost, NULL};
    lxw_table_options options = {.name = "Fruit", .total_row = LXW_TRUE, .columns = columns};
    /* The range A1:B5 includes the header and the totals row: 1 + 3 + 1 rows. With too few rows,
       the totals would take the place of the last data row. */
    worksheet_add_table(tables, 0, 0, 4, 1, &options);
    return workbook_close(wb);
}

/* The library doesn't calculate, so each cached result is the value passed in. A result that
   doesn't fit its formula would go into the file unchanged. */
static int formulas(const char* folder) {
    lxw_workbook* wb = workbook_new(at(folder, "lxw_formulas.xlsx"));
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Formulas");
    for (int r = 0; r < 4; ++r) worksheet_write_number(ws, r, 0, r + 1, NULL);
    worksheet_write_formula_num(ws, 0, 1, "=SUM(A1:A4)", NULL, 10);
    worksheet_write_formula_num(ws, 1, 1, "=A2*2", NULL, 4);
    worksheet_write_formula_str(ws, 2, 1, "=\"a\"&\"b\"", NULL, "ab");
    /* The formula yields a logical value, but the cached result is written as the number 1, so a
       reader sees a number here. */
    worksheet_write_formula_num(ws, 3, 1, "=IF(A4>3,TRUE,FALSE)", NULL, 1);
    /* One formula covers C1:C4. The given result, 2, goes into C1, and the library fills the rest
       of the range with zeros. */
    worksheet_write_array_formula_num(ws, 0, 2, 3, 2, "{=A1:A4*2}", NULL, 2);
    /* A dynamic array is stored like an array formula, but its cell also points to an entry in a
       separate metadata part, which sets it apart from the one above. */
    worksheet_write_dynamic_array_formula_num(ws, 0, 3, 3, 3, "=SORT(A1:A4)", NULL, 1);
    /* No result is passed, so the library caches 0, although A1 + A2 is 3. The same sheet is named
       once without and once with quotes. */
    worksheet_write_formula(ws, 4, 1, "=Formulas!A1+'Formulas'!A2", NULL);
    return workbook_close(wb);
}

static int macroBook(const char* folder, const char* vbaProject) {
    lxw_workbook* wb = workbook_new(at(folder, "lxw_macro.xlsm"));
    /* A NULL name lets the library choose its default, Sheet1. */
    lxw_worksheet* ws = workbook_add_worksheet(wb, NULL);
    lxw_format* dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_datetime date = {2020, 6, 15, 0, 0, 0};
    worksheet_write_datetime(ws, 0, 0, &date, dateFormat);
    /* Serial 0 under a date format lies one below serial 1, which stands for the first day of
       1900. */
    worksheet_write_number(ws, 1, 0, 0, dateFormat);
    worksheet_write_string(ws, 2, 0, "macro book", NULL);

    /* The spaces around the author test whether they are kept. The fixed creation time matters
       because the library would otherwise use the current time, and the file would differ on each
       run. */
    lxw_doc_properties properties = {.title = "Corpus title", .author = "  Corpus Author  ",
                                     .keywords = "alpha, beta", .comments = "described", .category = "tests",
                                     .created = 1700000000};
    workbook_set_properties(wb, &properties);
    /* Each of these calls stores its value under a different type in the custom properties part,
       so a reader has to handle text, real, integer, boolean and date. */
    workbook_set_custom_property_string(wb, "Checked by", "Eve");
    workbook_set_custom_property_number(wb, "Ratio", 12.5);
    workbook_set_custom_property_integer(wb, "Count", 12);
    workbook_set_custom_property_boolean(wb, "Approved", 1);
    lxw_datetime when = {2016, 12, 12, 23, 0, 0};
    workbook_set_custom_property_datetime(wb, "Checked on", &when);
    /* Embeds the given binary file and makes the library declare the workbook as macro-enabled,
       which has to agree with the .xlsm extension. */
    workbook_add_vba_project(wb, vbaProject);
    return workbook_close(wb);
}

static int inlineStrings(const char* folder) {
    /* In this mode a row goes to disk once a later row begins, so cells must be written in row
       order, and strings stand in the cells instead of a shared table. */
    lxw_workbook_options options = {.constant_memory = LXW_TRUE};
    lxw_workbook* wb = workbook_new_opt(at(folder, "lxw_inline.xlsx"), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Inline");
    for (int r = 0; r < 20; ++r) {
        char text[32];
        snprintf(text, sizeof text, "row %d", r + 1);
        worksheet_write_string(ws, r, 0, text, NULL);
        worksheet_write_number(ws, r, 1, r * 0.5, NULL);
    }
    return workbook_close(wb);
}

static int chartSheet(const char* folder) {
    lxw_workbook* wb = workbook_new(at(folder, "lxw_chartsheet.xlsx"));
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Numbers");
    lxw_chartsheet* cs = workbook_add_chartsheet(wb, "Chart");
    for (int r = 0; r < 4; ++r) worksheet_write_number(ws, r, 0, r * r, NULL);
    /* The workbook owns the chart, which can be placed only once; here it fills the chart sheet
       instead of lying on a worksheet. */
    lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
    chart_add_series(chart, NULL, "=Numbers!$A$1:$A$4");
    chartsheet_set_chart(cs, chart);
    return workbook_close(wb);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lxw_corpus FOLDER VBAPROJECT\n");
        return 2;
    }
    /* Adding the results runs all six functions even if one fails. Error codes are positive, so
       the sum is 0 only when every book was written. The order of the calls isn't fixed, but they
       don't overlap, so sharing the path buffer is no problem. */
    const int failures =
        basic(argv[1]) + features(argv[1]) + formulas(argv[1]) + macroBook(argv[1], argv[2]) + inlineStrings(argv[1]) +
                           chartSheet(argv[1]);
    return failures == 0 ? 0 : 1;
}
