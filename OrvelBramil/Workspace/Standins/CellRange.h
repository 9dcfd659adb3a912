#pragma once

namespace orvel {

// Stand-in for the workbook model's cell range: first and last cell, 1-based.
struct CellRange {
    int firstRow = 1;
    int firstColumn = 1;
    int lastRow = 1;
    int lastColumn = 1;

    bool operator==(const CellRange&) const = default;
};

}  // namespace orvel
