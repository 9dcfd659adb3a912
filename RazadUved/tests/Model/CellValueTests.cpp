#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include "OracleTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace razad;

namespace {

CellValue num(const char* text) { return CellValue::number(*Decimal::parse(text)); }

std::string show(const std::optional<CellValue>& v) {
    if (!v) return "none";
    return std::to_string(int(v->kind())) + ":" + v->displayText();
}

}  // namespace

TEST(DecimalType, HoldsThirtyEightDigitsExactly) {
    const char* big = "12345678901234567890123456789012345678";
    EXPECT_EQ(Decimal::parse(big)->plainText(), big);
    EXPECT_EQ(Decimal::parse("-0.00000000000000000000000000000000000001")->plainText(),
              "-0.00000000000000000000000000000000000001");
    EXPECT_EQ(Decimal::parse("99999999999999999999999999999999999999")->plainText(),
              "99999999999999999999999999999999999999");
    // A 39th digit rounds.
    EXPECT_EQ(Decimal::parse("123456789012345678901234567890123456785")->plainText(),
              "123456789012345678901234567890123456790");
    EXPECT_EQ(*Decimal::parse("1.5"), *Decimal::parse("1.50"));
    EXPECT_EQ(Decimal::parse("1.5")->hash(), Decimal::parse("1.50")->hash());
    EXPECT_EQ(*Decimal::parse("-0"), Decimal());
    EXPECT_EQ(Decimal::parse("1e3")->plainText(), "1000");
    EXPECT_EQ(Decimal::parse("0.005")->plainText(), "0.005");
    EXPECT_EQ(Decimal::parse("1e127")->plainText().size(), 128u);
    EXPECT_EQ(Decimal::parse("1e200")->plainText(), "1" + std::string(200, '0'));
    EXPECT_EQ(Decimal::parse("1e-300")->plainText(), "0." + std::string(299, '0') + "1");
    EXPECT_EQ(Decimal::parse("0e-999"), Decimal());
    // A value no double holds is refused rather than rounded to 0 or infinity.
    for (const char* beyond : {"1e99999999999999999999", "1e400", "-1e309", "1.8e308", "1e-400", "2e-324",
                               "0.1e-323", "1000e-327"})
        EXPECT_EQ(Decimal::parse(beyond), std::nullopt) << beyond;
    for (const char* edge : {"1.7976931348623157e308", "-4.9406564584124654e-324", "3e-324", "1000e-326"})
        EXPECT_NE(Decimal::parse(edge), std::nullopt) << edge;
    for (const char* bad : {"", "-", ".", "1e", "1e+", "1x", "1,5", " 1", "++1", "1..2"})
        EXPECT_EQ(Decimal::parse(bad), std::nullopt) << bad;
    // A number a file holds past the largest double is the largest of its
    // sign, and says so (producers write DBL_MAX as 1.797693134862316e+308);
    // one below the smallest is zero; every other text reads as parse reads it.
    const Decimal largest = Decimal::fromDouble(std::numeric_limits<double>::max());
    EXPECT_EQ(largest.text(), "1.7976931348623157E+308");
    struct Nearest {
        const char* text;
        std::optional<Decimal> value;
        bool pastLargest;
    };
    const Nearest nearest[] = {
        {"1.797693134862316e+308", largest, true},
        {"-1.797693134862316E308", Decimal::parse("-1.7976931348623157e308"), true},
        {"1e99999999999999999999", largest, true},
        {"1.7976931348623158e308", Decimal::parse("1.7976931348623158e308"), false},  // a double holds it
        {"1.7976931348623157e308", largest, false},
        {"1e-400", Decimal(), false},  // below the smallest double: the zero a double reader makes
        {"-2e-400", Decimal(), false},
        {"12.5", Decimal::parse("12.5"), false},
        {"1x", std::nullopt, false},
    };
    for (const Nearest& n : nearest) {
        bool pastLargest = true;
        EXPECT_EQ(Decimal::parseNearest(n.text, pastLargest), n.value) << n.text;
        EXPECT_EQ(pastLargest, n.pastLargest) << n.text;
    }
    EXPECT_EQ(Decimal::parse("1.797693134862316e+308"), std::nullopt);
    EXPECT_EQ(Decimal::fromInteger(INT64_MIN).plainText(), "-9223372036854775808");
    EXPECT_EQ(Decimal::fromDouble(1e300), *Decimal::parse("1e300"));
    EXPECT_TRUE(Decimal::fromDouble(INFINITY).isNaN());
    EXPECT_EQ(Decimal::fromDouble(0.1).plainText(), "0.1");
}

