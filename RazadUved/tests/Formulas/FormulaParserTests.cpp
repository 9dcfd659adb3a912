/*
 * Tables of formula text and expected trees drive the strict parser: each text goes through
 * parsed, which returns an S-expression or an error with its offset, and runCases compares that
 * string with the expected one. The later tests go beyond tables. They probe the nesting and
 * height limits, walk the deepest permitted trees on a small stack, and check that the lenient
 * parser returns an unparsed node where the strict one throws. The tests share no state, so they
 * can run in any order.
 */
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

using namespace razad;
using formula_test::parsed;
using formula_test::sexpr;

namespace {

constexpr SheetFormat xlsx = SheetFormat::xlsx;
constexpr SheetFormat ods = SheetFormat::ods;

// The expected string is either an S-expression or "error@offset: detail", so failing inputs can
// sit in the same tables as valid ones.
struct Case {
    std::string text;
    SheetFormat dialect;
    std::string tree;
};

// EXPECT_EQ lets the rest of a table run after a wrong case. The message names text and dialect
// because every failure is reported from this one line.
void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text, c.dialect), c.tree) << c.text << " (" << rawValue(c.dialect) << ")";
}

// nested(2, "1") gives ((1)). The depth must not be negative, as the cast would turn it into a
// huge count.
std::string nested(int depth, const std::string& inner) {
    return std::string(std::size_t(depth), '(') + inner + std::string(std::size_t(depth), ')');
}

}  // namespace

// Operators of one rank group to the left, power included, so 2^3^2 is (2^3)^2. A minus sign binds
// tighter than power and percent: -2^2 squares the negated 2, and -A1% is the percent of a negated
// cell. Only intersection goes before it, so -A1 B1 negates the whole intersection.
TEST(FormulaParser, PrecedenceAndAssociativity) {
    runCases({
        {"1+2*3", xlsx, "add(1, multiply(2, 3))"},
        {"2^3^2", xlsx, "power(power(2, 3), 2)"},
        {"1-2-3", xlsx, "subtract(subtract(1, 2), 3)"},
        {"-2^2", xlsx, "power(negate(2), 2)"},
        {"50%%", xlsx, "percent(percent(50))"},
        {"+A1", xlsx, "plus(A1)"},
        {"-A1%", xlsx, "percent(negate(A1))"},
        {"-A1 B1", xlsx, "negate(intersect(A1, B1))"},
        {"2^3%", xlsx, "power(2, percent(3))"},
        {"1=2&\"a\"", xlsx, "equal(1, concat(2, \"a\"))"},
        {"1<>2<=3", xlsx, "lessOrEqual(notEqual(1, 2), 3)"},
        {"(1+2)*3", xlsx, "multiply(add(1, 2), 3)"},
        {"--1", xlsx, "negate(negate(1))"},
    });
}

// The offsets here count tokens from zero, not characters: in (A1,B1) the comma is token 2 but
// character 3. A space intersects after a call but not after a closing parenthesis, so (A1) B1
// stops at B1, token 3. A sheet prefix on the first end of a range carries over to a second end
// that has none.
TEST(FormulaParser, IntersectionUnionAndRanges) {
    runCases({
        {"A1:B2 C1:D2", xlsx, "intersect(range(A1, B2), range(C1, D2))"},
        {"[.A1:.B2]![.C1:.D2]", ods, "intersect(range(A1, B2), range(C1, D2))"},
        {"(A1,B1)", xlsx, "union(A1, B1)"},
        {"(A1,B1,C1)", xlsx, "union(union(A1, B1), C1)"},
        {"(A1,B1)", SheetFormat::xlsm, "error@2: expected )"},
        {"([.A1];[.B1])", ods, "error@2: expected )"},
        {"[.A1]~[.B1]", ods, "union(A1, B1)"},
        {"Sheet1!A:A", xlsx, "range(col(Sheet1!A), col(Sheet1!A))"},
        {"1:1", xlsx, "range(row(1), row(1))"},
        {"Sheet1!A1:B2", xlsx, "range(Sheet1!A1, Sheet1!B2)"},
        {"Sheet1!A1:Sheet2!B2", xlsx, "range(Sheet1!A1, Sheet2!B2)"},
        {"A1:B2:C3", xlsx, "range(range(A1, B2), C3)"},
        {"A1#", xlsx, "_xlfn.ANCHORARRAY(A1)"},
        {"Sheet1!A1#:B2", xlsx, "range(_xlfn.ANCHORARRAY(Sheet1!A1), Sheet1!B2)"},
        {"Sheet1!A1:B2#", xlsx, "range(Sheet1!A1, _xlfn.ANCHORARRAY(Sheet1!B2))"},
        {"A1:INDEX(B:B,1)", xlsx, "range(A1, INDEX(range(col(B), col(B)), 1))"},
        {"(A1) B1", xlsx, "error@3: unexpected token after expression"},
        {"ANCHORARRAY(A1) B1", xlsx, "intersect(_xlfn.ANCHORARRAY(A1), B1)"},
    });
}

