#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"

#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"

#include "SheetCSV/CSVCodec.h"
#include "SheetXLSX/Package/XLSXSpreadsheetCodec.h"

#include <QFileInfo>

#include <array>

namespace orvel {

namespace {

constexpr std::array kFormats{SpreadsheetFormat::xlsx, SpreadsheetFormat::xlsm, SpreadsheetFormat::csv,
                              SpreadsheetFormat::tsv};

razad::CSVReadOptions csvReadOptions() {
    razad::CSVReadOptions options;
    options.encoding = std::nullopt;
    options.dialect = std::nullopt;
    options.inferTypes = false;
    options.dateFormats.clear();
    options.lossy = false;
    return options;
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

std::pair<razad::Workbook, SpreadsheetFormat> readWorkbook(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("xls"))
        throw SpreadsheetError::unsupportedLegacyXLS();
    const SpreadsheetFormat format = spreadsheetFormatFromExtension(extension).value_or(SpreadsheetFormat::xlsx);
    razad::ReadResult result = sheetCodecs().readWorkbookFile(std::filesystem::path(path.toStdString()),
                                                              libraryFormat(format), readOptions(format));
    return {std::move(result.workbook), format};
}

razad::Workbook readWorkbook(const QByteArray& data, SpreadsheetFormat format) {
    const razad::ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
    return sheetCodecs().readWorkbookData(bytes, libraryFormat(format), readOptions(format)).workbook;
}

}  // namespace orvel
