#pragma once

// The fixed geometry of a rendered pipe table, in points of the table picture's
// own space (origin top left, y down): cell edges, the grid's rectangle and the
// picture's size with the margins where the editing marks are drawn. Built from
// the cells' rendered texts; draws the grid; answers which cell or column border a
// point is on and where each editing mark lies. A small value; main thread for
// build and drawing (fonts), any thread for the rest.
//
// Every column and row is followed by a 1-point grid line: the cell area of
// column c is columnLeft[c] ..< columnLeft[c+1] − 1. columnLeft[0] = 1, rowTop[0]
// = 15; tableRect = (0, 14, columnLeft.last, rowTop.last − 14); the picture adds
// 22 points right of the grid and 20 below it.

#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Tables/CellText.h"
#include "ScrivletCore/Tables/TableGridMarker.h"
#include "ScrivletCore/TableCommands/TableGridCommand.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace scrivlet {

struct TableGridLayout {
    QList<double> columnLeft;  // column count + 1 edges
    QList<double> rowTop;      // row count + 1 edges (header first)
    double lineHeight = 0;     // the one-line content height of every row
    QRectF tableRect;          // the grid, border included
    QSizeF size;               // the whole picture

    // Horizontal and vertical padding of a cell, and the narrowest content.
    static constexpr double horizontalPadding = 12;
    static constexpr double verticalPadding = 6;
    static constexpr double minimumContentWidth = 16;

    // `cells`: rows of rendered cells, header first (cells past `columnCount` are
    // ignored, missing ones count as empty). A declared width fixes its column to
    // max(16, floor(v − 25)) and wraps its text; a percent width counts against
    // `availableWidth` when that is above 0. Other columns take their widest cell.
    static TableGridLayout build(const QList<QList<CellText>>& cells, qsizetype columnCount, const QFont& baseFont,
                                 const QList<MarkdownTable::ColumnWidth>& columnWidths, double availableWidth);

    qsizetype columnCount() const { return columnLeft.size() - 1; }
    qsizetype rowCount() const { return rowTop.size() - 1; }

    // Draws the grid with a header band, rounded by `cornerRadius` (0: square), and
    // every cell's text aligned as its column says; only the rows the painter's
    // device can show, so that drawing a long table in bands stays linear.
    void drawTable(QPainter& painter, const QColor& headerFill, const QColor& border, const QList<QList<CellText>>& cells,
                   const QList<MarkdownTable::Alignment>& alignments, double lineWidth, double cornerRadius) const;

    // Where drawTable() puts the characters [from, from + length) of `cell`'s
    // text, the cell (row, column) aligned as `alignment` says, and draws it so.
    // Indices must be valid.
    QList<QRectF> cellTextRects(const CellText& cell, qsizetype row, qsizetype column,
                                MarkdownTable::Alignment alignment, qsizetype from, qsizetype length) const;
    void drawCellText(QPainter& painter, const CellText& cell, qsizetype row, qsizetype column,
                      MarkdownTable::Alignment alignment) const;

    // The cell area of (row, column), grid lines excluded. Indices must be valid.
    QRectF cellRect(qsizetype row, qsizetype column) const;
    // Where a cell's text editor goes: the cell area inside its padding.
    QRectF cellEditorRect(qsizetype row, qsizetype column) const;
    // The cell under `point` (a point on a grid line belongs to the cell before it);
    // nothing outside tableRect.
    std::optional<TableGridCell> cell(QPointF point) const;
    // The column edge k (1 … column count, the right border included, the left one
    // not) within `tolerance` of x, when y lies within the grid's height.
    std::optional<qsizetype> columnBorder(double x, double y, double tolerance) const;

    // --- Editing marks ---

    // The marks to draw for a pointer (picture coordinates) and the cell being
    // edited, in drawing order, without repeats.
    QList<TableGridMarker> visibleMarkers(std::optional<QPointF> pointer, std::optional<TableGridCell> editing) const;
    // Where a mark lies. Only marks with valid indices may be passed.
    QRectF markerRect(const TableGridMarker& marker) const;
    // The mark under `point`: insert marks first, then handles, then bars, each
    // grown by 5 points.
    std::optional<TableGridMarker> marker(QPointF point, const QList<TableGridMarker>& markers) const;
    // Draws `markers`; `hovered` in the accent look.
    void drawMarker(QPainter& painter, const QList<TableGridMarker>& markers, std::optional<TableGridMarker> hovered,
                    const QColor& accent, const QColor& base) const;
};

}  // namespace scrivlet
