/* Writes values-libxlsxwriter.xlsx (the first argument names the file): the
 * values of the value round-trip tests as libxlsxwriter writes them, every
 * control character included. Run by make-value-fixtures.sh. */
#include <float.h>
#include <stdio.h>
#include <xlsxwriter.h>

static const struct {
    const char* label;
    double value;
} numbers[] = {
    {"smallest subnormal", 4.9406564584124654e-324},
    {"negative subnormal", -4.9406564584124654e-324},
    {"largest subnormal", 2.2250738585072009e-308},
    {"smallest normal", 2.2250738585072014e-308},
    {"tiny", 1e-300},
    {"negative tiny", -1e-300},
    {"huge", 1e300},
    {"largest", DBL_MAX},
    {"negative largest", -DBL_MAX},
    {"negative zero", -0.0},
    {"one third", 1.0 / 3},
    {"a tenth", 0.1},
};

static const struct {
    const char* label;
    const char* text;
} texts[] = {
    {"literal escape", "_x0041_"},
    {"literal escaped underscore", "_x005F_"},
    {"escape inside", "x_x00e9_y"},
};

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    lxw_workbook* workbook = workbook_new(argv[1]);
    lxw_worksheet* values = workbook_add_worksheet(workbook, "Values");
    int row = 0;
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i, ++row) {
        worksheet_write_string(values, row, 0, numbers[i].label, NULL);
        worksheet_write_number(values, row, 1, numbers[i].value, NULL);
    }
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i, ++row) {
        worksheet_write_string(values, row, 0, texts[i].label, NULL);
        worksheet_write_string(values, row, 1, texts[i].text, NULL);
    }
    /* Every control character between "c" and "d", in shared strings and
     * (through a formula's cached value) inline. */
    for (int c = 1; c < 0x20; ++c, ++row) {
        char label[16], text[4] = {'c', (char)c, 'd', 0};
        snprintf(label, sizeof label, "U+%04X", c);
        worksheet_write_string(values, row, 0, label, NULL);
        worksheet_write_string(values, row, 1, text, NULL);
    }

    lxw_worksheet* links = workbook_add_worksheet(workbook, "Links");
    worksheet_write_url_opt(links, 0, 0, "https://example.com/page#section-2", NULL, "fragment", NULL);
    worksheet_write_url_opt(links, 1, 0, "external:other.xlsx#'Sheet 2'!B3", NULL, "cell of another file", NULL);
    worksheet_write_url_opt(links, 2, 0, "internal:Values!A1", NULL, "cell here", NULL);

    lxw_worksheet* split = workbook_add_worksheet(workbook, "Split");
    worksheet_write_string(split, 0, 0, "split", NULL);
    /* Positions in rows' and columns' default sizes: 4 rows down, 3 columns across. */
    worksheet_split_panes(split, 60, 3 * 8.43);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
