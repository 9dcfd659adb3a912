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

// The format a draft's bytes were written in: a package (draftFormat) or,
// for a workbook a package cannot hold, CSV.
SpreadsheetFormat draftFormatOf(const QByteArray& draft, SpreadsheetFormat format);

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
// The same, keeping the encoding, mark, dialect, line end, "sep=" line and
// quoting a read of a csv or tsv file found (none: as above): a file is
// saved as it was found, so that the program that wrote it reads it back.
razad::WriteOptions writeOptions(SpreadsheetFormat format, const std::optional<razad::CSVTextForm>& found);

// Whether the found form's encoding was guessed from the bytes and the
// locale, rather than read from a mark or told by the text's own bytes:
// the tab then says which.
bool isGuessedEncoding(const razad::CSVTextForm& found);

// Reads the file at `path`: ".xls" is refused with the legacy sentence before
// the file is touched (SpreadsheetError), anything else is read in the format
// its extension names, xlsx when it names none. Delimited text that is not
// UTF-8 (and has no UTF-8 mark) is read in the first legacy encoding that
// decodes it whole, of those legacyEncodingsToTry (TextEncodingGuess.h)
// gives; text no encoding tried decodes fails with a sentence naming the
// file (SpreadsheetError). Other library failures are thrown unchanged
// (razad::SheetError, std::system_error). Any thread.
std::pair<razad::Workbook, SpreadsheetFormat> readWorkbook(const QString& path);
// Reads workbook bytes in the format given; throws as above.
razad::Workbook readWorkbook(const QByteArray& data, SpreadsheetFormat format);

}  // namespace orvel
