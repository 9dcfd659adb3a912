#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/TextWidth.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

// Widening a sheet's columns to fit their shown text, written against the
// members of the sheet model (which forwards to it) so that this folder need
// not include it:
//   sheet.usedRange()               -> std::optional<CellRange>
//   sheet(row, column)              -> Cell (an empty cell where none is stored)
//   sheet.autoFilter                   std::optional<CellRange>
//   sheet.columnDimensions()        -> column records whose find(column)
//                                      gives a record with
//                                      `std::optional<double> width`, or null
//   sheet.setColumnWidth(w, column) (w: std::optional<double>)
// Auto-fit only ever widens; an empty sheet is left alone.
namespace razad {

template <typename SheetT>
void autoFitColumn(SheetT& sheet, std::int64_t column, double maxWidth) {
    const std::optional<CellRange> used = sheet.usedRange();
    if (!used) return;
    std::int64_t px = 0;
    for (std::int64_t row = used->minRow; row <= used->maxRow; ++row) {
        const auto& cell = sheet(row, column);
        if (cell.value()) px = std::max(px, TextWidth::valueWidth(*cell.value()));
    }
    if (px <= 0) return;
    if (const std::optional<CellRange>& filter = sheet.autoFilter;
        filter && column >= filter->minColumn && column <= filter->maxColumn)
        px += 16;
    const double width = std::min(maxWidth, TextWidth::columnWidthForPixels(px));
    if (const auto* record = sheet.columnDimensions().find(column); record && record->width && width <= *record->width)
        return;
    sheet.setColumnWidth(std::optional<double>(width), column);
}

// Letters that name no column change nothing.
template <typename SheetT>
void autoFitColumn(SheetT& sheet, std::string_view letters, double maxWidth) {
    if (auto column = CellRef::columnIndex(letters)) autoFitColumn(sheet, *column, maxWidth);
}

template <typename SheetT>
void autoFitColumns(SheetT& sheet, double maxWidth) {
    const std::optional<CellRange> used = sheet.usedRange();
    if (!used) return;
    for (std::int64_t column = used->minColumn; column <= used->maxColumn; ++column)
        autoFitColumn(sheet, column, maxWidth);
}

}  // namespace razad
