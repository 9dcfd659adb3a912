#pragma once

#include "OrvelBramil/SpreadsheetTab/Views/GridGeometry.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSelection.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

class QFontMetricsF;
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
    // The number the cell shows, if it shows one.
    virtual std::optional<double> shownNumber(std::int64_t row, std::int64_t column) const = 0;
};

// A number's text for a cell `width` wide: `full` when it fits, else the value
// with fewer significant digits (plain while its whole part fits, then with
// an exponent), else "#" marks across the width. A number is never cut.
QString fittedNumberText(double value, const QString& full, qreal width, const QFontMetricsF& metrics);

// What marks the selected cells and their letters and numbers: the selection
// blue, light enough over the cells' background to leave their texts readable.
QColor selectionTint(const AppTheme& theme);

// A colour from hexadecimal text: white space trimmed, one leading "#"
// dropped, then exactly six hexadecimal digits (an optional leading sign
// counts among them); none for anything else. Opaque sRGB.
std::optional<QColor> colorFromHex(QStringView text);

// The fill a cell of `sheet` shows: its style's representative fill colour
// when that is an RGB colour whose text reads (ARGB text loses its alpha),
// at 35 % opacity; none otherwise (theme, indexed, automatic, unreadable).
std::optional<QColor> cellFillColour(const razad::Sheet& sheet, std::int64_t row, std::int64_t column);

// Paints the grid into a surface of `size`: the cells that reach into it
// (style fill, selection, text, grid line), the outline of a selected block
// and the anchor's, the letter band, the number band and their corner.
// Nothing is cached between calls.
void paintGrid(QPainter& painter, QSizeF size, const GridGeometry& geometry, const GridContent& content,
               const SpreadsheetSelection& selection, const AppTheme& theme);

}  // namespace orvel
