#pragma once

#include <QString>

#include <optional>

namespace orvel {

// The four file formats a spreadsheet tab holds its workbook in, and their
// names. Apart from SpreadsheetFormat.h, which adds the codecs and the
// workbook, so that a header that only stores or names a format (the
// workspace's export state) does not make its includers parse the whole
// spreadsheet library. Defined in SpreadsheetFormat.cpp.

// Stored and compared as the lower-case names; tab-separated text goes
// through the CSV codec with the tab dialect.
enum class SpreadsheetFormat { xlsx, xlsm, csv, tsv };

// "xlsx", "xlsm", "csv", "tsv".
QString spreadsheetFormatName(SpreadsheetFormat format);
// Exactly one of the four names (case-sensitive); nullopt otherwise.
std::optional<SpreadsheetFormat> spreadsheetFormatFromRawValue(const QString& raw);
// The extension lower-cased against the four names; "xls", "txt" and the
// empty text give nullopt.
std::optional<SpreadsheetFormat> spreadsheetFormatFromExtension(const QString& extension);
// The MIME type the file exporter offers for the format.
QString spreadsheetFormatContentType(SpreadsheetFormat format);
// What a draft of a workbook in this format is written as: xlsm for xlsm,
// xlsx for the rest; CSV, whatever the format, for a workbook with cells past
// a package's grid (draftFormatOf, SpreadsheetFormat.h, tells them apart).
SpreadsheetFormat draftFormat(SpreadsheetFormat format);

}  // namespace orvel
