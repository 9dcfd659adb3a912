/*
 * Turns a spreadsheet error into its sentence; only sheetNotFound puts the sheet name into it, and
 * a value outside the enumeration falls past the switch to a null string.
 */
#include "OrvelBramil/Workspace/Standins/SpreadsheetError.h"

namespace orvel {

QString spreadsheetErrorDescription(SpreadsheetError error, const QString& sheetName) {
    switch (error) {
    case SpreadsheetError::sheetNotFound:
        return QStringLiteral("Sheet \u201C%1\u201D wasn\u2019t found.").arg(sheetName);
    case SpreadsheetError::unsupportedLegacyXLS:
        return QStringLiteral("Legacy .xls files aren\u2019t supported. Save as .xlsx or .csv and open that.");
    case SpreadsheetError::emptyWorkbook:
        return QStringLiteral("The workbook has no sheets.");
    }
    return QString();
}

}  // namespace orvel
