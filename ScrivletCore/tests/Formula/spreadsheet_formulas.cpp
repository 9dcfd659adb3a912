/*
 * Checks the spreadsheet engine from the outside along three routes: whole sheets turned into
 * display values, one formula looked up at a position in those sheets, and typed cells placed by
 * address. The first two share the same grid of rows, padded to a rectangle, and give rounded text
 * with error and blank flags. The third gives full-precision values plus a flag telling a computed
 * result from a cached one. Small helpers build the expected values and wrap a single cell or a
 * list of addresses, so most tests are tables of input and expected output. Each test builds its
 * own sheets, so their order does not matter.
 */
#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace scrivlet;
namespace SF = SpreadsheetFormulas;
using C = SF::Cell;
using D = SF::DisplayValue;

namespace scrivlet::SpreadsheetFormulas {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of DisplayValue. Without it a failed comparison could not show the text and the two flags in
// readable form.
inline void PrintTo(const DisplayValue& d, std::ostream* os) {
    *os << "{\"" << d.text.toStdString() << "\", error " << d.isError << ", blank " << d.isBlank << "}";
}
}  // namespace scrivlet::SpreadsheetFormulas

namespace {

// The braces fill the fields in order: text, isError, isBlank. Swapping the two flags would still
// compile.
D shown(const char* text) { return {QString::fromUtf8(text), false, false}; }
D failed(const char* text) { return {QString::fromUtf8(text), true, false}; }
const D blank{QString(), false, true};

// The value a single formula cell shows (with 7 in A1 and "x" in B1).
D single(const C& cell) {
    // The tested cell lands in C1, so a formula that names C1 refers to itself. The cycle cases
    // below depend on this position.
    const std::vector<SF::Sheet> sheets = {{"Sheet1", {{C::literal("7"), C::literal("x"), cell}}}};
    // With 4 as the last argument, formula results show five significant digits: 12345.678 becomes
    // 12346. The indexes are sheet, row and column.
    return SF::evaluate(sheets, 4)[0][0][2];
}

}  // namespace

TEST(SpreadsheetFormulas, EmptyInputGivesNothing) {
    // Two kinds of nothing are covered: no sheet at all, and a sheet that has a name but no rows.
    EXPECT_TRUE(SF::evaluate({}, 4).empty());
    EXPECT_EQ(SF::cellCount({}), 0);
    EXPECT_EQ(SF::cellCount({{"Empty", {}}}), 0);
}

TEST(SpreadsheetFormulas, RowsArePaddedToTheLongestRow) {
    // The trailing blank cell still counts towards the width, so the grid is 2 rows by 3 columns
    // and the count is 6, although only four cells are given.
    const std::vector<SF::Sheet> sheets = {
        {"Sheet1", {{C::literal("1")}, {C::literal("2"), C::literal("3"), C::blank()}}}};
    EXPECT_EQ(SF::cellCount(sheets), 6);
    const SF::Results results = SF::evaluate(sheets, 4);
    // The sizes are asserted rather than expected, because the lines after them index into the
    // results.
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].size(), 2u);
    EXPECT_EQ(results[0][0], (std::vector<D>{shown("1"), blank, blank}));
    EXPECT_EQ(results[0][1], (std::vector<D>{shown("2"), shown("3"), blank}));
}