// One prefix names the first and the last sheet; the first end of what
// follows lies on the first sheet and the second end on the last.
TEST(FormulaParser, ReferencesAcrossSheets) {
    // A single cell serves as both ends of a span, and the sheets keep their written order, so
    // Dec:Jan is not sorted. Only the first range takes the sheets: in Sheet2:Sheet3!A1:B2:C3 the
    // C3 stays without one. The 16 in the last case is a character position, that of the 6 in 6x.
    runCases({
        {"Sheet2:Sheet3!A1", xlsx, "range(Sheet2!A1, Sheet3!A1)"},
        // A first sheet named like a cell or columns is a sheet all the same.
        {"A1:Sheet3!B2", xlsx, "range(A1!B2, Sheet3!B2)"},
        {"SUM(Jan:Mar!B2)", xlsx, "SUM(range(Jan!B2, Mar!B2))"},
        {"SUM(Jan:Mar!B2;Q1:Q4!$A$1:C3)", ods, "SUM(range(Jan!B2, Mar!B2), range(Q1!$A$1, Q4!C3))"},
        {"FY2024:FY2025!B:C", xlsx, "range(col(FY2024!B), col(FY2025!C))"},
        {"One:Two!2:5", xlsx, "range(row(One!2), row(Two!5))"},
        {"Dec:Jan!A1 Q1", xlsx, "intersect(range(Dec!A1, Jan!A1), Q1)"},
        {"SUM(Sheet2:Sheet3!$A1:B$2)", xlsx, "SUM(range(Sheet2!$A1, Sheet3!B$2))"},
        {"'Q 1:Q 4'!A1", xlsx, "range(Q 1!A1, Q 4!A1)"},
        {"'It''s:Tax'!A1:B2", xlsx, "range(It's!A1, Tax!B2)"},
        {"Sheet2:Sheet3!B:$C", xlsx, "range(col(Sheet2!B), col(Sheet3!$C))"},
        {"Sheet2:Sheet3!2:5", xlsx, "range(row(Sheet2!2), row(Sheet3!5))"},
        {"Sheet2:Sheet3!A1:B2:C3", xlsx, "range(range(Sheet2!A1, Sheet3!B2), C3)"},
        {"Sheet2:Sheet3!A1 B1", xlsx, "intersect(range(Sheet2!A1, Sheet3!A1), B1)"},
        {"Sheet2:Sheet3!A1", SheetFormat::xlsm, "range(Sheet2!A1, Sheet3!A1)"},
        {"Sheet1:'Q 4'!A1:B2", xlsx, "range(Sheet1!A1, Q 4!B2)"},
        {"'Q 3':'Q 4'!A1", xlsx, "range(Q 3!A1, Q 4!A1)"},
        {"[$Sheet1.A5:$Sheet3.B6]", ods, "range(Sheet1!A5, Sheet3!B6)"},
        // Without a reference after it the prefix is no span: read as before.
        {"Sheet2:Sheet3!MyName", xlsx, "range(name(Sheet2), name(Sheet3!MyName))"},
        {"'a:b'!MyName", xlsx, "name(a:b!MyName)"},
        {"Sheet2:Sheet3!5:6x", xlsx, "error@16: expected a reference or name at 16"},
    });
}

// Empty arguments are kept as missing, so SUM(1,) has two arguments while SUM() has none. A
// leading = is dropped first, which is why "=" fails exactly like empty text. After a sheet prefix
// TRUE is a name, not a boolean.
TEST(FormulaParser, OperandsNamesAndCalls) {
    runCases({
        {"sum(a1)", xlsx, "SUM(A1)"},
        {"true", xlsx, "TRUE"},
        {"False", xlsx, "FALSE"},
        {"Sheet1!TRUE", xlsx, "name(Sheet1!TRUE)"},
        {"MyName", xlsx, "name(MyName)"},
        {"SUM(1,,3)", xlsx, "SUM(1, missing, 3)"},
        {"SUM(1,)", xlsx, "SUM(1, missing)"},
        {"SUM(,)", xlsx, "SUM(missing, missing)"},
        {"SUM()", xlsx, "SUM()"},
        {"SUM(1;2)", ods, "SUM(1, 2)"},
        {"\"a\"\"b\"", xlsx, "\"a\"b\""},
        {"#DIV/0!", xlsx, "#DIV/0!"},
        {"1.5E+3", xlsx, "1500"},
        {"1)", xlsx, "error@1: unexpected token after expression"},
        {"SUM(1", xlsx, "error@3: expected ) in call to SUM"},
        {"SUM(1 2)", xlsx, "error@3: expected ) in call to SUM"},
        {"", xlsx, "error@0: unexpected token"},
        {"=", xlsx, "error@0: unexpected token"},
        {"1+", xlsx, "error@2: unexpected token"},
        {"(1", xlsx, "error@2: expected )"},
        {":", xlsx, "error@0: unexpected token"},
    });
}

