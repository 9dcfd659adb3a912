/*
 * Checks the built-in functions by evaluating short formulas against one shared grid and comparing
 * the results. `check` does this for a table of cases, with a fresh workbook for each formula, so
 * the cases are independent of one another. Tests that need other cells, or must query one
 * evaluator twice, build their own workbook. Much of the expected behaviour turns on whether an
 * argument is a reference or a value given directly, and on which error is met first.
 */
#include "ScrivletCore/Formula/FormulaFunctions.h"

#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scrivlet;
using namespace formulatest;

namespace {

const FormulaValue DIV0 = error(FormulaError::divisionByZero);
const FormulaValue REF = error(FormulaError::reference);
const FormulaValue NAME = error(FormulaError::name);
const FormulaValue VALUE = error(FormulaError::value);
const FormulaValue NA = error(FormulaError::notAvailable);
const FormulaValue NUM = error(FormulaError::number);

struct Case {
    const char* formula;
    FormulaValue value;
};

// A1 holds the text "5" (typed with a quote, so it stays text), A2 an error.
const Grid grid = {
    {"=\"5\"", "Apple", "1", "x", "", "a"},
    {"=1/0", "apricot", "2", "X", "", "ab"},
    {"", "banana", "3", "", "7", "abc"},
    {"TRUE", "", "=\"4\"", "y", "8", ""},
};

// A mismatch is reported with its formula and the remaining cases still run.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.formula, grid), c.value) << c.formula;
}

}  // namespace

// The names are compared as a set, so adding or removing a function fails here until the list
// follows. An unknown name takes precedence over an error in its arguments, as FOO(1/0) shows, and
// case does not matter.
TEST(FormulaFunctions, TheLibraryHasItsThirtyTwoNames) {
    const QStringList names = {"SUM",   "AVERAGE",   "MIN",       "MAX",         "COUNT", "COUNTA",  "PRODUCT",
                               "ROUND", "ROUNDUP",   "ROUNDDOWN", "ABS",         "SQRT",  "POWER",   "MOD",
                               "INT",   "IF",        "AND",       "OR",          "NOT",   "IFERROR", "COUNTIF",
                               "SUMIF", "AVERAGEIF", "CONCAT",    "CONCATENATE", "LEN",   "UPPER",   "LOWER",
                               "TRIM",  "LEFT",      "RIGHT",     "MID"};
    EXPECT_EQ(FormulaFunctions::supportedNames(), QSet<QString>(names.begin(), names.end()));
    check({{"FOO(1)", NAME}, {"foo()", NAME}, {"TRUE()", NAME}, {"FOO(1/0)", NAME}, {"sum(1,2)", num(3)}});
}

// The same content counts differently by route. SUM(A1) skips the text "5" and gives 0, A1+0 is a
// computed value and gives 5, and a literal "5" is read as a number. Booleans follow suit: in
// SUM(TRUE,A4) only the literal adds 1. COUNT skips errors while SUM returns them, and COUNTA
// counts errors and even an empty string. An average over no numbers is 0, not a division error.
TEST(FormulaFunctions, AggregatesSkipTextInReferencesButReadItGivenDirectly) {
    check({
        {"SUM()", num(0)},          {"SUM(A1)", num(0)},        {"SUM(A1+0)", num(5)},
        {"SUM(\"5\",1)", num(6)},   {"SUM(\"five\")", VALUE},   {"SUM(TRUE,A4)", num(1)},
        {"SUM(A1:A4)", DIV0},       {"SUM(C1:C4)", num(6)},     {"SUM(C1:C3,10)", num(16)},
        {"SUM(Sheet9!A1)", REF},    {"COUNT(A1)", num(0)},      {"COUNT(\"5\",TRUE,\"x\",1/0)", num(2)},
        {"COUNT(A1:A4)", num(0)},   {"COUNT(C1:C4)", num(3)},   {"COUNTA(A1)", num(1)},
        {"COUNTA(A1:A4)", num(3)},  {"COUNTA(E1:E3)", num(1)},  {"COUNTA(\"\")", num(1)},
        {"AVERAGE(E1:E3)", num(7)}, {"AVERAGE(Z1:Z3)", num(0)}, {"AVERAGE(C1:C3)", num(2)},
        {"MIN()", num(0)},          {"MAX()", num(0)},          {"MIN(C1:C3,-1)", num(-1)},
        {"MAX(C1:C3,E4)", num(8)},  {"PRODUCT()", num(0)},      {"PRODUCT(C1:C3,2)", num(12)},
    });
}

