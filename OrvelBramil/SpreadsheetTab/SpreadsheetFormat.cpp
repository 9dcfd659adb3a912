#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"

#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"

#include "SheetCSV/CSVCodec.h"
#include "SheetXLSX/Package/XLSXSpreadsheetCodec.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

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

// A failure to decode delimited text: where and why, in the library's words.
bool isDecodingFailure(const razad::SheetError& error) {
    return error.kind() == razad::SheetError::Kind::malformedPart && error.path().starts_with("offset ");
}

SpreadsheetError undecodable(const QString& fileName, const razad::SheetError& error) {
    const QString reason = QString::fromStdString(error.detail());
    if (error.detail() == std::string_view(razad::CSVCodec::unknownEncodingReason))
        return SpreadsheetError::undecodableText(fileName, reason);
    return SpreadsheetError::undecodableText(
        fileName, QStringLiteral("some of its bytes aren\u2019t valid text (%1, at byte %2)")
                      .arg(reason, QString::fromStdString(error.path().substr(std::string("offset ").size()))));
}

// A well-formed UTF-8 sequence of two bytes or more.
bool holdsUTF8Character(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size; ++at) {
        const unsigned char lead = data[at];
        const qsizetype length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                                : 0;
        if (length == 0 || at + length > size)
            continue;
        bool whole = true;
        for (qsizetype k = 1; k < length; ++k)
            whole = whole && (data[at + k] & 0xC0) == 0x80;
        if (whole)
            return true;
    }
    return false;
}

// The locale's name as the C library takes it: LC_ALL, else LC_CTYPE, else LANG.
QString localeName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// Letters and digits only, lower case: "ISO-8859-1", "iso88591" and "ISO_8859-1" alike.
QString plainName(QString name) {
    name = name.toLower();
    name.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
    return name;
}

// The encodings a text that is not UTF-8 is tried in: the locale's own
// character set when it is not Unicode, the one its language's programs
// write by habit, then Western Windows Latin 1 and ISO Latin 1 (which
// decodes any byte).
std::vector<razad::TextEncoding> legacyEncodingsToTry() {
    using razad::TextEncoding;
    std::vector<TextEncoding> out;
    const auto add = [&](TextEncoding encoding) {
        if (std::find(out.begin(), out.end(), encoding) == out.end())
            out.push_back(encoding);
    };
    const QString locale = localeName();
    const qsizetype dot = locale.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString codeset = plainName(locale.mid(dot + 1).section(QLatin1Char('@'), 0, 0));
        for (const TextEncoding encoding : razad::allTextEncodings) {
            const razad::CSVTextForm form{encoding, false, razad::CSVDialect::csv(), razad::CSVNewline::crlf};
            if (isGuessedEncoding(form) && encoding != TextEncoding::ascii &&
                plainName(QString::fromLatin1(razad::converterName(encoding))) == codeset)
                add(encoding);
        }
    }
    const QString language = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QString code = language.section(QLatin1Char('_'), 0, 0).toLower();
    const QString region = language.section(QLatin1Char('_'), 1, 1).toUpper();
    const std::pair<const char*, TextEncoding> habits[] = {
        {"ru", TextEncoding::windowsCyrillic}, {"uk", TextEncoding::windowsCyrillic},
        {"be", TextEncoding::windowsCyrillic}, {"bg", TextEncoding::windowsCyrillic},
        {"sr", TextEncoding::windowsCyrillic}, {"mk", TextEncoding::windowsCyrillic},
        {"pl", TextEncoding::windowsLatin2},   {"cs", TextEncoding::windowsLatin2},
        {"sk", TextEncoding::windowsLatin2},   {"hu", TextEncoding::windowsLatin2},
        {"hr", TextEncoding::windowsLatin2},   {"sl", TextEncoding::windowsLatin2},
        {"ro", TextEncoding::windowsLatin2},   {"el", TextEncoding::windowsGreek},
        {"tr", TextEncoding::windowsLatin5},   {"ja", TextEncoding::shiftJIS},
        {"ko", TextEncoding::koreanEUC},
    };
    for (const auto& [prefix, encoding] : habits)
        if (code == QLatin1String(prefix))
            add(encoding);
    if (code == QLatin1String("zh"))
        add(region == QLatin1String("TW") || region == QLatin1String("HK") ? TextEncoding::big5 : TextEncoding::gb18030);
    add(TextEncoding::windowsLatin1);
    add(TextEncoding::isoLatin1);
    return out;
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

razad::WriteOptions writeOptions(SpreadsheetFormat format, const std::optional<razad::CSVTextForm>& found) {
    razad::WriteOptions options = writeOptions(format);
    if (found && (format == SpreadsheetFormat::csv || format == SpreadsheetFormat::tsv)) {
        options.csv.encoding = found->encoding;
        options.csv.includesBOM = found->includesBOM;
        options.csv.dialect = found->dialect;
        options.csv.newline = found->newline;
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
    default: return true;
    }
}

std::pair<razad::Workbook, SpreadsheetFormat> readWorkbook(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("xls"))
        throw SpreadsheetError::unsupportedLegacyXLS();
    const SpreadsheetFormat format = spreadsheetFormatFromExtension(extension).value_or(SpreadsheetFormat::xlsx);
    const std::filesystem::path location(path.toStdString());
    try {
        razad::ReadResult result = sheetCodecs().readWorkbookFile(location, libraryFormat(format), readOptions(format));
        return {std::move(result.workbook), format};
    } catch (const razad::SheetError& error) {
        const bool delimited = format == SpreadsheetFormat::csv || format == SpreadsheetFormat::tsv;
        if (!delimited || !isDecodingFailure(error))
            throw;
        const QString name = QFileInfo(path).fileName();
        if (error.detail() != "invalid UTF-8 sequence")
            throw undecodable(name, error);
        // Text that is not UTF-8 at all, in the first encoding that decodes
        // it. One UTF-8 character in it (or a UTF-8 mark) says it is UTF-8
        // with a bad byte, which no other encoding would show as written.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw;
        const QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF") || holdsUTF8Character(bytes))
            throw undecodable(name, error);
        for (const razad::TextEncoding encoding : legacyEncodingsToTry()) {
            razad::ReadOptions options = readOptions(format);
            options.csv.encoding = encoding;
            try {
                razad::ReadResult result = sheetCodecs().readWorkbookFile(location, libraryFormat(format), options);
                return {std::move(result.workbook), format};
            } catch (const razad::SheetError& again) {
                if (!isDecodingFailure(again))
                    throw;
            }
        }
        throw undecodable(name, error);
    }
}

razad::Workbook readWorkbook(const QByteArray& data, SpreadsheetFormat format) {
    const razad::ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
    return sheetCodecs().readWorkbookData(bytes, libraryFormat(format), readOptions(format)).workbook;
}

}  // namespace orvel
