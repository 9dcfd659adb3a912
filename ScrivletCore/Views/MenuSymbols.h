#pragma once

// The symbols of the editor's menus and marker bar. Menu items find their symbol
// by their English title (the table of the editor's menus, the table grid's
// included); the symbols are drawn as simple line glyphs of our own, since the
// platform's symbol font does not exist here. Main thread only (painting).

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace scrivlet::MenuSymbols {

// The symbol name for a menu title before translation: "textformat.size" for "H"
// followed by one digit, else the table's entry; nothing for a title not in it.
std::optional<QString> forTitle(const QString& englishTitle);

// Whether `symbol` has a glyph of its own (others draw nothing).
bool hasGlyph(const QString& symbol);
// Draws `symbol` centred in `box` with `color` lines.
void paint(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color);
// The glyph as an icon of `pixelSize` (sharp at device pixel ratio 2).
QIcon icon(const QString& symbol, const QColor& color, int pixelSize = 16);

}  // namespace scrivlet::MenuSymbols
