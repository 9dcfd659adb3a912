#include "OrvelBramil/SpreadsheetTab/Views/GridGeometry.h"

#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

constexpr qreal kDefaultColumnWidth = 92;
constexpr qreal kNarrowestColumn = 48;
constexpr qreal kResizeReach = 4;

std::int64_t saturatingAdd(std::int64_t value, std::int64_t more) {
    return value > std::numeric_limits<std::int64_t>::max() - more ? std::numeric_limits<std::int64_t>::max()
                                                                     : value + more;
}

}  // namespace

std::int64_t gridRowLimit(const razad::Sheet& sheet) {
    return std::max<std::int64_t>(saturatingAdd(sheet.maxRow(), 10), 40);
}

std::int64_t gridColumnLimit(const razad::Sheet& sheet) {
    return std::max<std::int64_t>(saturatingAdd(sheet.maxColumn(), 5), 26);
}

qreal columnDisplayWidth(const razad::Sheet& sheet, std::int64_t column) {
    // The records themselves, not columnDimension(), which copies the record (and its style).
    const razad::ColumnDimension* record = sheet.columnDimensions().find(column);
    if (!record || !record->width)
        return kDefaultColumnWidth;
    const qreal width = *record->width * 8 + 12;
    // A width that is not a number (a damaged file) shows at the narrowest.
    return std::isnan(width) ? kNarrowestColumn : std::max(width, kNarrowestColumn);
}

double characterWidth(qreal points) {
    return (points - 12) / 8;
}

GridGeometry::GridGeometry(const razad::Sheet& sheet, QSizeF scrollOffset, GridMetrics metrics)
    : sheet_(sheet),
      scrollOffset_(scrollOffset),
      metrics_(metrics),
      rowLimit_(gridRowLimit(sheet)),
      columnLimit_(gridColumnLimit(sheet)) {}

qreal GridGeometry::columnWidth(std::int64_t column) const {
    return columnDisplayWidth(sheet_, column);
}

QPointF GridGeometry::origin() const {
    return {metrics_.rowHeaderWidth + scrollOffset_.width(), metrics_.columnHeaderHeight + scrollOffset_.height()};
}

QRectF GridGeometry::cellRect(std::int64_t row, std::int64_t column) const {
    const QPointF o = origin();
    qreal x = o.x();
    for (std::int64_t c = 1; c < column; ++c)
        x += columnWidth(c);
    return {x, o.y() + qreal(row - 1) * metrics_.rowHeight, columnWidth(column), metrics_.rowHeight};
}

QSizeF GridGeometry::contentSize() const {
    // Every column at the default width, then the stored widths in place of
    // it: the work follows the stored records, however far the limit lies.
    qreal width = qreal(columnLimit_) * kDefaultColumnWidth;
    for (const auto& [first, span] : sheet_.columnDimensions().spans()) {
        if (first > columnLimit_)
            break;
        // A span's columns share one record, so one width.
        const std::int64_t from = std::max<std::int64_t>(first, 1), to = std::min(span.last, columnLimit_);
        if (to >= from)
            width += qreal(to - from + 1) * (columnWidth(from) - kDefaultColumnWidth);
    }
    return {width, qreal(rowLimit_) * metrics_.rowHeight};
}

std::int64_t GridGeometry::rowsPerPage(qreal height) const {
    return std::max<std::int64_t>(std::int64_t((height - metrics_.columnHeaderHeight) / metrics_.rowHeight), 1);
}

QSizeF GridGeometry::boundedOffset(QSizeF offset, QSizeF size) const {
    // The last row's bottom and the last column's right edge may come up to
    // the surface's edges, no further: past them only background would show,
    // without row numbers or letters.
    const QSizeF content = contentSize();
    const qreal reachX = std::max<qreal>(content.width() - (size.width() - metrics_.rowHeaderWidth), 0);
    const qreal reachY = std::max<qreal>(content.height() - (size.height() - metrics_.columnHeaderHeight), 0);
    return {std::clamp<qreal>(offset.width(), -reachX, 0), std::clamp<qreal>(offset.height(), -reachY, 0)};
}

