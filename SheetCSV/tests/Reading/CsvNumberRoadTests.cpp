// Inference reads the common forms of a number in one pass and leaves every
// other text to the full reading. Whatever the field, the value must be the
// full reading's, to the bit: the kind, the decimal's digits and exponent,
// the double it stands for, the text of a text, and the count of numbers
// read as the largest double. Checked over generated numbers, their
// mutations and a table of hostile texts.
#include "SheetCSV/CSVCodec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace razad;

// Whether the one-pass reading gave the full reading's value; the failure
// names the text and both values.
::testing::AssertionResult sameValue(const std::string& field) {
    const CSVCodec::TypeInference fast({}), full({});
    const CellValue a = fast.infer(field), b = full.inferFully(field);
    const auto bits = [](const CellValue& v) {
        const std::optional<double> d = v.doubleValue();
        return d ? std::bit_cast<std::uint64_t>(*d) : 0;
    };
    const bool same = a.kind() == b.kind() && a == b && a.decimalValue() == b.decimalValue() &&
                      a.integerValue() == b.integerValue() && bits(a) == bits(b) && a.textPayload() == b.textPayload() &&
                      fast.numbersPastLargest() == full.numbersPastLargest();
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << field << "\": one pass " << int(a.kind()) << " " << a.displayText()
                                         << ", full " << int(b.kind()) << " " << b.displayText();
}

std::string digitsOf(std::mt19937_64& random, int count, bool leadingZeros) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const bool zero = leadingZeros ? random() % 3 == 0 : random() % 5 == 0;
        text += char('0' + (zero ? 0 : random() % 10));
    }
    return text;
}

// A number in one of the forms files hold, of every length around the
// one-pass reading's bounds.
std::string generatedNumber(std::mt19937_64& random) {
    std::string text;
    switch (random() % 4) {
    case 0: text = "-"; break;
    case 1: text = "+"; break;
    default: break;
    }
    const int whole = int(random() % 23), fraction = int(random() % 23);
    text += digitsOf(random, whole, random() % 4 == 0);
    const int shape = int(random() % 4);
    if (shape != 0) text += '.';
    if (shape != 0) text += digitsOf(random, fraction, false);
    if (random() % 3 == 0) {
        text += random() % 2 ? 'e' : 'E';
        if (random() % 2) text += random() % 2 ? '-' : '+';
        // Exponents around the double's ends as well as small ones.
        const int ends[] = {0, 5, 19, 280, 290, 299, 300, 301, 305, 307, 308, 309, 320, 323, 324, 325, 340, 361};
        int exponent = random() % 2 ? int(random() % 40) : ends[random() % std::size(ends)] + int(random() % 5) - 2;
        if (exponent < 0) exponent = 0;
        std::string e = std::to_string(exponent);
        if (random() % 6 == 0) e.insert(0, std::size_t(random() % 4), '0');
        text += e;
    }
    return text;
}

// A text one slip from a number: a character changed, dropped, doubled or put in.
std::string mutated(std::mt19937_64& random, std::string text) {
    static const std::string alphabet = "0123456789+-.eE xX_,pP\t'";
    const int slips = 1 + int(random() % 3);
    for (int k = 0; k < slips; ++k) {
        const std::size_t at = text.empty() ? 0 : std::size_t(random() % text.size());
        const char c = alphabet[random() % alphabet.size()];
        switch (random() % 4) {
        case 0: if (!text.empty()) text[at] = c; break;
        case 1: if (!text.empty()) text.erase(at, 1); break;
        case 2: if (!text.empty()) text.insert(at, 1, text[at]); break;
        default: text.insert(at, 1, c); break;
        }
    }
    return text;
}

TEST(CsvNumberRoad, GeneratedAndMutatedNumbersReadAsTheFullReadingReadsThem) {
    std::mt19937_64 random(72);
    for (int i = 0; i < 200'000; ++i) {
        const std::string number = generatedNumber(random);
        ASSERT_TRUE(sameValue(number));
        ASSERT_TRUE(sameValue(mutated(random, number)));
    }
}

TEST(CsvNumberRoad, EveryDoublesShortestAndLongTextsReadAsTheFullReadingReadsThem) {
    std::mt19937_64 random(7);
    char buffer[64];
    for (int i = 0; i < 100'000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        for (const char* format : {"%.17g", "%.15g", "%.6e", "%.3f", "%.10g"}) {
            std::snprintf(buffer, sizeof buffer, format, value);
            ASSERT_TRUE(sameValue(buffer));
        }
    }
}

TEST(CsvNumberRoad, HostileTextsReadAsTheFullReadingReadsThem) {
    const std::vector<std::string> texts = {
        "", "+", "-", ".", "+.", "-.", "e", "E5", ".e5", "1e", "1e+", "1e-", "1.e", "1.5e+-3", "1..5", "1.5.", "..5",
        "0", "-0", "+0", "00", "-00", "0.0", "-0.0", "-0e5", "0e-400", "00417", "0417.5", "007e1", "0.", ".0", "5.",
        ".5", "-.5", "+.5e+3", "1.e5", "1E5", "1e0005", "1e00005", "1e9999", "1e-9999", "1e10000", "12e-3", " 1", "1 ",
        "1\t", "1,5", "1_000", "0x1p3", "0X1P-3", "0x10", "0x1.8p1", "1p3", "nan", "NaN", "inf", "-inf", "Infinity",
        "١٢", "1e-300", "1e-301", "1e300", "1e301", "1e308", "1.7976931348623157e308", "1.797693134862316e+308",
        "1e309", "-1e309", "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9e-324", "5e-324", "2e-324",
        "1e-400", "999999999999999999", "-999999999999999999", "1000000000000000000", "9223372036854775807",
        "-9223372036854775808", "9223372036854775808", "-9223372036854775809", "18446744073709551616",
        "9999999999999999999.5", "999999999999999999.9", "1234567890123456789", "0.1234567890123456789",
        "0.12345678901234567890", "1.0000000000000000000", "10000000000000000000.0", "1.00000000000000000000000",
        "0.000000000000000000000000000001", "000000000000000000000000001.5", "1234567890123456789012345678901234567890",
        "0.00000000000000000000000000000000000000000000000000000000000000001e-250", "true", "FALSE", "2024-01-31",
        "2024-01-31T12:00:00", std::string(300, '9') + ".5", "1" + std::string(400, '0') + ".0", "0." + std::string(400, '0') + "1",
        // Digits beside the bytes next to them in ASCII, and beside bytes
        // that are not ASCII, in runs of every length around eight.
        "1234567/", "12345678:", "123456789/", "1/2345678", "12:34567890", "9999999999999999", "12345678.87654321",
        "-1234567.8e-12", "1234567\xFA" "9", "1234567\xFF", "\xFA" "12345678", "12345678\xFA", "0000000012345678",
        "00000000.00000001", "1.2345678\xFA", "123456.78901234e5",
    };
    for (const std::string& text : texts) EXPECT_TRUE(sameValue(text));
}

}  // namespace
