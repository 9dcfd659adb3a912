#pragma once

#include <QString>

namespace orvel {

// Stand-in for the spreadsheet tab's error type: the workspace only shows the
// legacy-workbook refusal.
enum class SpreadsheetError { sheetNotFound, unsupportedLegacyXLS, emptyWorkbook };

// The sentence shown to the person.
QString spreadsheetErrorDescription(SpreadsheetError error, const QString& sheetName = QString());

}  // namespace orvel
