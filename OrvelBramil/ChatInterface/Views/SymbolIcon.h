#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvel {

// The chat's symbols ("plus", "arrow.up", "stop.fill", …) drawn from bundled SVGs,
// tinted. An unknown name draws nothing. Main thread.
namespace SymbolIcon {

// Whether a symbol of that name is bundled.
bool exists(const QString& name);

// Draws the symbol centred in `box`, `pixelSize` tall; `bold` thickens the stroke.
void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, qreal pixelSize,
           bool bold = false);

}  // namespace SymbolIcon
}  // namespace orvel
