#include "ScrivletCore/TableCommands/TableGridStep.h"

namespace scrivlet {

namespace {

TableGridStep focus(MarkdownTable table, qsizetype row, qsizetype column, const char* actionName) {
    return {TableGridStep::Focus{std::move(table), row, column, QString::fromLatin1(actionName)}};
}

// The table with an empty body row appended, and the cell (row + 1, column) opened.
TableGridStep appendRow(MarkdownTable table, qsizetype row, qsizetype column) {
    table.insertRow(table.rowCount());
    return focus(std::move(table), row + 1, column, "Add Row");
}

}  // namespace

TableGridStep TableGridStep::plan(TableGridMove move, qsizetype r, qsizetype c, const MarkdownTable& t) {
    const qsizetype n = t.columnCount();
    // Any row at or past the body row count is the last one; a table without
    // body rows has its header as its last row.
    const bool lastRow = r >= t.rows.size();
    switch (move) {
    case TableGridMove::nextCell:
        if (c < n - 1)
            return focus(t, r, c + 1, "Edit Table");
        if (!lastRow)
            return focus(t, r + 1, 0, "Edit Table");
        return appendRow(t, r, 0);
    case TableGridMove::previousCell:
        if (c > 0)
            return focus(t, r, c - 1, "Edit Table");
        if (r >= 1)
            return focus(t, r - 1, n - 1, "Edit Table");
        return {Stay{}};
    case TableGridMove::newline:
        if (!lastRow)
            return focus(t, r + 1, c, "Edit Table");
        return appendRow(t, r, c);
    case TableGridMove::up:
        if (r > 0)
            return focus(t, r - 1, c, "Edit Table");
        return {Leave{false}};
    case TableGridMove::down:
        if (!lastRow)
            return focus(t, r + 1, c, "Edit Table");
        return {Leave{true}};
    }
    return {Stay{}};
}

}  // namespace scrivlet
