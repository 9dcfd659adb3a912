/*
 * Pins down how FormulaValue passes between text and value: reading numbers and literal cells,
 * writing numbers into text, converting to text and truth, and comparing. Most tests are tables of
 * inputs with the exact result. The last one checks formatNumber against 100000 recorded texts.
 * Their doubles are not in the data but are drawn again by SplitMix64 and draw(), so the generator
 * must advance exactly once for each line read.
 */
#include "ScrivletCore/Formula/FormulaValue.h"

#include "FormulaTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

using namespace scrivlet;
using namespace formulatest;

namespace {

std::optional<double> number(const char* text) { return FormulaValue::parseNumber(QString::fromUtf8(text)); }

}  // namespace

TEST(FormulaError, DisplayTextsRoundTripInTheirFixedOrder) {
    const char* texts[] = {"#DIV/0!", "#REF!", "#NAME?", "#VALUE!", "#CYCLE!", "#N/A", "#NUM!", "#ERROR!"};
    // The index is cast to the enumeration, so this fixes the numeric values of the errors as well
    // as their texts.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(displayText(FormulaError(i)), texts[i]);
        EXPECT_EQ(formulaErrorFromDisplayText(QString::fromLatin1(texts[i])), FormulaError(i));
        EXPECT_EQ(FormulaValue::error(FormulaError(i)).asText(), texts[i]);
    }
    EXPECT_EQ(formulaErrorFromDisplayText(u"#N/A"), FormulaError::notAvailable);
    // Error texts are matched exactly, with no folding of case and no trimming.
    EXPECT_FALSE(formulaErrorFromDisplayText(u"#n/a"));
    EXPECT_FALSE(formulaErrorFromDisplayText(u" #N/A"));
}

// A trailing percent sign divides by 100 and may have blanks before it. Spaces, tabs and no-break
// spaces around the number are ignored, a line break is not. Words and hexadecimal forms that C
// library parsers accept are refused, and a number too large gives no value instead of infinity.
TEST(FormulaValue, ParsesNumbersWithBlanksAndPercent) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12},
        {"  -1.5e3 ", -1500},
        {".5", 0.5},
        {"5.", 5},
        {"50%", 0.5},
        {"50 %", 0.5},
        {"\t7\u00a0", 7},
        {"7 %", 0.07},
        {"+3", 3},
        {"1E2", 100},
        {"%", std::nullopt},
        {"abc%", std::nullopt},
        {"1 2", std::nullopt},
        {"1,000", std::nullopt},
        {"1e", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"nan%", std::nullopt},
        {"1e999%", std::nullopt},
        {"\n5", std::nullopt},
        {"１２", std::nullopt},
        {"\u0663", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number(c.text), c.value) << c.text;
}

