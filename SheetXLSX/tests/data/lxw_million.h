#pragma once

/* The large sheet of the xlsx reading tests and benchmarks, written by
 * libxlsxwriter: `rows` rows of `columns` cells on one sheet "Data"; even
 * columns (A, C, ...) hold shared strings from a pool of 5,000, odd columns
 * numbers that are multiples of 0.25. The value of cell (row, column),
 * both from 0, is:
 *   even column: the text "item-N" with N = (row * 7 + column) % 5000
 *   odd column:  ((row * 20 + column) % 1000) * 0.25
 * Returns 0 on success. */
#ifdef __cplusplus
extern "C" {
#endif

int writeMillionCellBook(const char* path, int rows, int columns);

#ifdef __cplusplus
}
#endif
