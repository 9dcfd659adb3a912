/*
 * Checks the formula tree itself: equality and hashing, queries about references and functions,
 * accessors used on the wrong kind, and great depth. Trees come from the FormulaExpr factories
 * where the exact shape matters, and from xl, which runs the strict xlsx parser, where a whole
 * formula is easier to read.
 */
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace razad;
using formula_test::sexpr;

namespace {

// The text must be a valid decimal, as the parse result is dereferenced unchecked.
FormulaExpr num(const char* text) { return FormulaExpr::number(*Decimal::parse(text)); }
// A mistyped formula throws here instead of yielding an unparsed node that a test might compare by
// accident.
FormulaExpr xl(std::string_view text) { return parseFormulaStrict(text, SheetFormat::xlsx); }
FormulaExpr a1(std::optional<std::string> sheet = std::nullopt) { return FormulaExpr::ref({1, 1}, std::move(sheet)); }

}  // namespace

TEST(FormulaTree, EqualityAndHashAgree) {
    // Numbers compare by value, so trailing zeros do not count, and the hash has to follow.
    EXPECT_EQ(num("2"), num("2.000"));
    EXPECT_EQ(num("2").hash(), num("2.000").hash());
    EXPECT_NE(FormulaExpr::string("a"), FormulaExpr::string("A"));
    EXPECT_NE(xl("sum(1)"), FormulaExpr::call("sum", {num("1")}));  // the parser stores SUM
    EXPECT_NE(FormulaExpr::call("SUM", {a1()}), FormulaExpr::call("SUM", {a1(), FormulaExpr::missing()}));
    EXPECT_NE(a1(), a1("Sheet1"));
    EXPECT_NE(FormulaExpr::ref({1, 1}, std::nullopt, true, false), a1());
    // The same three numbers split as 2 + 1 and as 1 + 2: row boundaries are part of equality.
    EXPECT_NE(FormulaExpr::array({{num("1"), num("2")}, {num("3")}}),
              FormulaExpr::array({{num("1")}, {num("2"), num("3")}}));
    EXPECT_NE(FormulaExpr::range(a1(), a1()), a1());
    EXPECT_EQ(FormulaExpr::missing(), FormulaExpr());
    EXPECT_NE(FormulaExpr::missing(), FormulaExpr::string(""));
    EXPECT_NE(FormulaExpr::unparsed("X(", SheetFormat::xlsx), FormulaExpr::unparsed("X(", SheetFormat::ods));
    EXPECT_NE(FormulaExpr::column(1), FormulaExpr::row(1));
    // Canonically equivalent texts are equal: e + combining acute and é.
    const FormulaExpr composed = FormulaExpr::name("caf\xC3\xA9", "S\xC3\xA9");
    const FormulaExpr decomposed = FormulaExpr::name("cafe\xCC\x81", "Se\xCC\x81");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hash(), decomposed.hash());
    // Whole formulas: equal trees hash alike and work as set keys.
    std::unordered_set<FormulaExpr> set{xl("SUM(A1:B2)*2"), xl("sum(a1:b2)*2.0"), xl("SUM(A1:B2)*3")};
    // The first two differ only in letter case and in 2 against 2.0, so they collapse into one
    // key.
    EXPECT_EQ(set.size(), 2u);
}

// A spill call passes on the sheet of its argument, but only when it has exactly one. A name gives
// none even though it carries a sheet.
TEST(FormulaTree, ReferenceSheet) {
    const FormulaExpr anchor = FormulaExpr::call("_xlfn.ANCHORARRAY", {a1("Sheet2")});
    EXPECT_EQ(anchor.referenceSheet(), "Sheet2");
    EXPECT_EQ(FormulaExpr::call("_xlfn.ANCHORARRAY", {a1("Sheet2"), a1()}).referenceSheet(), std::nullopt);
    EXPECT_EQ(FormulaExpr::name("X", "Sheet2").referenceSheet(), std::nullopt);
    EXPECT_EQ(FormulaExpr::column(3, "S").referenceSheet(), "S");
    EXPECT_EQ(a1().referenceSheet(), std::nullopt);
}

