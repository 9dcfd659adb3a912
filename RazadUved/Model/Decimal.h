#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

// A decimal number of up to 38 significant digits, plus a not-a-number
// value. Its magnitude spans what a double holds, subnormals included (about
// 4.9e-324 to 1.8e308), so every number a file or a calculation produces is
// kept exactly as its decimal text says. Values are kept normalised (no
// trailing zeros in the coefficient, zero without sign), so 1.5 and 1.50 are
// the same value. Plain value; thread-safe.
class Decimal {
public:
    static constexpr int maxDigits = 38;
    // The power of ten of the last digit: 38 digits that end at 10^-361
    // still make a subnormal double; one digit at 10^308 is near the largest.
    static constexpr int minExponent = -361;
    static constexpr int maxExponent = 308;

    Decimal() = default;  // zero
    static Decimal fromInteger(std::int64_t value);
    static Decimal notANumber();

    // "[-+]digits[.digits][(e|E)[-+]digits]", never locale-dependent. More than
    // 38 significant digits round half away from zero to 38; nullopt for
    // anything else and for a value no double holds: one that would read as
    // infinity, or as zero though it is not zero (1e400, 1e-400).
    static std::optional<Decimal> parse(std::string_view text);
    // parse for a number a file holds: a value past the largest double (as
    // producers write it, 1.797693134862316e+308) gives the largest double of
    // its sign, 1.7976931348623157E+308, and sets `pastLargest`; the readers
    // say so in a warning. A value below the smallest double (2e-400) is
    // zero, as a double reader makes it. Every other text reads as parse
    // reads it.
    static std::optional<Decimal> parseNearest(std::string_view text, bool& pastLargest);
    // The shortest text of the double read as a decimal, so the value reads
    // back as the same double; not-a-number for NaN and infinities.
    static Decimal fromDouble(double value);
    // coefficient × 10^exponent, normalised, for readers that have taken a
    // number's digits apart themselves; nullopt when the value lies near or
    // past either end of what a double holds, where parse decides alone.
    static std::optional<Decimal> fromDigits(bool negative, std::uint64_t coefficient, int exponent);

    bool isNaN() const { return nan_; }
    bool isNegative() const { return negative_; }
    bool isZero() const { return !nan_ && low_ == 0 && high_ == 0; }

    // Digits with "-" and "." only, never an exponent ("12300", "0.005");
    // "NaN" for not-a-number.
    std::string plainText() const;
    // The longest plain text: a sign, "0." and the zeros and digits down to
    // the smallest exponent.
    static constexpr std::size_t maxPlainTextSize = 3 - minExponent;
    // Writes the plain text to out, which has room for maxPlainTextSize
    // characters, and returns the end of what it wrote; allocates nothing.
    char* writePlainText(char* out) const;
    // The plain text while it pads the digits with at most 20 zeros, else
    // the digits in exponent form ("1.5E-300", "1E+25"): what files and
    // formulas carry, which every reader takes.
    std::string text() const;
    // The double nearest to the value (NaN for not-a-number).
    double toDouble() const;

    // Numeric equality; not-a-number equals only itself.
    bool operator==(const Decimal&) const = default;
    std::size_t hash() const noexcept;

private:
    friend class CellValue;  // keeps small decimals inline

    // parse; with `pastLargest`, parseNearest.
    static std::optional<Decimal> parseText(std::string_view text, bool* pastLargest);

    unsigned __int128 coefficient() const { return (unsigned __int128)high_ << 64 | low_; }
    void setCoefficient(unsigned __int128 value) {
        low_ = std::uint64_t(value);
        high_ = std::uint64_t(value >> 64);
    }

    // The coefficient in two halves rather than one 128-bit word, whose
    // 16-byte alignment would make every decimal (and every cell holding
    // one) 48 bytes instead of 24.
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
    std::int16_t exponent_ = 0;
    bool negative_ = false;
    bool nan_ = false;
};

static_assert(sizeof(Decimal) == 24);

}  // namespace razad

template <>
struct std::hash<razad::Decimal> {
    std::size_t operator()(const razad::Decimal& d) const noexcept { return d.hash(); }
};
