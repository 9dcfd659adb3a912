/*
 * Turns the cells of a table into a grid of column and row edges, then uses those edges to paint
 * the table, find the cell or border at a point, and place the editing handles and insert buttons.
 * Building comes first: column widths are settled before row heights, because wrapped text needs
 * its width. Painting, text rectangles and hit tests then read the same edges, so they agree
 * without measuring again. An edge is where a cell's interior begins, just after a grid line, and
 * each list has one closing entry beyond the last column or row.
 */
#include "ScrivletCore/Tables/TableGridLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace scrivlet {

namespace {

// Grid lines take one point in the geometry. The pen width passed for drawing is separate and does
// not move any edge.
constexpr double gridLine = 1;
// The margins hold the marks outside the table. To the right, the add-column strip ends 4 + 14 =
// 18 points out, within 22; below, the add-row strip ends 4 + 12 = 16 points out, within 20.
constexpr double topMargin = 14;
constexpr double rightMargin = 22;
constexpr double bottomMargin = 20;

// Rows may be shorter than the column count, so a missing cell gives null. The pointer refers into
// the caller's list, and negative indices are not checked.
const CellText* cellAt(const QList<QList<CellText>>& cells, qsizetype row, qsizetype column) {
    if (row >= cells.size() || column >= cells[row].size())
        return nullptr;
    return &cells[row][column];
}

// The largest index whose edge lies at or before `value`, within 0 … last; -1 when
// `value` lies before the first edge.
qsizetype edgeBefore(const QList<double>& edges, double value, qsizetype last) {
    // Expects ascending edges. With edges 1, 50, 99 and last 1, the value 60 gives 1, and so does
    // 200, because the cap keeps the closing edge from counting as a column.
    qsizetype found = -1;
    for (qsizetype i = 0; i <= last && i < edges.size(); ++i) {
        if (value >= edges[i])
            found = i;
    }
    return found;
}

Qt::Alignment alignmentOf(MarkdownTable::Alignment alignment) {
    switch (alignment) {
    case MarkdownTable::Alignment::center: return Qt::AlignHCenter;
    case MarkdownTable::Alignment::right: return Qt::AlignRight;
    case MarkdownTable::Alignment::none:
    case MarkdownTable::Alignment::left: break;
    }
    return Qt::AlignLeft;
}

// The rows [first, end) that may show on the painter's device, with one more on
// each side so that lines drawn across them end outside it. A picture drawn in
// bands draws each band's rows only.
std::pair<qsizetype, qsizetype> rowsOnDevice(const QPainter& painter, const QList<double>& rowTop) {
    // One fewer than the edges, since the last edge closes the last row.
    const qsizetype rows = rowTop.size() - 1;
    const QPaintDevice* device = painter.device();
    bool invertible = false;
    const QTransform toPoints = painter.deviceTransform().inverted(&invertible);
    // Without a device, an invertible transform or upright axes, the visible band can't be read
    // off the row edges, so all rows are drawn.
    if (!device || !invertible || toPoints.isRotating())
        return {0, rows};
    const QRectF shown = toPoints.mapRect(QRectF(0, 0, device->width(), device->height()));
    // With edges 15, 40, 65, 90, 115 and a device showing 50 to 80, the searches give 2 and 3.
    // That makes first 0 and end 4: rows 1 and 2, which show, plus one on each side.
    const auto first = std::upper_bound(rowTop.begin(), rowTop.end(), shown.top()) - rowTop.begin() - 2;
    const auto end = std::lower_bound(rowTop.begin(), rowTop.end(), shown.bottom()) - rowTop.begin() + 1;
    return {std::clamp<qsizetype>(first, 0, rows), std::clamp<qsizetype>(end, 0, rows)};
}

// Replaces the color's own alpha and does not multiply it.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

}  // namespace

