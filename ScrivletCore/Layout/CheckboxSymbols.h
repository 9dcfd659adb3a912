#pragma once

// The checkbox pictures of task items, drawn as vectors: the desktop's symbol
// images ("square", "checkmark.square.fill", "circle", "checkmark.circle.fill")
// do not exist here, so these four are drawn in their likeness, plus the rounded
// square the configuration may ask for. Main thread only (painting).

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace scrivlet {

// Draws the symbol `name` fitted into `rect` in `color`; a checked symbol's mark is
// cut out in `markColor`. Unknown names draw nothing and return false.
bool drawCheckboxSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                        const QColor& markColor);

// A rounded square with corner radius max(factor × the shorter side, 1), stroked
// max(width × 0.08, 1) wide; when checked, filled and crossed by a check mark in
// `markColor`, max(width × 0.12, 1.2) wide with round caps and joins, running
// through the rectangle inset by 22 % of its width and 24 % of its height.
void drawRoundedSquareCheckbox(QPainter& painter, bool checked, const QColor& color, const QRectF& rect,
                               double cornerFactor, const QColor& markColor);

}  // namespace scrivlet
