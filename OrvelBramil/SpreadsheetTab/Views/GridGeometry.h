#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

namespace razad {
class Sheet;
}

namespace orvel {

// The fixed sizes of the grid, in points (one point is one pixel).
struct GridMetrics {
    qreal rowHeaderWidth = 48;      // the row-number band at the left
    qreal columnHeaderHeight = 28;  // the column-letter band at the top
    qreal rowHeight = 24;           // every row; heights stored in the sheet are not used
};

// A cell position, 1-based.
struct GridCell {
    std::int64_t row = 1;
    std::int64_t column = 1;
    bool operator==(const GridCell&) const = default;
};

// Rows shown: max(maxRow + 10, 40), saturating instead of overflowing.
std::int64_t gridRowLimit(const razad::Sheet& sheet);
// Columns shown: max(maxColumn + 5, 26), saturating.
std::int64_t gridColumnLimit(const razad::Sheet& sheet);
// Points: 92 without a stored width, else width × 8 + 12; at least 48.
qreal columnDisplayWidth(const razad::Sheet& sheet, std::int64_t column);
// The inverse for a width in points: character units.
double characterWidth(qreal points);

// The grid's geometry over one sheet at one scroll offset: where cells are,
// what lies under a point, which columns and rows reach into a surface.
// Coordinates have the origin at the grid's top-left corner. Reads the sheet
// by reference, which must outlive the geometry and not change under it; the
// limits are taken once, when it is made. Cheap to make; one per event or paint.
class GridGeometry {
public:
    GridGeometry(const razad::Sheet& sheet, QSizeF scrollOffset, GridMetrics metrics = {});

    const GridMetrics& metrics() const { return metrics_; }
    std::int64_t rowLimit() const { return rowLimit_; }
    std::int64_t columnLimit() const { return columnLimit_; }
    qreal columnWidth(std::int64_t column) const;
    // The top-left corner of A1: the bands' corner plus the scroll offset.
    QPointF origin() const;
    // Column must be 1 or more.
    QRectF cellRect(std::int64_t row, std::int64_t column) const;
    // The size of every row and column the grid shows, bands left out.
    QSizeF contentSize() const;
    // The rows that fit whole below the letter band of a surface `height` high, at least 1.
    std::int64_t rowsPerPage(qreal height) const;

    // The scroll offset that shows a surface of `size` no further than the
    // last row and column: `offset` held within them.
    QSizeF boundedOffset(QSizeF offset, QSizeF size) const;
    // The offset nearest to this one's that shows the whole cell in a surface
    // of `size` (its top-left corner when it is larger than the surface).
    QSizeF offsetShowing(GridCell cell, QSizeF size) const;

    // The cell under a point, none on the bands or past the limits.
    std::optional<GridCell> cellAt(QPointF point) const;
    // The column whose right edge is within 4 points of x, with y on the
    // letter band (or above it); the row band is not excluded, so an edge
    // scrolled under it still counts.
    std::optional<std::int64_t> resizeHandleColumn(QPointF point) const;

    // A column that reaches into a surface `width` wide, in walk order.
    struct Column {
        std::int64_t column;
        qreal x;
        qreal width;
    };
    // Columns that are not wholly under the row band, up to the first that
    // starts beyond the right edge (or the limit).
    std::vector<Column> visibleColumns(qreal width) const;
    // Rows that are not wholly above the letter band nor below `height`:
    // first and last row (last < first when none) and the first one's top.
    struct Rows {
        std::int64_t first;
        std::int64_t last;
        qreal firstY;
    };
    Rows visibleRows(qreal height) const;

private:
    const razad::Sheet& sheet_;
    QSizeF scrollOffset_;
    GridMetrics metrics_;
    std::int64_t rowLimit_;
    std::int64_t columnLimit_;
};

}  // namespace orvel