// Halves round away from zero, and 2.675 gives 2.68 although the nearest double lies slightly
// below it. Fractional digit counts are cut, so 1.9 means 1. ROUND to -400 digits gives 0, but
// ROUNDUP would have to reach 10^400 and gives a number error. MOD takes the sign of the divisor:
// -7 - 3 * (-3) = 2 and 7 - (-3) * (-3) = -2.
TEST(FormulaFunctions, NumericFunctions) {
    check({
        {"ROUND(2.675,2)", num(2.68)},
        {"ROUND(-2.5,0)", num(-3)},
        {"ROUNDUP(1.01,1)", num(1.1)},
        {"ROUNDDOWN(-1.99,0)", num(-1)},
        {"ROUND(1234,-2)", num(1200)},
        {"ROUND(1.5)", num(2)},
        {"ROUND(1.25,1.9)", num(1.3)},
        {"ROUND(1e300,10)", num(1e300)},
        {"ROUND(0,400)", num(0)},
        {"ROUND(1.5,-400)", num(0)},
        {"ROUNDUP(1.5,-400)", NUM},
        {"ROUND(1.5,1e19)", NUM},
        {"ROUND(1.5,-1e300)", NUM},
        {"ROUND(1e308*10,2)", num(INFINITY)},
        {"ROUND()", NA},
        {"ROUND(1,2,3)", NA},
        {"ABS()", NA},
        {"ABS(1,2)", NA},
        {"ABS(-2)", num(2)},
        {"ABS(A1:A2)", VALUE},
        {"ABS(\"x\")", VALUE},
        {"ABS(A2)", DIV0},
        {"ABS(A1)", num(5)},
        {"SQRT(-1)", NUM},
        {"SQRT(16)", num(4)},
        {"POWER(0,-1)", NUM},
        {"POWER(2,10)", num(1024)},
        {"MOD(10,0)", DIV0},
        {"MOD(-7,3)", num(2)},
        {"MOD(7,-3)", num(-2)},
        {"MOD(\"x\",0)", VALUE},
        {"INT(-2.5)", num(-3)},
        {"INT(TRUE)", num(1)},
    });
}

// Branches not taken are not evaluated, so their 1/0 does no harm. AND skips text and blanks that
// come through references and fails when nothing is left: AND(A1) is a value error, AND(A1,1) is
// TRUE. Adding 0 to blank A9 makes it a number, hence FALSE. In OR(A1:A4) the error in A2 wins
// even though A4 is TRUE.
TEST(FormulaFunctions, LogicalFunctionsEvaluateOnlyWhatTheyNeed) {
    check({
        {"IF(0,1)", boolean(false)},
        {"IF(A9,1,2)", num(2)},
        {"IF(1,A9)", num(0)},
        {"IF(1)", NA},
        {"IF(C1>0,1,2,3)", NA},
        {"IF(\"true\",1,2)", num(1)},
        {"IF(\"yes\",1,2)", VALUE},
        {"IF(1/0,1,2)", DIV0},
        {"IF(TRUE,1,1/0)", num(1)},
        {"IF(C1:C2,1,2)", VALUE},
        {"IFERROR(1/0,7)", num(7)},
        {"IFERROR(A1:A2,7)", num(7)},
        {"IFERROR(1/0,A9)", num(0)},
        {"IFERROR(1,1/0)", num(1)},
        {"IFERROR(1)", NA},
        {"AND()", VALUE},
        {"OR()", VALUE},
        {"AND(1,TRUE)", boolean(true)},
        {"AND(1,0)", boolean(false)},
        {"AND(\"TRUE\",1)", boolean(true)},
        {"AND(\"x\")", VALUE},
        {"AND(A1)", VALUE},
        {"AND(A1,1)", boolean(true)},
        {"AND(A9)", VALUE},
        {"AND(A9+0)", boolean(false)},
        {"OR(A1:A4)", DIV0},
        {"OR(C1:C3)", boolean(true)},
        {"OR(0,FALSE)", boolean(false)},
        {"NOT(A9)", boolean(true)},
        {"NOT(\"yes\")", VALUE},
        {"NOT(1/0)", DIV0},
        {"NOT(0)", boolean(true)},
        {"NOT()", NA},
    });
    // A blank IFERROR result stays blank until the cell shows it, as 0.
    FormulaWorkbook workbook;
    workbook.sheets.push_back(sheet(QStringLiteral("Sheet1"), {{"=IFERROR(B1,1)"}}));
    FormulaEvaluator evaluator(std::move(workbook), 4);
    EXPECT_EQ(evaluator.scalarValue(*FormulaParser::parse(u"IFERROR(B1,1)"), 0), FormulaValue::blank());
    EXPECT_EQ(evaluator.value(0, 0, 0), num(0));
}