QSizeF GridGeometry::offsetShowing(GridCell cell, QSizeF size) const {
    const QRectF rect = cellRect(cell.row, std::max<std::int64_t>(cell.column, 1));
    // How far the cell must move right (positive) or left to lie within [low, high].
    const auto shift = [](qreal start, qreal end, qreal low, qreal high) -> qreal {
        if (start < low || end - start > high - low)
            return low - start;
        if (end > high)
            return high - end;
        return 0;
    };
    const qreal dx = shift(rect.left(), rect.right(), metrics_.rowHeaderWidth, size.width());
    const qreal dy = shift(rect.top(), rect.bottom(), metrics_.columnHeaderHeight, size.height());
    return boundedOffset({scrollOffset_.width() + dx, scrollOffset_.height() + dy}, size);
}

std::optional<GridCell> GridGeometry::cellAt(QPointF point) const {
    if (point.x() < metrics_.rowHeaderWidth || point.y() < metrics_.columnHeaderHeight)
        return std::nullopt;
    const QPointF o = origin();
    std::optional<std::int64_t> column;
    qreal left = o.x();
    for (std::int64_t c = 1; c <= columnLimit_; ++c) {
        const qreal width = columnWidth(c);
        if (left <= point.x() && point.x() < left + width) {
            column = c;
            break;
        }
        // Past the point: no later column can hold it.
        if (left > point.x())
            break;
        left += width;
    }
    if (!column)
        return std::nullopt;
    const qreal k = std::floor((point.y() - o.y()) / metrics_.rowHeight);
    if (k < 0 || k >= qreal(rowLimit_))
        return std::nullopt;
    return GridCell{std::int64_t(k) + 1, *column};
}

std::optional<std::int64_t> GridGeometry::resizeHandleColumn(QPointF point) const {
    if (point.y() > metrics_.columnHeaderHeight)
        return std::nullopt;
    qreal edge = origin().x();
    for (std::int64_t c = 1; c <= columnLimit_; ++c) {
        edge += columnWidth(c);
        if (std::abs(point.x() - edge) <= kResizeReach)
            return c;
        if (edge - kResizeReach > point.x())
            break;
    }
    return std::nullopt;
}

std::vector<GridGeometry::Column> GridGeometry::visibleColumns(qreal width) const {
    std::vector<Column> columns;
    qreal x = origin().x();
    for (std::int64_t c = 1; c <= columnLimit_; ++c) {
        const qreal w = columnWidth(c);
        if (x + w >= metrics_.rowHeaderWidth) {
            if (x > width)
                break;
            columns.push_back({c, x, w});
        }
        x += w;
    }
    return columns;
}

GridGeometry::Rows GridGeometry::visibleRows(qreal height) const {
    // Rows are all one height, so the walk over the rows scrolled past is a
    // division: row r is skipped while its bottom is above the band.
    const qreal top = origin().y();
    const qreal h = metrics_.rowHeight;
    const qreal skipped = std::max<qreal>(0, std::ceil((metrics_.columnHeaderHeight - top) / h - 1));
    std::int64_t first = std::int64_t(std::min<qreal>(skipped, qreal(rowLimit_))) + 1;
    // The division can land one short on a row whose bottom touches the band exactly.
    while (first <= rowLimit_ && top + qreal(first) * h < metrics_.columnHeaderHeight)
        ++first;
    const qreal firstY = top + qreal(first - 1) * h;
    std::int64_t last = first - 1;
    if (firstY <= height) {
        const qreal more = std::floor((height - firstY) / h);
        last = first + std::int64_t(std::min<qreal>(more, qreal(rowLimit_)));
        last = std::min(last, rowLimit_);
    }
    return {first, last, firstY};
}

}  // namespace orvel