// Blanks at the ends are dropped first; then nothing left means blank, true or false in any case
// is a boolean, a readable number is a number, and the rest is the trimmed text. The whole text
// has to match, so FALSE1 stays a string, and a leading line break is kept.
TEST(FormulaValue, ReadsLiteralCells) {
    const struct {
        const char* text;
        FormulaValue value;
    } cases[] = {
        {"  FALSE ", boolean(false)},
        {"false", boolean(false)},
        {"False", boolean(false)},
        {"tRuE", boolean(true)},
        {"FALSE1", str("FALSE1")},
        {"  abc  ", str("abc")},
        {" 7 ", num(7)},
        {"7 %", num(0.07)},
        {"", FormulaValue::blank()},
        {" \t ", FormulaValue::blank()},
        {"007", num(7)},
        {"a\tb", str("a\tb")},
        {"\nx", str("\nx")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormulaValue::fromCellText(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Numbers written into text as spreadsheets write them: fifteen significant
// digits, so that a sum's binary noise does not show.
TEST(FormulaValue, FormatsNumbersAsSpreadsheetsWriteThemIntoText) {
    // Whole numbers keep all their digits up to 2^53 - 1 = 9007199254740991 and take an exponent
    // from 2^53 on. With a fraction the exponent form starts at 1e15. On the small side 1e-14 is
    // still written out and 1e-15 is not. The twenty-place limit cuts 1.23456789012345e-7, which
    // would need 21 places, to 0.00000012345678901235.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, "0.3"},
        {-0.1 - 0.2, "-0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.7, "0.8"},
        {1.0000000000000002, "1"},
        {5.129386845906675, "5.12938684590668"},  // half away from zero on the digits one reads
        {1e-8, "0.00000001"},
        {1e-10, "0.0000000001"},
        {1.23456789012345e-7, "0.00000012345678901235"},  // at most twenty digits after the point
        {1e-14, "0.00000000000001"},
        {1e-15, "1E-15"},
        {1.5e-16, "1.5E-16"},
        {0.00002, "0.00002"},
        {-0.0, "0"},
        {0, "0"},
        {3, "3"},
        {-42, "-42"},
        {123456789012345.6, "123456789012346"},
        {999999999999999.9, "1000000000000000"},  // the notation follows the value's own exponent
        {1000000000000000.5, "1E+15"},
        {9007199254740991.0, "9007199254740991"},
        {-9007199254740991.0, "-9007199254740991"},
        {9007199254740992.0, "9.00719925474099E+15"},
        {123456789012345678.0, "1.23456789012346E+17"},
        {1e20, "1E+20"},
        {2e21, "2E+21"},
        {2.5e300, "2.5E+300"},
        {-1e-300, "-1E-300"},
        {5e-324, "5E-324"},
        {1.7976931348623157e308, "1.79769313486232E+308"},
        {std::pow(2.0, 60), "1.15292150460685E+18"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormulaValue::formatNumber(c.value), c.text) << c.text;
}

TEST(FormulaValue, TextAndTruthOfValues) {
    EXPECT_EQ(boolean(true).asText(), "TRUE");
    EXPECT_EQ(boolean(false).asText(), "FALSE");
    EXPECT_EQ(FormulaValue::blank().asText(), "");
    EXPECT_EQ(str(" x ").asText(), " x ");
    EXPECT_EQ(num(12.5).asText(), "12.5");

    using Truth = std::variant<bool, FormulaError>;
    EXPECT_EQ(str("true").asBoolean(), Truth(true));
    EXPECT_EQ(str("FaLsE").asBoolean(), Truth(false));
    EXPECT_EQ(str("yes").asBoolean(), Truth(FormulaError::value));
    // Unlike the reading of a literal cell, this conversion does not trim.
    EXPECT_EQ(str(" true").asBoolean(), Truth(FormulaError::value));
    EXPECT_EQ(num(0.5).asBoolean(), Truth(true));
    EXPECT_EQ(num(0).asBoolean(), Truth(false));
    // NaN is true because it does not equal zero.
    EXPECT_EQ(num(std::nan("")).asBoolean(), Truth(true));
    EXPECT_EQ(FormulaValue::blank().asBoolean(), Truth(false));
    // An error passes through as itself and does not turn into #VALUE!.
    EXPECT_EQ(error(FormulaError::cycle).asBoolean(), Truth(FormulaError::cycle));
}

TEST(FormulaValue, EqualityFollowsKindAndPayload) {
    EXPECT_EQ(num(1), num(1));
    EXPECT_NE(num(1), boolean(true));
    // Numbers compare as doubles, so NaN differs even from itself.
    EXPECT_NE(num(std::nan("")), num(std::nan("")));
    EXPECT_NE(str("a"), str("A"));
    // Strings compare by canonical equivalence: the accented letter equals its decomposed form,
    // while case still counts.
    EXPECT_EQ(str("\u00e9"), str("e\u0301"));
    EXPECT_EQ(FormulaValue::blank(), FormulaValue());
    // Both show as empty text, yet a blank cell and an empty string are different kinds.
    EXPECT_NE(FormulaValue::blank(), str(""));
    EXPECT_NE(error(FormulaError::name), error(FormulaError::value));
}

namespace {

// The doubles of oracles/make_repr_oracle.py, drawn from the same splitmix64 sequence.
struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() {
        // Unsigned overflow wraps by definition, so the sequence depends on nothing but the seed.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// The index picks one of four families of doubles in turn, and x supplies all the bits. A change
// to either would pair the recorded texts with the wrong numbers.
double draw(int i, std::uint64_t x) {
    const std::uint64_t negative = x >> 63;
    switch (i % 4) {
    case 0: {
        std::uint64_t bits = x;
        // An exponent of all ones means infinity or NaN. Clearing its top bit leaves 0x3FF, an
        // ordinary number with a magnitude from 1 up to 2.
        if (((bits >> 52) & 0x7FF) == 0x7FF)
            bits &= ~(std::uint64_t(1) << 62);
        return std::bit_cast<double>(bits);
    }
    case 1: {
        // Spreads the magnitudes from 2^-40 to just under 2^71: the biased exponent runs from 983
        // to 983 + 110 = 1093.
        const std::uint64_t exponent = 1023 - 40 + (x >> 52) % 111;
        return std::bit_cast<double>((negative << 63) | (exponent << 52) | (x & ((std::uint64_t(1) << 52) - 1)));
    }
    case 2: {
        static constexpr double powers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
        // Short decimals as people type them: 123456 over 1e3 gives 123.456.
        const double v = double((x & 0xFFFFFFFFull) % 1000000) / powers[(x >> 32) % 9];
        return negative ? -v : v;
    }
    default: {
        // A shift of 0 to 62 bits gives whole numbers of every size, down to 0, which may come out
        // as negative zero.
        const double v = double((x & ((std::uint64_t(1) << 62) - 1)) >> ((x >> 56) % 63));
        return negative ? -v : v;
    }
    }
}

}  // namespace

// The text of every double is what LibreOffice Calc makes of it in =A1&""
// (oracles/make_number_text_oracle.py; exponents with at least two digits).
TEST(FormulaValue, NumberTextMatchesLibreOfficeOnRandomDoubles) {
    gzFile file = gzopen(OB_TEST_DATA_DIR "/number-text-libreoffice.txt.gz", "rb");
    ASSERT_TRUE(file);
    SplitMix64 rng{0x5EEDF0A72026ull};
    char line[512];
    int count = 0;
    int failures = 0;
    while (gzgets(file, line, sizeof line)) {
        QString expected = QString::fromLatin1(line).trimmed();
        // The line count doubles as the draw index, so a skipped line or an extra call to next()
        // would shift all later comparisons.
        const double x = draw(count, rng.next());
        const QString shown = FormulaValue::formatNumber(x);
        // Every mismatch is counted, but only the first ten are reported.
        if (shown != expected && ++failures <= 10)
            ADD_FAILURE() << "double 0x" << std::hex << std::bit_cast<std::uint64_t>(x) << std::dec << " #" << count
                          << ": expected " << expected.toStdString() << ", shown " << shown.toStdString();
        ++count;
    }
    gzclose(file);
    // A file that ends early just stops the loop, so only this count would show it.
    EXPECT_EQ(count, 100000);
    EXPECT_EQ(failures, 0);
}