TableGridLayout TableGridLayout::build(const QList<QList<CellText>>& cells, qsizetype columnCount,
                                       const QFont& baseFont, const QList<MarkdownTable::ColumnWidth>& columnWidths,
                                       double availableWidth) {
    // At least one column, and below at least one row, so that the edge lists have two entries
    // even for an empty table; drawing and marker placement read the second one unconditionally.
    columnCount = std::max<qsizetype>(columnCount, 1);
    const QFontMetricsF metrics(baseFont);
    QList<double> width(columnCount, minimumContentWidth);
    QList<bool> fixed(columnCount, false);
    for (qsizetype c = 0; c < std::min(columnCount, columnWidths.size()); ++c) {
        const MarkdownTable::ColumnWidth& declared = columnWidths[c];
        std::optional<double> v;
        // A percentage needs a positive available width: 25 percent of 800 is 200 points.
        // Otherwise the column is sized by its content, like one with no declared width.
        if (declared.kind == MarkdownTable::ColumnWidth::Kind::points)
            v = declared.value;
        else if (declared.kind == MarkdownTable::ColumnWidth::Kind::percent && availableWidth > 0)
            v = declared.value * availableWidth / 100;
        if (v && std::isfinite(*v)) {
            // A declared width covers the padding and one grid line, so these come off to leave
            // the content width. Rounding down keeps the column within the declared size unless
            // the minimum applies.
            width[c] = std::max(minimumContentWidth, std::floor(*v - 2 * horizontalPadding - gridLine));
            fixed[c] = true;
        }
    }
    // Starting from the font's line height gives rows of empty cells a usable height.
    double line = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    for (const QList<CellText>& row : cells) {
        for (qsizetype c = 0; c < std::min(columnCount, row.size()); ++c) {
            const QSizeF natural = row[c].naturalSize();
            // A fixed column ignores the width of its content, but its cells still count towards
            // the line height below.
            if (!fixed[c])
                width[c] = std::max(width[c], std::ceil(natural.width()));
            // One line height serves the whole table: a tall formula in a single cell raises the
            // minimum height of every row.
            line = std::max(line, std::ceil(natural.height()));
        }
    }
    TableGridLayout layout;
    layout.lineHeight = line;
    // The first edge lies after the outer line. Each further edge adds content, padding on both
    // sides and one line, so the closing edge equals the right side of the table.
    layout.columnLeft = {gridLine};
    for (qsizetype c = 0; c < columnCount; ++c)
        layout.columnLeft.append(layout.columnLeft.last() + width[c] + 2 * horizontalPadding + gridLine);
    layout.rowTop = {topMargin + gridLine};
    const qsizetype rows = std::max<qsizetype>(cells.size(), 1);
    for (qsizetype r = 0; r < rows; ++r) {
        double h = line;
        for (qsizetype c = 0; c < columnCount; ++c) {
            const CellText* cell = cellAt(cells, r, c);
            // Only a fixed column can be narrower than its text and need wrapping. The others are
            // at least as wide as their longest cell, whose height the shared line height already
            // covers.
            if (fixed[c] && cell && !cell->isEmpty())
                h = std::max(h, std::ceil(cell->wrappedHeight(width[c])));
        }
        layout.rowTop.append(layout.rowTop.last() + h + 2 * verticalPadding + gridLine);
    }
    // The table starts at x = 0 but 14 points down, so points passed to the hit tests must use
    // this origin and not the table's corner.
    layout.tableRect = QRectF(0, topMargin, layout.columnLeft.last(), layout.rowTop.last() - topMargin);
    layout.size = QSizeF(layout.tableRect.right() + rightMargin, layout.tableRect.bottom() + bottomMargin);
    return layout;
}

