/*
 * Maps the tab's four formats to the spreadsheet library's formats and options, and reads
 * workbooks through one shared codec set. The library has a single format for delimited text, so
 * csv and tsv differ only in the options built here, and format and options must be derived from
 * the same value. Reading a file first lets the library detect the encoding; delimited text that
 * fails as UTF-8 is then tried in legacy encodings one after another. Reading from bytes makes
 * only the first attempt.
 */
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"

#include "OrvelBramil/Foundation/RegularFile.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"
#include "OrvelBramil/SpreadsheetTab/TextEncodingGuess.h"

#include "SheetCSV/CSVCodec.h"
#include "SheetXLSX/Package/XLSXSpreadsheetCodec.h"

#include <QFileInfo>

#include <array>
#include <string_view>

namespace orvel {

namespace {

// The formats that names and extensions are matched against: a new enumerator must be added here
// as well, or its name is not recognised.
constexpr std::array kFormats{SpreadsheetFormat::xlsx, SpreadsheetFormat::xlsm, SpreadsheetFormat::csv,
                              SpreadsheetFormat::tsv};

razad::CSVReadOptions csvReadOptions() {
    razad::CSVReadOptions options;
    options.encoding = std::nullopt;
    options.dialect = std::nullopt;
    options.inferTypes = false;
    options.dateFormats.clear();
    // Bytes that do not decode have to raise an error instead of being replaced, since
    // readWorkbook starts its legacy attempts from that error.
    options.lossy = false;
    return options;
}

// A failure to decode delimited text: where and why, in the library's words.
bool isDecodingFailure(const razad::SheetError& error) {
    // Told apart by the "offset " that begins the path, the same prefix undecodable() cuts off;
    // the two must change together.
    return error.kind() == razad::SheetError::Kind::malformedPart && error.path().starts_with("offset ");
}

// Call it only for an error isDecodingFailure accepts: a path shorter than the prefix would make
// substr throw. A path of "offset 12" gives "at byte 12".
SpreadsheetError undecodable(const QString& fileName, const razad::SheetError& error) {
    const QString reason = QString::fromStdString(error.detail());
    return SpreadsheetError::undecodableText(
        fileName, QStringLiteral("some of its bytes aren\u2019t valid text (%1, at byte %2)")
                      .arg(reason, QString::fromStdString(error.path().substr(std::string("offset ").size()))));
}

}  // namespace

QString spreadsheetFormatName(SpreadsheetFormat format) {
    switch (format) {
    case SpreadsheetFormat::xlsx: return QStringLiteral("xlsx");
    case SpreadsheetFormat::xlsm: return QStringLiteral("xlsm");
    case SpreadsheetFormat::csv: return QStringLiteral("csv");
    case SpreadsheetFormat::tsv: return QStringLiteral("tsv");
    }
    return QString();
}

// Compares with the names spreadsheetFormatName gives, so the two directions cannot drift apart.
std::optional<SpreadsheetFormat> spreadsheetFormatFromRawValue(const QString& raw) {
    for (SpreadsheetFormat format : kFormats)
        if (raw == spreadsheetFormatName(format))
            return format;
    return std::nullopt;
}

std::optional<SpreadsheetFormat> spreadsheetFormatFromExtension(const QString& extension) {
    return spreadsheetFormatFromRawValue(extension.toLower());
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

// tsv becomes the library's csv here, and the tab survives only as the dialect set by readOptions
// and writeOptions.
razad::SheetFormat libraryFormat(SpreadsheetFormat format) {
    switch (format) {
    case SpreadsheetFormat::xlsx: return razad::SheetFormat::xlsx;
    case SpreadsheetFormat::xlsm: return razad::SheetFormat::xlsm;
    case SpreadsheetFormat::csv:
    case SpreadsheetFormat::tsv: return razad::SheetFormat::csv;
    }
    return razad::SheetFormat::xlsx;
}

SpreadsheetFormat draftFormat(SpreadsheetFormat format) {
    return format == SpreadsheetFormat::xlsm ? SpreadsheetFormat::xlsm : SpreadsheetFormat::xlsx;
}

// A package is a ZIP archive, and these four bytes open its first entry. A csv workbook's draft
// that starts with them is therefore xlsx, and one that does not is csv.
SpreadsheetFormat draftFormatOf(const QByteArray& draft, SpreadsheetFormat format) {
    return draft.startsWith("PK\x03\x04") ? draftFormat(format) : SpreadsheetFormat::csv;
}

const razad::CodecSet& sheetCodecs() {
    // A function-local static: built once under the language's once-only
    // initialisation, then only read.
    static const razad::CodecSet codecs({sheetxlsx::XLSXSpreadsheetCodec::shared(),
                                         sheetxlsx::XLSMSpreadsheetCodec::shared(), razad::CSVCodec::shared()});
    return codecs;
}

razad::ReadOptions readOptions(SpreadsheetFormat format) {
    razad::ReadOptions options;
    options.formulaCells = razad::FormulaCellReading::formulas;
    options.preservesUnknownParts = true;
    options.csv = csvReadOptions();
    options.filename = std::nullopt;
    options.cellLimit = kSheetReadCellLimit;
    options.limits = razad::ZipLimits();
    options.sheets = std::nullopt;
    options.concurrency = std::nullopt;
    // For csv the dialect stays unset and is sniffed from the text; for tsv it is fixed, so commas
    // inside a tab-separated file cannot be taken for the delimiter.
    if (format == SpreadsheetFormat::csv) {
        options.filename = "file.csv";
    } else if (format == SpreadsheetFormat::tsv) {
        options.csv.dialect = razad::CSVDialect::tsv();
        options.filename = "file.tsv";
    }
    return options;
}

razad::WriteOptions writeOptions(SpreadsheetFormat format) {
    razad::WriteOptions options;
    options.csv.encoding = razad::TextEncoding::utf8;
    options.csv.includesBOM = false;
    options.csv.dialect = format == SpreadsheetFormat::tsv ? razad::CSVDialect::tsv() : razad::CSVDialect::csv();
    options.csv.newline = razad::CSVNewline::crlf;
    options.csv.sheet = std::nullopt;
    options.csv.lossy = false;
    options.csv.dateFormat = std::nullopt;
    options.suggestionThreshold = 10;
    return options;
}

razad::WriteOptions writeOptions(SpreadsheetFormat format, const std::optional<razad::CSVTextForm>& found) {
    razad::WriteOptions options = writeOptions(format);
    // Packages have no text form, so a found form is ignored for them. For csv and tsv it replaces
    // the defaults, including the dialect: a csv file found with semicolons is written with
    // semicolons.
    if (found && (format == SpreadsheetFormat::csv || format == SpreadsheetFormat::tsv)) {
        options.csv.encoding = found->encoding;
        options.csv.includesBOM = found->includesBOM;
        options.csv.dialect = found->dialect;
        options.csv.newline = found->newline;
        options.csv.separatorLine = found->separatorLine;
        options.csv.quoting = found->quoting;
    }
    return options;
}

bool isGuessedEncoding(const razad::CSVTextForm& found) {
    switch (found.encoding) {
    case razad::TextEncoding::utf8:
    case razad::TextEncoding::utf16:
    case razad::TextEncoding::utf16LittleEndian:
    case razad::TextEncoding::utf16BigEndian:
    case razad::TextEncoding::utf32LittleEndian:
    case razad::TextEncoding::utf32BigEndian: return false;
    // Whatever is not listed above counts as guessed, so a new Unicode encoding would need its own
    // case.
    default: return true;
    }
}

std::pair<razad::Workbook, SpreadsheetFormat> readWorkbook(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("xls"))
        throw SpreadsheetError::unsupportedLegacyXLS();
    // An unknown or absent extension is read as a package: "table.txt" goes to the xlsx codec and
    // not to the CSV one.
    const SpreadsheetFormat format = spreadsheetFormatFromExtension(extension).value_or(SpreadsheetFormat::xlsx);
    const std::filesystem::path location(systemPath(path).toStdString());
    try {
        razad::ReadResult result = sheetCodecs().readWorkbookFile(location, libraryFormat(format), readOptions(format));
        return {std::move(result.workbook), format};
    } catch (const razad::SheetError& error) {
        const bool delimited = format == SpreadsheetFormat::csv || format == SpreadsheetFormat::tsv;
        // Packages have no encoding to retry, and failures other than decoding would not be cured
        // by another one, so both pass through unchanged.
        if (!delimited || !isDecodingFailure(error))
            throw;
        const QString name = readableFileName(path);
        // The retry depends on the library's exact wording for a failed UTF-8 reading; any other
        // decoding failure is reported at once.
        if (error.detail() != "invalid UTF-8 sequence")
            throw undecodable(name, error);
        // Text that is not UTF-8, in the first legacy encoding that decodes
        // it whole. Byte pairs that look like UTF-8 are ordinary letters in
        // most of them ("Пётр" in Windows-1251 is CF B8 F2 F0), so they say
        // nothing; only a UTF-8 mark does.
        const std::optional<QByteArray> read = readRegularFile(path);
        // If the file can no longer be read, the library's first error is passed on.
        if (!read)
            throw;
        const QByteArray& bytes = *read;
        if (bytes.startsWith("\xEF\xBB\xBF"))
            throw undecodable(name, error);
        const razad::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
        for (const razad::TextEncoding encoding : legacyEncodingsToTry(bytes)) {
            razad::ReadOptions options = readOptions(format);
            // Fixes the encoding for this attempt in place of detection; the other options stay as
            // in the first reading.
            options.csv.encoding = encoding;
            try {
                razad::ReadResult result = sheetCodecs().readWorkbookData(view, libraryFormat(format), options);
                return {std::move(result.workbook), format};
            } catch (const razad::SheetError& again) {
                // Only a decoding failure moves on to the next encoding. Any other failure, such
                // as one about the content, ends the search and is thrown as it is.
                if (!isDecodingFailure(again))
                    throw;
            }
        }
        // Reports the first failure, so the byte named is where the UTF-8 reading stopped, not
        // where the last legacy attempt did.
        throw undecodable(name, error);
    }
}

// The view borrows the bytes of data, which must stay alive and unchanged during the call. No
// legacy encoding is tried here: a decoding failure reaches the caller as razad::SheetError.
razad::Workbook readWorkbook(const QByteArray& data, SpreadsheetFormat format) {
    const razad::ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
    return sheetCodecs().readWorkbookData(bytes, libraryFormat(format), readOptions(format)).workbook;
}

}  // namespace orvel
