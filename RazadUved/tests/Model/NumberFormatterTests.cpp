/*
 * Runs values through NumberFormatter and compares the text, and the color where a section names
 * one. Most tests are tables of code, value and expected text handed to one shared helper, grouped
 * by kind of format: General, digits, sections, exponents, fractions and dates. The rest cover
 * cell values of different types, codes that do not parse, extreme numbers and the process locale.
 * The locale test changes state of the whole process and has to put it back.
 */
#include "RazadUved/Model/NumberFormatter.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/NumberFormat.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace razad;

namespace {

// A null color means that the section sets none.
struct Case {
    const char* code;
    double value;
    const char* text;
    const char* color = nullptr;
};

// An absent color and a null expected one both become the empty string, so an unexpected color
// fails as well. The epoch matters only to codes that show dates. A code that does not parse makes
// the constructor throw, which ends the calling test as a failure.
void expectCases(const std::vector<Case>& cases, const DateEpoch& epoch = DateEpoch::system1900()) {
    for (const auto& c : cases) {
        const NumberFormatter f(c.code);
        const FormattedValue out = f.format(c.value, epoch);
        EXPECT_EQ(out.text, c.text) << "code " << c.code << " value " << c.value;
        EXPECT_EQ(out.color.value_or(""), c.color ? c.color : "") << "code " << c.code << " value " << c.value;
    }
}

}  // namespace

// The limit counts the point too: "0.333333333" and "1234567.891" both fill eleven characters.
// 12345678901 has eleven digits and stays whole, while 123456789012 has twelve and turns to
// 1.23457E+11.
TEST(NumberFormatterGeneral, ElevenCharactersThenScientific) {
    expectCases({
        {"General", 0, "0"}, {"General", 3, "3"}, {"General", -2.5, "-2.5"}, {"General", 0.1, "0.1"},
        {"General", 1234567.891, "1234567.891"}, {"General", 1.0 / 3, "0.333333333"},
        {"General", 123456789012.0, "1.23457E+11"}, {"General", 100000000000.0, "1E+11"},
        {"General", 0.00001234, "1.234E-05"}, {"General", 12345678901.0, "12345678901"},
        {"", 42, "42"}, {"General\" kg\"", 5, "5 kg"},
    });
}

// Ties round away from zero on the decimal text of the value: 2.675 gives 2.68 although its binary
// form lies slightly below the tie. A value that rounds to zero loses its minus sign. Each comma
// after the last placeholder divides by 1000, so "0.0,," turns 123456789 into 123.456789 and then
// 123.5. An unused "?" leaves a space and an unused "#" nothing.
TEST(NumberFormatterDigits, PlaceholdersGroupingScalingPercent) {
    expectCases({
        {"0", 2.5, "3"}, {"0", -2.5, "-3"}, {"0.00", 3.14159, "3.14"}, {"0.00", -0.001, "0.00"},
        {"#,##0", 1234567, "1,234,567"}, {"#,##0.00", 1234.5, "1,234.50"}, {"#,##0", 12, "12"},
        {"#,##0", 0, "0"}, {"#.##", 0.5, ".5"}, {"#.##", 2, "2."}, {"0.0#", 1.5, "1.5"}, {"0.0#", 1.456, "1.46"},
        {"???.??", 1.5, "  1.5 "}, {"000-00-0000", 123456789, "123-45-6789"}, {"00000", 42, "00042"},
        {"0%", 0.256, "26%"}, {"0.00%", 0.5, "50.00%"}, {"#,##0,", 1234567, "1,235"}, {"0.0,,", 123456789, "123.5"},
        {"\"$\"#,##0.00", 1234.5, "$1,234.50"}, {"[$\xE2\x82\xAC-407] #,##0.00", 5, "\xE2\x82\xAC 5.00"},
        {"0_);(0)", 5, "5 "}, {"0\\ \\k\\g", 7, "7 kg"}, {"* #,##0", 1000, "1,000"}, {"0.00", 0.125, "0.13"}, {"0.00", 2.675, "2.68"}, {"0", 0.5, "1"}, {"0.0", 9.96, "10.0"}, {"#", 0.4, ""},
        {"#,##0.00_);[Red](#,##0.00)", -1234.5, "(1,234.50)", "Red"},
        {"#,##0.00_);[Red](#,##0.00)", 1234.5, "1,234.50 "},
        {"0.00", 1e20, "100000000000000000000.00"},
        // Without an integer placeholder the integer digits still show.
        {".00", 12.345, "12.35"}, {".00", 0.5, ".50"},
    });
}