TEST(DecimalType, TextUsesAnExponentOnlyWhereThePlainTextWouldPadWithManyZeros) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"},
        {"-12.5", "-12.5"},
        {"1e20", "100000000000000000000"},
        {"1e21", "1E+21"},
        {"-1.25e30", "-1.25E+30"},
        {"0.000000000000000000001", "0.000000000000000000001"},
        {"1e-22", "1E-22"},
        {"1.5e-300", "1.5E-300"},
        {"4.9406564584124654e-324", "4.9406564584124654E-324"},
        {"12345678901234567890123456789012345678e270", "1.2345678901234567890123456789012345678E+307"},
        {"12345678901234567890123456789012345678e-40", "0.0012345678901234567890123456789012345678"},
    };
    for (const auto& [input, text] : cases) {
        const Decimal d = *Decimal::parse(input);
        EXPECT_EQ(d.text(), text) << input;
        EXPECT_EQ(Decimal::parse(d.text()), d) << input;
    }
    EXPECT_EQ(Decimal::notANumber().text(), "NaN");
}

TEST(DecimalType, WritesItsPlainTextIntoABuffer) {
    // 38 digits that end at the smallest exponent and still make a subnormal double.
    const std::string longest = "-0." + std::string(323, '0') + "49406564584124654417656879286822137236";
    const std::string wide = "-" + std::string(38, '9') + std::string(270, '0');
    for (const std::string text : {"0", "-1", "0.005", "1.5", "18446744073709551616", "-10000000000000000000",
                                   "12345678901234567890.123456789012345678",
                                   "0.00000000000000000000000000000000000001", wide.c_str(), longest.c_str()}) {
        const Decimal d = *Decimal::parse(text);
        char buffer[Decimal::maxPlainTextSize];
        const char* end = d.writePlainText(buffer);
        const char* begin = buffer;
        EXPECT_EQ(std::string(begin, end), text);
        EXPECT_EQ(d.plainText(), text);
    }
    EXPECT_EQ(Decimal::parse(longest)->plainText().size(), Decimal::maxPlainTextSize);
    const std::string largest = "-1" + std::string(308, '0');
    EXPECT_EQ(Decimal::parse(largest)->plainText(), largest);
    EXPECT_EQ(CellValue::number(*Decimal::parse(largest)).decimalValue()->plainText(), largest);
    char buffer[Decimal::maxPlainTextSize];
    const char* nanEnd = Decimal::notANumber().writePlainText(buffer);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer), nanEnd), "NaN");
}