TEST(SpreadsheetFormulas, ShowsLiteralsAndFormulaResults) {
    // Literals lose their outer blanks but are not rounded, while formula results are. A formula
    // is written without its equals sign, so "=A1" is a syntax error. Z9 lies outside the grid and
    // reads as 0, negative zero shows no sign, and an overflow to infinity is shown as text, not
    // as an error.
    const struct {
        C cell;
        D display;
    } cases[] = {
        {C::literal(" 42 "), shown("42")},
        {C::literal("true"), shown("TRUE")},
        {C::literal("abc "), shown("abc")},
        {C::literal("   "), blank},
        {C::literal("007"), shown("007")},
        {C::literal(" 12.50% "), shown("12.50%")},
        {C::literal("1234567"), shown("1234567")},
        {C::literal("0.123456789"), shown("0.123456789")},
        {C::literal("FALSE "), shown("FALSE")},
        {C::formula("=A1"), failed("#ERROR!")},
        {C::formula("A1"), shown("7")},
        {C::formula("A1>5"), shown("TRUE")},
        {C::formula("C1"), failed("#CYCLE!")},
        {C::formula("B1&\"y\""), shown("xy")},
        {C::formula("1234567"), shown("1234600")},
        {C::formula("12345.678"), shown("12346")},
        {C::formula("0.000012345678"), shown("0.000012346")},
        {C::formula("1e-8"), shown("0.00000001")},
        {C::formula("1e22"), shown("1E+22")},
        {C::formula("-0*1"), shown("0")},
        {C::formula("2/3"), shown("0.66667")},
        {C::formula("123.456789"), shown("123.46")},
        {C::formula("0.1+0.2"), shown("0.3")},
        {C::formula("Z9"), shown("0")},
        {C::formula("1e308*10"), shown("inf")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(single(c.cell), c.display) << c.cell.text().toStdString();
}

// Formulas read a literal's value; the literal itself keeps the text it came with.
TEST(SpreadsheetFormulas, LiteralNumbersKeepTheirOwnTextAndOnlyResultsAreRounded) {
    // The sum reads the literals as 7 + 0.125 + 1234567 = 1234574.125, which five significant
    // digits turn into 1234600.
    const std::vector<SF::Sheet> sheets = {
        {"Sheet1", {{C::literal("007"), C::literal("12.50%"), C::literal("1234567"), C::formula("A1+B1+C1")}}}};
    const SF::Results results = SF::evaluate(sheets, 4);
    EXPECT_EQ(results[0][0], (std::vector<D>{shown("007"), shown("12.50%"), shown("1234567"), shown("1234600")}));
    // The formula text is the same in both calls; the position decides the answer. Column 0 holds
    // the literal 007, column 3 the sum.
    EXPECT_EQ(SF::evaluateFormula(u"A1", 0, 0, sheets, 0, 4), shown("007"));
    EXPECT_EQ(SF::evaluateFormula(u"A1", 0, 3, sheets, 0, 4), shown("1234600"));
}

TEST(SpreadsheetFormulas, ErrorsShowTheirTextsAsErrors) {
    // The two arrays are paired by index. "C1" gives a cycle because single() puts the formula in
    // C1 itself.
    const char* formulas[] = {"1/0", "Sheet9!A1", "FOO()", "\"x\"+1", "C1", "ABS()", "SQRT(-1)", "SUM("};
    const char* texts[] = {"#DIV/0!", "#REF!", "#NAME?", "#VALUE!", "#CYCLE!", "#N/A", "#NUM!", "#ERROR!"};
    // The bound must equal the length of both arrays; a pair added without raising it would not be
    // tested.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(single(C::formula(QString::fromLatin1(formulas[i]))), failed(texts[i])) << formulas[i];
}

TEST(SpreadsheetFormulas, SheetsReachEachOtherByNameIgnoringCase) {
    // The first sheet needs the second, which in turn needs the first: 2 + 1 = 3 in Summe, then 3
    // * 2 = 6 in Data. Sheet order therefore cannot be evaluation order, and the references differ
    // in case from the sheet names.
    const std::vector<SF::Sheet> sheets = {
        {"Data", {{C::literal("2"), C::formula("SUMME!A1*2")}}},
        {"Summe", {{C::formula("data!A1+1")}}},
    };
    const SF::Results results = SF::evaluate(sheets, 4);
    EXPECT_EQ(results[0][0][1], shown("6"));
    EXPECT_EQ(results[1][0][0], shown("3"));
}

TEST(SpreadsheetFormulas, SupportedFormulasHaveNoComparisonAtTheTop) {
    // A bare comparison is refused, yet the same comparison in parentheses passes, since it is
    // then an operand and no longer the top of the formula. The last two cases fail because they
    // do not parse.
    EXPECT_FALSE(SF::isSupportedFormula(u"A1>5"));
    EXPECT_TRUE(SF::isSupportedFormula(u"(A1>5)"));
    EXPECT_TRUE(SF::isSupportedFormula(u"SUM(A1:A3)*2"));
    EXPECT_FALSE(SF::isSupportedFormula(u"=A1"));
    EXPECT_FALSE(SF::isSupportedFormula(u"SUM("));
}

TEST(SpreadsheetFormulas, EvaluatesOneFormulaAsTheSheetsStand) {
    // The rows have three cells and one, so the padded grid is 2 by 3. Row 1, column 2 is thus a
    // blank inside the grid, while row 2 or column 3 is outside it.
    const std::vector<SF::Sheet> sheets = {
        {"Sheet1", {{C::literal("7"), C::formula("A1>5"), C::formula("(A1>5)")}, {C::formula("A1*2")}}}};
    // B1 holds this very formula and evaluate() could show it, but the unsupported form gives an
    // empty optional here.
    EXPECT_FALSE(SF::evaluateFormula(u"A1>5", 0, 1, sheets, 0, 4));
    EXPECT_EQ(SF::evaluateFormula(u"(A1>5)", 0, 2, sheets, 0, 4), shown("TRUE"));
    EXPECT_EQ(SF::evaluateFormula(u"A1*2", 1, 0, sheets, 0, 4), shown("14"));
    // The formula is only checked: the value is that of the cell as passed.
    EXPECT_EQ(SF::evaluateFormula(u"1+1", 0, 0, sheets, 0, 4), shown("7"));
    // Padding counts as part of the sheet: the answer is a blank value, not an empty optional.
    EXPECT_EQ(SF::evaluateFormula(u"1+1", 1, 2, sheets, 0, 4), blank);
    EXPECT_FALSE(SF::evaluateFormula(u"SUM(", 0, 0, sheets, 0, 4));
    // The formula "1" is valid in these calls, so it is the position that is refused: sheet index
    // past the end and negative, then row past the end, column past the padded width, and negative
    // row.
    EXPECT_FALSE(SF::evaluateFormula(u"1", 0, 0, sheets, 1, 4));
    EXPECT_FALSE(SF::evaluateFormula(u"1", 0, 0, sheets, -1, 4));
    EXPECT_FALSE(SF::evaluateFormula(u"1", 2, 0, sheets, 0, 4));
    EXPECT_FALSE(SF::evaluateFormula(u"1", 0, 3, sheets, 0, 4));
    EXPECT_FALSE(SF::evaluateFormula(u"1", -1, 0, sheets, 0, 4));
}

// A cycle guarded by IFERROR resolves by the order cells are asked for; a single
// cell gives what the whole evaluation gives.
TEST(SpreadsheetFormulas, OneFormulaResolvesAGuardedCycleAsTheWholeSheetDoes) {
    // A1 is asked first and needs B1, which needs A1 again and meets the cycle. B1's IFERROR turns
    // that into 10, so B1 is 10 + 1 = 11 and A1 is 11 + 1 = 12.
    const std::vector<SF::Sheet> sheets = {
        {"Sheet1", {{C::formula("IFERROR(B1,1)+1"), C::formula("IFERROR(A1,10)+1")}}}};
    const SF::Results all = SF::evaluate(sheets, 4);
    EXPECT_EQ(all[0][0][0], shown("12"));
    EXPECT_EQ(all[0][0][1], shown("11"));
    // Starting at B1 instead would give 3: A1 would meet the cycle and become 1 + 1 = 2, then B1 2
    // + 1 = 3. Getting 11 shows that the single lookup follows the order of the whole evaluation.
    EXPECT_EQ(SF::evaluateFormula(u"IFERROR(A1,10)+1", 0, 1, sheets, 0, 4), all[0][0][1]);
}

TEST(SpreadsheetFormulas, LiveLimitCountsThePaddedGrid) {
    // Only the last row gets its columns; the rows before it stay empty. The count can reach rows
    // times columns only if padding is included. At least one row is needed, since back() is
    // called on the vector.
    const auto grid = [](qsizetype rows, qsizetype columns) {
        SF::Sheet sheet{"Sheet1", {}};
        sheet.cells.resize(size_t(rows));
        sheet.cells.back().resize(size_t(columns));
        return sheet;
    };
    // 500 * 100 is exactly the limit of 50,000 and still passes. One further cell on a second
    // sheet goes over it, so the limit applies to the sum over the sheets.
    EXPECT_TRUE(SF::canEvaluate({grid(500, 100)}));
    EXPECT_FALSE(SF::canEvaluate({grid(500, 100), grid(1, 1)}));
    // The count is not capped at the limit; it reports the real size.
    EXPECT_EQ(SF::cellCount({grid(50001, 1)}), 50001);
    EXPECT_EQ(SF::maxCells, 50000);
}

TEST(SpreadsheetFormulas, ColumnNamesAreBijectiveBase26) {
    // There is no digit for zero: A to Z stand for 1 to 26, so 25 is Z and 26 is AA. Three letters
    // end at 26 + 676 + 17576 - 1 = 18277. Negative indexes give an empty name, and the largest
    // qint64 would overflow if 1 were simply added to it.
    const struct {
        qint64 index;
        const char* name;
    } cases[] = {{0, "A"},
                 {25, "Z"},
                 {26, "AA"},
                 {27, "AB"},
                 {701, "ZZ"},
                 {702, "AAA"},
                 {18277, "ZZZ"},
                 {-1, ""},
                 {std::numeric_limits<qint64>::min(), ""},
                 {std::numeric_limits<qint64>::max(), "CRPXNLSKVLJFHH"}};
    for (const auto& c : cases)
        EXPECT_EQ(SF::columnName(c.index), c.name) << c.index;
}

namespace {

using scrivlet::FormulaError;
using scrivlet::FormulaValue;
using formulatest::num;
using formulatest::str;

// Each cell's result, by the cell's address in the sheet given.
std::map<std::string, SF::CellResult> resultsOf(const std::vector<std::pair<std::string, C>>& cells) {
    // A placed sheet lists cells with their row and column, in whatever order the test gives them,
    // without filling the space between them.
    SF::PlacedSheet sheet{"Sheet1", {}};
    for (const auto& [address, cell] : cells) {
        const auto a = scrivlet::FormulaParser::parseCellAddress(QString::fromStdString(address));
        EXPECT_TRUE(a) << address;
        sheet.cells.push_back({a->row, a->column, cell});
    }
    const auto results = SF::evaluateCells({sheet});
    std::map<std::string, SF::CellResult> byAddress;
    // Results come back in the order the cells were passed, so the index leads back to the
    // address. An address given twice would keep its last result.
    for (size_t i = 0; i < cells.size(); ++i)
        byAddress[cells[i].first] = results[0][i];
    return byAddress;
}

}  // namespace

TEST(SpreadsheetFormulas, TypedValuesAreReadAsTheyAreAndResultsKeepEveryDigit) {
    // A text that reads as a number stays text, padded text keeps its blanks,
    // a date arrives as its serial number.
    auto results = resultsOf({{"A1", C::value(str("5"))},
                              {"A2", C::value(str("  a  b "))},
                              {"A3", C::value(num(45352))},
                              {"A4", C::value(FormulaValue::error(FormulaError::null))},
                              {"B1", C::formula("SUM(A1)")},
                              {"B2", C::formula("A1+1")},
                              {"B3", C::formula("LEN(A2)")},
                              {"B4", C::formula("A3+1")},
                              {"B5", C::formula("COUNT(A1:A3)")},
                              {"B6", C::formula("1/3")},
                              {"B7", C::formula("A4")},
                              {"B8", C::formula("118518.51851851853*1")}});
    EXPECT_EQ(results["A2"].value, str("  a  b "));
    // Through a reference SUM skips the text "5" and gives 0, whereas the + operator in the next
    // check converts it and gives 6.
    EXPECT_EQ(results["B1"].value, num(0));
    EXPECT_EQ(results["B2"].value, num(6));
    // Two blanks, a, two blanks, b and one blank make 7; trimming on input would change the
    // length.
    EXPECT_EQ(results["B3"].value, num(7));
    EXPECT_EQ(results["B4"].value, num(45353));
    EXPECT_EQ(results["B5"].value, num(1));
    EXPECT_EQ(results["B6"].value, num(1.0 / 3));
    EXPECT_EQ(results["B7"].value.asText(), QStringLiteral("#NULL!"));
    // The number has 17 significant digits, so rounding to 15 anywhere on the way would make this
    // comparison fail.
    EXPECT_EQ(results["B8"].value, num(118518.51851851853));
    // Plain value cells, the error in A4 included, are reported as evaluated too.
    for (const auto& [address, result] : results)
        EXPECT_TRUE(result.evaluated) << address;
}

// Text made from a number reads as spreadsheets show it, fifteen significant
// digits, in the operator and in every text function; the number itself, and
// arithmetic on it, keep every digit.
TEST(SpreadsheetFormulas, TextFromANumberHasFifteenSignificantDigits) {
    auto results = resultsOf({{"A6", C::formula("0.1+0.2")},
                              {"A7", C::value(str("apples"))},
                              {"A8", C::value(num(1.0 / 3))},
                              {"B1", C::formula("A6&\" \"&A7")},
                              {"B2", C::formula("UPPER(A6)")},
                              {"B3", C::formula("CONCATENATE(A6,\"/\",A8)")},
                              {"B4", C::formula("CONCAT(A6:A8)")},
                              {"B5", C::formula("LEN(A6)")},
                              {"B6", C::formula("LEFT(A8,5)")},
                              {"B7", C::formula("MID(A6*10^20,1,30)")},
                              {"B8", C::formula("A6-0.3")},
                              {"B9", C::formula("TRIM(LOWER(A6))&A6")}});
    // The stored double is slightly more than 0.3, which is what separates the number from its
    // text in the checks that follow.
    EXPECT_EQ(results["A6"].value, num(0.1 + 0.2));
    EXPECT_EQ(results["B1"].value, str("0.3 apples"));
    EXPECT_EQ(results["B2"].value, str("0.3"));
    EXPECT_EQ(results["B3"].value, str("0.3/0.333333333333333"));
    EXPECT_EQ(results["B4"].value, str("0.3apples0.333333333333333"));
    EXPECT_EQ(results["B5"].value, num(3));
    EXPECT_EQ(results["B6"].value, str("0.333"));
    // The product is slightly more than 3E+19 as a number, but its text is made first and has five
    // characters. MID asks for 30 and takes what there is.
    EXPECT_EQ(results["B7"].value, str("3E+19"));
    // The difference is a tiny remainder and not 0, which shows that arithmetic does not go
    // through the rounded text.
    EXPECT_EQ(results["B8"].value, num(0.1 + 0.2 - 0.3));
    EXPECT_EQ(results["B9"].value, str("0.30.3"));
}

TEST(SpreadsheetFormulas, AFormulaTheEngineCannotEvaluateTakesItsCachedResult) {
    const FormulaValue name = FormulaValue::error(FormulaError::name);
    const FormulaValue syntax = FormulaValue::error(FormulaError::syntax);
    // The cached result is used when the engine cannot evaluate the formula. IFERROR(NOW(),0)
    // gives the cached 7, not 0, so a missing function is not an error that IFERROR may catch.
    // Without a cached result the cell shows the name or syntax error. Where the engine can
    // compute, its own result wins: 1+1 is 2 despite the cached 5.
    const struct {
        const char* formula;
        std::optional<FormulaValue> cached;
        FormulaValue value;
        bool evaluated;
    } cases[] = {
        {"NOW()", num(46000.25), num(46000.25), false},
        {"TODAY()", num(46000), num(46000), false},
        {"TEXT(A1,\"0.0\")", str("5.0"), str("5.0"), false},
        {"VLOOKUP(1,A1:B2,2,FALSE)", str("x"), str("x"), false},
        {"IFERROR(NOW(),0)", num(7), num(7), false},
        {"SUM(A:A)", num(3), num(3), false},
        {"{1,2}", num(1), num(1), false},
        {"NOW()", std::nullopt, name, false},
        {"SUM(A:A)", std::nullopt, syntax, false},
        {"1+1", num(5), num(2), true},
        {"_xlfn.CONCAT(\"a\",\"b\")", std::nullopt, str("ab"), true},
    };
    for (const auto& c : cases) {
        auto results = resultsOf({{"A1", C::value(num(5))},
                                  {"C1", C::formula(QString::fromUtf8(c.formula), c.cached)},
                                  {"D1", C::formula("C1")}});
        EXPECT_EQ(results["C1"].value, c.value) << c.formula;
        EXPECT_EQ(results["C1"].evaluated, c.evaluated) << c.formula;
        // What refers to it reads the same value, and is evaluated itself.
        EXPECT_EQ(results["D1"].value, c.value) << c.formula;
        // The flag describes the cell's own formula; it does not spread from C1 to the cells that
        // read it.
        EXPECT_TRUE(results["D1"].evaluated) << c.formula;
    }
}

TEST(SpreadsheetFormulas, CellsFarApartCostTheirCountNotTheAreaTheySpan) {
    // As rows, this sheet would be 1,048,576 × 16,384 cells.
    auto results = resultsOf({{"A1", C::value(num(2))},
                              {"XFD1048576", C::formula("A1*3")},
                              {"B1", C::formula("XFD1048576+1")},
                              {"C1", C::formula("SUM(XFD1048570:XFD1048576)")}});
    EXPECT_EQ(results["XFD1048576"].value, num(6));
    EXPECT_EQ(results["B1"].value, num(7));
    // The range names seven cells of which one is present, and the absent ones add nothing to its
    // 6.
    EXPECT_EQ(results["C1"].value, num(6));
}
