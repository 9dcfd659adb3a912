#pragma once

#include "OrvelBramil/SpreadsheetTab/Views/GridGeometry.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSelection.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

class QPainter;

namespace razad {
class Sheet;
}

namespace orvel {

struct AppTheme;

// What the grid paints: the active sheet, read by reference (never copied
// per cell), and the text each cell shows.
class GridContent {
public:
    virtual ~GridContent() = default;
    virtual const razad::Sheet& sheet() const = 0;
    virtual QString displayText(std::int64_t row, std::int64_t column) const = 0;
};

// A colour from hexadecimal text: white space trimmed, one leading "#"
// dropped, then exactly six hexadecimal digits (an optional leading sign
// counts among them); none for anything else. Opaque sRGB.
std::optional<QColor> colorFromHex(QStringView text);

// The fill a cell of `sheet` shows: its style's representative fill colour
// when that is an RGB colour whose text reads (ARGB text loses its alpha),
// at 35 % opacity; none otherwise (theme, indexed, automatic, unreadable).
std::optional<QColor> cellFillColour(const razad::Sheet& sheet, std::int64_t row, std::int64_t column);

// Paints the grid into a surface of `size`: the cells that reach into it
// (style fill, selection, text, grid line), the anchor's outline, the letter
// band, the number band and their corner. Nothing is cached between calls.
void paintGrid(QPainter& painter, QSizeF size, const GridGeometry& geometry, const GridContent& content,
               const SpreadsheetSelection& selection, const AppTheme& theme);

}  // namespace orvel
