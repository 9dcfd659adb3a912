#pragma once

// The step a key press in the table cell editor takes: Tab and Shift-Tab walk
// the cells in reading order, Return and the arrows move down or up a row; Tab
// on the last cell and Return on the last row append an empty row; up from the
// header and down from the last row leave the table. Pure values; any thread.

#include "ScrivletCore/Document/MarkdownTable.h"

#include <QString>

#include <variant>

namespace scrivlet {

enum class TableGridMove { nextCell, previousCell, newline, up, down };

struct TableGridStep {
    // Commit this table and open cell (row, column); row 0 is the header.
    struct Focus {
        MarkdownTable table;
        qsizetype row = 0;
        qsizetype column = 0;
        QString actionName;  // the undo action name: "Edit Table" or "Add Row"
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    // Commit and put the caret after (true) or before (false) the table.
    struct Leave {
        bool after = false;
        friend bool operator==(const Leave&, const Leave&) = default;
    };
    // Do nothing.
    struct Stay {
        friend bool operator==(const Stay&, const Stay&) = default;
    };

    std::variant<Focus, Leave, Stay> step;

    // The step `move` takes from grid cell (row, column) of `table`, the current
    // table with the text typed into the open cell.
    static TableGridStep plan(TableGridMove move, qsizetype row, qsizetype column, const MarkdownTable& table);

    friend bool operator==(const TableGridStep&, const TableGridStep&) = default;
};

}  // namespace scrivlet
