/*
 * Builds the sentence for each kind of spreadsheet failure, once as a QString for display and once
 * as the UTF-8 text that what() returns.
 */
#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"

namespace orvel {

// what_ is filled by description(), which reads the other three members, so it must stay declared
// after them: members are initialised in declaration order.
SpreadsheetError::SpreadsheetError(Kind kind, QString name, QString reason)
    : kind_(kind), name_(std::move(name)), reason_(std::move(reason)), what_(description().toStdString()) {}

QString SpreadsheetError::description() const { return spreadsheetErrorDescription(kind_, name_, reason_); }

const char* SpreadsheetError::what() const noexcept { return what_.c_str(); }

QString spreadsheetErrorDescription(SpreadsheetError::Kind kind, const QString& name, const QString& reason) {
    switch (kind) {
    case SpreadsheetError::Kind::sheetNotFound:
        return QStringLiteral("Sheet \u201C%1\u201D wasn\u2019t found.").arg(name);
    case SpreadsheetError::Kind::unsupportedLegacyXLS:
        return QStringLiteral("Legacy .xls files aren\u2019t supported. Save as .xlsx or .csv and open that.");
    case SpreadsheetError::Kind::emptyWorkbook: return QStringLiteral("This workbook has no sheets.");
    case SpreadsheetError::Kind::undecodableText:
        return QStringLiteral("\u201C%1\u201D couldn\u2019t be opened: %2.").arg(name, reason);
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

}  // namespace orvel
