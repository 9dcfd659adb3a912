#pragma once

/* The large sheet of the xlsx reading tests and benchmarks, written by
 * libxlsxwriter: `rows` rows of `columns` cells on one sheet "Data"; even
 * columns (A, C, ...) hold shared strings from a pool of `texts`, odd columns
 * numbers that are multiples of 0.25. The value of cell (row, column),
 * both from 0, is:
 *   even column: the text "item-N" with N = (row * 7 + column) % texts
 *   odd column:  ((row * 20 + column) % 1000) * 0.25
 * The repeated sheet has 5,000 texts; the varied one has 200,000 (at 50,000
 * x 20 every one of them occurs), so its shared-strings part has forty times
 * the entries while the cells are the same in number and kind.
 * Returns 0 on success. */
#ifdef __cplusplus
extern "C" {
#endif

enum { kRepeatedTexts = 5000, kVariedTexts = 200000 };

int writeMillionCellBook(const char* path, int rows, int columns, int texts);

#ifdef __cplusplus
}
#endif
