#pragma once

// What travels with a rendered table through the text storage (the value of the
// "TableRenderInfo" attribute over the table's source): the parsed table, where
// its source lies, its grid geometry, picture and cells as drawn, the width
// percent columns were resolved against, the formula stored in each cell and
// where its rows' lines lie. Made once, never changed; shared by pointer, so a
// view may keep it past the next restyle.

#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/TextRange.h"
#include "ScrivletCore/Tables/CellText.h"
#include "ScrivletCore/Tables/TableGridLayout.h"

#include <QImage>
#include <QMetaType>

#include <memory>
#include <optional>

namespace scrivlet {

class TableRenderInfo {
public:
    TableRenderInfo(MarkdownTable table, TextRange sourceRange, TableGridLayout layout, QImage image,
                    double availableWidth, QList<QList<std::optional<QString>>> formulas,
                    QList<QList<CellText>> cells = {}, QList<TextRange> rowLines = {})
        : table(std::move(table)), sourceRange(sourceRange), layout(std::move(layout)), image(std::move(image)),
          availableWidth(availableWidth), formulas(std::move(formulas)), cells(std::move(cells)),
          rowLines(std::move(rowLines)) {}

    const MarkdownTable table;
    const TextRange sourceRange;
    const TableGridLayout layout;
    const QImage image;           // the picture, at the layout's size in points
    const double availableWidth;  // container width − 22
    // [row][column]: the stored formula (without "="), row 0 the header.
    const QList<QList<std::optional<QString>>> formulas;
    // [row][column]: the cells as the picture draws them, row 0 the header.
    const QList<QList<CellText>> cells;
    // MarkdownTable::rowLines of the source, in the source's positions.
    const QList<TextRange> rowLines;

    // The formula of a cell, or nothing (also for indices out of range).
    std::optional<QString> formula(qsizetype row, qsizetype column) const;
    // The tool tip of a cell: "=" and its formula; empty for cells without one.
    QString toolTip(qsizetype row, qsizetype column) const;

    // Where a match in the table's source shows in its grid: the cell and the
    // stretch of the text the cell shows. `source` is the table's source text
    // now (of sourceRange's length), `match` a stretch of it. None for a match
    // the grid does not show: in the pipes, the separator row, the attribute
    // line, or in a cell's markup or formula; a cell's k-th match of a text is
    // found as the k-th of the same text, in any letter case, in what it shows.
    struct ShownMatch {
        qsizetype row = 0;
        qsizetype column = 0;
        TextRange shown;
    };
    std::optional<ShownMatch> shownMatch(QStringView source, TextRange match) const;
    // Where the picture shows it: a rectangle per line of the cell it is on.
    QList<QRectF> matchRects(const ShownMatch& match) const;
    // Draws the text of a cell as the picture does (over a mark painted under
    // it); nothing for a cell out of range.
    void drawCellText(QPainter& painter, qsizetype row, qsizetype column) const;
};

using SharedTableRenderInfo = std::shared_ptr<const TableRenderInfo>;

// The render info an attribute value holds, or null.
SharedTableRenderInfo tableRenderInfo(const QVariant& value);

}  // namespace scrivlet

Q_DECLARE_METATYPE(scrivlet::SharedTableRenderInfo)
