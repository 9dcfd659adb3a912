/*
 * Finds the stored cells of a sheet that lie beyond the last row or column of the format, and
 * words the sentence that names one of them. The first function gives the earliest such cell and
 * their count; the second turns a cell into text.
 */
#include "SheetXLSX/Writing/GridLimit.h"

#include "RazadUved/Sheet/Sheet.h"

#include <string>

namespace sheetxlsx {

namespace {

bool fits(const razad::CellRef& ref) {
    return ref.row <= razad::CellRef::rowLimit && ref.column <= razad::CellRef::columnLimit;
}

}  // namespace

std::optional<CellsPastGrid> cellsPastGrid(const razad::Sheet& sheet) {
    // The extent is kept as cells are stored, so a sheet that fits is told
    // without a look at its cells.
    if (sheet.maxRow() <= razad::CellRef::rowLimit && sheet.maxColumn() <= razad::CellRef::columnLimit)
        return std::nullopt;
    std::optional<CellsPastGrid> past;
    for (const auto& [ref, cell] : sheet.cellStorage()) {
        if (fits(ref))
            continue;
        // Storage order is not relied on: the least reference seen so far is kept, while each
        // misfit is counted.
        if (!past)
            past = CellsPastGrid{ref, 0};
        else if (ref < past->first)
            past->first = ref;
        ++past->count;
    }
    return past;
}

std::string pastGridSentence(const razad::CellRef& cell, const std::string& sheetName) {
    const std::string where = "cell " + cell.a1Text() + " of sheet \"" + sheetName + "\" lies past ";
    // The column is tested first, so a cell past both limits, such as XFE1048577, is described by
    // its column.
    if (cell.column > razad::CellRef::columnLimit)
        return where + "column XFD, the last of the " + std::to_string(razad::CellRef::columnLimit) +
               " columns this format holds";
    return where + "row " + std::to_string(razad::CellRef::rowLimit) + ", the last this format holds";
}

}  // namespace sheetxlsx