// A minus sign stays in the tree as a negate node, while a plus sign is refused. The error points
// just past the whole element: {1+1} reports token 4, the closing brace. An empty row is kept, as
// {;1} shows.
TEST(FormulaParser, ArrayConstants) {
    runCases({
        {"{1,2;3,4}", xlsx, "{1, 2; 3, 4}"},
        {"{1 2}", xlsx, "{1, 2}"},
        {"{1,-2}", xlsx, "{1, negate(2)}"},
        {"{;1}", xlsx, "{; 1}"},
        {"{}", xlsx, "{}"},
        {"{\"a\",TRUE,#N/A}", xlsx, "{\"a\", TRUE, #N/A}"},
        {"{1;2|3;4}", ods, "{1, 2; 3, 4}"},
        {"{1,+2}", xlsx, "error@5: array constants may only hold literals"},
        {"{A1}", xlsx, "error@2: array constants may only hold literals"},
        {"{1+1}", xlsx, "error@4: array constants may only hold literals"},
        {"{-A1}", xlsx, "error@3: array constants may only hold literals"},
        {"{1,2", xlsx, "error@4: unterminated array constant"},
    });
    // Elements need no separator between them.
    EXPECT_EQ(parseFormulaStrict("{1 2}", xlsx), parseFormulaStrict("{1,2}", xlsx));
}

TEST(FormulaParser, NestingIsBounded) {
    // The innermost expression needs a level too, so 63 parentheses are the most that fit.
    EXPECT_EQ(parsed(nested(63, "1"), xlsx), "1");
    // Parentheses fill tokens 0 to 63, and the limit is hit at the 1, token 64.
    EXPECT_EQ(parsed(nested(64, "1"), xlsx), "error@64: formula nests deeper than 64 levels");
    // One more parenthesis moves the error to 0: the count refuses the formula as a whole, not at
    // the place where it gets too deep.
    EXPECT_EQ(parsed(nested(65, "1"), xlsx), "error@0: formula nests deeper than 64 levels");
    // 65 "(" anywhere count, even after they were closed.
    std::string spread;
    for (int i = 0; i < 65; ++i) spread += "(";
    EXPECT_EQ(parsed(spread + "1" + std::string(65, ')'), xlsx), "error@0: formula nests deeper than 64 levels");
    // Array constants count as levels too: their elements may be ranges
    // whose ends open further constants.
    std::string arrays;
    // Each piece is three tokens, so the 64th brace is token 63 * 3 = 189, the offset expected
    // below.
    for (int i = 0; i < 1000; ++i) arrays += "{1:";
    EXPECT_EQ(parsed(arrays, xlsx), "error@189: formula nests deeper than 64 levels");
    // Long chains of one precedence do not deepen the nesting...
    std::string chain = "1";
    // Each +1 puts one node on top of the tree so far; 2,000 of them over a leaf of height 1 give
    // 2,001.
    for (int i = 0; i < 2000; ++i) chain += "+1";
    EXPECT_EQ(parseFormulaStrict(chain, xlsx).height(), 2001u);
    // ...but the tree's height is bounded, so a 100,000-term chain is refused
    // rather than built into a tree every later walk would recurse through.
    for (const char* op : {"+", "%", ":", " "}) {
        std::string longChain = "A1";
        const int terms = op[0] == '+' ? 100'000 : 10'000;
        // Percent is postfix and takes no right operand, so its chain is A1 followed by percent
        // signs alone.
        for (int i = 0; i < terms; ++i) longChain += std::string(op) + (op[0] == '%' ? "" : "A1");
        const std::string result = parsed(longChain, xlsx);
        // The output is cut to 80 characters because an unexpected success would print the entire
        // tree.
        EXPECT_NE(result.find("formula nests deeper than 4096 levels"), std::string::npos) << op << result.substr(0, 80);
        if (op[0] != '+') continue;
        const FormulaExpr lenient = parseFormula(longChain, xlsx);
        EXPECT_TRUE(lenient.isUnparsed());
        EXPECT_EQ(formulaText(lenient, xlsx), longChain);
    }
}

