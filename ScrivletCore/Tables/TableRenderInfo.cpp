/*
 * Answers questions about single cells of a rendered table and carries a search match from the
 * table's source to its picture. shownMatch() turns a stretch of source into a stretch of the
 * cell's shown text, and matchRects() asks the layout where that stretch lies. The cell list may
 * be empty or shorter than the table, so indices are checked against each list before use.
 */
#include "ScrivletCore/Tables/TableRenderInfo.h"

#include <QVariant>

namespace scrivlet {

std::optional<QString> TableRenderInfo::formula(qsizetype row, qsizetype column) const {
    // The row is checked first because the column limit is that row's own length.
    if (row < 0 || row >= formulas.size() || column < 0 || column >= formulas[row].size())
        return std::nullopt;
    return formulas[row][column];
}

QString TableRenderInfo::toolTip(qsizetype row, qsizetype column) const {
    const std::optional<QString> stored = formula(row, column);
    // An empty stored formula still gives "=", unlike a cell that has none.
    return stored ? QStringLiteral("=") + *stored : QString();
}

std::optional<TableRenderInfo::ShownMatch> TableRenderInfo::shownMatch(QStringView source, TextRange match) const {
    if (source.size() != sourceRange.length || match.length <= 0)
        return std::nullopt;
    const std::optional<MarkdownTable::CellSpan> span = MarkdownTable::cellSpan(source, rowLines, match);
    if (!span || span->row >= table.rowCount() || span->column >= table.columnCount() || span->row >= cells.size() ||
        span->column >= cells[span->row].size() || formula(span->row, span->column))
        return std::nullopt;
    // The cell's source and what it shows differ by its markup: the match is
    // the one of its text that many matches in.
    const QString stored = table.cell(span->row, span->column);
    const QStringView needle = source.mid(match.location, match.length);
    // The counting below works on the stored cell text, so the span must read as the needle there
    // too.
    if (span->inCell.end() > stored.size() ||
        QStringView(stored).mid(span->inCell.location, span->inCell.length).compare(needle, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Counts the matches that start before this one, stepping over each whole match. For "aa" at
    // position 2 of "aaaa", the one at 0 counts and the next search begins at 2, so the result is
    // 1.
    qsizetype before = 0;
    for (qsizetype at = QStringView(stored).indexOf(needle, 0, Qt::CaseInsensitive); at >= 0 && at < span->inCell.location;
         at = QStringView(stored).indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
        ++before;
    const QString shown = cells[span->row][span->column].plainText();
    qsizetype at = shown.indexOf(needle, 0, Qt::CaseInsensitive);
    // Steps over as many matches in the shown text, in the same non-overlapping way as above; both
    // loops must step alike. Running out of matches leaves a negative position.
    for (; at >= 0 && before > 0; --before)
        at = shown.indexOf(needle, at + needle.size(), Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    return ShownMatch{span->row, span->column, {at, needle.size()}};
}

QList<QRectF> TableRenderInfo::matchRects(const ShownMatch& match) const {
    if (match.row >= cells.size() || match.column >= cells[match.row].size() || match.row >= layout.rowCount() ||
        match.column >= layout.columnCount())
        return {};
    // value() gives the default alignment for a column past the end of the list.
    return layout.cellTextRects(cells[match.row][match.column], match.row, match.column,
                                table.alignments.value(match.column), match.shown.location, match.shown.length);
}

void TableRenderInfo::drawCellText(QPainter& painter, qsizetype row, qsizetype column) const {
    if (row < 0 || column < 0 || row >= cells.size() || column >= cells[row].size() || row >= layout.rowCount() ||
        column >= layout.columnCount())
        return;
    layout.drawCellText(painter, cells[row][column], row, column, table.alignments.value(column));
}

SharedTableRenderInfo tableRenderInfo(const QVariant& value) {
    // Only the exact type is accepted, so an empty variant gives null and no conversion is tried.
    if (value.metaType() != QMetaType::fromType<SharedTableRenderInfo>())
        return nullptr;
    return value.value<SharedTableRenderInfo>();
}

}  // namespace scrivlet