// Values are kept in a word when their fields fit and out of line when
// not; either way they must read back, compare and hash as built.
TEST(CellValuePayloads, ReadBackAsBuiltOnBothSidesOfTheInlineLimits) {
    const __int128 beyond64 = __int128(INT64_MAX) + 1;
    const std::vector<CellValue> values{
        num("18446744073709551615"),  // the largest coefficient of one word
        num("18446744073709551616"),
        num("-1.8446744073709551616"),
        num("1e127"),
        num("1e-128"),
        num("1e308"),
        num("-5e-324"),
        num("1.7976931348623157e308"),
        num("99999999999999999999999999999999999999"),
        CellValue::number(Decimal::notANumber()),
        CellValue::integer(INT64_MIN),
        CellValue::boolean(false),
        CellValue::date(CivilDateTime{{2024, 12, 31}, {23, 59, 59, 999'999'999}}),
        CellValue::date(CivilDateTime{{-4713, 1, 1}, {}}),
        CellValue::date(CivilDateTime{{std::int64_t(INT32_MAX) + 1, 1, 1}, {}}),
        CellValue::date(CivilDateTime{{2023, 2, 30}, {25, 61, 62, 0}}),
        CellValue::date(CivilDateTime{{2023, 16, 32}, {}}),
        CellValue::time({23, 59, 59, 999'999'999}),
        CellValue::time({32, 0, 0, 0}),
        CellValue::time({1, 2, 3, -1}),
        CellValue::duration({INT64_MAX}),
        CellValue::duration({beyond64}),
        CellValue::duration({-beyond64 - 1}),
        CellValue::text(std::string(100, 'x')),
        CellValue::text(""),
        CellValue::error("#REF!"),
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const CellValue& v = values[i];
        const CellValue copy = v;
        EXPECT_EQ(copy, v) << i;
        EXPECT_EQ(copy.hash(), v.hash()) << i;
        EXPECT_EQ(copy.displayText(), v.displayText()) << i;
        for (std::size_t j = 0; j < values.size(); ++j)
            if (j != i) { EXPECT_NE(values[j], v) << i << " " << j; }
    }
    EXPECT_EQ(values[1].decimalValue()->plainText(), "18446744073709551616");
    EXPECT_EQ(values[3].decimalValue()->plainText().size(), 128u);
    EXPECT_EQ(values[4].decimalValue()->plainText(), "0." + std::string(127, '0') + "1");
    EXPECT_EQ(values[5].doubleValue(), 1e308);
    EXPECT_EQ(values[6].doubleValue(), -5e-324);
    EXPECT_EQ(values[7].doubleValue(), std::numeric_limits<double>::max());
    EXPECT_EQ(values[8].decimalValue()->plainText(), std::string(38, '9'));
    EXPECT_TRUE(values[9].decimalValue()->isNaN());
    EXPECT_EQ(values[10].integerValue(), INT64_MIN);
    EXPECT_EQ(values[11].boolValue(), false);
    EXPECT_EQ(values[12].dateValue(), (CivilDateTime{{2024, 12, 31}, {23, 59, 59, 999'999'999}}));
    EXPECT_EQ(values[13].dateValue()->date.year, -4713);
    EXPECT_EQ(values[14].dateValue()->date.year, std::int64_t(INT32_MAX) + 1);
    EXPECT_EQ(values[15].dateValue(), (CivilDateTime{{2023, 2, 30}, {25, 61, 62, 0}}));
    EXPECT_EQ(values[16].dateValue()->date, (CivilDate{2023, 16, 32}));
    EXPECT_EQ(values[18].timeValue(), (TimeOfDay{32, 0, 0, 0}));
    EXPECT_EQ(values[19].timeValue(), (TimeOfDay{1, 2, 3, -1}));
    EXPECT_EQ(values[21].durationValue()->attoseconds, beyond64);
    EXPECT_EQ(values[22].durationValue()->attoseconds, -beyond64 - 1);
    EXPECT_EQ(*values[23].textPayload(), std::string(100, 'x'));
    EXPECT_EQ(values[25].errorCode(), "#REF!");
}

