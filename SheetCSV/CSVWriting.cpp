// The whole-sheet write: the sheet's choice, the loss warnings, the layout of
// rows and fields, quoting and the encoding.
#include "SheetCSV/CSVCodec.h"

#include "RazadUved/Model/NumberFormat.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/DatePattern.h"
#include "SheetCSV/TextConversion.h"

#include <charconv>
#include <cstdio>

namespace razad {

namespace {

using Kind = ConversionWarning::Kind;
using Subject = ConversionWarning::Subject;

ConversionWarning warning(Kind kind, Subject subject, std::optional<std::string> sheet, std::optional<CellRef> cell,
                          std::string message) {
    return ConversionWarning{kind, subject, std::move(sheet), cell, std::move(message), std::nullopt};
}

// Zero-padded decimal digits, without printf (dates are the commonest typed cells).
std::string twoDigits(std::int64_t value, int width = 2) {
    if (value < 0 || value >= 1'000'000'000) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
        return buffer;
    }
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    const std::size_t length = std::size_t(end - digits);
    std::string out(length < std::size_t(width) ? std::size_t(width) - length : 0, '0');
    out.append(digits, length);
    return out;
}

std::string timeText(const TimeOfDay& time) {
    std::string out = twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
    if (time.nanosecond != 0) out += "." + twoDigits(time.nanosecond / 1'000'000, 3);
    return out;
}

// Whether the cell's own style is more than a temporal format on a temporal value.
bool carriesFormatting(const Cell& cell) {
    if (const std::optional<CellValue>& value = cell.value(); value && value->kind() == CellValue::Kind::formula)
        return true;
    if (!cell.styleRef()) return false;
    const CellStyle& style = cell.style();
    const CellStyle& standard = CellStyle::standard();
    CellStyle withoutFormat = style;
    withoutFormat.numberFormat = standard.numberFormat;
    if (!(withoutFormat == standard)) return true;
    if (style.numberFormat == standard.numberFormat) return false;
    const bool temporal = cell.value() && cell.value()->isTemporal();
    return !(temporal && NumberFormat::temporalKind(style.numberFormat));
}

const Sheet& chosenSheet(const Workbook& workbook, const CSVWriteOptions& options) {
    if (workbook.sheets.empty()) throw SheetError::invalidWorkbook("workbook has no sheets");
    if (!options.sheet) return workbook.activeSheet();
    for (const Sheet& sheet : workbook.sheets)
        if (sheet.name == *options.sheet) return sheet;
    throw SheetError::invalidWorkbook("no sheet named " + *options.sheet);
}

std::vector<ConversionWarning> lossWarnings(const Workbook& workbook, const Sheet& sheet) {
    std::vector<ConversionWarning> warnings;
    const std::size_t sheets = workbook.sheets.size();
    if (sheets > 1)
        warnings.push_back(warning(Kind::dropped, Subject::sheets, std::nullopt, std::nullopt,
                                   std::to_string(sheets - 1) + " other sheet(s) not written: CSV holds a single sheet"));
    if (sheet.tables.size() > 1)
        warnings.push_back(warning(Kind::dropped, Subject::tables, sheet.name, std::nullopt,
                                   std::to_string(sheet.tables.size() - 1) +
                                       " other table(s) not written: CSV holds a single table (write .numbers to keep them)"));
    if (!sheet.images.empty())
        warnings.push_back(warning(Kind::dropped, Subject::objects, sheet.name, std::nullopt,
                                   std::to_string(sheet.images.size()) +
                                       " image(s) not written: CSV holds values only (write .xlsx to keep them)"));
    if (!sheet.charts.empty())
        warnings.push_back(warning(Kind::dropped, Subject::objects, sheet.name, std::nullopt,
                                   std::to_string(sheet.charts.size()) +
                                       " chart(s) not written: CSV holds values only (write .xlsx to keep them)"));
    for (const auto& [ref, cell] : sheet.primaryTable().cells()) {
        if (carriesFormatting(cell)) {
            warnings.push_back(warning(Kind::degraded, Subject::formatting, std::nullopt, std::nullopt,
                                       "formatting and formula structure are not kept in CSV"));
            break;
        }
    }
    return warnings;
}

}  // namespace

struct CSVCodec::FieldRenderer::DatePrinter {
    DatePattern pattern;
};

CSVCodec::FieldRenderer::FieldRenderer(const CSVWriteOptions& options) : options_(options) {
    if (options.dateFormat) printer_ = std::make_unique<DatePrinter>(DatePrinter{DatePattern(*options.dateFormat)});
}

CSVCodec::FieldRenderer::~FieldRenderer() = default;
CSVCodec::FieldRenderer::FieldRenderer(FieldRenderer&&) noexcept = default;

std::string CSVCodec::FieldRenderer::render(const CellValue& value, std::int64_t row, std::int64_t column,
                                            const std::string& sheet, std::vector<ConversionWarning>& warnings) const {
    switch (value.kind()) {
    case CellValue::Kind::text:
    case CellValue::Kind::integer:
    case CellValue::Kind::number:
    case CellValue::Kind::error:
    case CellValue::Kind::duration:
    case CellValue::Kind::richText: return value.displayText();
    case CellValue::Kind::boolean: return *value.boolValue() ? "TRUE" : "FALSE";
    case CellValue::Kind::date: {
        const CivilDateTime date = *value.dateValue();
        if (printer_) return printer_->pattern.format(date);
        std::string out = twoDigits(date.date.year, 4);
        out += '-';
        out += twoDigits(date.date.month);
        out += '-';
        out += twoDigits(date.date.day);
        if (!date.isMidnight()) out += "T" + timeText(date.time);
        return out;
    }
    case CellValue::Kind::time: return timeText(*value.timeValue());
    case CellValue::Kind::formula:
        if (const CellValue* cached = value.cachedValue()) return render(*cached, row, column, sheet, warnings);
        warnings.push_back(warning(Kind::degraded, Subject::other, sheet, CellRef{row, column},
                                   "formula without a cached value written as text"));
        return value.displayText();
    }
    return {};
}

void CSVCodec::appendQuotedField(std::string& out, std::string_view field, char32_t delimiterScalar,
                                 char32_t quoteScalar) {
    bool quoted = !field.empty() && (field.front() == ' ' || field.back() == ' ');
    if (delimiterScalar < 0x80 && quoteScalar < 0x80) {
        // Byte by byte: ASCII delimiter and quote can only match whole characters.
        const char d = static_cast<char>(delimiterScalar), q = static_cast<char>(quoteScalar);
        bool hasQuote = false;
        for (const char c : field) {
            if (c == q) hasQuote = true;
            if (c == d || c == q || c == '\r' || c == '\n') quoted = true;
        }
        if (!quoted) {
            out += field;
            return;
        }
        out += q;
        if (!hasQuote) {
            out += field;
        } else {
            for (const char c : field) {
                out += c;
                if (c == q) out += q;
            }
        }
        out += q;
        return;
    }
    std::string delimiter, quote;
    appendUTF8(delimiter, delimiterScalar);
    appendUTF8(quote, quoteScalar);
    quoted = quoted || field.find(delimiter) != std::string_view::npos || field.find(quote) != std::string_view::npos ||
             field.find_first_of("\r\n") != std::string_view::npos;
    if (!quoted) {
        out += field;
        return;
    }
    out += quote;
    for (std::size_t at = 0; at < field.size();) {
        if (field.compare(at, quote.size(), quote) == 0) {
            out += quote;
            out += quote;
            at += quote.size();
        } else {
            out += field[at++];
        }
    }
    out += quote;
}

std::string CSVCodec::quoteField(std::string_view field, char32_t delimiter, char32_t quote) {
    std::string out;
    appendQuotedField(out, field, delimiter, quote);
    return out;
}

Bytes CSVCodec::encodeText(std::string_view text, const std::function<std::vector<WrittenCell>()>& cells,
                           const std::string& sheet, const CSVWriteOptions& options,
                           std::vector<ConversionWarning>& warnings) {
    const std::string name(encodingName(options.encoding));
    std::optional<Bytes> bytes = csvtext::encode(options.encoding, text);
    if (!bytes) {
        std::vector<CellRef> failing;
        for (const WrittenCell& cell : cells())
            if (!csvtext::encode(options.encoding, cell.text)) failing.push_back(CellRef{cell.row, cell.column});
        if (!options.lossy)
            throw SheetError::unsupportedFeature("text at " + (failing.empty() ? std::string("?") : failing[0].a1Text()) +
                                                 " cannot be represented in " + name);
        for (const CellRef& ref : failing)
            warnings.push_back(warning(Kind::degraded, Subject::other, sheet, ref,
                                       "text cannot be represented in " + name + "; unencodable characters replaced"));
        bytes = csvtext::encodeLossily(options.encoding, text);
        if (!bytes) throw SheetError::unsupportedFeature("text cannot be encoded in " + name);
    }
    if (!options.includesBOM) return std::move(*bytes);
    Bytes marked;
    switch (options.encoding) {
    case TextEncoding::utf8: marked = {0xEF, 0xBB, 0xBF}; break;
    case TextEncoding::utf16LittleEndian: marked = {0xFF, 0xFE}; break;
    case TextEncoding::utf16BigEndian: marked = {0xFE, 0xFF}; break;
    default: return std::move(*bytes);
    }
    marked.insert(marked.end(), bytes->begin(), bytes->end());
    return marked;
}

WriteResult CSVCodec::write(const Workbook& workbook, const WriteOptions& options) const {
    const CSVWriteOptions& csv = options.csv;
    const Sheet& sheet = chosenSheet(workbook, csv);
    std::vector<ConversionWarning> warnings = lossWarnings(workbook, sheet);
    const FieldRenderer renderer(csv);
    const Table& table = sheet.primaryTable();
    const Table::Storage& storage = table.cells();
    const std::optional<CellRange> used = table.usedRange();
    const std::string_view newline = csv.newline == CSVNewline::crlf ? "\r\n" : "\n";
    std::string delimiter;
    appendUTF8(delimiter, csv.dialect.delimiter);

    // Visits every position from A1 to the used range's end, row-major.
    const auto eachPosition = [&](auto&& atCell, auto&& atRowEnd) {
        if (!used) return;
        for (std::int64_t row = 1; row <= used->maxRow; ++row) {
            for (std::int64_t column = 1; column <= used->maxColumn; ++column) {
                const Cell* cell = storage.get(CellRef{row, column});
                atCell(row, column, cell && cell->value() ? &*cell->value() : nullptr);
            }
            atRowEnd();
        }
    };

    std::string text;
    if (used) text.reserve(std::size_t(used->maxRow) * std::size_t(used->maxColumn) * 8);
    std::vector<ConversionWarning> renderWarnings;
    char digits[24];
    eachPosition(
        [&](std::int64_t row, std::int64_t column, const CellValue* value) {
            if (column > 1) text += delimiter;
            if (!value) return;
            // The two commonest cases without a temporary string.
            if (const std::string* plain = value->textPayload()) {
                appendQuotedField(text, *plain, csv.dialect.delimiter, csv.dialect.quote);
            } else if (value->kind() == CellValue::Kind::integer) {
                const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value->integerValue());
                appendQuotedField(text, std::string_view(digits, end - digits), csv.dialect.delimiter, csv.dialect.quote);
            } else {
                appendQuotedField(text, renderer.render(*value, row, column, sheet.name, renderWarnings),
                                  csv.dialect.delimiter, csv.dialect.quote);
            }
        },
        [&] { text += newline; });
    for (ConversionWarning& w : renderWarnings) warnings.push_back(std::move(w));

    const auto writtenCells = [&] {
        std::vector<WrittenCell> cells;
        std::vector<ConversionWarning> ignored;
        eachPosition(
            [&](std::int64_t row, std::int64_t column, const CellValue* value) {
                if (value) cells.push_back({row, column, renderer.render(*value, row, column, sheet.name, ignored)});
            },
            [] {});
        return cells;
    };
    WriteResult result;
    result.data = encodeText(text, writtenCells, sheet.name, csv, warnings);
    result.warnings = std::move(warnings);
    result.suggestion = WriteResult::makeSuggestion(result.warnings, SheetFormat::csv, options);
    return result;
}

}  // namespace razad