// Criteria, unlike SUM, read the text "4" in C4 as a number, so ">=2" finds three cells. The sum
// range is matched by position: C1 goes with E2, C2 with E3, and C3 with nothing. For the average,
// an empty cell inside that range drops out of the divisor, but a match beyond its end still
// counts, so E2:E3 gives 7 / 2 = 3.5 and E3:E4 gives 15 / 3 = 5.
TEST(FormulaFunctions, CriteriaCountSumAndAverage) {
    check({
        {"COUNTIF(C1:C4,\">2\")", num(2)},
        {"COUNTIF(C1:C4,\">=2\")", num(3)},
        {"COUNTIF(B1:B4,\"a*\")", num(2)},
        {"COUNTIF(B1:B4,\"A*\")", num(2)},
        {"COUNTIF(F1:F4,\"?b\")", num(1)},
        {"COUNTIF(F1:F4,\"*\")", num(3)},
        {"COUNTIF(D1:D4,\"<>x\")", num(2)},
        {"COUNTIF(D1:D4,\"x\")", num(2)},
        {"COUNTIF(E1:E4,\"\")", num(2)},
        {"COUNTIF(E1:E4,\"=\")", num(2)},
        {"COUNTIF(E1:E4,\"<>\")", num(2)},
        {"COUNTIF(C1:C4,\">\")", num(0)},
        {"COUNTIF(C1:C4,2)", num(1)},
        {"COUNTIF(A4:C4,TRUE)", num(1)},
        {"COUNTIF(A4:C4,\"<>TRUE\")", num(2)},
        {"COUNTIF(A4:C4,\">TRUE\")", num(0)},
        {"COUNTIF(B1:B4,\">b\")", num(1)},
        {"COUNTIF(B1:B4,\"<B\")", num(2)},
        {"COUNTIF(A1:A3,B1:B2)", NA},
        {"COUNTIF(A1:A3,1/0)", DIV0},
        {"COUNTIF(A1:A3)", NA},
        {"COUNTIF(A2:C2,\"<>1\")", num(3)},
        {"COUNTIF(A1:A3,A9)", num(1)},
        {"SUMIF(C1:C3,\">1\")", num(5)},
        {"SUMIF(B1:B3,\"a*\",C1:C3)", num(3)},
        {"SUMIF(C1:C3,\">0\",E1:E2)", num(0)},
        {"SUMIF(C1:C3,\">0\",E2:E3)", num(7)},
        {"SUMIF(C1:C2,\">0\",A1:A2)", DIV0},
        {"AVERAGEIF(C1:C3,\">0\",E2:E3)", num(3.5)},
        {"AVERAGEIF(C1:C3,\">5\")", num(0)},
        {"AVERAGEIF(C1:C3,\">0\",E3:E4)", num(5)},
    });
    // All of A1:A3 match; the sum range B1:B2 adds B1 and B2 only, and the average divides by 3.
    const Grid numbers = {{"1", "10"}, {"2", "20"}, {"3", "30"}};
    EXPECT_EQ(eval("SUMIF(A1:A3,\">0\",B1:B2)", numbers), num(30));
    EXPECT_EQ(eval("AVERAGEIF(A1:A3,\">0\",B1:B2)", numbers), num(10));
}

