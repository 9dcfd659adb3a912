#pragma once

#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormatKind.h"

#include "RazadUved/IO/CodecSet.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/Sheet/Workbook.h"

#include <QByteArray>
#include <QString>

#include <utility>

namespace orvel {

// The library side of the four formats (SpreadsheetFormatKind.h): their
// codecs, read and write options, and reading a workbook in one of them.

// The library format the codec set reads and writes it with.
razad::SheetFormat libraryFormat(SpreadsheetFormat format);

// The one codec set of the process: xlsx, xlsm, then CSV. Built once, then
// only read, so any thread may use it.
const razad::CodecSet& sheetCodecs();

// The tab reads at most this many cells of a workbook.
inline constexpr std::int64_t kSheetReadCellLimit = 200000;

// CSV detected and sniffed, no type inference, the cell limit above, and for
// csv and tsv the file name ("file.csv", "file.tsv") and, for tsv, the tab dialect.
razad::ReadOptions readOptions(SpreadsheetFormat format);
// UTF-8 without a byte-order mark, CR LF, the tab dialect for tsv and the
// comma for the rest, suggestion threshold 10.
razad::WriteOptions writeOptions(SpreadsheetFormat format);

// Reads the file at `path`: ".xls" is refused with the legacy sentence before
// the file is touched (SpreadsheetError), anything else is read in the format
// its extension names, xlsx when it names none. Library failures are thrown
// unchanged (razad::SheetError, std::system_error). Any thread.
std::pair<razad::Workbook, SpreadsheetFormat> readWorkbook(const QString& path);
// Reads workbook bytes in the format given; throws as above.
razad::Workbook readWorkbook(const QByteArray& data, SpreadsheetFormat format);

}  // namespace orvel