// With two or more sections the second takes the negatives and shows no sign of its own accord, so
// "0;0" shows -5 as 5. The third takes zero. An underscore leaves a space in place of the next
// character, and a "*" with its fill character adds nothing here.
TEST(NumberFormatterSections, SignsZeroAndText) {
    expectCases({
        {"0;(0);\"zero\"", 5, "5"}, {"0;(0);\"zero\"", -5, "(5)"}, {"0;(0);\"zero\"", 0, "zero"},
        {"0;0", -5, "5"}, {"0.0;-0.0;-", 0, "-"}, {"[Blue]0;[Red]-0", -3, "-3", "Red"},
        {"[Blue]0;[Red]-0", 3, "3", "Blue"}, {"[Color10]0", 1, "1", "Color10"},
        {"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", -1234, " (1,234)"},
        {"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", 0, " - "},
        {"0;-0;0;\"text: \"@", 1, "1"},
    });
    const NumberFormatter text("0;-0;0;\"text: \"@");
    EXPECT_EQ(text.formatText("abc").text, "text: abc");
    // A code without an "@" section passes text through unchanged.
    EXPECT_EQ(NumberFormatter("0.00").formatText("abc").text, "abc");
    // In a code that is only "@", a number shows as it would under General.
    EXPECT_EQ(NumberFormatter("@").format(12.5).text, "12.5");
    EXPECT_EQ(NumberFormatter("@\" units\"").formatText("7").text, "7 units");
    // The "@" marks the text section, even when it is the second one and not the fourth.
    EXPECT_EQ(NumberFormatter("0.00;@\"!\"").formatText("hi").text, "hi!");
}

// Sections are tried in order and the first whose condition holds is used: 150 meets ">=100", -4
// falls to "<0", and 5 is left for the section without a condition. If none fits, as with 3
// against "[=1]" and "[=2]", the result is "###". Literals between placeholders stay in place
// while digits fill from the right, which is how the phone numbers work.
TEST(NumberFormatterSections, Conditions) {
    expectCases({
        {"[>=100][Red]0;[<0]\"neg\";0.0", 150, "150", "Red"}, {"[>=100][Red]0;[<0]\"neg\";0.0", -4, "neg"},
        {"[>=100][Red]0;[<0]\"neg\";0.0", 5, "5.0"}, {"[<=9999999]###-####;(###) ###-####", 5551234, "555-1234"},
        {"[<=9999999]###-####;(###) ###-####", 2125551234, "(212) 555-1234"},
        {"[=1]\"one\";[=2]\"two\"", 3, "###"},
        // The section of the negatives writes their sign itself; so does a
        // section with a "-" of its own; a later section shows none.
        {"[<0]-0;0", -1, "-1"}, {"[<0]\"(\"0\")\";0", -5, "(5)"}, {"[<=0]0;0", -2, "2"},
        {"[<-5]-0.0;[>5]0.0;0.00", -12.345, "-12.3"}, {"[<=-1]0;0", -3, "-3"}, {"[>=100]0;[<0]-0.00;0.00", -1, "-1.00"},
        {"[<-5]0.0;[>5]0.0;0.00", -1, "1.00"},
    });
}

TEST(NumberFormatterScientific, MantissaAndExponent) {
    expectCases({
        {"0.00E+00", 12345, "1.23E+04"}, {"0.00E+00", 0.000123, "1.23E-04"}, {"0.00E+00", 0, "0.00E+00"},
        {"0.00E+00", -12345, "-1.23E+04"}, {"0.00E-00", 12345, "1.23E04"}, {"##0.0E+0", 12345, "12.3E+3"},
        {"##0.0E+0", 1234567, "1.2E+6"}, {"0.0E+0", 9.96, "1.0E+1"}, {"0E+0", 1e100, "1E+100"},
        // The exponent steps by the integer placeholders, a carry moves it one step.
        {"##0.0E+0", 999999, "1.0E+6"}, {"##0.0E+0", 0.99999, "1.0E+0"}, {"00.0E+0", 1, "01.0E+0"},
        {"00.0E+0", 0.0625, "06.3E-2"}, {"000.0E+0", 12300000000, "012.3E+9"}, {"00E+00", 1.5, "02E+00"},
    });
}

