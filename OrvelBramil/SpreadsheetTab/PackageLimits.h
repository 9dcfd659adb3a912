#pragma once

#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormatKind.h"

#include "RazadUved/Model/CellAddress.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace razad {
class Sheet;
class Workbook;
}  // namespace razad

namespace orvel {

// What the package formats (xlsx, xlsm) cannot hold of a workbook, found
// before a save would lose it, and the sentences that say so. Delimited text
// holds all of it. Pure functions; any thread.

// The most UTF-16 units a sheet name and a formula (without its "=") of a
// package file hold; spreadsheet programs refuse or cut longer ones.
inline constexpr qsizetype kLongestSheetName = 31;
inline constexpr qsizetype kLongestFormula = 8192;

// The cells of the workbook past the package grid (column XFD, row
// 1,048,576), which only a delimited text read brings: the first of them (of
// the first sheet that has any, row by row), how many in all, and whether
// some lie past the last column, the last row.
struct CellsPastGrid {
    std::string sheet;
    razad::CellRef first;
    std::int64_t count = 0;
    bool pastColumns = false;
    bool pastRows = false;
};
std::optional<CellsPastGrid> cellsPastGrid(const razad::Workbook& workbook);
// The workbook without those cells: what a package file of it holds.
razad::Workbook cutToGrid(const razad::Workbook& workbook);

// Said on opening a sheet wider or longer than a package holds: "“wide.csv”
// is 20,000 columns wide, more than the 16,384 (to column XFD) an xlsx file
// holds, so only delimited text keeps all of it." None when it fits.
std::optional<QString> pastGridNotice(const razad::Sheet& sheet, const QString& fileName);
// Why `name` was not saved in `format`: the first cell past the grid, the
// count, and what the person may do instead (delimited text keeps every
// cell; a copy cut at the grid leaves the count out).
QString pastGridRefusal(const CellsPastGrid& past, const QString& name, SpreadsheetFormat format);

// Why `name` cannot be saved in `format` as the workbook is, naming the first
// place: a sheet name longer than kLongestSheetName, a cell text longer than
// the 32,767 units a cell holds, a formula longer than kLongestFormula. None
// for delimited text, and when all fit. Cells past the grid are
// pastGridRefusal's.
std::optional<QString> packageLimitRefusal(const razad::Workbook& workbook, SpreadsheetFormat format,
                                           const QString& name);

// Whether `format` is a package format, with a grid and these limits.
bool holdsPackageCells(SpreadsheetFormat format);

}  // namespace orvel
