#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include "OracleTables.h"

#include <gtest/gtest.h>

#include <cmath>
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
    EXPECT_EQ(Decimal::parse("1e200"), std::nullopt);
    EXPECT_EQ(Decimal::parse("1e-300")->plainText(), "0");
    EXPECT_EQ(Decimal::parse("1e99999999999999999999"), std::nullopt);
    for (const char* bad : {"", "-", ".", "1e", "1e+", "1x", "1,5", " 1", "++1", "1..2"})
        EXPECT_EQ(Decimal::parse(bad), std::nullopt) << bad;
    EXPECT_EQ(Decimal::fromInteger(INT64_MIN).plainText(), "-9223372036854775808");
    EXPECT_TRUE(Decimal::fromDouble(1e300).isNaN());
    EXPECT_EQ(Decimal::fromDouble(0.1).plainText(), "0.1");
}

TEST(DecimalType, WritesItsPlainTextIntoABuffer) {
    const std::string longest = "-" + std::string(38, '9') + std::string(127, '0');
    for (const std::string text : {"0", "-1", "0.005", "1.5", "18446744073709551616", "-10000000000000000000",
                                   "12345678901234567890.123456789012345678",
                                   "0.00000000000000000000000000000000000001", longest.c_str()}) {
        const Decimal d = *Decimal::parse(text);
        char buffer[Decimal::maxPlainTextSize];
        const char* end = d.writePlainText(buffer);
        const char* begin = buffer;
        EXPECT_EQ(std::string(begin, end), text);
        EXPECT_EQ(d.plainText(), text);
    }
    EXPECT_EQ(Decimal::parse(longest)->plainText().size(), Decimal::maxPlainTextSize);
    // Few digits may stand beyond the exponent range, as long as all of them fit.
    const std::string beyondRange = "-1" + std::string(164, '0');
    EXPECT_EQ(Decimal::parse(beyondRange)->plainText(), beyondRange);
    EXPECT_EQ(CellValue::number(*Decimal::parse(beyondRange)).decimalValue()->plainText(), beyondRange);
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
            if (j != i) EXPECT_NE(values[j], v) << i << " " << j;
    }
    EXPECT_EQ(values[1].decimalValue()->plainText(), "18446744073709551616");
    EXPECT_EQ(values[3].decimalValue()->plainText().size(), 128u);
    EXPECT_EQ(values[4].decimalValue()->plainText(), "0." + std::string(127, '0') + "1");
    EXPECT_EQ(values[5].decimalValue()->plainText(), std::string(38, '9'));
    EXPECT_TRUE(values[6].decimalValue()->isNaN());
    EXPECT_EQ(values[7].integerValue(), INT64_MIN);
    EXPECT_EQ(values[8].boolValue(), false);
    EXPECT_EQ(values[9].dateValue(), (CivilDateTime{{2024, 12, 31}, {23, 59, 59, 999'999'999}}));
    EXPECT_EQ(values[10].dateValue()->date.year, -4713);
    EXPECT_EQ(values[11].dateValue()->date.year, std::int64_t(INT32_MAX) + 1);
    EXPECT_EQ(values[12].dateValue(), (CivilDateTime{{2023, 2, 30}, {25, 61, 62, 0}}));
    EXPECT_EQ(values[13].dateValue()->date, (CivilDate{2023, 16, 32}));
    EXPECT_EQ(values[15].timeValue(), (TimeOfDay{32, 0, 0, 0}));
    EXPECT_EQ(values[16].timeValue(), (TimeOfDay{1, 2, 3, -1}));
    EXPECT_EQ(values[18].durationValue()->attoseconds, beyond64);
    EXPECT_EQ(values[19].durationValue()->attoseconds, -beyond64 - 1);
    EXPECT_EQ(*values[20].textPayload(), std::string(100, 'x'));
    EXPECT_EQ(values[22].errorCode(), "#REF!");
}

TEST(CellValuePayloads, CopiesShareTheTextAndOutliveTheOriginal) {
    std::optional<CellValue> original = CellValue::text("a text longer than the small-string buffer");
    const CellValue copy = *original;
    EXPECT_EQ(copy.textPayload(), original->textPayload());  // one shared payload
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

TEST(CellValueFromDouble, KeepsTheNumberOrSaysItCannot) {
    // Within the decimal's range the number reads back as the same double;
    // beyond it the value is the error #NUM!, never a number showing "nan".
    const double values[] = {1e308, -1e308, std::numeric_limits<double>::max(), 1e128, -5e200,
                             9.99e127, 1e127, 1e-300, std::numeric_limits<double>::denorm_min(), 0.1, -2.5};
    for (double x : values) {
        const CellValue value = CellValue::fromDouble(x);
        EXPECT_NE(value.displayText(), "nan") << x;
        if (value.kind() == CellValue::Kind::error) {
            EXPECT_EQ(value, CellValue::error("#NUM!")) << x;
            EXPECT_GE(std::fabs(x), 1e128) << x;
        } else {
            ASSERT_EQ(value.kind(), CellValue::Kind::number) << x;
            if (std::fabs(x) >= 1e-128) {
                EXPECT_EQ(*value.doubleValue(), x) << x;
            }
        }
    }
    EXPECT_EQ(CellValue::fromDouble(1e308), CellValue::error("#NUM!"));
    EXPECT_EQ(CellValue::fromDouble(9.99e127).displayText(), "9.99e+127");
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
    };
    for (const auto& c : cases) EXPECT_EQ(show(parseISOCellValue(c.text)), c.expected) << c.text;
    EXPECT_EQ(show(parseISOCellValue("PT" + std::string(400, '9') + "S")), "none");
    EXPECT_EQ(show(parseISOCellValue("PT" + std::string(20, '9') + "S")), "none");
    EXPECT_EQ(isoCellValueText(CellValue::date(CivilDate{2024, 1, 2})), "2024-01-02");
    EXPECT_EQ(isoCellValueText(CellValue::date(CivilDateTime{{2024, 1, 2}, {3, 4, 5, 250'000'000}})),
              "2024-01-02T03:04:05.250");
    EXPECT_EQ(isoCellValueText(CellValue::time({})), "00:00:00");
    EXPECT_EQ(isoCellValueText(CellValue::integer(1)), std::nullopt);
}