// With open denominators the closest fraction that fits the digits wins, so two digits give 14/99
// for 0.14159. A fixed denominator is never reduced: 0.3 * 8 = 2.4 gives 2/8. Without an integer
// part the whole value goes into the numerator, as in 7/4. A zero fraction after an integer leaves
// spaces, which keeps columns aligned.
TEST(NumberFormatterFractions, BestAndFixedDenominators) {
    expectCases({
        {"# ?/?", 1.5, "1 1/2"}, {"# ?/?", 0.75, " 3/4"}, {"# ?\?/?\?", 3.14159, "3 14/99"},
        {"# ?/?", 2, "2    "}, {"?/?", 1.5, "3/2"}, {"# ?/8", 1.3, "1 2/8"}, {"# ?/4", 0.5, " 2/4"},
        {"# ?/?", -1.5, "-1 1/2"}, {"# ?/?", 0, "0    "}, {"#/##", 1.75, "7/4"}, {"# #/#", 0.5, " 1/2"},
        // Fixed denominators with zeros; a tie goes to the smaller numerator;
        // a whole number drops the denominator.
        {"?/100", 0.5, "50/100"}, {"# ?\?/100", 1234.5678, "1234 57/100"}, {"?/10", 0.25, "2/10"},
        {"?/20", 0.5, "10/20"}, {"# ?/10", 3, "3   "}, {"?\?/100", 0, " 0/100"}, {"?/1000", -0.004, "-4/1000"},
        {"# ?/2", 0.25, "0   "}, {"?/100", 12.345, "1235/100"}, {"0 ?/100", -0.5, "-0 50/100"},
    });
}

// The whole part of a serial is the day and the rest the time: 0.75 * 24 = 18 hours, 6:00 PM. An m
// next to hours or seconds means minutes, otherwise months. Bracketed units do not wrap at a day,
// so 1.5 days are 36 hours and 0.125 days are 180 minutes. Elapsed time may be negative, but a
// date before the first day shows "###".
TEST(NumberFormatterDates, DatesAndTimes) {
    // 45292.5 is 2024-01-01 12:00 (a Monday).
    expectCases({
        {"yyyy-mm-dd", 45292.5, "2024-01-01"}, {"yyyy-mm-dd h:mm:ss", 45292.5, "2024-01-01 12:00:00"},
        {"m/d/yy", 45292, "1/1/24"}, {"mm-dd-yy", 45300, "01-09-24"}, {"d-mmm-yy", 45292, "1-Jan-24"},
        {"dddd, mmmm d, yyyy", 45292, "Monday, January 1, 2024"}, {"ddd mmm", 45293, "Tue Jan"},
        {"mmmmm", 45292, "J"}, {"h:mm AM/PM", 45292.75, "6:00 PM"}, {"h:mm am/pm", 45292.25, "6:00 am"},
        {"hh:mm A/P", 0.5, "12:00 P"}, {"h:mm:ss", 0.5 + 1.0 / 86400, "12:00:01"},
        {"mm:ss.0", 1.5 / 86400, "00:01.5"}, {"mmss.0", 61.25 / 86400, "0101.3"}, {"hh:mm:ss.000", 0.1234567, "02:57:46.659"},
        {"[h]:mm:ss", 1.5, "36:00:00"}, {"[mm]:ss", 0.125, "180:00"}, {"[ss]", 0.001, "86"},
        {"[h]:mm", -0.25, "-6:00"}, {"h:mm", 0.999999999, "0:00"},
        // Past what milliseconds count (about 1.07e11 days) no elapsed time is shown.
        {"[h]:mm:ss", 1.2e11, "###"}, {"[mm]:ss.00", -1e15, "###"},
        {"yyyy-mm-dd", 59, "1900-02-28"}, {"yyyy-mm-dd", 61, "1900-03-01"},
        {"yyyy-mm-dd", -1, "###"}, {"[$-404]e/m/d", 45292, "2024/1/1"},
        {"yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", 45292, "2024\xE5\xB9\xB4" "1\xE6\x9C\x88" "1\xE6\x97\xA5"},
        {"[Red]h:mm", 0.5, "12:00", "Red"}, {"YYYY-MM-DD", 45292, "2024-01-01"},
    });
    // The epoch applies to a whole table, so the 1904 case needs a call of its own.
    expectCases({{"yyyy-mm-dd", 43830, "2024-01-01"}}, DateEpoch::system1904());
}

