#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace orvel {

// The panel's symbols ("bold", "doc.on.doc", …) from bundled SVG files,
// tinted in one colour; an unknown name gives an empty icon. Main thread.
QIcon spreadsheetSymbol(const QString& name, const QColor& colour, int pixelSize);

}  // namespace orvel