// A year and a text's length sit in a half word when they fit it; on both
// sides of that limit the value reads back, compares and hashes alike.
TEST(CellValuePayloads, YearsAndTextLengthsOnBothSidesOfTheHalfWord) {
    for (const std::int64_t year : {std::int64_t(-32769), std::int64_t(-32768), std::int64_t(-1), std::int64_t(0),
                                    std::int64_t(32767), std::int64_t(32768), std::int64_t(65535), std::int64_t(65536),
                                    std::int64_t(1) << 40}) {
        const CivilDateTime when{{year, 7, 4}, {12, 30, 0, 5}};
        const CellValue value = CellValue::date(when);
        const CellValue copy = value;
        EXPECT_EQ(copy.dateValue(), when) << year;
        EXPECT_EQ(copy, CellValue::date(when)) << year;
        EXPECT_EQ(copy.hash(), CellValue::date(when).hash()) << year;
        EXPECT_NE(copy, CellValue::date(CivilDateTime{{year + 1, 7, 4}, {12, 30, 0, 5}})) << year;
    }
    for (const std::size_t length : {std::size_t(65534), std::size_t(65535), std::size_t(65536), std::size_t(200'001)}) {
        std::string text(length, 'a');
        text.back() = 'z';
        const CellValue value = CellValue::text(text);
        CellValue moved = CellValue(value);
        EXPECT_EQ(moved.textPayload(), text) << length;
        EXPECT_EQ(moved.displayText().size(), length) << length;
        EXPECT_EQ(moved, CellValue::text(text)) << length;
        EXPECT_EQ(moved.hash(), CellValue::text(text).hash()) << length;
        EXPECT_NE(moved, CellValue::text(text.substr(1))) << length;
    }
}

TEST(CellValuePayloads, CopiesShareTheTextAndOutliveTheOriginal) {
    std::optional<CellValue> original = CellValue::text("a text longer than the small-string buffer");
    const CellValue copy = *original;
    EXPECT_EQ(copy.textPayload()->data(), original->textPayload()->data());  // one shared payload
    CellValue assigned = CellValue::integer(1);
    assigned = copy;
    CellValue moved = std::move(*original);
    original.reset();
    EXPECT_EQ(*moved.textPayload(), "a text longer than the small-string buffer");
    moved = CellValue::formula("A1+1", SheetFormat::xlsx, assigned);
    EXPECT_EQ(moved.cachedValue()->plainText(), "a text longer than the small-string buffer");
    EXPECT_EQ(*assigned.textPayload(), *copy.textPayload());
}

TEST(ShortestText, AgreesWithPythonRepr) {
    for (const auto& c : oracle::reprs) {
        std::string text = shortestNumberText(c.value);
        // repr writes whole numbers with ".0"; the display layout does the same.
        EXPECT_EQ(CellValue::fromDouble(c.value).displayText(), c.text) << text;
    }
    EXPECT_EQ(shortestNumberText(12345678901234567890.0), "1.2345678901234567e+19");
    EXPECT_EQ(shortestNumberText(1e16), "1e+16");
    EXPECT_EQ(shortestNumberText(5e-05), "5e-05");
    EXPECT_EQ(shortestNumberText(1.5e-07), "1.5e-07");
    EXPECT_EQ(shortestNumberText(1e-300), "1e-300");
}

TEST(CellValueDisplay, EveryCase) {
    struct Case { CellValue value; const char* text; };
    const Case cases[] = {
        {num("3"), "3.0"}, {num("2.50"), "2.5"}, {num("1234567890123456"), "1234567890123456.0"},
        {num("1e16"), "1e+16"}, {num("0.00001"), "1e-05"}, {num("0.0001"), "0.0001"}, {num("-0.5"), "-0.5"},
        {num("-12"), "-12.0"}, {num("0"), "0.0"}, {CellValue::number(Decimal::notANumber()), "nan"},
        {CellValue::integer(3), "3"}, {CellValue::integer(-42), "-42"},
        {CellValue::boolean(true), "True"}, {CellValue::boolean(false), "False"},
        {CellValue::time({9, 5, 7, 500'000'000}), "09:05:07"},
        {CellValue::date(CivilDateTime{{2024, 1, 2}, {3, 4, 5, 250'000'000}}), "2024-01-02 03:04:05"},
        {CellValue::date(CivilDate{2024, 1, 2}), "2024-01-02 00:00:00"},
        {CellValue::duration(Duration::fromSeconds(5)), "0:00:05"},
        {CellValue::duration(Duration::fromMilliseconds(3'725'500)), "1:02:05.500000"},
        {CellValue::duration(Duration::fromSeconds(90'061)), "1 day, 1:01:01"},
        {CellValue::duration(Duration::fromSeconds(2 * 86400 + 3 * 3600)), "2 days, 3:00:00"},
        {CellValue::duration(Duration::fromSeconds(-1)), "-1 days, 23:59:59"},
        {CellValue::duration(Duration::fromSeconds(0)), "0:00:00"},
        {CellValue::duration(Duration::fromSeconds(86400)), "1 day, 0:00:00"},
        {CellValue::duration(Duration::fromMilliseconds(172'800'250)), "2 days, 0:00:00.250000"},
        {CellValue::duration(Duration{std::numeric_limits<__int128>::max()}), ""},
        {CellValue::formula("SUM(A1:A3)", SheetFormat::xlsx, CellValue::integer(6)), "=SUM(A1:A3)"},
        {CellValue::error("#DIV/0!"), "#DIV/0!"}, {CellValue::text("hi"), "hi"},
        {CellValue::richText({{"ab", std::nullopt, std::nullopt}, {"cd", Font::standard(), std::nullopt}}), "abcd"},
    };
    for (const auto& c : cases) {
        if (std::string_view(c.text).empty()) {
            EXPECT_FALSE(c.value.displayText().empty());  // a huge duration prints without failing
            continue;
        }
        EXPECT_EQ(c.value.displayText(), c.text);
    }
}

// Every finite double, subnormals and the largest included, becomes a number
// that gives back the same double, through its display text and its decimal
// text alike; only infinities and NaN are the error #NUM!.
TEST(CellValueFromDouble, EveryFiniteDoubleComesBackExactly) {
    using limits = std::numeric_limits<double>;
    std::vector<double> values{0.0, 0.1, -2.5, 1.0 / 3, 1e300, -1e300, 1e-300, -1e-300, 5e-324, 1e308, 9.99e127,
                               1e128, limits::denorm_min(), -limits::denorm_min(), limits::min(),
                               std::nextafter(limits::min(), 0.0), limits::max(), -limits::max(),
                               std::nextafter(limits::max(), 0.0), 2.4703282292062328e-324};
    // And doubles from every binade, drawn from their bit patterns.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        double x;
        const std::uint64_t bits = state ^ (state >> 29);
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) values.push_back(x);
    }
    for (const double x : values) {
        const CellValue value = CellValue::fromDouble(x);
        ASSERT_EQ(value.kind(), CellValue::Kind::number) << x;
        EXPECT_EQ(*value.doubleValue(), x) << shortestNumberText(x);
        const Decimal decimal = *value.decimalValue();
        EXPECT_EQ(Decimal::parse(decimal.text()), decimal) << decimal.text();
        EXPECT_EQ(std::strtod(value.displayText().c_str(), nullptr), x) << value.displayText();
    }
    EXPECT_EQ(CellValue::fromDouble(1e-300).displayText(), "1e-300");
    EXPECT_EQ(CellValue::fromDouble(-5e-324).displayText(), "-5e-324");
    EXPECT_EQ(CellValue::fromDouble(1e308).displayText(), "1e+308");
    EXPECT_EQ(CellValue::fromDouble(9.99e127).displayText(), "9.99e+127");
    // Negative zero is the number zero: the decimal has no signed zero, and
    // compares equal to it as a double does.
    EXPECT_EQ(CellValue::fromDouble(-0.0), num("0"));
    for (const double x : {limits::infinity(), -limits::infinity(), limits::quiet_NaN()})
        EXPECT_EQ(CellValue::fromDouble(x), CellValue::error("#NUM!")) << x;
}

TEST(CellValueInput, FormulasErrorsAndText) {
    EXPECT_EQ(CellValue::fromInput("="), CellValue::text("="));
    EXPECT_EQ(CellValue::fromInput("==A1"), CellValue::formula(parseFormula("A1", SheetFormat::xlsx)));
    EXPECT_EQ(CellValue::fromInput("=SUM("), CellValue::formula(parseFormula("SUM(", SheetFormat::xlsx)));
    EXPECT_EQ(CellValue::fromInput("#N/A"), CellValue::error("#N/A"));
    for (const char* text : {"#n/a", "#SPILL!", "#CALC!", "12", " =A1", ""})
        EXPECT_EQ(CellValue::fromInput(text), CellValue::text(text)) << text;
    EXPECT_EQ(formulaText(parseFormula("of:=SUM(1)", SheetFormat::ods), SheetFormat::xlsx), "SUM(1)");
    EXPECT_EQ(parseFormula("of:=SUM(1)", SheetFormat::xlsx).text(), "of:=SUM(1)");
}

TEST(CellValueEquality, CasesAndHashes) {
    EXPECT_NE(CellValue::integer(1), num("1"));
    EXPECT_EQ(num("1.5"), num("1.50"));
    EXPECT_EQ(num("1.5").hash(), num("1.50").hash());
    EXPECT_NE(CellValue::text("#N/A"), CellValue::error("#N/A"));
    EXPECT_NE(CellValue::formula("A1", SheetFormat::xlsx, CellValue::integer(1)),
              CellValue::formula("A1", SheetFormat::xlsx));
    EXPECT_EQ(CellValue::formula("A1", SheetFormat::xlsx, CellValue::integer(1)),
              CellValue::formula("A1", SheetFormat::xlsx, CellValue::integer(1)));
    EXPECT_EQ(CellValue::fromDouble(0.1), num("0.1"));
    EXPECT_EQ(CellValue::fromDouble(INFINITY), CellValue::error("#NUM!"));
    EXPECT_EQ(CellValue::fromDouble(NAN), CellValue::error("#NUM!"));
}

TEST(CellValueAccessors, LookThroughFormulasWhereDocumented) {
    EXPECT_EQ(num("2.5").integerValue(), std::nullopt);
    EXPECT_EQ(num("7").integerValue(), 7);
    EXPECT_EQ(num("1e30").integerValue(), std::nullopt);
    EXPECT_EQ(CellValue::formula("A1", SheetFormat::xlsx).decimalValue(), std::nullopt);
    const auto time = CellValue::formula("A1", SheetFormat::xlsx, CellValue::time({1, 0, 0, 0}));
    EXPECT_EQ(time.timeValue(), std::nullopt);
    const auto date = CellValue::formula("A1", SheetFormat::xlsx, CellValue::date(CivilDate{2024, 1, 2}));
    EXPECT_EQ(date.dateValue()->date, (CivilDate{2024, 1, 2}));
    EXPECT_EQ(CellValue::integer(3).doubleValue(), 3.0);
    EXPECT_EQ(CellValue::integer(3).decimalValue(), Decimal::fromInteger(3));
    EXPECT_EQ(CellValue::error("#N/A").plainText(), std::nullopt);
    EXPECT_TRUE(CellValue::duration({}).isTemporal());
    EXPECT_FALSE(CellValue::boolean(true).isNumeric());
    EXPECT_EQ(CellValue::formula("A1", SheetFormat::xlsx).resolvedValue(), std::nullopt);
    EXPECT_EQ(CellValue::fromInstant({86400 + 3600, 0}, utcTimeZone()).displayText(), "1970-01-02 01:00:00");
}

TEST(SerialCellValues, ReadBackAgreesWithOpenpyxl) {
    for (const auto& c : oracle::readBacks) {
        for (int system = 0; system < 2; ++system) {
            const auto epoch = system == 0 ? DateEpoch::system1900() : DateEpoch::system1904();
            const std::int64_t* f = system == 0 ? &c.y1900 : &c.y1904;
            const auto value = dateTimeFromSerial(epoch, c.serial);
            ASSERT_TRUE(value) << c.serial;
            const TimeOfDay time{f[3], f[4], f[5], f[6] * 1'000'000};
            if (f[0] == 0) {
                EXPECT_EQ(value->timeValue(), time) << c.serial;
            } else {
                EXPECT_EQ(value->dateValue(), (CivilDateTime{{f[0], f[1], f[2]}, time})) << c.serial << " " << system;
            }
        }
    }
}

TEST(SerialCellValues, EdgeSerials) {
    const auto e = DateEpoch::system1900();
    EXPECT_EQ(show(dateTimeFromSerial(e, 0.5)), "5:12:00:00");
    EXPECT_EQ(show(dateTimeFromSerial(e, 0)), "5:00:00:00");
    EXPECT_EQ(show(dateTimeFromSerial(e, 0.99999999999)), "4:1900-01-01 00:00:00");
    EXPECT_EQ(show(dateTimeFromSerial(e, -0.25)), "4:1899-12-29 18:00:00");
    EXPECT_EQ(dateFromSerial(e, 59), (CivilDate{1900, 2, 28}));
    EXPECT_EQ(dateFromSerial(e, 60), (CivilDate{1900, 2, 28}));
    EXPECT_EQ(dateFromSerial(e, 61), (CivilDate{1900, 3, 1}));
    EXPECT_EQ(dateFromSerial(e, 0.5), std::nullopt);
    for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -1e300, 9.3e18, -9.3e18, 1.7e308})
        EXPECT_EQ(dateTimeFromSerial(e, bad), std::nullopt) << bad;
    (void)dateTimeFromSerial(e, 9.2e18);   // fits 64 bits: some far date, no overflow
    (void)dateTimeFromSerial(e, -9.2e18);
    EXPECT_EQ(durationFromSerial(NAN), std::nullopt);
    EXPECT_EQ(durationFromSerial(1e300), std::nullopt);
    EXPECT_EQ(durationFromSerial(1.5)->wholeSeconds(), 129600);
    EXPECT_DOUBLE_EQ(serialOfDuration(Duration::fromSeconds(43200)), 0.5);
    EXPECT_EQ(serialOfCellValue(e, CellValue::date(CivilDate{2024, 1, 1})), 45292.0);
    EXPECT_EQ(serialOfCellValue(e, CellValue::time({12, 0, 0, 0})), 0.5);
    EXPECT_EQ(serialOfCellValue(e, CellValue::integer(1)), std::nullopt);
}

TEST(ISOCellValues, Table) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"  2024-01-02\n", "4:2024-01-02 00:00:00"}, {"\xC2\xA0" "12:30\xE2\x80\xA8", "5:12:30:00"}, {"12:30Z", "5:12:30:00"}, {"2024-01-02T03:04:05Z", "4:2024-01-02 03:04:05"},
        {"2024-01-02Z", "4:2024-01-02 00:00:00"},
        {"PT1H30M", "6:1:30:00"}, {"PT1.5H", "6:1:30:00"}, {"PT1S2H", "6:2:00:01"}, {"PT0.0005S", "6:0:00:00.001000"},
        {"PT", "none"}, {"PT5", "none"}, {"PTH", "none"}, {"PT1D", "none"}, {"P1D", "none"}, {"pt1h", "none"},
        {"PT-1H", "none"}, {"hello", "none"}, {"", "none"}, {"PT1..5H", "none"}, {"PT1 H", "none"},
        {"PT\xD9\xA1H", "none"},
        // The XML Schema forms: zones moved to UTC, long fractions, the end
        // of a day, years of more than four digits and before year 1.
        {"2024-03-05T10:20:30+02:00", "4:2024-03-05 08:20:30"}, {"2024-03-05T23:30:00-01:00", "4:2024-03-06 00:30:00"},
        {"2024-03-05+02:00", "4:2024-03-04 22:00:00"}, {"2024-03-05t10:20:30", "4:2024-03-05 10:20:30"},
        {"2024-03-05T24:00:00", "4:2024-03-06 00:00:00"}, {"2024-12-31T24:00", "4:2025-01-01 00:00:00"},
        {"10000-01-01", "4:10000-01-01 00:00:00"}, {"-0001-01-01", "4:-0001-01-01 00:00:00"},
        {"T10:20:30", "5:10:20:30"}, {"T10:20", "5:10:20:00"}, {"10:20:30+02:00", "5:08:20:30"},
        {"00:30:00+01:00", "5:23:30:00"}, {"10:20:30.1234567891", "5:10:20:30"},
        {"2024-03-05T10:20:30+14:00", "4:2024-03-04 20:20:30"}, {"2024-03-05T10:20:30+14:01", "none"},
        {"2024-03-05T10:20:30+15:00", "none"}, {"2024-03-05T10:20:30+0200", "none"}, {"2024-03-05T10:20:30+02", "none"},
        {"2024-02-30", "none"}, {"2023-02-29", "none"}, {"2024-02-29", "4:2024-02-29 00:00:00"}, {"notadate", "none"},
        {"0000-01-01", "none"}, {"01000-01-01", "none"}, {"123456789-01-01", "none"}, {"2024-3-5", "none"},
        {"2024-03-05T24:00:01", "none"}, {"2024-03-05T10:20:60", "none"}, {"T25:00", "none"}, {"2024-03-05T", "none"},
        {"2024-03-05T10:20:30.", "none"}, {"2024-03-05T10:20:30Z ", "4:2024-03-05 10:20:30"}, {"T", "none"},
        {"2024-03-05T10:20:30ZZ", "none"}, {"--03-05", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(parseISOCellValue(c.text)), c.expected) << c.text;
    EXPECT_EQ(show(parseISOCellValue("PT" + std::string(400, '9') + "S")), "none");
    EXPECT_EQ(show(parseISOCellValue("PT" + std::string(20, '9') + "S")), "none");
    EXPECT_EQ(isoCellValueText(CellValue::date(CivilDate{2024, 1, 2})), "2024-01-02");
    EXPECT_EQ(isoCellValueText(CellValue::date(CivilDateTime{{2024, 1, 2}, {3, 4, 5, 250'000'000}})),
              "2024-01-02T03:04:05.250");
    EXPECT_EQ(isoCellValueText(CellValue::time({})), "00:00:00");
    EXPECT_EQ(isoCellValueText(CellValue::integer(1)), std::nullopt);
    EXPECT_EQ(isoCellValueText(CellValue::date(CivilDate{-1, 1, 1})), "-0001-01-01");
    EXPECT_EQ(isoCellValueText(CellValue::date(CivilDate{-12345, 6, 7})), "-12345-06-07");
    EXPECT_EQ(isoCellValueText(CellValue::date(CivilDate{10000, 1, 1})), "10000-01-01");
    EXPECT_EQ(show(parseISOCellValue("-12345-06-07")), "4:-12345-06-07 00:00:00");
    const auto fraction = parseISOCellValue("10:20:30.1234567891");
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->timeValue()->nanosecond, 123456789);
}

