#include "RazadUved/Model/Decimal.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace razad {
namespace {

using U128 = unsigned __int128;

U128 pow10(int n) {
    U128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

const U128 kLimit = pow10(Decimal::maxDigits);  // coefficients stay below 10^38

std::string digitsOf(U128 value) {
    if (value == 0) return "0";
    std::string out;
    while (value > 0) {
        out.insert(out.begin(), char('0' + int(value % 10)));
        value /= 10;
    }
    return out;
}

}  // namespace

Decimal Decimal::fromInteger(std::int64_t value) {
    Decimal d;
    d.negative_ = value < 0;
    d.coefficient_ = value < 0 ? U128(-(value + 1)) + 1 : U128(value);
    while (d.coefficient_ != 0 && d.coefficient_ % 10 == 0) {
        d.coefficient_ /= 10;
        ++d.exponent_;
    }
    if (d.coefficient_ == 0) d.negative_ = false;
    return d;
}

Decimal Decimal::notANumber() {
    Decimal d;
    d.nan_ = true;
    return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;  // significant digits, leading zeros dropped
    long long exponent = 0;
    bool sawDigit = false, sawPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            sawDigit = true;
            if (!(digits.empty() && c == '0')) digits.push_back(c);
            if (sawPoint) --exponent;
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit) return std::nullopt;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        long long e = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            if (e < 1'000'000) e = e * 10 + (text[i] - '0');  // beyond any range either way
        }
        exponent += expNegative ? -e : e;
    }
    // The exponent counts from the end of the digit run; leading zeros after
    // the point were counted but dropped, which is right: they are not digits.
    if (digits.empty()) return Decimal{};
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (int(digits.size()) > maxDigits) {
        const int drop = int(digits.size()) - maxDigits;
        const bool roundUp = digits[std::size_t(maxDigits)] >= '5';
        digits.resize(std::size_t(maxDigits));
        exponent += drop;
        if (roundUp) {
            int k = maxDigits - 1;
            while (k >= 0 && digits[std::size_t(k)] == '9') digits[std::size_t(k--)] = '0';
            if (k < 0) digits.insert(digits.begin(), '1'), digits.pop_back(), ++exponent;
            else ++digits[std::size_t(k)];
        }
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
            ++exponent;
        }
    }
    // Too small for the exponent range: keep the digits that fit, as the
    // value rounds; nothing left is zero.
    if (exponent < minExponent) {
        const long long drop = minExponent - exponent;
        if (drop > (long long)digits.size()) return Decimal{};
        const bool roundUp = drop <= (long long)digits.size() && digits[digits.size() - std::size_t(drop)] >= '5';
        digits.resize(digits.size() - std::size_t(drop));
        exponent = minExponent;
        U128 c = 0;
        for (char ch : digits) c = c * 10 + U128(ch - '0');
        if (roundUp) ++c;
        if (c == 0) return Decimal{};
        Decimal d;
        d.negative_ = negative;
        d.coefficient_ = c;
        d.exponent_ = int(exponent);
        while (d.coefficient_ % 10 == 0) d.coefficient_ /= 10, ++d.exponent_;
        if (d.coefficient_ >= kLimit) return std::nullopt;
        return d;
    }
    // Too large: trailing zeros could move into the coefficient.
    if (exponent > maxExponent && exponent - maxExponent + (long long)digits.size() > maxDigits) return std::nullopt;
    Decimal d;
    d.negative_ = negative;
    for (char ch : digits) d.coefficient_ = d.coefficient_ * 10 + U128(ch - '0');
    d.exponent_ = int(exponent);
    return d;
}

Decimal Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return notANumber();
    if (auto d = parse(shortestNumberText(value))) return *d;
    return std::fabs(value) < 1 ? Decimal{} : notANumber();
}

std::string Decimal::plainText() const {
    if (nan_) return "NaN";
    std::string digits = digitsOf(coefficient_);
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        out += digits;
        if (coefficient_ != 0) out.append(std::size_t(exponent_), '0');
        return out;
    }
    const std::size_t fraction = std::size_t(-exponent_);
    if (digits.size() <= fraction) {
        out += "0.";
        out.append(fraction - digits.size(), '0');
        out += digits;
    } else {
        out += digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
    }
    return out;
}

double Decimal::toDouble() const {
    if (nan_) return std::nan("");
    const std::string text = plainText();
    double value = 0;
    const char* begin = text.data() + (negative_ ? 1 : 0);
    auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) value = 0;
    return negative_ ? -value : value;
}

std::size_t Decimal::hash() const noexcept {
    return hashing::all(nan_, negative_, std::uint64_t(coefficient_), std::uint64_t(coefficient_ >> 64), exponent_);
}

}  // namespace razad