// Both ends of a range are separate leaves and duplicates stay, so A:A yields two. Names and array
// constants yield nothing.
TEST(FormulaTree, ReferenceLeavesInReadingOrder) {
    std::string leaves;
    for (const auto& leaf : xl("-A1+SUM(B1:C2)").referenceLeaves()) leaves += sexpr(leaf) + " ";
    EXPECT_EQ(leaves, "A1 B1 C2 ");
    leaves.clear();
    for (const auto& leaf : xl("MyName+{1}+A:A+(1:2 3:3)").referenceLeaves()) leaves += sexpr(leaf) + " ";
    EXPECT_EQ(leaves, "col(A) col(A) row(1) row(2) row(3) row(3) ");
}

// A call is looked at before its arguments, and a left operand before the right. The result is in
// upper case even where a hand-built call holds "currency".
TEST(FormulaTree, FirstDataTypeFunction) {
    EXPECT_EQ(xl("SUM(stock(A1))").firstDataTypeFunction(), "STOCK");
    EXPECT_EQ(xl("SUM(A1)").firstDataTypeFunction(), std::nullopt);
    EXPECT_EQ(FormulaExpr::call("currency", {FormulaExpr::call("STOCK", {})}).firstDataTypeFunction(), "CURRENCY");
    EXPECT_EQ(xl("1+CURRENCYCODE(A1)+STOCKH(B1)").firstDataTypeFunction(), "CURRENCYCODE");
}

// One unsupported part at any depth decides for the whole tree, like FILTER inside SUM. The _xlfn.
// prefix alone does not: IFNA passes for ods, CONCAT does not.
TEST(FormulaTree, Expressibility) {
    EXPECT_TRUE(xl("_xlfn.CONCAT(A1)+(A1 MyName)").isExpressible(SheetFormat::xlsx));
    EXPECT_TRUE(xl("_xlfn.CONCAT(A1)").isExpressible(SheetFormat::csv));
    EXPECT_FALSE(xl("_xlfn.CONCAT(A1)").isExpressible(SheetFormat::ods));
    EXPECT_FALSE(xl("1+SUM(FILTER(A1:A3,B1:B3))").isExpressible(SheetFormat::ods));
    EXPECT_FALSE(xl("A1 MyName").isExpressible(SheetFormat::ods));
    EXPECT_TRUE(xl("A1 B1+_xlfn.IFNA(A1,0)").isExpressible(SheetFormat::ods));
}

// Code that walks a tree can therefore read sheet() before looking at the kind, as sexpr does.
TEST(FormulaTree, AccessorsOfOtherCasesGiveEmptyValues) {
    const FormulaExpr n = num("1");
    EXPECT_EQ(n.text(), "");
    EXPECT_EQ(n.sheet(), std::nullopt);
    EXPECT_EQ(n.operand(), FormulaExpr::missing());
    EXPECT_TRUE(n.arguments().empty());
    EXPECT_EQ(FormulaExpr::missing().decimal(), Decimal());
    EXPECT_EQ(FormulaExpr::missing().kind(), FormulaExpr::Kind::missing);
    EXPECT_EQ(allFormulaOps.size(), 17u);
    EXPECT_EQ(formulaOperatorPrecedence(FormulaOp::percent), 60);
}

// A hand-built chain far deeper than the parser allows: copying, comparing,
// hashing and releasing it never recurse, so none of them exhausts the stack.
TEST(FormulaTree, DeepHandBuiltTreesAreComparedHashedAndReleasedWithoutRecursion) {
    auto build = [] {
        FormulaExpr e = num("1");
        for (int i = 0; i < 200'000; ++i) e = FormulaExpr::binary(FormulaOp::add, std::move(e), num("1"));
        return e;
    };
    // Two separate builds, so equality cannot rest on shared nodes.
    FormulaExpr a = build(), b = build();
    // On a thread with a small stack, so a recursive walk would surely fail.
    formula_test::runWithStack(128 * 1024, [&] {
        EXPECT_EQ(a.height(), 200'001u);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.hash(), b.hash());
        // Differs from a only at the root, whose right operand is 2 instead of 1.
        FormulaExpr c = FormulaExpr::binary(FormulaOp::add, a.left(), num("2"));
        EXPECT_FALSE(a == c);
        // Cleared here so that the release runs on the small stack too, not at the end of the test
        // on the main thread.
        a = FormulaExpr();
        b = FormulaExpr();
    });
}
