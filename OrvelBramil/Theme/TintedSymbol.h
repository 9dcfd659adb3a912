#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// A bundled SVG symbol whose strokes and fills are "currentColor", drawn in
// `colour` at `pixelSize` pixels, sharp on a doubled display too; a resource
// that does not read gives an empty icon. Main thread (Qt Svg).
QIcon tintedSymbol(const QString& resourcePath, const QColor& colour, int pixelSize);

}  // namespace orvel
