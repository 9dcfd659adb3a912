/*
 * Checks what the evaluator computes, from single operators up to reference chains of 200,000
 * cells. Table tests go through `eval`, which builds a fresh workbook for one formula and reads it
 * back from cell Z100, so no case sees another's results. Tests about cycles, rounding or depth
 * keep one evaluator and query several cells, and there the order of queries can matter, since a
 * guarded cycle is cut at a cell that depends on where evaluation began. The last part builds
 * random sheets in two forms and requires both to give the same values.
 */
#include "ScrivletCore/Formula/FormulaEvaluator.h"
#include "ScrivletCore/Formula/SpreadsheetFormulas.h"

#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace scrivlet;
using namespace formulatest;

namespace {

// Named errors keep the tables short, and they also let a case state which of two competing errors
// must win.
const FormulaValue DIV0 = error(FormulaError::divisionByZero);
const FormulaValue REF = error(FormulaError::reference);
const FormulaValue VALUE = error(FormulaError::value);
const FormulaValue CYCLE = error(FormulaError::cycle);
const FormulaValue NUM = error(FormulaError::number);
const FormulaValue SYNTAX = error(FormulaError::syntax);

// Sheet1 becomes sheet index 0 and Sheet2 index 1, which is how the tests address them in
// `value(sheet, row, column)` with rows and columns counted from 0. The 4 is the precision
// `roundedValue` works with; `value` is not rounded by it.
FormulaEvaluator evaluator(const Grid& grid, const Grid& other = {}) {
    FormulaWorkbook workbook;
    workbook.sheets.push_back(sheet(QStringLiteral("Sheet1"), grid));
    workbook.sheets.push_back(sheet(QStringLiteral("Sheet2"), other));
    return FormulaEvaluator(std::move(workbook), 4);
}

}  // namespace

// The table pins precedence as well as values. Unary minus binds tighter than `^`, so -2^2 is
// (-2)^2 = 4, and `^` groups to the left, so 2^3^2 is 8^2 = 64. When both operands fail, the left
// error wins, as the two mirrored sums of 1/0 and B1+1 show. A power that overflows is a number
// error, while a product that overflows stays infinite.
TEST(FormulaEvaluator, OperatorsCombineValues) {
    const Grid grid = {{"5", "abc", "", "three", "2"}};
    const struct {
        const char* formula;
        FormulaValue value;
    } cases[] = {
        {"\"a\"&1.5", str("a1.5")},
        {"TRUE&\"\"", str("TRUE")},
        {"\"x\"&C1", str("x")},
        {"\"abc\"=\"ABC\"", boolean(true)},
        {"1=TRUE", boolean(false)},
        {"C1=\"\"", boolean(true)},
        {"C1=0", boolean(true)},
        {"C1<1", boolean(true)},
        {"\"b\">\"A\"", boolean(true)},
        {"1<\"A\"", boolean(true)},
        {"\"A\"<FALSE", boolean(true)},
        {"FALSE<TRUE", boolean(true)},
        {"\"3\"+4", num(7)},
        {"\"three\"+4", VALUE},
        {"D1+4", VALUE},
        {"TRUE+TRUE", num(2)},
        {"1/0", DIV0},
        {"(-8)^(1/3)", NUM},
        {"10^400", NUM},
        {"1e308*10", num(std::numeric_limits<double>::infinity())},
        {"(1/0)+(B1+1)", DIV0},
        {"(B1+1)+(1/0)", VALUE},
        {"50%", num(0.5)},
        {"-E1", num(-2)},
        {"-\"2\"", num(-2)},
        {"-TRUE", num(-1)},
        {"TRUE%", num(0.01)},
        {"-B1", VALUE},
        {"-2^2", num(4)},
        {"2^3^2", num(64)},
        {"2^50%", num(std::sqrt(2.0))},
        {"#N/A", SYNTAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.formula, grid), c.value) << c.formula;
    // Negating blank gives negative zero, which shows as 0.
    const FormulaValue negativeZero = eval("-C1", grid);
    // An assertion rather than an expectation, because the next line reads the number and has no
    // meaning for another kind.
    ASSERT_TRUE(negativeZero.isNumber());
    // Only the sign bit can show this: -0.0 and 0.0 compare equal in floating point.
    EXPECT_TRUE(std::signbit(negativeZero.numberValue()));
    EXPECT_EQ(negativeZero.asText(), "0");
}

