#include "RazadUved/Model/Decimal.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace razad {
namespace {

using U128 = unsigned __int128;

constexpr std::uint64_t k1e19 = 10'000'000'000'000'000'000ULL;

// Writes the decimal digits of value and returns the end: the part below
// 10^19 through the 64-bit conversion, which divides by ten far faster than
// 128-bit arithmetic does.
char* writeDigits(char* out, U128 value) {
    if (value >> 64 == 0) return std::to_chars(out, out + 20, std::uint64_t(value)).ptr;
    const U128 upper = value / k1e19;
    const std::uint64_t lower = std::uint64_t(value % k1e19);
    out = writeDigits(out, upper);
    char* end = std::to_chars(out, out + 19, lower).ptr;
    const std::size_t written = std::size_t(end - out);  // below 19 when lower has leading zeros
    if (written < 19) {
        std::memmove(out + (19 - written), out, written);
        std::memset(out, '0', 19 - written);
    }
    return out + 19;
}

enum class DoubleRange { within, above, below };

// Where digits × 10^exponent (no leading or trailing zeros) lies against the
// values a double holds: within, above the largest (it would read as
// infinity) or below the smallest (as zero). Only the edges of the range
// need the exact reading.
DoubleRange doubleRangeOf(const std::string& digits, long long exponent) {
    const long long magnitude = exponent + (long long)digits.size() - 1;  // the power of the leading digit
    if (magnitude > 308) return DoubleRange::above;
    if (magnitude < -324) return DoubleRange::below;
    if (magnitude < 308 && magnitude > -323) return DoubleRange::within;
    std::string text = digits + "e" + std::to_string(exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && value != 0 && std::isfinite(value)) return DoubleRange::within;
    return magnitude >= 308 ? DoubleRange::above : DoubleRange::below;
}

}  // namespace

Decimal Decimal::fromInteger(std::int64_t value) {
    Decimal d;
    d.negative_ = value < 0;
    std::uint64_t c = value < 0 ? std::uint64_t(-(value + 1)) + 1 : std::uint64_t(value);
    while (c != 0 && c % 10 == 0) {
        c /= 10;
        ++d.exponent_;
    }
    if (c == 0) d.negative_ = false;
    d.low_ = c;
    return d;
}

std::optional<Decimal> Decimal::fromDigits(bool negative, std::uint64_t coefficient, int exponent) {
    if (coefficient == 0) return Decimal{};
    while (coefficient % 10 == 0) coefficient /= 10, ++exponent;
    // Well inside both ends: a leading digit's power between 10^-300 and
    // 10^300 (at most 19 digits past the last one's) is never subnormal, zero
    // or infinite as a double.
    if (exponent < -300 || exponent > 300 - 19) return std::nullopt;
    Decimal d;
    d.negative_ = negative;
    d.low_ = coefficient;
    d.exponent_ = std::int16_t(exponent);
    return d;
}

Decimal Decimal::notANumber() {
    Decimal d;
    d.nan_ = true;
    return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) { return parseText(text, nullptr); }

std::optional<Decimal> Decimal::parseNearest(std::string_view text, bool& pastLargest) {
    pastLargest = false;
    return parseText(text, &pastLargest);
}

std::optional<Decimal> Decimal::parseText(std::string_view text, bool* pastLargest) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Most texts readers meet are plain digits with at most one point and
    // at most 19 digits: read those straight into the coefficient. Anything
    // else (an exponent, more digits, no digit at all, a stray character)
    // takes the general reading below.
    if (text.size() - i <= 20) {
        std::uint64_t coefficient = 0;
        int digitCount = 0, fractionDigits = 0;
        bool point = false, plain = true;
        for (std::size_t k = i; k < text.size() && plain; ++k) {
            const char c = text[k];
            if (c >= '0' && c <= '9') {
                coefficient = coefficient * 10 + std::uint64_t(c - '0');
                ++digitCount;
                if (point) ++fractionDigits;
            } else if (c == '.' && !point) {
                point = true;
            } else {
                plain = false;
            }
        }
        if (plain && digitCount > 0 && digitCount <= 19) {
            if (coefficient == 0) return Decimal{};
            Decimal d;
            d.negative_ = negative;
            d.exponent_ = std::int16_t(-fractionDigits);
            while (coefficient % 10 == 0) coefficient /= 10, ++d.exponent_;
            d.low_ = coefficient;
            return d;
        }
    }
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
    if (const DoubleRange range = doubleRangeOf(digits, exponent); range != DoubleRange::within) {
        if (!pastLargest) return std::nullopt;
        // Below the smallest double a file's number is the zero a double
        // reader makes of it, in every format alike.
        if (range == DoubleRange::below) return Decimal{};
        *pastLargest = true;
        static const Decimal largest = fromDouble(std::numeric_limits<double>::max());
        Decimal nearest = largest;
        nearest.negative_ = negative;
        return nearest;
    }
    Decimal d;
    d.negative_ = negative;
    U128 c = 0;
    for (char ch : digits) c = c * 10 + U128(ch - '0');
    d.setCoefficient(c);
    d.exponent_ = std::int16_t(exponent);
    return d;
}

Decimal Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return notANumber();
    // The shortest text of a finite double always reads back as that double.
    if (auto d = parse(shortestNumberText(value))) return *d;
    return notANumber();
}

std::string Decimal::plainText() const {
    char text[maxPlainTextSize];
    return std::string(text, writePlainText(text));
}

char* Decimal::writePlainText(char* out) const {
    if (nan_) return std::copy_n("NaN", 3, out);
    if (negative_) *out++ = '-';
    const U128 c = coefficient();
    if (exponent_ >= 0) {
        out = writeDigits(out, c);
        if (c == 0) return out;
        return std::fill_n(out, exponent_, '0');
    }
    // Digits first, where they end up when at least one stands before the
    // point; otherwise written after "0." and the zeros that lead them.
    char digits[Decimal::maxDigits + 2];
    const std::size_t count = std::size_t(writeDigits(digits, c) - digits);
    const std::size_t fraction = std::size_t(-exponent_);
    if (count <= fraction) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, fraction - count, '0');
        return std::copy_n(digits, count, out);
    }
    out = std::copy_n(digits, count - fraction, out);
    *out++ = '.';
    return std::copy_n(digits + (count - fraction), fraction, out);
}

std::string Decimal::text() const {
    if (nan_) return "NaN";
    char digits[maxDigits + 2];
    const U128 c = coefficient();
    const int count = int(writeDigits(digits, c) - digits);
    // Zeros the plain text would add: after the digits, or between the point and them.
    const int padding = exponent_ >= 0 ? exponent_ : -exponent_ - count;
    if (c == 0 || padding <= 20) return plainText();
    std::string out = negative_ ? "-" : "";
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, std::size_t(count - 1));
    }
    const int power = exponent_ + count - 1;
    out += power < 0 ? "E-" : "E+";
    out += std::to_string(power < 0 ? -power : power);
    return out;
}

double Decimal::toDouble() const {
    if (nan_) return std::nan("");
    char text[maxPlainTextSize];
    const char* end = writePlainText(text);
    double value = 0;
    const char* begin = text + (negative_ ? 1 : 0);
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) value = 0;
    return negative_ ? -value : value;
}

std::size_t Decimal::hash() const noexcept {
    return hashing::all(nan_, negative_, low_, high_, int(exponent_));
}

}  // namespace razad
