/*
 * Builds the menu sections for a table's cells, columns and rows, and applies a dragged column
 * width. Each command pairs a title and its enabled and checked state, worked out when the menu is
 * built, with an action. Edit actions capture their indexes by value and change the table they are
 * handed when run, so those indexes must still fit that table. An edit returns the cell to focus,
 * or nothing when it names none.
 */
#include "ScrivletCore/TableCommands/TableGridCommand.h"

#include <algorithm>
#include <cmath>

namespace scrivlet {

namespace {

using Alignment = MarkdownTable::Alignment;
using Width = MarkdownTable::ColumnWidth;
using Cell = std::optional<TableGridCell>;

// The narrowest a dragged column becomes, in points.
constexpr double minimumColumnWidth = 41;

TableGridCommand command(const char* title, bool enabled, bool checked, TableGridCommand::Edit edit) {
    return {QString::fromLatin1(title), enabled, checked, TableGridCommand::Action::edit(std::move(edit))};
}

// Grid rows map onto MarkdownTable's own row numbering (0 is the header), whose
// insert, remove and move keep the header in place.
TableGridCommand insertRowAbove(qsizetype r, qsizetype focusColumn) {
    // Disabled on the header, as no row may go above it; the clamp to 1 keeps the insertion below
    // the header too.
    return command("Insert Row Above", r > 0, false, [r, focusColumn](MarkdownTable& t) -> Cell {
        t.insertRow(std::max<qsizetype>(r, 1));
        return TableGridCell{r, focusColumn};
    });
}

TableGridCommand insertRowBelow(qsizetype r, qsizetype focusColumn) {
    return command("Insert Row Below", true, false, [r, focusColumn](MarkdownTable& t) -> Cell {
        t.insertRow(std::max<qsizetype>(r, 0) + 1);
        // The new row's own index: below row 2 it is inserted at 3, and the focus goes to row 3.
        return TableGridCell{r + 1, focusColumn};
    });
}

TableGridCommand deleteRow(qsizetype r) {
    return command("Delete Row", r > 0, false, [r](MarkdownTable& t) -> Cell {
        t.removeRow(r);
        return std::nullopt;
    });
}

// `at` is the index the new column takes, so callers pass c for the left side and c + 1 for the
// right, with a focus in that same column.
TableGridCommand insertColumn(const char* title, qsizetype at, Cell focus) {
    return command(title, true, false, [at, focus](MarkdownTable& t) -> Cell {
        t.insertColumn(at, Alignment::none);
        return focus;
    });
}

TableGridCommand deleteColumn(qsizetype c, qsizetype n) {
    // Disabled for a single column, so the command cannot leave the table without columns.
    return command("Delete Column", n > 1, false, [c](MarkdownTable& t) -> Cell {
        t.removeColumn(c);
        return std::nullopt;
    });
}

QList<TableGridCommand> moveColumnCommands(qsizetype c, qsizetype n) {
    // With n = 3, column 0 can only move right and column 2 only left.
    return {command("Move Column Left", c != 0, false,
                    [c](MarkdownTable& t) -> Cell {
                        t.moveColumn(c, c - 1);
                        return std::nullopt;
                    }),
            command("Move Column Right", c < n - 1, false, [c](MarkdownTable& t) -> Cell {
                t.moveColumn(c, c + 1);
                return std::nullopt;
            })};
}

QList<TableGridCommand> alignCommands(qsizetype c, Alignment a) {
    // Makes one edit per target alignment. Both lambdas copy what they need, since the edits
    // outlive this call.
    const auto align = [c](Alignment to) {
        return [c, to](MarkdownTable& t) -> Cell {
            // Checked against the table as it is when the edit runs; a column outside it leaves
            // the table unchanged.
            if (c >= 0 && c < t.alignments.size())
                t.alignments[c] = to;
            return std::nullopt;
        };
    };
    // A column with no alignment shows Align Left as checked, yet choosing it stores an explicit
    // left.
    return {command("Align Left", true, a == Alignment::none || a == Alignment::left, align(Alignment::left)),
            command("Align Center", true, a == Alignment::center, align(Alignment::center)),
            command("Align Right", true, a == Alignment::right, align(Alignment::right))};
}

// A column beyond the list counts as having no alignment, which alignCommands() then shows as
// left.
Alignment alignmentAt(const QList<Alignment>& alignments, qsizetype c) {
    return c >= 0 && c < alignments.size() ? alignments[c] : Alignment::none;
}

}  // namespace

TableGridCommand::Sections TableGridCommand::cellCommands(qsizetype r, qsizetype c,
                                                          const QList<MarkdownTable::Alignment>& alignments) {
    // The alignment list stands for the column count here, so it needs one entry per column for
    // the move and delete commands to be enabled correctly.
    const qsizetype n = alignments.size();
    return {
        {insertRowAbove(r, c), insertRowBelow(r, c), deleteRow(r)},
        {insertColumn("Insert Column Left", c, TableGridCell{r, c}),
         insertColumn("Insert Column Right", c + 1, TableGridCell{r, c + 1}), deleteColumn(c, n)},
        moveColumnCommands(c, n),
        alignCommands(c, alignmentAt(alignments, c)),
        {TableGridCommand{QStringLiteral("Edit as Markdown"), true, false, Action::revealSource()}},
    };
}

TableGridCommand::Sections TableGridCommand::columnCommands(qsizetype c,
                                                            const QList<MarkdownTable::Alignment>& alignments,
                                                            const QList<MarkdownTable::ColumnWidth>& widths) {
    const qsizetype n = alignments.size();
    // A column with no width entry counts as automatic, so there is nothing to fit and its command
    // is disabled.
    const bool autoWidth = c < 0 || c >= widths.size() || widths[c].kind == Width::Kind::automatic;
    const bool anyFixed =
        std::any_of(widths.begin(), widths.end(), [](const Width& w) { return w.kind != Width::Kind::automatic; });
    return {
        {insertColumn("Insert Column Left", c, TableGridCell{0, c}),
         insertColumn("Insert Column Right", c + 1, TableGridCell{0, c + 1})},
        moveColumnCommands(c, n),
        alignCommands(c, alignmentAt(alignments, c)),
        {command("Fit Width to Content", !autoWidth, false,
                 [c](MarkdownTable& t) -> Cell {
                     if (c >= 0 && c < t.columnWidths.size())
                         t.columnWidths[c] = Width::automatic();
                     return std::nullopt;
                 }),
         command("Fit All Columns to Content", anyFixed, false,
                 [](MarkdownTable& t) -> Cell {
                     // Replaces the whole list, so it ends up with one entry per column whatever
                     // its length was before.
                     t.columnWidths = QList<Width>(t.columnCount(), Width::automatic());
                     return std::nullopt;
                 })},
        {deleteColumn(c, n)},
    };
}

TableGridCommand::Sections TableGridCommand::rowCommands(qsizetype r, const QList<QStringList>& bodyRows) {
    // Body rows are numbered 1 to b, after the header at 0. With b = 3, rows 2 and 3 can move up
    // and rows 1 and 2 down; row 1 stays below the header.
    const qsizetype b = bodyRows.size();
    return {
        {insertRowAbove(r, 0), insertRowBelow(r, 0)},
        {command("Move Row Up", r > 1, false,
                 [r](MarkdownTable& t) -> Cell {
                     t.moveRow(r, r - 1);
                     return std::nullopt;
                 }),
         command("Move Row Down", r > 0 && r < b, false,
                 [r](MarkdownTable& t) -> Cell {
                     t.moveRow(r, r + 1);
                     return std::nullopt;
                 })},
        {deleteRow(r)},
    };
}

// Stores a dragged width, given in points. A percent column stays percent when availableWidth is
// finite and positive; otherwise the column becomes fixed in points, even if it was automatic. A
// bad column index or a width that is not finite changes nothing.
void setResizedColumnWidth(MarkdownTable& table, qsizetype column, double width, double availableWidth) {
    if (column < 0 || column >= table.columnWidths.size() || !std::isfinite(width))
        return;
    // std::round rounds halves away from zero.
    const double points = std::max(std::round(width), minimumColumnWidth);
    // The minimum is applied before the conversion, so it counts for percent columns too.
    // Percentages keep one decimal and stop at 100: 200 points of 600 give 333.3, rounded to 333,
    // so 33.3; 700 of 600 gives 100.
    Width& w = table.columnWidths[column];
    if (w.kind == Width::Kind::percent && availableWidth > 0 && std::isfinite(availableWidth))
        w = Width::percent(std::min(std::round(points / availableWidth * 1000) / 10, 100.0));
    else
        w = Width::points(points);
}

}  // namespace scrivlet