// A range counts as a single value only when it covers one cell, so A1:A1 gives 1 and A1:A3 a
// value error. Corners may come in either order. The size limit is 100,000 cells inclusive:
// A1:J10000 is 10 * 10,000 and passes, A1:Z5000 is 26 * 5,000 = 130,000 and gives a reference
// error. A sheet name on the second corner alone is an error as well, though naming Sheet2 on both
// is fine.
TEST(FormulaEvaluator, ReferencesRangesAndSheets) {
    const Grid grid = {{"1", "2"}, {"3", "4"}, {"5", ""}};
    const Grid other = {{"21"}, {"=A1*2"}};
    const struct {
        const char* formula;
        FormulaValue value;
    } cases[] = {
        {"A1:A3", VALUE},
        {"A1:A1", num(1)},
        {"-A1:B2", VALUE},
        {"B3", num(0)},
        {"Z99999", num(0)},
        {"Sheet9!A1", REF},
        {"sheet2!a1", num(21)},
        {"'SHEET2'!A2", num(42)},
        {"SUM(Sheet2!A1:A2)", num(63)},
        {"SUM(A1:Sheet2!A2)", REF},
        {"SUM(Sheet2!A1:Sheet2!A2)", num(63)},
        {"SUM(Sheet1!A1:Sheet9!A2)", REF},
        {"SUM(B2:A1)", num(10)},
        {"SUM(A1:Z5000)", REF},
        {"SUM(A1:J10000)", num(15)},
        {"SUM(A1:A100001)", REF},
        {"SUM(A1:A100000)", num(9)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.formula, grid, other), c.value) << c.formula;
}

// A blank that a formula returns is shown as 0, whereas a cell without content stays blank.
// IFERROR passes the blank of A5 on, since blank is not an error, and so C1 shows 0 and not 1.
// Positions outside the grid, negative ones included, read as blank.
TEST(FormulaEvaluator, EmptyReferencesShowZeroAndEmptyCellsStayBlank) {
    FormulaEvaluator e = evaluator({{"=A5", "", "=IFERROR(A5,1)"}});
    EXPECT_EQ(e.value(0, 0, 0), num(0));
    EXPECT_EQ(e.value(0, 0, 1), FormulaValue::blank());
    EXPECT_EQ(e.value(0, 0, 2), num(0));
    EXPECT_EQ(e.value(0, 7, 7), FormulaValue::blank());
    EXPECT_EQ(e.value(0, -1, 0), FormulaValue::blank());
}

// The second and third rows refer to themselves in ways that differ in outcome. B2 names itself
// only in the branch IF does not take, so no cycle arises. COUNT ignores the error it meets in A3
// and gives 0, but SUM passes on the one from its own cell B3. C3 is in no cycle itself and merely
// inherits the error of A2.
TEST(FormulaEvaluator, CyclesGiveCycleErrors) {
    FormulaEvaluator e = evaluator({
        {"=B1", "=A1", "=A1*2"},
        {"=A2+1", "=IF(FALSE,B2,5)", "=IFERROR(C2,7)"},
        {"=COUNT(A3)", "=SUM(A3:B3)", "=A2"},
    });
    EXPECT_EQ(e.value(0, 0, 0), CYCLE);
    EXPECT_EQ(e.value(0, 0, 1), CYCLE);
    EXPECT_EQ(e.value(0, 0, 2), CYCLE);
    EXPECT_EQ(e.value(0, 1, 0), CYCLE);
    EXPECT_EQ(e.value(0, 1, 1), num(5));
    // The error travels until a function swallows it.
    EXPECT_EQ(e.value(0, 1, 2), num(7));
    EXPECT_EQ(e.value(0, 2, 0), num(0));
    EXPECT_EQ(e.value(0, 2, 1), CYCLE);
    EXPECT_EQ(e.value(0, 2, 2), CYCLE);
    EXPECT_EQ(displayText(FormulaError::cycle), "#CYCLE!");
}

