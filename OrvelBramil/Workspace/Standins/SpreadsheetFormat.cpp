/*
 * Maps spreadsheet formats to names and MIME types, and an extension back to a format. The lookup
 * compares with spreadsheetFormatName(), so both directions share one spelling; a new format needs
 * a case in each switch and a place in the list the lookup walks.
 */
#include "OrvelBramil/Workspace/Standins/SpreadsheetFormat.h"

namespace orvel {

QString spreadsheetFormatName(SpreadsheetFormat format) {
    switch (format) {
    case SpreadsheetFormat::xlsx: return QStringLiteral("xlsx");
    case SpreadsheetFormat::xlsm: return QStringLiteral("xlsm");
    case SpreadsheetFormat::csv: return QStringLiteral("csv");
    case SpreadsheetFormat::tsv: return QStringLiteral("tsv");
    }
    return QString();
}

// The extension comes without its dot: "CSV" is lowered to "csv" and matches, while ".csv" and
// "xls" give nullopt.
std::optional<SpreadsheetFormat> spreadsheetFormatFromExtension(const QString& extension) {
    const QString lower = extension.toLower();
    for (SpreadsheetFormat format :
         {SpreadsheetFormat::xlsx, SpreadsheetFormat::xlsm, SpreadsheetFormat::csv, SpreadsheetFormat::tsv}) {
        if (lower == spreadsheetFormatName(format))
            return format;
    }
    return std::nullopt;
}

QString spreadsheetFormatContentType(SpreadsheetFormat format) {
    switch (format) {
    case SpreadsheetFormat::xlsx:
        return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    case SpreadsheetFormat::xlsm: return QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.12");
    case SpreadsheetFormat::csv: return QStringLiteral("text/csv");
    case SpreadsheetFormat::tsv: return QStringLiteral("text/tab-separated-values");
    }
    return QString();
}

}  // namespace orvel
