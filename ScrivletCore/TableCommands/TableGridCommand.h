#pragma once

// The commands of the table grid editor's three menus (a cell's context menu,
// a column handle's and a row handle's), each with its enabled and checked
// state and the edit it makes on a table, and the width a column keeps after
// its edge is dragged. Grid row 0 is the header, grid row r ≥ 1 body row r − 1.
// Nothing here touches a view: the grid editor shows the menus, runs an edit on
// a copy of the table and writes the result back. Pure values; any thread.

#include "ScrivletCore/Document/MarkdownTable.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace scrivlet {

// A cell of the grid: row 0 is the header.
struct TableGridCell {
    qsizetype row = 0;
    qsizetype column = 0;

    friend bool operator==(const TableGridCell&, const TableGridCell&) = default;
};

struct TableGridCommand {
    // Changes the table and names the cell to open afterwards, if any. Every
    // edit is guarded: outside its guard it changes nothing.
    using Edit = std::function<std::optional<TableGridCell>(MarkdownTable&)>;

    class Action {
    public:
        enum class Kind { edit, revealSource };
        static Action edit(Edit change) { return Action(Kind::edit, std::move(change)); }
        // Show the table's Markdown text; the grid editor runs it.
        static Action revealSource() { return Action(Kind::revealSource, {}); }

        Kind kind() const noexcept { return kind_; }
        // Only for edit actions.
        std::optional<TableGridCell> apply(MarkdownTable& table) const { return change_(table); }

    private:
        Action(Kind kind, Edit change) : kind_(kind), change_(std::move(change)) {}
        Kind kind_;
        Edit change_;
    };

    QString title;  // the menu title, also the undo action name of the edit
    bool isEnabled = true;
    bool isChecked = false;
    Action action;

    // A menu: sections of commands, shown with separators between them.
    using Sections = QList<QList<TableGridCommand>>;

    // The context menu of cell (row, column); `alignments` has one entry per column.
    static Sections cellCommands(qsizetype row, qsizetype column, const QList<MarkdownTable::Alignment>& alignments);
    // The menu of a column handle.
    static Sections columnCommands(qsizetype column, const QList<MarkdownTable::Alignment>& alignments,
                                   const QList<MarkdownTable::ColumnWidth>& columnWidths);
    // The menu of the handle of grid row `row`, given the table's body rows.
    static Sections rowCommands(qsizetype row, const QList<QStringList>& bodyRows);
};

// The width column `column` keeps after a drag to `width` points, for a table
// laid out for `availableWidth` points: whole points, at least 41; a percent
// column stays a percentage of the available width (one decimal, at most 100).
// A column outside the table or a width that is not a finite number changes nothing.
void setResizedColumnWidth(MarkdownTable& table, qsizetype column, double width, double availableWidth);

}  // namespace scrivlet
