#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"

namespace orvel {

SpreadsheetError::SpreadsheetError(Kind kind, QString name)
    : kind_(kind), name_(std::move(name)), what_(description().toStdString()) {}

QString SpreadsheetError::description() const { return spreadsheetErrorDescription(kind_, name_); }

const char* SpreadsheetError::what() const noexcept { return what_.c_str(); }

QString spreadsheetErrorDescription(SpreadsheetError::Kind kind, const QString& sheetName) {
    switch (kind) {
    case SpreadsheetError::Kind::sheetNotFound:
        return QStringLiteral("Sheet \u201C%1\u201D wasn\u2019t found.").arg(sheetName);
    case SpreadsheetError::Kind::unsupportedLegacyXLS:
        return QStringLiteral("Legacy .xls files aren\u2019t supported. Save as .xlsx or .csv and open that.");
    case SpreadsheetError::Kind::emptyWorkbook: return QStringLiteral("This workbook has no sheets.");
    }
    return QString();
}

}  // namespace orvel