// The longest chains the bound lets through, of every operator that chains
// without nesting: parsed, printed, rewritten, compared, hashed and released
// on a thread with a 2 MiB stack (a quarter of the usual default).
TEST(FormulaParser, TreesAtTheHeightBoundFitOnASmallStack) {
    // A leaf has height 1 and each link adds one, so this many links reach the bound exactly.
    const int terms = int(FormulaExpr::maxHeight) - 1;
    std::vector<std::string> chains;
    for (const char* glue : {"+", ":", " ", "%", ","}) {
        // In xlsx a comma means union only inside parentheses, so that chain needs a pair around
        // it.
        std::string text = glue[0] == ',' ? "(A1" : "A1";
        for (int i = 0; i < terms; ++i) text += glue[0] == '%' ? std::string("%") : glue + std::string("A1");
        if (glue[0] == ',') text += ")";
        chains.push_back(text);
    }
    formula_test::runWithStack(2 * 1024 * 1024, [&] {
        for (const auto& text : chains) {
            const FormulaExpr tree = parseFormulaStrict(text, xlsx);
            // A lower tree would prove nothing about the bound, so a wrong height ends the loop.
            // ASSERT_EQ returns from this lambda only, not from the test.
            ASSERT_EQ(tree.height(), FormulaExpr::maxHeight) << text.substr(0, 8);
            EXPECT_EQ(formulaText(tree, xlsx), text);
            EXPECT_EQ(parseFormulaStrict(formulaText(tree, ods), ods), tree);
            // Shifting by 1 and then by -1 must cancel out.
            const FormulaExpr moved = tree.shiftReferences(1, FormulaExpr::Axis::rows, 1);
            EXPECT_EQ(moved.shiftReferences(-1, FormulaExpr::Axis::rows, 1), tree);
            // None of these references names a sheet, so a rename must leave the tree equal.
            EXPECT_EQ(tree.renameSheetReferences("A", "B"), tree);
            EXPECT_EQ(tree.transformReferences([](const FormulaExpr& e) { return e; }).hash(), tree.hash());
            // The percent chain holds a single A1; the others hold one for each link plus the
            // first.
            EXPECT_EQ(tree.referenceLeaves().size(), text.find('%') != std::string::npos ? 1u : std::size_t(terms) + 1);
            EXPECT_TRUE(tree.isExpressible(ods));
            EXPECT_EQ(tree.firstDataTypeFunction(), std::nullopt);
        }
    });
}

// The kept text has already lost its of:= or leading equals signs, however many: ==SUM( is stored
// as SUM(.
TEST(FormulaParser, LenientParseKeepsUnreadableText) {
    EXPECT_EQ(sexpr(parseFormula("of:=SUM([.A1:.B2])", ods)), "SUM(range(A1, B2))");
    const FormulaExpr bad = parseFormula("of:=SUM(", ods);
    EXPECT_TRUE(bad.isUnparsed());
    EXPECT_EQ(bad.text(), "SUM(");
    EXPECT_EQ(bad.dialect(), ods);
    EXPECT_EQ(parseFormula("", xlsx), FormulaExpr::unparsed("", xlsx));
    EXPECT_EQ(parseFormula("=", xlsx), FormulaExpr::unparsed("", xlsx));
    EXPECT_EQ(parseFormula("==SUM(", xlsx), FormulaExpr::unparsed("SUM(", xlsx));
}

// The dialect decides some names: acot gains _xlfn. when read from ods, but a bare ACOT from xlsx
// stays bare. FILTER and JIS are rewritten even from xlsx.
TEST(FormulaParser, FunctionNamesAreStoredInTheirXlsxForm) {
    runCases({
        {"FORMULA([.A1])", ods, "_xlfn.FORMULATEXT(A1)"},
        {"legacy.normsinv(0.5)", ods, "NORMSINV(0.5)"},
        {"acot(1)", ods, "_xlfn.ACOT(1)"},
        {"ACOT(1)", xlsx, "ACOT(1)"},
        {"_xlfn.acot(1)", xlsx, "_xlfn.ACOT(1)"},
        {"filter(A1:A3,B1:B3)", xlsx, "_xlfn._xlws.FILTER(range(A1, A3), range(B1, B3))"},
        {"JIS(\"a\")", xlsx, "DBCS(\"a\")"},
    });
}
