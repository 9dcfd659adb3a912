/*
 * Paints task checkboxes as vector paths whose sizes derive from the rectangle passed in. Both
 * public functions build an outline, fill it when checked, and then share strokeMark, which insets
 * the box and strokes the path from checkMark. Each saves the painter before changing it and
 * restores it afterwards, so the helpers may set pens and brushes freely.
 */
#include "ScrivletCore/Layout/CheckboxSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace scrivlet {

namespace {

// The check mark inside `inner`: from the middle of its left edge down to the knee
// at 32 % of its width on the bottom edge, then up to its top-right corner.
QPainterPath checkMark(const QRectF& inner) {
    QPainterPath path;
    path.moveTo(inner.left(), inner.center().y());
    path.lineTo(inner.left() + inner.width() * 0.32, inner.bottom());
    path.lineTo(inner.right(), inner.top());
    return path;
}

// The insets are fractions of the box, not lengths: a width of 20 with insetX 0.24 leaves a mark
// area 10.4 wide, starting 4.8 in. The painter keeps the new pen and brush, so callers must save
// and restore around this.
void strokeMark(QPainter& painter, const QRectF& rect, const QColor& markColor, double insetX, double insetY) {
    const QRectF inner = rect.adjusted(rect.width() * insetX, rect.height() * insetY, -rect.width() * insetX,
                                       -rect.height() * insetY);
    QPen pen(markColor, std::max(rect.width() * 0.12, 1.2));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // drawPath also fills with the current brush, and would close the open mark into a triangle.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(checkMark(inner));
}

QPainterPath shapePath(const QRectF& rect, bool circle, double radius) {
    QPainterPath path;
    if (circle)
        path.addEllipse(rect);
    else
        path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

bool drawCheckboxSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                        const QColor& markColor) {
    const bool circle = name == QLatin1String("circle") || name == QLatin1String("checkmark.circle.fill");
    const bool checked = name.startsWith(QLatin1String("checkmark."));
    // Rejecting unknown names before save() leaves the painter untouched, and also stops other
    // names that merely begin with "checkmark.".
    if (!circle && name != QLatin1String("square") && name != QLatin1String("checkmark.square.fill"))
        return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The symbols stand a little inside their box, as symbol images do.
    const double line = std::max(rect.width() * 0.08, 1.0);
    const QRectF shape = rect.adjusted(rect.width() * 0.08, rect.height() * 0.08, -rect.width() * 0.08,
                                       -rect.height() * 0.08);
    const QPainterPath path = shapePath(shape, circle, shape.width() * 0.22);
    if (checked) {
        painter.fillPath(path, color);
        strokeMark(painter, shape, markColor, 0.24, 0.27);
    } else {
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        // A stroke straddles its path, so the path moves in by half the line to keep the outer
        // edge where the filled shape has it; the corner radius shrinks equally. For a width of
        // 20, the line is 1.6 and the path 15.2 wide.
        painter.drawPath(shapePath(shape.adjusted(line / 2, line / 2, -line / 2, -line / 2), circle,
                                   shape.width() * 0.22 - line / 2));
    }
    painter.restore();
    return true;
}

void drawRoundedSquareCheckbox(QPainter& painter, bool checked, const QColor& color, const QRectF& rect,
                               double cornerFactor, const QColor& markColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double radius = std::max(cornerFactor * std::min(rect.width(), rect.height()), 1.0);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.setPen(QPen(color, std::max(rect.width() * 0.08, 1.0)));
    painter.setBrush(Qt::NoBrush);
    // The outline is stroked in both states and lies half outside `rect`, so checking the box does
    // not change its outer size.
    painter.drawPath(path);
    if (checked) {
        painter.fillPath(path, color);
        strokeMark(painter, rect, markColor, 0.22, 0.24);
    }
    painter.restore();
}

}  // namespace scrivlet
