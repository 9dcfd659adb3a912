#pragma once

// What travels with a rendered table through the text storage (the value of the
// "TableRenderInfo" attribute over the table's source): the parsed table, where
// its source lies, its grid geometry and picture, the width percent columns were
// resolved against and the formula stored in each cell. Made once, never changed;
// shared by pointer, so a view may keep it past the next restyle.

#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/TextRange.h"
#include "ScrivletCore/Tables/TableGridLayout.h"

#include <QImage>
#include <QMetaType>

#include <memory>
#include <optional>

namespace scrivlet {

class TableRenderInfo {
public:
    TableRenderInfo(MarkdownTable table, TextRange sourceRange, TableGridLayout layout, QImage image,
                    double availableWidth, QList<QList<std::optional<QString>>> formulas)
        : table(std::move(table)), sourceRange(sourceRange), layout(std::move(layout)), image(std::move(image)),
          availableWidth(availableWidth), formulas(std::move(formulas)) {}

    const MarkdownTable table;
    const TextRange sourceRange;
    const TableGridLayout layout;
    const QImage image;           // the picture, at the layout's size in points
    const double availableWidth;  // container width − 22
    // [row][column]: the stored formula (without "="), row 0 the header.
    const QList<QList<std::optional<QString>>> formulas;

    // The formula of a cell, or nothing (also for indices out of range).
    std::optional<QString> formula(qsizetype row, qsizetype column) const;
    // The tool tip of a cell: "=" and its formula; empty for cells without one.
    QString toolTip(qsizetype row, qsizetype column) const;
};

using SharedTableRenderInfo = std::shared_ptr<const TableRenderInfo>;

// The render info an attribute value holds, or null.
SharedTableRenderInfo tableRenderInfo(const QVariant& value);

}  // namespace scrivlet

Q_DECLARE_METATYPE(scrivlet::SharedTableRenderInfo)