// `content` strips one "=", so "==1" reaches the parser as "=1" and fails there. A1+1 parses well,
// but takes over the syntax error of the cell it reads.
TEST(FormulaEvaluator, UnparsedFormulaCellsAreSyntaxErrors) {
    FormulaEvaluator e = evaluator({{"=SUM(", "=A1+1", "==1"}});
    EXPECT_EQ(e.value(0, 0, 0), SYNTAX);
    EXPECT_EQ(e.value(0, 0, 1), SYNTAX);
    EXPECT_EQ(e.value(0, 0, 2), SYNTAX);
}

TEST(FormulaEvaluator, PrecisionRoundingKeepsSignificantDigits) {
    FormulaEvaluator e = evaluator({{"=1/3", "123.456", "=0.1+0.2", "=2/3", "1234567", "-2.5", "=1/0", "abc"}});
    // Rounding belongs to `roundedValue` alone; the plain value keeps full double precision.
    EXPECT_EQ(e.value(0, 0, 0), num(1.0 / 3));
    // A precision of 4 keeps four digits after the leading one, five in total: 123.456 becomes
    // 123.46 and 1234567 becomes 1234600. Errors and text pass through unrounded.
    EXPECT_EQ(e.roundedValue(0, 0, 0).asText(), "0.33333");
    EXPECT_EQ(e.roundedValue(0, 0, 1), num(123.46));
    EXPECT_EQ(e.roundedValue(0, 0, 2).asText(), "0.3");
    EXPECT_EQ(e.roundedValue(0, 0, 3).asText(), "0.66667");
    EXPECT_EQ(e.roundedValue(0, 0, 4), num(1234600));
    EXPECT_EQ(e.roundedValue(0, 0, 5), num(-2.5));
    EXPECT_EQ(e.roundedValue(0, 0, 6), DIV0);
    EXPECT_EQ(e.roundedValue(0, 0, 7), str("abc"));

    const double inf = std::numeric_limits<double>::infinity();
    // The digit count is taken relative to the leading digit. For 567 that digit stands for
    // hundreds, so -1 rounds to thousands and gives 1000, while -5 for 123 leaves 0. Infinity, the
    // smallest subnormal and 1e308 must survive whatever scaling the rounding does, and the
    // extreme qint64 counts must end in "unchanged" or 0 rather than in an integer overflow.
    const struct {
        double value;
        qint64 digits;
        double rounded;
    } cases[] = {
        {0.000012345678, 4, 0.000012346},
        {inf, 4, inf},
        {5e-324, 4, 5e-324},
        {1e308, 4, 1e308},
        {123, -5, 0},
        {567, -1, 1000},
        {1.5, std::numeric_limits<qint64>::max(), 1.5},
        {1.5, std::numeric_limits<qint64>::min(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormulaEvaluator::roundNumber(num(c.value), c.digits), num(c.rounded)) << c.value << " " << c.digits;
}

// Each cell refers to the one before it; the last one's value needs all 50,000
// (or 200,000) nested evaluations, which must not exhaust the stack.
TEST(FormulaEvaluator, LongReferenceChainsEvaluateWithoutExhaustingTheStack) {
    // With 512 KB of stack, 200,000 nested levels would have under 3 bytes each, so ordinary
    // recursion cannot pass here.
    onSmallStack([] {
        for (const int length : {50000, 200000}) {
            FormulaWorkbook workbook;
            FormulaWorkbook::Sheet s{QStringLiteral("Sheet1"), {}, {}};
            s.cells.push_back({FormulaWorkbook::Content::literal(num(1))});
            // Index r counts from 0 but addresses count from 1, so "=A%1" with r names the row
            // just above: r = 1 puts "=A1+1" into A2. Row index r therefore holds r + 1, which is
            // what both expectations below rely on.
            for (int r = 1; r < length; ++r)
                s.cells.push_back({content(QStringLiteral("=A%1+1").arg(r))});
            workbook.sheets.push_back(std::move(s));
            FormulaEvaluator e(std::move(workbook), 4);
            EXPECT_EQ(e.value(0, length - 1, 0), num(length)) << length;
            EXPECT_EQ(e.value(0, length / 2, 0), num(length / 2 + 1));
        }
    });
}

// A chain that closes on itself: the cycle is found at the same cell as plain
// recursion would find it, however deep it lies.
TEST(FormulaEvaluator, LongChainsThatCloseIntoCyclesGiveCycleErrors) {
    // Row index r refers to the row below it, and the modulo leads the last row back to A1: r = 0
    // gives "=A2+1", r = 49999 gives "=A1+1".
    onSmallStack([] {
        const int length = 50000;
        Grid grid;
        std::vector<QByteArray> texts;
        for (int r = 0; r < length; ++r)
            texts.push_back(QStringLiteral("=A%1+1").arg((r + 1) % length + 1).toUtf8());
        // The cell ending the cycle is guarded: it sees "#CYCLE!" and gives 1 instead.
        texts.back() = "=IFERROR(A1,0)+1";
        // The grid stores bare pointers into `texts`. They are taken only after the last text has
        // been replaced, and `texts` has to outlive the grid's use.
        for (const QByteArray& t : texts)
            grid.push_back({t.constData()});
        FormulaEvaluator e = evaluator(grid);
        // Starting at A1, evaluation runs down to the last cell, which finds A1 in progress. Its
        // guard turns that into 0 + 1 = 1, and each row on the way back adds 1, giving 50000 at
        // the top.
        EXPECT_EQ(e.value(0, 0, 0), num(length));
        EXPECT_EQ(e.value(0, length - 1, 0), num(1));

        // Without the guard nothing swallows the error, so the whole ring reports it, whether
        // entered in the middle or at the top. A new evaluator is built because the first one
        // holds the old formulas.
        grid.back() = {"=A1+1"};
        FormulaEvaluator closed = evaluator(grid);
        EXPECT_EQ(closed.value(0, length / 2, 0), CYCLE);
        EXPECT_EQ(closed.value(0, 0, 0), CYCLE);
    });
}

// Kinds rank number, string, boolean, error, and content decides only within a kind. Blank equals
// both 0 and the empty string, yet sorts before FALSE. Two errors are equal whatever their codes,
// and NaN compares as equal to 1. Text ignores case and treats composed and decomposed accents
// alike, which the last pair needs both of.
TEST(FormulaEvaluator, ComparesValuesByKindThenContent) {
    const FormulaValue blank;
    const struct {
        FormulaValue left;
        FormulaValue right;
        int order;
    } cases[] = {
        {blank, str(""), 0},
        {str("a"), blank, 1},
        {blank, num(0), 0},
        {blank, blank, 0},
        {blank, boolean(false), -1},
        {num(1), str("A"), -1},
        {str("A"), boolean(false), -1},
        {boolean(true), error(FormulaError::name), -1},
        {num(std::nan("")), num(1), 0},
        {str("abc"), str("ABD"), -1},
        {boolean(false), boolean(true), -1},
        {error(FormulaError::name), error(FormulaError::value), 0},
        {str("\u00c9"), str("e\u0301"), 0},
    };
    for (const auto& c : cases) {
        // The result is compared with exactly -1, 0 or 1, so an implementation returning other
        // positive or negative numbers would fail.
        EXPECT_EQ(FormulaEvaluator::compareValues(c.left, c.right), c.order)
            << c.left.asText().toStdString() << " vs " << c.right.asText().toStdString();
    }
    // An operator the evaluator does not know gives a value error instead of a crash or a blank.
    EXPECT_EQ(FormulaEvaluator::applyBinary(u"%%", num(1), num(2)), VALUE);
    EXPECT_EQ(FormulaEvaluator::applyBinary(u"+", error(FormulaError::name), DIV0), error(FormulaError::name));
}

// A comparison agrees with what the grid shows: numbers that agree to about
// 15 significant digits are equal, as the spreadsheet programs compare them,
// while arithmetic keeps every bit.
TEST(FormulaEvaluator, NumbersCompareToFifteenSignificantDigits) {
    // The tolerance is relative. 1E-300 equals a number that differs from it by one part in 10^15,
    // but not 0, and G1 is about 3 parts in 10^14 away and so differs. The whole numbers in E1 and
    // F1 stay distinct although they are only about 2 parts in 10^16 apart, so rounding both sides
    // to 15 digits would not be enough.
    const Grid grid = {{"=0.1+0.2", "0.3", "=1-0.9", "0.1", "4503599627370496", "=2^52+1", "0.30000000000001"}};
    const struct {
        const char* formula;
        bool value;
    } cases[] = {
        {"A1=0.3", true},      {"A1<>B1", false},      {"A1<B1", false},       {"A1>B1", false},
        {"A1<=B1", true},      {"A1>=B1", true},       {"C1=D1", true},        {"-A1=-B1", true},
        {"A1=G1", false},      {"A1<G1", true},        {"E1=F1", false},       {"E1<F1", true},
        {"A1-B1=0", false},    {"1E-300=0", false},    {"1E-300=1.000000000000001E-300", true},
        {"COUNTIF(A1,0.3)=1", true}, {"COUNTIF(A1,\">=0.3\")=1", true}, {"COUNTIF(A1,\"<0.3\")=0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.formula, grid), boolean(c.value)) << c.formula;
    // Arithmetic is exact: the difference the comparison overlooks is there.
    EXPECT_EQ(eval("A1-B1", grid), num((0.1 + 0.2) - 0.3));
    EXPECT_NE(eval("A1-B1", grid), num(0));
}

namespace {

// A random formula over a sheet of `rows` × `columns` cells: references near
// and beyond the grid, ranges, the other sheet, functions that swallow errors
// (so guarded cycles appear), text joins and arithmetic.
QString randomFormula(std::mt19937& random, int rows, int columns, int depth = 0) {
    // Gives 0 to n - 1; the modulus is taken unsigned because the generator's output is unsigned.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto address = [&] {
        // Two extra columns and rows make some references miss the grid: with 3 rows, row numbers
        // run from 1 to 5.
        return SpreadsheetFormulas::columnName(pick(columns + 2)) + QString::number(pick(rows + 2) + 1);
    };
    // The recursion ends here: from depth 3 on only an address or a digit from 0 to 8 is produced.
    if (depth > 2)
        return pick(2) ? address() : QString::number(pick(9));
    switch (pick(8)) {
    case 0: return address();
    case 1: return QStringLiteral("Sheet2!") + address();
    case 2: return QStringLiteral("SUM(%1:%2)").arg(address(), address());
    case 3: return QStringLiteral("IFERROR(%1,%2)").arg(randomFormula(random, rows, columns, depth + 1), address());
    case 4: return QStringLiteral("COUNTA(%1:%2)").arg(address(), address());
    case 5: return QStringLiteral("%1&%2").arg(address(), address());
    case 6: return QStringLiteral("IF(%1,%2,%3)").arg(address(), randomFormula(random, rows, columns, depth + 1),
                                                       address());
    default:
        return QStringLiteral("(%1)*2+%2").arg(randomFormula(random, rows, columns, depth + 1), address());
    }
}

// Two of the six outcomes are formulas. Numbers are quarters from 0 to 24.75, which a double holds
// exactly, and the text "5" looks like a number, so the difference between text and number gets
// exercised.
FormulaWorkbook::Content randomContent(std::mt19937& random, int rows, int columns) {
    switch (random() % 6) {
    case 0: return {};
    case 1: return FormulaWorkbook::Content::literal(num(double(random() % 100) / 4));
    case 2: return FormulaWorkbook::Content::literal(str(random() % 2 ? "5" : " x "));
    case 3: return FormulaWorkbook::Content::literal(boolean(random() % 2));
    default: return FormulaWorkbook::Content::formula(FormulaParser::parseExpression(randomFormula(random, rows, columns)));
    }
}

}  // namespace

// Cells given by position are a second road to the same cells: every sheet
// given as rows and again as placed cells (in shuffled order, each behind a
// stale cell at its position that it must replace) gives the same values.
TEST(FormulaEvaluator, PlacedCellsGiveTheValuesOfTheSameCellsInRows) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(45);
    for (int round = 0; round < 200; ++round) {
        const int rows = 1 + int(random() % 9);
        const int columns = 1 + int(random() % 6);
        FormulaWorkbook asRows;
        FormulaWorkbook asPlaced;
        for (const char* name : {"Sheet1", "Sheet2"}) {
            FormulaWorkbook::Sheet dense{QString::fromUtf8(name), {}, {}};
            FormulaWorkbook::Sheet placed{QString::fromUtf8(name), {}, {}};
            std::vector<FormulaWorkbook::Placed> stale;
            for (int r = 0; r < rows; ++r) {
                dense.cells.emplace_back();
                // Rows get different widths, so the row form also has short rows whose missing
                // cells must read as blank.
                const int width = 1 + int(random() % unsigned(columns));
                for (int c = 0; c < width; ++c) {
                    FormulaWorkbook::Content cell = randomContent(random, rows, columns);
                    dense.cells.back().push_back(cell);
                    // Some blank cells are left out of the placed form, since an absent position
                    // must behave like an explicit blank. The stale cell is skipped along with it;
                    // otherwise nothing would replace it and "stale" would show through.
                    if (cell.kind() == FormulaWorkbook::Content::Kind::literal && cell.literalValue().isBlank() &&
                        random() % 2)
                        continue;
                    stale.push_back({r, c, FormulaWorkbook::Content::literal(str("stale"))});
                    placed.placed.push_back({r, c, std::move(cell)});
                }
            }
            std::shuffle(placed.placed.begin(), placed.placed.end(), random);
            // The stale cells go in front after the shuffle, because the later entry for a
            // position is the one that counts. Shuffling them in as well would let some of them
            // win.
            placed.placed.insert(placed.placed.begin(), stale.begin(), stale.end());
            asRows.sheets.push_back(std::move(dense));
            asPlaced.sheets.push_back(std::move(placed));
        }
        FormulaEvaluator plain(std::move(asRows), 4);
        FormulaEvaluator fast(std::move(asPlaced), 4);
        // Asked for in the same order, as a guarded cycle's values depend on it.
        for (qint64 s = 0; s < 2; ++s) {
            // Starting at -1 and going one past the end covers positions outside the sheet on each
            // side.
            for (qint64 r = -1; r <= rows + 1; ++r) {
                for (qint64 c = -1; c <= columns + 1; ++c) {
                    const FormulaValue expected = plain.value(s, r, c);
                    const FormulaValue got = fast.value(s, r, c);
                    // Kind and text are checked together, as the number 5 and the text "5" show
                    // the same characters.
                    ASSERT_EQ(got.kind(), expected.kind()) << "round " << round << " at " << s << ":" << r << ":" << c;
                    ASSERT_EQ(got.asText(), expected.asText()) << "round " << round << " at " << s << ":" << r << ":" << c;
                }
            }
        }
    }
}