TEST(NumberFormatterDates, DateAloneShowsTheDayThatSerialToDateReads) {
    // Near the end of a day a date alone stays on its day (45658.999999 is
    // 2025-01-01 23:59:59.914), as serial-to-date reads it; a shown time rounds.
    const double serials[] = {45658.999999,       45658.99999999, 45658.9999999999, 45351.999994212965,
                              59.99999999,        60.999999,      61.9999999999,    2957003.999999,
                              45292.000000001,    45658.5};
    // Both epochs read the same serials, the 1904 one as days 1462 later. That makes 2957003 its
    // last day, since 2957003 + 1462 = 2958465.
    for (const DateEpoch& epoch : {DateEpoch::system1900(), DateEpoch::system1904()}) {
        for (double x : serials) {
            const auto date = dateFromSerial(epoch, x);
            // Stops the test before an empty result is dereferenced below.
            ASSERT_TRUE(date) << x;
            EXPECT_EQ(NumberFormatter("yyyy-mm-dd").format(x, epoch).text, date->iso8601Text()) << x;
        }
    }
    // The last day of the calendar, 9999-12-31, to its end; past it "###".
    EXPECT_EQ(NumberFormatter("yyyy-mm-dd").format(2958465.999999).text, "9999-12-31");
    EXPECT_EQ(NumberFormatter("yyyy-mm-dd").format(2957003.999999, DateEpoch::system1904()).text, "9999-12-31");
    EXPECT_EQ(NumberFormatter("yyyy-mm-dd").format(2958466).text, "###");
    EXPECT_EQ(NumberFormatter("h:mm").format(1.2e11).text, "###");
    EXPECT_EQ(NumberFormatter("yyyy-mm-dd").format(45658.999999).text, "2025-01-01");
    EXPECT_EQ(NumberFormatter("d-mmm-yy").format(45658.999999).text, "1-Jan-25");
    // 0.999999 of a day is 86399.9 seconds. Shown to the second this rounds up to 86400 and
    // carries into the next day, unlike the codes above that show only a date.
    EXPECT_EQ(NumberFormatter("yyyy-mm-dd hh:mm:ss").format(45658.999999).text, "2025-01-02 00:00:00");
}

// Numbers, dates, times and durations go through the number sections, text through the "@" section
// with its color, while booleans and errors keep their own text.
TEST(NumberFormatterValues, CellValuesOfEveryKind) {
    const NumberFormatter f("0.00;-0.00;0;[Blue]@");
    EXPECT_EQ(f.format(CellValue::integer(3)).text, "3.00");
    EXPECT_EQ(f.format(CellValue::fromInput("hi")), (FormattedValue{"hi", "Blue"}));
    EXPECT_EQ(f.format(CellValue::boolean(true)).text, "TRUE");
    EXPECT_EQ(f.format(CellValue::error("#N/A")).text, "#N/A");
    // A formula shows its stored result, here -2; without one, as in the next check, the text is
    // empty.
    EXPECT_EQ(f.format(CellValue::formula("A1", SheetFormat::xlsx, CellValue::integer(-2))).text, "-2.00");
    EXPECT_EQ(f.format(CellValue::formula("A1", SheetFormat::xlsx)).text, "");
    const NumberFormatter date("yyyy-mm-dd hh:mm");
    EXPECT_EQ(date.format(CellValue::date(CivilDateTime{{2024, 3, 5}, {7, 8, 0, 0}})).text, "2024-03-05 07:08");
    // 90061 seconds are 25 hours, 1 minute and 1 second, so the hours run past a day.
    EXPECT_EQ(NumberFormatter("[h]:mm:ss").format(CellValue::duration(Duration::fromSeconds(90061))).text,
              "25:01:01");
    EXPECT_EQ(NumberFormatter("h:mm").format(CellValue::time({9, 5, 0, 0})).text, "9:05");
}