void TableGridLayout::drawTable(QPainter& painter, const QColor& headerFill, const QColor& border,
                                const QList<QList<CellText>>& cells, const QList<MarkdownTable::Alignment>& alignments,
                                double lineWidth, double cornerRadius) const {
    const double w = lineWidth;
    // A stroke straddles its path, so insetting by half the pen keeps the outer border inside the
    // table rectangle.
    const QRectF outlineRect = tableRect.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    QPainterPath outline;
    if (cornerRadius > 0)
        outline.addRoundedRect(outlineRect, cornerRadius, cornerRadius);
    else
        outline.addRect(outlineRect);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    // Cuts the header fill and grid lines to the rounded shape; they would otherwise show in the
    // corners.
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.fillRect(QRectF(tableRect.left() + w, tableRect.top() + w, tableRect.width() - 2 * w,
                            rowTop[1] - 1 - rowTop[0]),
                     headerFill);
    // Reads the painter's transform, so the painter must already be in table coordinates.
    const auto [firstRow, endRow] = rowsOnDevice(painter, rowTop);
    // When rows are left out, the vertical lines run only from the first drawn row to the last.
    // They reach the outer border only where the range touches the table's top or bottom.
    const double gridTop = firstRow == 0 ? tableRect.top() + w : rowTop[firstRow];
    const double gridBottom = endRow == rowCount() ? tableRect.bottom() - w : rowTop[endRow];
    QPainterPath grid;
    // Leaves out the first and last edges, which the outline draws. Half a pen before the edge
    // puts the line just ahead of the cell: with edge 50 and pen 1 its centre is 49.5.
    for (qsizetype i = 1; i + 1 < columnLeft.size(); ++i) {
        grid.moveTo(columnLeft[i] - w / 2, gridTop);
        grid.lineTo(columnLeft[i] - w / 2, gridBottom);
    }
    // Includes the edge at the end of the range, the line under the last drawn row, but not the
    // table's closing edge.
    for (qsizetype i = std::max<qsizetype>(firstRow, 1); i <= endRow && i + 1 < rowTop.size(); ++i) {
        grid.moveTo(tableRect.left() + w, rowTop[i] - w / 2);
        grid.lineTo(tableRect.right() - w, rowTop[i] - w / 2);
    }
    painter.setPen(QPen(border, w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(grid);
    painter.restore();

    // Each cell clips its text to its own rectangle. Inside the rounded outline's
    // straight part that is all the clipping there is; only a cell reaching into a
    // rounded corner is clipped by the outline too. Intersecting a rectangle with
    // a path clip costs the raster engine a pass over the picture's whole height,
    // so doing it for every cell made a long table's picture quadratic in its rows.
    const double corner = cornerRadius > 0 ? cornerRadius : 0;
    // The outline without the bands at top and bottom as high as the corner radius; a cell inside
    // it can't touch a rounded corner.
    const QRectF straight = outlineRect.adjusted(0, corner, 0, -corner);
    for (qsizetype r = firstRow; r < endRow; ++r) {
        for (qsizetype c = 0; c < columnCount(); ++c) {
            const CellText* cell = cellAt(cells, r, c);
            if (!cell)
                continue;
            const MarkdownTable::Alignment alignment =
                c < alignments.size() ? alignments[c] : MarkdownTable::Alignment::none;
            const QRectF rect = cellEditorRect(r, c);
            const bool inCorner = !straight.contains(rect);
            if (inCorner) {
                painter.save();
                painter.setClipPath(outline, Qt::IntersectClip);
            }
            cell->draw(painter, rect, alignmentOf(alignment));
            if (inCorner)
                painter.restore();
        }
    }
    painter.restore();

    // Drawn last, so the border lies over the fill and text, and after the outline clip is gone:
    // clipping to the path would cut away the outer half of its stroke.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

// Uses the same rectangle and alignment as the cell drawing, so a highlight built from the result
// lies on the painted characters. The cell must be the one shown at that row and column.
QList<QRectF> TableGridLayout::cellTextRects(const CellText& cell, qsizetype row, qsizetype column,
                                             MarkdownTable::Alignment alignment, qsizetype from, qsizetype length) const {
    return cell.textRects(from, length, cellEditorRect(row, column), alignmentOf(alignment));
}

void TableGridLayout::drawCellText(QPainter& painter, const CellText& cell, qsizetype row, qsizetype column,
                                   MarkdownTable::Alignment alignment) const {
    cell.draw(painter, cellEditorRect(row, column), alignmentOf(alignment));
}

// The interior between grid lines: the next edge less one point for the line. Row and column must
// lie in the grid, as the edge lists are read without a check.
QRectF TableGridLayout::cellRect(qsizetype row, qsizetype column) const {
    return QRectF(columnLeft[column], rowTop[row], columnLeft[column + 1] - 1 - columnLeft[column],
                  rowTop[row + 1] - 1 - rowTop[row]);
}

QRectF TableGridLayout::cellEditorRect(qsizetype row, qsizetype column) const {
    return cellRect(row, column).adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
}

std::optional<TableGridCell> TableGridLayout::cell(QPointF point) const {
    // Contains, with the right and bottom edges outside.
    if (point.x() < tableRect.left() || point.x() >= tableRect.right() || point.y() < tableRect.top() ||
        point.y() >= tableRect.bottom())
        return std::nullopt;
    // The outer line lies before the first edge and gives -1, which counts as the first column or
    // row. An inner line belongs to the cell before it: with an edge at 50, x = 49.5 still hits
    // the column on the left.
    const qsizetype column = std::max<qsizetype>(0, edgeBefore(columnLeft, point.x(), columnCount() - 1));
    const qsizetype row = std::max<qsizetype>(0, edgeBefore(rowTop, point.y(), rowCount() - 1));
    return TableGridCell{row, column};
}

std::optional<qsizetype> TableGridLayout::columnBorder(double x, double y, double tolerance) const {
    if (y < tableRect.top() || y > tableRect.bottom())
        return std::nullopt;
    // Border k is the right side of column k - 1. The search starts at 1 because the table's left
    // side resizes no column. If the tolerance reaches several borders, the leftmost wins, not the
    // nearest.
    for (qsizetype k = 1; k < columnLeft.size(); ++k) {
        if (std::abs(columnLeft[k] - 0.5 - x) <= tolerance)
            return k;
    }
    return std::nullopt;
}

// --- Editing marks ------------------------------------------------------------

QList<TableGridMarker> TableGridLayout::visibleMarkers(std::optional<QPointF> pointer,
                                                       std::optional<TableGridCell> editing) const {
    // With neither a pointer nor an open cell there are no marks at all; with either one, the
    // add-row and add-column strips are included, even when the pointer is outside the layout.
    if (!pointer && !editing)
        return {};
    QList<TableGridMarker> markers;
    if (editing) {
        markers.append(TableGridMarker::columnHandle(editing->column));
        markers.append(TableGridMarker::rowHandle(editing->row));
    }
    if (pointer && QRectF(QPointF(0, 0), size).contains(*pointer)) {
        const QPointF p = *pointer;
        if (tableRect.left() <= p.x() && p.x() < tableRect.right()) {
            const qsizetype c = edgeBefore(columnLeft, p.x(), columnLeft.size() - 2);
            // On the outer line the search gives -1 and no handle is shown, unlike the cell hit
            // test, which rounds to the first cell.
            if (c >= 0)
                markers.append(TableGridMarker::columnHandle(c));
        }
        if (tableRect.top() <= p.y() && p.y() < tableRect.bottom()) {
            const qsizetype r = edgeBefore(rowTop, p.y(), rowTop.size() - 2);
            if (r >= 0)
                markers.append(TableGridMarker::rowHandle(r));
        }
        // Column insert buttons appear from the top margin down through the header row, for
        // borders less than 12 points away, including both outer sides of the table.
        if (p.y() < rowTop[1]) {
            for (qsizetype i = 0; i < columnLeft.size(); ++i) {
                if (std::abs(columnLeft[i] - 0.5 - p.x()) < 12)
                    markers.append(TableGridMarker::insertColumn(i));
            }
        }
        if (p.x() < tableRect.left() + 28) {
            // Starts at 1 so that no button offers a row above the header; the closing edge is
            // included, which allows a row after the last one.
            for (qsizetype i = 1; i < rowTop.size(); ++i) {
                if (std::abs(rowTop[i] - 0.5 - p.y()) < 8)
                    markers.append(TableGridMarker::insertRow(i));
            }
        }
    }
    markers.append(TableGridMarker::addRow());
    markers.append(TableGridMarker::addColumn());
    // The open cell and the pointer often share a column or row and add the same handle twice. The
    // first one is kept, so the order stays stable.
    QList<TableGridMarker> unique;
    for (const TableGridMarker& marker : markers) {
        if (!unique.contains(marker))
            unique.append(marker);
    }
    return unique;
}

QRectF TableGridLayout::markerRect(const TableGridMarker& marker) const {
    const QRectF& t = tableRect;
    const qsizetype i = marker.index;
    switch (marker.kind) {
    case TableGridMarker::Kind::columnHandle: {
        // Centres the 22-point handle over the column's interior: edges 1 and 50 have their middle
        // at 25, so it starts at 14.
        const double x = (columnLeft[i] + columnLeft[i + 1] - 1) * 0.5 - 11;
        return QRectF(x, t.top() - 10, 22, 6);
    }
    case TableGridMarker::Kind::rowHandle: {
        const double c = rowTop[i + 1] - 1 - rowTop[i];
        // Short rows shrink the handle to leave 3 points free at each end: an interior of 20 gives
        // a height of 14.
        const double h = std::min(22.0, c - 6);
        return QRectF(t.left() + 3, rowTop[i] + c * 0.5 - h * 0.5, 4, h);
    }
    case TableGridMarker::Kind::insertColumn: {
        // Keeps the 15-point circle within the layout's width. The leftmost border has its centre
        // at 0.5, which moves to 7.5 so that the circle starts at 0.
        const double centre = std::min(size.width() - 7.5, std::max(7.5, columnLeft[i] - 0.5));
        return QRectF(centre - 7.5, t.top() - 14.5, 15, 15);
    }
    case TableGridMarker::Kind::insertRow: return QRectF(t.left() + 1, rowTop[i] - 8, 15, 15);
    case TableGridMarker::Kind::addRow: return QRectF(t.left(), t.bottom() + 4, t.width(), 12);
    case TableGridMarker::Kind::addColumn: return QRectF(t.right() + 4, t.top(), 14, t.height());
    }
    return {};
}

std::optional<TableGridMarker> TableGridLayout::marker(QPointF point, const QList<TableGridMarker>& markers) const {
    // The 5 extra points around each mark make small handles easier to hit but let neighbours
    // overlap, so the priority order decides which one gets the point. Pass the list that is on
    // display, or a hidden mark could be hit.
    for (const TableGridMarker& marker : TableGridMarker::sortedByHitPriority(markers)) {
        if (markerRect(marker).adjusted(-5, -5, 5, 5).contains(point))
            return marker;
    }
    return std::nullopt;
}

void TableGridLayout::drawMarker(QPainter& painter, const QList<TableGridMarker>& markers,
                                 std::optional<TableGridMarker> hovered, const QColor& accent,
                                 const QColor& base) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves its pen set on the painter, which is why the loop clears the pen before filling each
    // mark.
    const auto drawPlus = [&](const QRectF& square, const QColor& color, double width) {
        painter.setPen(QPen(color, width));
        painter.drawLine(QPointF(square.center().x(), square.top()), QPointF(square.center().x(), square.bottom()));
        painter.drawLine(QPointF(square.left(), square.center().y()), QPointF(square.right(), square.center().y()));
    };
    for (const TableGridMarker& m : markers) {
        const QRectF r = markerRect(m);
        const bool hover = hovered && *hovered == m;
        painter.setPen(Qt::NoPen);
        switch (m.kind) {
        case TableGridMarker::Kind::columnHandle:
        case TableGridMarker::Kind::rowHandle: {
            // Half the shorter side rounds the ends fully, whether the handle lies flat or stands
            // upright.
            const double radius = std::min(r.width(), r.height()) / 2;
            painter.setBrush(hover ? accent : withAlpha(base, 0.45));
            painter.drawRoundedRect(r, radius, radius);
            break;
        }
        case TableGridMarker::Kind::insertColumn:
        case TableGridMarker::Kind::insertRow:
            painter.setBrush(hover ? accent : withAlpha(accent, 0.85));
            painter.drawEllipse(r);
            drawPlus(r.adjusted(4, 4, -4, -4), Qt::white, 1.6);
            break;
        case TableGridMarker::Kind::addRow:
        case TableGridMarker::Kind::addColumn: {
            painter.setBrush(hover ? withAlpha(accent, 0.16) : withAlpha(base, 0.08));
            painter.drawRoundedRect(r, 4, 4);
            // The plus is sized from the strip's thin side: 12 points for the add-row strip give a
            // plus 8 points across, centred along its length.
            const double side = std::min(r.width(), r.height()) - 4;
            const QRectF square(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
            drawPlus(square, hover ? accent : withAlpha(base, 0.7), 1.4);
            break;
        }
        }
    }
    painter.restore();
}

}  // namespace scrivlet
