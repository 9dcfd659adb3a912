/*
 * Builds the resource path of an SVG from its name and passes it on for tinting.
 */
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSymbols.h"

#include "OrvelBramil/Theme/TintedSymbol.h"

namespace orvel {

QIcon spreadsheetSymbol(const QString& name, const QColor& colour, int pixelSize) {
    return tintedSymbol(QStringLiteral(":/spreadsheet/symbols/%1.svg").arg(name), colour, pixelSize);
}

}  // namespace orvel