// The list covers quotes and brackets left open, an unknown color, a backslash, underscore or star
// with nothing after it, a fifth section, a stray letter, an exponent without a sign, a condition
// without a number, and a date mixed with an exponent. tryMake must refuse each one with a
// message, and the constructor must throw for it.
TEST(NumberFormatterErrors, BadCodesGiveTheLibraryError) {
    for (const char* bad : {"0 \"unterminated", "[Red", "[Purple]0", "0\\", "0_", "0*", "0;0;0;@;0", "0 q", "0E0",
                            "[<abc]0", "yyyy E+00"}) {
        std::string problem;
        EXPECT_FALSE(NumberFormatter::tryMake(bad, &problem)) << bad;
        EXPECT_NE(problem.find("number format"), std::string::npos) << problem;
        try {
            NumberFormatter f(bad);
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << "no error for " << bad;
        } catch (const SheetError& e) {
            EXPECT_EQ(e.kind(), SheetError::Kind::unsupportedFeature);
        }
    }
    // formatCellValue does not throw on a bad code: it shows the value plainly and returns a
    // warning that quotes the offending part. A good code leaves the warning empty.
    const auto fallback = formatCellValue(CellValue::integer(5), "[Purple]0.00");
    EXPECT_EQ(fallback.value.text, "5");
    ASSERT_TRUE(fallback.warning);
    EXPECT_NE(fallback.warning->find("[Purple]"), std::string::npos);
    EXPECT_FALSE(formatCellValue(CellValue::integer(5), "0.00").warning);
}

TEST(NumberFormatterErrors, ExtremeValuesNeverBreak) {
    const double extremes[] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::denorm_min(), NAN, INFINITY, -INFINITY, 1e300, -1e-300};
    // These calls compare nothing; they need only return for each pairing of code and value.
    for (const auto& [id, code] : NumberFormat::builtinCodes())
        for (double x : extremes) (void)NumberFormatter(code).format(x);
    EXPECT_EQ(NumberFormatter("yyyy-mm-dd").format(1e300).text, "###");
    EXPECT_EQ(NumberFormatter("0").format(NAN).text, "#NUM!");
    // Each percent sign multiplies by 100, so 200 of them scale by 1e400, past the range of a
    // double, and the result shows as "#NUM!".
    EXPECT_EQ(NumberFormatter("0" + std::string(200, '%')).format(1e300).text, "#NUM!");
    EXPECT_FALSE(NumberFormatter(std::string(60, '0') + "E+0").format(1e-300).text.empty());
    // 1e300 has 301 integer digits and the code asks for 300 decimals, so the text is far longer
    // than usual number buffers.
    EXPECT_FALSE(NumberFormatter("0." + std::string(300, '0')).format(1e300).text.empty());
}

TEST(NumberFormatterLocale, IgnoresTheProcessLocale) {
    // A null locale only asks for the current setting. The returned pointer may be overwritten by
    // the next setlocale call, so the name is copied into a string first.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // Without the comma-decimal locale the checks still run, in a point-decimal one.
    if (!orvel::test::peerPresent(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr, "the de_DE.UTF-8 locale"))
        std::setlocale(LC_NUMERIC, "C.UTF-8");
    // Points and commas come from the format code, so a locale with a decimal comma must not swap
    // them.
    EXPECT_EQ(NumberFormatter("#,##0.00").format(1234.5).text, "1,234.50");
    EXPECT_EQ(NumberFormatter("General").format(0.5).text, "0.5");
    EXPECT_EQ(CellValue::fromDouble(2.5).displayText(), "2.5");
    // The locale belongs to the whole process and would carry over into later tests. The checks
    // above use EXPECT and not ASSERT, so a failed one does not skip this line.
    std::setlocale(LC_ALL, saved.c_str());
}