// A cell's value or none, kept in the value's own sixteen bytes, answers as
// std::optional<CellValue> does: presence, comparison with either form, with
// a plain value and with nullopt, conversion both ways, and a moved-from or
// reset one holds none.
TEST(OptionalCellValue, AnswersAsTheStandardOptionalDoes) {
    const std::vector<std::optional<CellValue>> cases = {
        std::nullopt,
        CellValue::integer(0),
        CellValue::integer(-7),
        num("1.5"),
        CellValue::text(""),
        CellValue::text("a text longer than the small-string buffer"),
        CellValue::boolean(false),
        CellValue::date(CivilDate{2024, 2, 29}),
        CellValue::error("#N/A"),
        CellValue::formula("A1+1", SheetFormat::xlsx, CellValue::integer(0)),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::optional<CellValue>& a = cases[i];
        const OptionalCellValue held = a;
        EXPECT_EQ(held.has_value(), a.has_value()) << show(a);
        EXPECT_EQ(bool(held), a.has_value()) << show(a);
        EXPECT_EQ(held == std::nullopt, !a) << show(a);
        EXPECT_EQ(show(std::optional<CellValue>(held)), show(a));
        if (a) {
            EXPECT_EQ(*held, *a) << show(a);
            EXPECT_EQ(held->kind(), a->kind()) << show(a);
            EXPECT_EQ(held.value(), *a) << show(a);
        } else {
            EXPECT_THROW(held.value(), std::bad_optional_access);
            EXPECT_EQ(held.value_or(CellValue::integer(3)), CellValue::integer(3));
        }
        for (std::size_t j = 0; j < cases.size(); ++j) {
            const std::optional<CellValue>& b = cases[j];
            EXPECT_EQ(held == OptionalCellValue(b), a == b) << show(a) << " " << show(b);
            EXPECT_EQ(held == b, a == b) << show(a) << " " << show(b);
            EXPECT_EQ(b == held, a == b) << show(a) << " " << show(b);
            EXPECT_EQ(held != b, a != b) << show(a) << " " << show(b);
            if (b) {
                EXPECT_EQ(held == *b, a == *b) << show(a) << " " << show(b);
            }
        }
        OptionalCellValue copy = held, moved = held;
        const OptionalCellValue taken = std::move(moved);
        EXPECT_TRUE(copy == held && taken == held) << show(a);
        EXPECT_FALSE(moved.has_value()) << show(a);
        copy.reset();
        EXPECT_FALSE(copy.has_value()) << show(a);
        EXPECT_TRUE(held == a) << show(a);  // the copy's reset left the original alone
    }
    static_assert(sizeof(OptionalCellValue) == sizeof(CellValue));
}

// A text keeps every byte (a zero byte included) at every length, on both
// sides of where it once took a second block, and compares and hashes by its
// characters alone; copies share its one block.
TEST(CellValuePayloads, TextsOfEveryLengthReadBackWhole) {
    for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 23, 24, 25, 100, 70'000}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += char('a' + i % 26);
        if (length > 3) text[length / 2] = '\0';
        const CellValue value = CellValue::text(text);
        EXPECT_EQ(*value.textPayload(), text) << length;
        EXPECT_EQ(value.plainText(), text) << length;
        EXPECT_EQ(value.displayText(), text) << length;
        const CellValue again = CellValue::text(std::string_view(text));
        EXPECT_EQ(value, again) << length;
        EXPECT_EQ(value.hash(), again.hash()) << length;
        EXPECT_NE(value, CellValue::text(text + "x")) << length;
        EXPECT_NE(value, CellValue::error(text)) << length;
        const CellValue copy = value;
        EXPECT_EQ(copy.textPayload()->data(), value.textPayload()->data()) << length;
    }
}
