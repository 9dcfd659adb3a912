/*
 * Converts typed text to cell values and cell values to shown text, with no state kept between
 * calls. On the way in, parseCellInput tries one kind after another and falls back to text, so the
 * order of its tests decides what a cell stores. On the way out, cellDisplayText picks a layout by
 * kind and sends decimals through numberText to readableNumberText. The way out can round, so
 * parsing a shown text again may store a different number. The live evaluation uses the same
 * display functions and the cache key built here.
 */
#include "OrvelBramil/SpreadsheetTab/CellText.h"

#include "RazadUved/Formulas/FormulaParser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvel {

namespace {

// Spreadsheet programs show and copy at most this many significant digits of
// a number; the binary digits past them are the arithmetic's, not the value
// a person reads (12 × 0.35 is 4.2, not 4.199999999999999).
constexpr int kReadableDigits = 15;

// False for an empty text and for a lone sign, which therefore stay text. The comparison with '0'
// to '9' keeps out digits of other scripts, which from_chars could not read.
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

// Expects text that passed isSignedDigits: once the plus is skipped, "+-5" would read as -5.
// Returns nothing when the number overflows, as 9223372036854775808 does, and the caller then
// tries a decimal.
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

// A decimal too large for a double becomes infinite there, so it shows its own text instead.
QString numberText(const razad::Decimal& decimal) {
    const double value = decimal.toDouble();
    if (!std::isfinite(value))
        return QString::fromStdString(decimal.text());
    return readableNumberText(value);
}

}  // namespace

std::optional<razad::CellValue> parseCellInput(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::string utf8 = trimmed.toStdString();
    if (trimmed.startsWith(QLatin1Char('=')) && trimmed.size() > 1)
        return razad::CellValue::formula(razad::parseFormula(utf8, razad::SheetFormat::xlsx));
    // Must come before the decimal test: an integer shows in full, while a decimal is rounded to
    // 15 digits for display.
    if (isSignedDigits(trimmed))
        if (const auto integer = parseInteger(utf8))
            return razad::CellValue::integer(*integer);
    // Input that parses as NaN is not stored as a number and goes on to the text case.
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
    // The cached result is shown by its own kind's rules, hence the recursion.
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

QString readableNumberText(double value) {
    if (value == 0)
        return QStringLiteral("0");
    if (!std::isfinite(value))
        return QString::number(value);  // no cell holds one: a formula's infinity is #NUM!
    // "d.dddddddddddddde±x": the value rounded to 15 significant digits.
    char scientific[40];
    // One digit before the point and 14 after it make 15. The longest result, with sign and
    // three-digit exponent, takes 22 characters, so the buffer always suffices.
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific,
                                       kReadableDigits - 1);
    const std::string_view text(scientific, std::size_t(written.ptr - scientific));
    const bool negative = text.front() == '-';
    const std::size_t mark = text.find('e');
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, mark - (negative ? 1 : 0)))
        if (c != '.')
            digits.push_back(c);
    // Keeps at least one digit, which digits.front() below relies on. 4.2 leaves "42" with power
    // 0.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int power = 0;
    // The plus of "e+18" is skipped because from_chars rejects it; a minus is read as part of the
    // number.
    std::from_chars(text.data() + mark + 1 + (text[mark + 1] == '+' ? 1 : 0), text.data() + text.size(), power);
    const int count = int(digits.size());

    // Laid out as a decimal's text is (plain while it adds at most 20 zeros),
    // except that zeros standing for whole digits the rounding dropped would
    // read as exact: 2^60 is 1.15292150460685E+18, not 1152921504606850000.
    const bool wholeDigitsDropped = power >= kReadableDigits && [&] {
        // Reads the rounded text back: a different double means rounding changed the value. Below
        // 10^15 all whole digits are among the 15 kept, so only larger powers need this.
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        return back != value;
    }();
    // Zeros to add after the digits of a whole number or between "0." and the digits of a
    // fraction; none when the point falls inside the digits. 1500 is "15" with power 3, so two;
    // 1E-25 needs 24 and takes the exponent form.
    const int zeros = power >= count - 1 ? power - (count - 1) : (power < 0 ? -power - 1 : 0);
    QString out = negative ? QStringLiteral("-") : QString();
    if (!wholeDigitsDropped && zeros <= 20) {
        if (power >= count - 1) {
            out += QString::fromLatin1(digits.data(), qsizetype(digits.size())) + QString(zeros, u'0');
        } else if (power >= 0) {
            // For 123.45 the power is 2, so three digits go before the point.
            out += QString::fromLatin1(digits.data(), power + 1) + u'.' +
                   QString::fromLatin1(digits.data() + power + 1, qsizetype(count - power - 1));
        } else {
            out += QStringLiteral("0.") + QString(zeros, u'0') +
                   QString::fromLatin1(digits.data(), qsizetype(digits.size()));
        }
        return out;
    }
    out += QLatin1Char(digits.front());
    if (count > 1)
        out += u'.' + QString::fromLatin1(digits.data() + 1, qsizetype(count - 1));
    return out + (power < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) + QString::number(std::abs(power));
}

// The separators keep row 1, column 11 apart from row 11, column 1. Filling and reading the cache
// must both build keys here, or lookups miss.
QString displayCacheKey(std::int64_t sheet, std::int64_t row, std::int64_t column) {
    return QString::number(sheet) + QLatin1Char(':') + QString::number(row) + QLatin1Char(':') +
           QString::number(column);
}

}  // namespace orvel
