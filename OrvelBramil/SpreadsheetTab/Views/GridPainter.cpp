#include "OrvelBramil/SpreadsheetTab/Views/GridPainter.h"

#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"

#include "RazadUved/Sheet/Sheet.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvel {

namespace {

constexpr qreal kTextInsetX = 6;
constexpr qreal kTextInsetY = 4;
constexpr qreal kFillOpacity = 0.35;
constexpr qreal kGridLineOpacity = 0.7;
// The selection blue over the cells: enough to see a selection at a glance in
// either appearance (a dark background needs more of it), little enough for
// the texts on it.
constexpr qreal kLightSelectionOpacity = 0.24;
constexpr qreal kDarkSelectionOpacity = 0.34;

// Grid and band lines are one-pixel fills along a rectangle's edges: half a
// point is under a pixel at one pixel per point, and strokes (thin ones
// through the path stroker, hairlines with a translucent colour through the
// span blender) cost tens of milliseconds a frame where rectangle fills cost
// almost nothing.
void fillHorizontal(QPainter& painter, qreal x, qreal y, qreal width, const QColor& colour) {
    painter.fillRect(QRectF(x, std::floor(y), width, 1), colour);
}

void fillVertical(QPainter& painter, qreal x, qreal y, qreal height, const QColor& colour) {
    painter.fillRect(QRectF(std::floor(x), y, 1, height), colour);
}

void outline(QPainter& painter, const QRectF& rect, const QColor& colour) {
    fillHorizontal(painter, rect.left(), rect.top(), rect.width(), colour);
    fillHorizontal(painter, rect.left(), rect.bottom(), rect.width(), colour);
    fillVertical(painter, rect.left(), rect.top(), rect.height(), colour);
    fillVertical(painter, rect.right(), rect.top(), rect.height(), colour);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// The bands' labels: letters or row numbers centred in their rectangle.
void paintBandLabel(QPainter& painter, const QRectF& rect, const QString& text, bool selected,
                    const AppTheme& theme) {
    if (selected)
        painter.fillRect(rect, selectionTint(theme));
    outline(painter, rect, theme.separator);
    painter.setPen(theme.secondaryForeground);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace

QColor selectionTint(const AppTheme& theme) {
    const bool dark = theme.workspaceBackground.lightnessF() < 0.5;
    return withOpacity(theme.selectionIndicator, dark ? kDarkSelectionOpacity : kLightSelectionOpacity);
}

QString fittedNumberText(double value, const QString& full, qreal width, const QFontMetricsF& metrics) {
    if (metrics.horizontalAdvance(full) <= width)
        return full;
    // "%g"-style: fixed while the exponent is below the digits kept.
    for (int digits = 16; digits >= 1; --digits) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
        const QString text = QString::fromLatin1(buffer, qsizetype(written.ptr - buffer));
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    }
    const qreal mark = metrics.horizontalAdvance(u'#');
    return QString(qsizetype(std::max<qreal>(std::floor(width / std::max<qreal>(mark, 1)), 1)), u'#');
}

std::optional<QColor> colorFromHex(QStringView text) {
    QStringView rest = text.trimmed();
    if (rest.startsWith(u'#'))
        rest = rest.mid(1);
    if (rest.size() != 6)
        return std::nullopt;
    bool negative = false;
    if (rest.front() == u'+' || rest.front() == u'-') {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
        if (rest.isEmpty())
            return std::nullopt;
    }
    std::int64_t v = 0;
    for (const QChar c : rest) {
        const int digit = hexDigit(c.toUpper());
        if (digit < 0)
            return std::nullopt;
        v = v * 16 + digit;
    }
    if (negative)
        v = -v;
    return QColor::fromRgb(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
}

std::optional<QColor> cellFillColour(const razad::Sheet& sheet, std::int64_t row, std::int64_t column) {
    const razad::Cell* cell = sheet.cellStorage().get(razad::CellRef{row, column});
    if (!cell || cell->fill().isEmpty())
        return std::nullopt;
    const std::optional<razad::Color> colour = cell->fill().representativeColor();
    if (!colour || colour->form() != razad::Color::Form::rgb)
        return std::nullopt;
    QString text = QString::fromStdString(colour->rgbText());
    if (text.size() == 8)
        text = text.mid(2);
    const std::optional<QColor> rgb = colorFromHex(text);
    if (!rgb)
        return std::nullopt;
    return withOpacity(*rgb, kFillOpacity);
}

void paintGrid(QPainter& painter, QSizeF size, const GridGeometry& geometry, const GridContent& content,
               const SpreadsheetSelection& selection, const AppTheme& theme) {
    const GridMetrics& m = geometry.metrics();
    const razad::Sheet& sheet = content.sheet();
    const razad::Table::Storage& cells = sheet.cellStorage();
    const qreal W = size.width();
    const qreal H = size.height();
    painter.save();
    painter.fillRect(QRectF(0, 0, W, H), theme.workspaceBackground);

    const std::vector<GridGeometry::Column> columns = geometry.visibleColumns(W);
    const GridGeometry::Rows rows = geometry.visibleRows(H);
    const QFont regular = systemFont(12);
    const QFont semibold = systemFont(12, QFont::DemiBold);
    const QFontMetricsF regularMetrics(regular);
    const QFontMetricsF semiboldMetrics(semibold);
    const qreal ascent = regularMetrics.ascent();
    const QColor gridColour = withOpacity(theme.separator, kGridLineOpacity);
    const QColor tint = selectionTint(theme);
    std::optional<QRectF> anchorRect;

    // Column by column: fills and selection, then the texts under one clip
    // (a column's inset span), then the grid lines, which the inset texts
    // never reach; the anchor's outline goes on last, over its neighbours.
    for (const GridGeometry::Column& column : columns) {
        const bool columnSelected = selection.containsColumn(column.column);
        qreal y = rows.firstY;
        for (std::int64_t r = rows.first; r <= rows.last; ++r, y += m.rowHeight) {
            const QRectF rect(column.x, y, column.width, m.rowHeight);
            if (const std::optional<QColor> fill = cellFillColour(sheet, r, column.column))
                painter.fillRect(rect, *fill);
            if (columnSelected && selection.containsRow(r))
                painter.fillRect(rect, tint);
            if (selection.isAnchor(r, column.column))
                anchorRect = rect;
        }
        painter.save();
        painter.setClipRect(QRectF(column.x + kTextInsetX, 0, column.width - 2 * kTextInsetX, H), Qt::IntersectClip);
        painter.setPen(theme.headerForeground);
        y = rows.firstY;
        bool boldFont = false;
        painter.setFont(regular);
        for (std::int64_t r = rows.first; r <= rows.last; ++r, y += m.rowHeight) {
            QString text = content.displayText(r, column.column);
            if (text.isEmpty())
                continue;
            const razad::Cell* cell = cells.get(razad::CellRef{r, column.column});
            const bool bold = cell && cell->font().bold;
            if (bold != boldFont) {
                painter.setFont(bold ? semibold : regular);
                boldFont = bold;
            }
            // A number too wide for its column shows fewer digits, never a cut one.
            if (const std::optional<double> number = content.shownNumber(r, column.column))
                text = fittedNumberText(*number, text, column.width - 2 * kTextInsetX,
                                        bold ? semiboldMetrics : regularMetrics);
            // One line from the inset's top-left corner; what does not fit is cut.
            const QPointF at(column.x + kTextInsetX, y + kTextInsetY + ascent);
            if (text.contains(u'\n') || text.contains(u'\r'))
                painter.drawText(at, QString(text).replace(u'\n', u' ').replace(u'\r', u' '));
            else
                painter.drawText(at, text);
        }
        painter.restore();
        // Each cell's outline: every row's top edge, the last row's bottom
        // edge, the column's left side and, for the last column, its right
        // side cover every edge once (twice would blend darker).
        if (rows.last >= rows.first) {
            const qreal bottom = rows.firstY + qreal(rows.last - rows.first + 1) * m.rowHeight;
            for (std::int64_t r = rows.first; r <= rows.last + 1; ++r)
                fillHorizontal(painter, column.x, rows.firstY + qreal(r - rows.first) * m.rowHeight, column.width,
                               gridColour);
            fillVertical(painter, column.x, rows.firstY, bottom - rows.firstY, gridColour);
            if (&column == &columns.back())
                fillVertical(painter, column.x + column.width, rows.firstY, bottom - rows.firstY, gridColour);
        }
    }
    // A block of cells gets the selection blue around it, the anchor the accent.
    if (!selection.isSingleCell() && !columns.empty() && rows.last >= rows.first) {
        const std::int64_t top = std::max(selection.topRow(), rows.first);
        const std::int64_t bottom = std::min(selection.bottomRow(), rows.last);
        const GridGeometry::Column* left = nullptr;
        const GridGeometry::Column* right = nullptr;
        for (const GridGeometry::Column& column : columns) {
            if (!selection.containsColumn(column.column))
                continue;
            left = left ? left : &column;
            right = &column;
        }
        if (left && top <= bottom) {
            const QRectF block(QPointF(left->x, rows.firstY + qreal(top - rows.first) * m.rowHeight),
                               QPointF(right->x + right->width, rows.firstY + qreal(bottom - rows.first + 1) * m.rowHeight));
            outline(painter, block, theme.selectionIndicator);
        }
    }
    if (anchorRect) {
        painter.setPen(QPen(theme.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(anchorRect->adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // The letter band over the cells, then the number band, then their corner.
    painter.setFont(systemFont(11, QFont::Medium));
    painter.fillRect(QRectF(0, 0, W, m.columnHeaderHeight), theme.rowHoverFill);
    for (const GridGeometry::Column& column : columns)
        paintBandLabel(painter, QRectF(column.x, 0, column.width, m.columnHeaderHeight), columnLetters(column.column),
                       selection.containsColumn(column.column), theme);
    painter.fillRect(QRectF(0, 0, m.rowHeaderWidth, H), theme.rowHoverFill);
    qreal y = rows.firstY;
    for (std::int64_t r = rows.first; r <= rows.last; ++r, y += m.rowHeight)
        paintBandLabel(painter, QRectF(0, y, m.rowHeaderWidth, m.rowHeight), QString::number(r),
                       selection.containsRow(r), theme);
    const QRectF corner(0, 0, m.rowHeaderWidth, m.columnHeaderHeight);
    painter.fillRect(corner, theme.rowHoverFill);
    outline(painter, corner, theme.separator);
    painter.restore();
}

}  // namespace orvel
