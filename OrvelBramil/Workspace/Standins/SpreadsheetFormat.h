#pragma once

#include <QString>

#include <optional>

namespace orvel {

// Stand-in for the spreadsheet tab's format type (replaced when the
// spreadsheet tab lands). Stored as the lower-case names.
enum class SpreadsheetFormat { xlsx, xlsm, csv, tsv };

// "xlsx", "xlsm", "csv", "tsv".
QString spreadsheetFormatName(SpreadsheetFormat format);
// Lower-cases the extension; nullopt for anything but the four names.
std::optional<SpreadsheetFormat> spreadsheetFormatFromExtension(const QString& extension);
// The MIME type the file exporter offers for the format.
QString spreadsheetFormatContentType(SpreadsheetFormat format);

}  // namespace orvel
