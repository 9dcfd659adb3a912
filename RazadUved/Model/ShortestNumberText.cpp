/*
 * Turns doubles into text with std::to_chars, which consults no locale. The shortest form is
 * produced once in scientific notation, split into sign, digits and exponent, and laid out again
 * as plain or exponent text. The display form handles whole numbers below 1e16 itself and passes
 * the rest on, and the fixed form falls back on the shortest when its buffer is too small.
 */
#include "RazadUved/Model/ShortestNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace razad {

std::string shortestNumberText(double value) {
    std::string out;
    appendShortestNumberText(out, value);
    return out;
}

void appendShortestNumberText(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, std::size_t(end - buffer));
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string_view exponentText = text.substr(e + 1);
    // std::from_chars rejects a leading plus, which to_chars writes for exponents of zero and
    // above.
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // The significant digits, without the point.
    char digits[32];
    std::size_t count = 0;
    for (const char c : text.substr(0, e))
        if (c != '.') digits[count++] = c;
    const double magnitude = std::fabs(value);
    // Zero lies below 1e-4, so it needs its own test to stay out of the exponent form. Its sign is
    // already written: -0.0 gives "-0".
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        if (magnitude == 0) {
            out += '0';
        } else if (exponent >= 0) {
            // 123456.789 has digits 123456789 and exponent 5, so six go before the point. 300 has
            // the single digit 3 and exponent 2, so two zeros are padded on.
            const std::size_t whole = std::size_t(exponent) + 1;
            if (count <= whole) {
                out.append(digits, count);
                out.append(whole - count, '0');
            } else {
                out.append(digits, whole);
                out += '.';
                out.append(digits + whole, count - whole);
            }
        } else {
            // 0.00015 is 1.5e-04: three zeros, then the digits 15.
            out += "0.";
            out.append(std::size_t(-exponent - 1), '0');
            out.append(digits, count);
        }
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, count - 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int absExponent = std::abs(exponent);
    if (absExponent < 10) out += '0';
    const auto [exponentEnd, exponentError] = std::to_chars(buffer, buffer + sizeof buffer, absExponent);
    out.append(buffer, exponentEnd);
}

std::string fixedNumberText(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // The largest doubles take 309 digits before the point, so a large `decimals` can overrun the
    // buffer; the result then ignores `decimals`.
    if (ec != std::errc()) return shortestNumberText(value);
    return std::string(buffer, end);
}

void appendNumberDisplayText(std::string& out, double value) {
    // NaN and the infinities fail this test and get their words from the call below.
    if (std::fabs(value) < 1e16 && value == std::round(value)) {
        char buffer[32];  // at most 16 digits, a sign and ".0"
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
        out.append(buffer, end);
        return;
    }
    appendShortestNumberText(out, value);
}

}  // namespace razad
