#pragma once

#include <QtGlobal>

namespace scrivlet {

// A table cell to open once its table has been rewritten and restyled (grid row 0
// is the header); `tableLocation` is where the table's text starts.
struct TableCellFocus {
    qsizetype tableLocation = 0;
    qsizetype row = 0;
    qsizetype column = 0;
    friend bool operator==(const TableCellFocus&, const TableCellFocus&) = default;
};

}  // namespace scrivlet