// A letter with a combining accent, or an emoji with a skin tone, counts as one character and is
// not split by LEFT. Numbers are measured as shown, so 12.50 has the length of "12.5". TRIM
// removes spaces only and keeps the tab. In LEFT the error of the text argument comes before a bad
// count. MID may start just past the end and gives an empty string, but a start of 0 is an error.
TEST(FormulaFunctions, TextFunctionsCountUserPerceivedCharacters) {
    check({
        {"CONCAT()", str("")},
        {"CONCAT(\"a\",1.5,TRUE,A9)", str("a1.5TRUE")},
        {"CONCATENATE(C1:C3)", str("123")},
        {"CONCAT(A1:A2)", DIV0},
        {"LEN(12.50)", num(4)},
        {"LEN(\"e\u0301t\u00e9\")", num(3)},
        {"LEN(\"👍🏽\")", num(1)},
        {"LEN(A9)", num(0)},
        {"LEN()", NA},
        {"LEN(1/0)", DIV0},
        {"UPPER(TRUE)", str("TRUE")},
        {"UPPER(\"straße\")", str("STRASSE")},
        {"LOWER(\"ÀB\")", str("àb")},
        {"TRIM(\"  a  b \")", str("a b")},
        {"TRIM(\"a\tb\")", str("a\tb")},
        {"LEFT(\"abc\")", str("a")},
        {"LEFT(\"abc\",5)", str("abc")},
        {"LEFT(\"abc\",-1)", VALUE},
        {"LEFT(\"abc\",\"x\")", VALUE},
        {"LEFT(\"abc\",FALSE)", str("")},
        {"LEFT(\"abc\",1e300)", str("abc")},
        {"LEFT(\"abc\",1e308*10)", str("abc")},
        {"LEFT(\"e\u0301x\",1)", str("e\u0301")},
        {"LEFT(1/0,\"x\")", DIV0},
        {"LEFT(\"abc\",1/0)", DIV0},
        {"RIGHT(\"abc\",2)", str("bc")},
        {"RIGHT(\"abc\",0)", str("")},
        {"RIGHT(\"abc\",9.9e18)", str("abc")},
        {"MID(\"abcdef\",2,3)", str("bcd")},
        {"MID(\"abcdef\",7,1)", str("")},
        {"MID(\"abcdef\",0,1)", VALUE},
        {"MID(\"abcdef\",2,0)", str("")},
        {"MID(\"abcdef\",2.9,2)", str("bc")},
        {"MID(\"abcdef\",2,-1)", VALUE},
        {"MID(\"abcdef\",\"x\",1)", VALUE},
        {"MID(\"abcdef\",1e300,1e300)", str("")},
        {"MID(\"abcdef\",3,1e300)", str("cdef")},
        {"MID(\"abcdef\",2)", NA},
    });
}

// Counts, starts and digit counts beyond what an integer holds (infinite, NaN,
// 1e300) are compared before any conversion: they clamp or give an error value.
TEST(FormulaFunctions, HugeCountsAndDigitsAreRangeChecked) {
    // 1e308*10 is infinity, and infinity minus infinity is NaN. 9.3e18 lies just above the largest
    // 64-bit integer, about 9.22e18, whereas 9e18 still fits, so ROUND accepts it as a digit count
    // and leaves 1.5 unchanged.
    check({
        {"LEFT(\"abc\",1e308*10)", str("abc")},
        {"LEFT(\"abc\",-(1e308*10))", VALUE},
        {"LEFT(\"abc\",(1e308*10)-(1e308*10))", VALUE},
        {"RIGHT(\"abc\",9.3e18)", str("abc")},
        {"MID(\"abc\",9.3e18,9.3e18)", str("")},
        {"MID(\"abc\",2,1e308*10)", str("bc")},
        {"MID(\"abc\",(1e308*10)-(1e308*10),1)", VALUE},
        {"ROUND(1.5,9.3e18)", NUM},
        {"ROUND(1.5,-9.3e18)", NUM},
        {"ROUND(1.5,(1e308*10)-(1e308*10))", NUM},
        {"ROUND(1.5,1e308*10)", NUM},
        {"ROUND(1.5,9e18)", num(1.5)},
        {"ROUNDDOWN(1.5,-9e18)", num(0)},
    });
}

TEST(FormulaFunctions, ArgumentsAreEvaluatedBeforeTheirCountIsChecked) {
    // A cycle inside an argument of a call with the wrong count is still met:
    // B1, asked for by A1's argument, finds A1 in progress.
    FormulaWorkbook workbook;
    workbook.sheets.push_back(sheet(QStringLiteral("Sheet1"), {{"=ABS(B1,1)", "=A1"}}));
    FormulaEvaluator evaluator(std::move(workbook), 4);
    // A1 has to be asked for first, so that B1 is evaluated while A1 is still in progress.
    EXPECT_EQ(evaluator.value(0, 0, 0), NA);
    // B1 keeps the cycle error from that evaluation. Had the argument count been checked first, B1
    // would only now read the finished A1 and give its not-available error.
    EXPECT_EQ(evaluator.value(0, 0, 1), error(FormulaError::cycle));
}
