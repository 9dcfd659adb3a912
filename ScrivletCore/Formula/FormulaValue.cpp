#include "ScrivletCore/Formula/FormulaValue.h"

#include "ScrivletCore/Document/NumberText.h"
#include "ScrivletCore/Formula/FormulaText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace scrivlet {

namespace {

constexpr std::array<const char16_t*, 9> errorTexts = {u"#DIV/0!", u"#REF!", u"#NAME?", u"#VALUE!", u"#CYCLE!",
                                                       u"#N/A",    u"#NUM!", u"#ERROR!", u"#NULL!"};

// A finite value read whole by the C locale's conversion; the text must not
// start with white space or NUL.
std::optional<double> readFinite(QStringView text) {
    const std::optional<double> v = number_text::readStrictDouble(text);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Digits d1 d2 ... dn (no trailing zeros) and exponent e of a value d1.d2...dn × 10^e.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// The shortest digits that read back as `magnitude` (finite, above zero).
Decimal shortestDecimal(double magnitude) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(result.ptr - buffer));
    const size_t e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            d.digits.push_back(c);
    }
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), d.exponent);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// The digits cut to `keep` (at least one), rounded half away from zero on the
// digits themselves, as one rounds the number one reads: 5.129386845906675
// to fifteen digits is 5.12938684590668. A carry out of the first digit
// raises the exponent.
Decimal roundedTo(Decimal d, size_t keep) {
    if (d.digits.size() <= keep)
        return d;
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        size_t i = keep;
        while (i > 0 && d.digits[i - 1] == '9')
            d.digits[--i] = '0';
        if (i == 0) {
            d.digits = "1";
            ++d.exponent;
        } else {
            ++d.digits[i - 1];
        }
    }
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// d1.d2...dn × 10^e without an exponent, at least one digit before any point.
std::string plainNotation(const Decimal& d) {
    const int n = int(d.digits.size());
    if (d.exponent < 0)
        return "0." + std::string(size_t(-d.exponent - 1), '0') + d.digits;
    if (n <= d.exponent + 1)
        return d.digits + std::string(size_t(d.exponent + 1 - n), '0');
    return d.digits.substr(0, size_t(d.exponent + 1)) + "." + d.digits.substr(size_t(d.exponent + 1));
}

// d1.d2...dn followed by "E", the exponent's sign and at least two of its digits.
std::string exponentNotation(const Decimal& d) {
    std::string s = d.digits.substr(0, 1);
    if (d.digits.size() > 1)
        s += "." + d.digits.substr(1);
    s += d.exponent < 0 ? "E-" : "E+";
    const std::string digits = std::to_string(std::abs(d.exponent));
    s += (digits.size() < 2 ? "0" : "") + digits;
    return s;
}

}  // namespace

QString displayText(FormulaError error) { return QString::fromUtf16(errorTexts[size_t(error)]); }

std::optional<FormulaError> formulaErrorFromDisplayText(QStringView text) {
    for (size_t i = 0; i < errorTexts.size(); ++i) {
        if (text == QStringView(errorTexts[i]))
            return FormulaError(i);
    }
    return std::nullopt;
}

std::optional<double> FormulaValue::parseNumber(QStringView text) {
    const QStringView t = formula_text::trimmed(text);
    if (t.isEmpty())
        return std::nullopt;
    if (t.back() == u'%') {
        const QStringView rest = formula_text::trimmed(t.chopped(1));
        const std::optional<double> v = readFinite(rest);
        if (!v)
            return std::nullopt;
        return *v / 100;
    }
    for (qsizetype i = 0; i < t.size();) {
        qsizetype units = 1;
        const char32_t c = formula_text::codePointAt(t, i, &units);
        if (!(formula_text::isNumber(c) || c == U'+' || c == U'-' || c == U'.' || c == U'e' || c == U'E'))
            return std::nullopt;
        i += units;
    }
    return readFinite(t);
}

FormulaValue FormulaValue::fromCellText(QStringView text) {
    const QStringView t = formula_text::trimmed(text);
    if (t.isEmpty())
        return blank();
    if (const std::optional<double> v = parseNumber(t))
        return number(*v);
    // Only short texts can upper-case to TRUE or FALSE.
    if (t.size() <= 10) {
        const QString u = formula_text::upper(t);
        if (u == u"TRUE" || u == u"FALSE")
            return boolean(u == u"TRUE");
    }
    return string(t.toString());
}

QString FormulaValue::formatNumber(double value) {
    if (std::isnan(value))
        return std::signbit(value) ? QStringLiteral("-nan") : QStringLiteral("nan");
    if (std::isinf(value))
        return std::signbit(value) ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return QStringLiteral("0");
    const double magnitude = std::fabs(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    // Whole numbers below 2^53 are exact, and keep all their digits.
    if (magnitude < 9007199254740992.0 && std::trunc(magnitude) == magnitude) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, 0);
        return sign + QString::fromLatin1(buffer, result.ptr - buffer);
    }
    // The notation follows the value's own exponent, so that 999999999999999.9
    // reads 1000000000000000 and not 1E+15.
    const Decimal d = shortestDecimal(magnitude);
    if (d.exponent >= 15 || d.exponent <= -15)
        return sign + QString::fromStdString(exponentNotation(roundedTo(d, 15)));
    // At most twenty digits after the point.
    return sign + QString::fromStdString(plainNotation(roundedTo(d, size_t(std::min(15, d.exponent + 21)))));
}

QString FormulaValue::asText() const {
    switch (kind()) {
    case Kind::number:
        return formatNumber(numberValue());
    case Kind::string:
        return stringValue();
    case Kind::boolean:
        return booleanValue() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::error:
        return displayText(errorValue());
    case Kind::blank:
        break;
    }
    return QString();
}

std::variant<double, FormulaError> FormulaValue::asNumber() const {
    switch (kind()) {
    case Kind::number:
        return numberValue();
    case Kind::string:
        if (const std::optional<double> n = parseNumber(stringValue()))
            return *n;
        return FormulaError::value;
    case Kind::boolean:
        return booleanValue() ? 1.0 : 0.0;
    case Kind::error:
        return errorValue();
    case Kind::blank:
        break;
    }
    return 0.0;
}

std::variant<bool, FormulaError> FormulaValue::asBoolean() const {
    switch (kind()) {
    case Kind::boolean:
        return booleanValue();
    case Kind::number:
        return numberValue() != 0;
    case Kind::blank:
        return false;
    case Kind::error:
        return errorValue();
    case Kind::string:
        break;
    }
    const QString u = formula_text::upper(stringValue());
    if (u == u"TRUE")
        return true;
    if (u == u"FALSE")
        return false;
    return FormulaError::value;
}

bool operator==(const FormulaValue& a, const FormulaValue& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case FormulaValue::Kind::number:
        return a.numberValue() == b.numberValue();
    case FormulaValue::Kind::string:
        return formula_text::equal(a.stringValue(), b.stringValue());
    case FormulaValue::Kind::boolean:
        return a.booleanValue() == b.booleanValue();
    case FormulaValue::Kind::error:
        return a.errorValue() == b.errorValue();
    case FormulaValue::Kind::blank:
        break;
    }
    return true;
}

}  // namespace scrivlet
