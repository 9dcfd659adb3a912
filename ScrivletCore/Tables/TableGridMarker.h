#pragma once

// The editing marks around a rendered table's grid: a handle over each column and
// beside each row, round insert marks on the borders, and the bars that add a row
// or a column. Applying a mark changes a copy of the table. Plain values; any thread.

#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/TableCommands/TableGridCommand.h"

#include <QList>
#include <QString>

#include <optional>

namespace scrivlet {

struct TableGridMarker {
    enum class Kind { columnHandle, rowHandle, insertColumn, insertRow, addRow, addColumn };
    Kind kind = Kind::addRow;
    // columnHandle: column; rowHandle: table row (0 = header); insertColumn: edge
    // 0 … column count; insertRow: edge 1 … row count (edge i is the bottom of row
    // i − 1). Unused (0) for the bars.
    qsizetype index = 0;

    static TableGridMarker columnHandle(qsizetype i) { return {Kind::columnHandle, i}; }
    static TableGridMarker rowHandle(qsizetype i) { return {Kind::rowHandle, i}; }
    static TableGridMarker insertColumn(qsizetype i) { return {Kind::insertColumn, i}; }
    static TableGridMarker insertRow(qsizetype i) { return {Kind::insertRow, i}; }
    static TableGridMarker addRow() { return {Kind::addRow, 0}; }
    static TableGridMarker addColumn() { return {Kind::addColumn, 0}; }

    // 0 for insert marks, 1 for handles, 2 for bars.
    int hitPriority() const;
    // A stable sort by hit priority, lowest first.
    static QList<TableGridMarker> sortedByHitPriority(QList<TableGridMarker> markers);

    struct Applied {
        MarkdownTable table;
        TableGridCell focus;  // the cell to edit next; row 0 is the header
        QString actionName;   // the undo action's name
    };
    // The table with the column or row inserted or added; nothing for handles
    // (their commands are the grid view's menus).
    std::optional<Applied> apply(const MarkdownTable& table) const;

    friend bool operator==(const TableGridMarker&, const TableGridMarker&) = default;
};

size_t qHash(const TableGridMarker& marker, size_t seed = 0) noexcept;

}  // namespace scrivlet
