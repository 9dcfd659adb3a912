#include "OrvelBramil/SpreadsheetTab/CellText.h"

#include "RazadUved/Formulas/FormulaParser.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvel {

namespace {

bool isSignedDigits(const QString& text) {
    int at = 0;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')))
        ++at;
    if (at == text.size())
        return false;
    for (; at < text.size(); ++at)
        if (text[at] < QLatin1Char('0') || text[at] > QLatin1Char('9'))
            return false;
    return true;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no "+".
    if (first != last && *first == '+')
        ++first;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

QString numberText(const razad::Decimal& decimal) {
    const double value = decimal.toDouble();
    if (std::isfinite(value) && std::round(value) == value && std::fabs(value) < 1e15) {
        char buffer[32];
        // Whole and below 1e15, so exact; "%.0f" in any locale is digits and a sign.
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return QString::fromLatin1(buffer);
    }
    return QString::fromStdString(decimal.text());
}

}  // namespace

std::optional<razad::CellValue> parseCellInput(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::string utf8 = trimmed.toStdString();
    if (trimmed.startsWith(QLatin1Char('=')) && trimmed.size() > 1)
        return razad::CellValue::formula(razad::parseFormula(utf8, razad::SheetFormat::xlsx));
    if (isSignedDigits(trimmed))
        if (const auto integer = parseInteger(utf8))
            return razad::CellValue::integer(*integer);
    if (const auto decimal = razad::Decimal::parse(utf8); decimal && !decimal->isNaN())
        return razad::CellValue::number(*decimal);
    const QString upper = trimmed.toUpper();
    if (upper == QLatin1String("TRUE"))
        return razad::CellValue::boolean(true);
    if (upper == QLatin1String("FALSE"))
        return razad::CellValue::boolean(false);
    return razad::CellValue::text(utf8);
}

QString cellDisplayText(const razad::CellValue& value) {
    using Kind = razad::CellValue::Kind;
    switch (value.kind()) {
    case Kind::text: {
        const std::string_view text = *value.textPayload();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case Kind::integer: return QString::number(*value.integerValue());
    case Kind::number: return numberText(*value.decimalValue());
    case Kind::boolean: return *value.boolValue() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::date: return QString::fromStdString(value.dateValue()->description());
    case Kind::time: return QString::fromStdString(value.timeValue()->description());
    case Kind::formula:
        if (const razad::CellValue* cached = value.cachedValue())
            return cellDisplayText(*cached);
        return QString::fromStdString(value.displayText());
    case Kind::error: return QString::fromStdString(*value.errorCode());
    case Kind::richText: {
        QString joined;
        for (const razad::TextRun& run : *value.runs())
            joined += QString::fromStdString(run.text);
        return joined;
    }
    case Kind::duration: break;
    }
    return QString::fromStdString(value.displayText());
}

QString displayCacheKey(std::int64_t sheet, std::int64_t row, std::int64_t column) {
    return QString::number(sheet) + QLatin1Char(':') + QString::number(row) + QLatin1Char(':') +
           QString::number(column);
}

}  // namespace orvel
