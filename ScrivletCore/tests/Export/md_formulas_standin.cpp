// The stand-in of the formula engine's Markdown table front end: where results
// lie, how cells are addressed and which cell texts hold a formula.

#include "ScrivletCore/FormulasStandIn/MarkdownFormulas.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using MarkdownFormulas::FormulaResult;

namespace {

// Checks how formulas stored as [?](#...) links in Markdown tables are found, addressed and
// computed. The tests hand whole texts to evaluate and compare the results it lists, then try
// single cell texts with formula. This table serves two of them, which differ only in whether the
// header counts as a row.
const QString costTable = QStringLiteral(
    "| Item | Cost |\n"
    "|---|---|\n"
    "| A | 5 |\n"
    "| B | [?](#B1*2) |\n");

TEST(FormulasStandIn, ResultCoversExactlyTheLinkAndAddressesBodyRowsFromOne) {
    // Body rows count from 1 here, so B1 is 5 and the formula in B2 gives 5*2 = 10.
    const QList<FormulaResult> results = MarkdownFormulas::evaluate(costTable, {4, false});
    ASSERT_EQ(results.size(), 1);
    const FormulaResult& r = results[0];
    EXPECT_EQ(costTable.mid(r.range.location, r.range.length), QStringLiteral("[?](#B1*2)"));
    EXPECT_EQ(r.formula, QStringLiteral("B1*2"));
    EXPECT_EQ(r.value, QStringLiteral("10"));
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.sheet, QStringLiteral("Sheet0"));
    EXPECT_EQ(r.cell, QStringLiteral("B2"));
}

TEST(FormulasStandIn, CountingTheHeaderShiftsRowsAndReadsItsText) {
    // With the header as row 1, B1 is the text Cost, which cannot be multiplied, and the formula's
    // own cell moves to B3.
    const QList<FormulaResult> results = MarkdownFormulas::evaluate(costTable, {4, true});
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].cell, QStringLiteral("B3"));
    EXPECT_EQ(results[0].value, QStringLiteral("#VALUE!"));
    EXPECT_TRUE(results[0].isError);
}

TEST(FormulasStandIn, ValuesErrorsAndNames) {
    // A2 is a typed formula: it yields no result of its own but still counts as 6 in B2, where the
    // absent B3 adds 0. C2 and D2 refer to themselves.
    const QString text = QStringLiteral(
        "<!-- Costs -->\n"
        "| a | b | c | d | e |\n"
        "|---|---|---|---|---|\n"
        "| 3 | [?](#A1/0) | [?](#A1/7) | [?](#SUM(A1:A1)) | [?](#A1&\" kg\") |\n"
        "| =A1*2 | [?](#A2+B3) | [?](#C2) | [?](#D2) | [x](#intro) |\n");
    const QList<FormulaResult> results = MarkdownFormulas::evaluate(text, {4, false});
    QStringList shown;
    // The extra mark flags isError, hence the doubled one after #DIV/0!.
    for (const FormulaResult& r : results)
        shown.append(r.cell + u'=' + r.value + (r.isError ? QStringLiteral("!") : QString()));
    EXPECT_EQ(shown.join(u' ').toStdString(),
              "B1=#DIV/0!! C1=0.42857 D1=#NAME?! E1=3 kg B2=6 C2=#CYCLE!! D2=#CYCLE!!");
    for (const FormulaResult& r : results)
        EXPECT_EQ(r.sheet, QStringLiteral("Costs"));
}

TEST(FormulasStandIn, TextWithoutStoredFormulasGivesNothing) {
    EXPECT_TRUE(MarkdownFormulas::evaluate(QStringLiteral("| a |\n|---|\n| =1+1 |\n"), {4, false}).isEmpty());
    EXPECT_TRUE(MarkdownFormulas::evaluate(QStringLiteral("[?](#1+1)\n"), {4, false}).isEmpty());
}

TEST(FormulasStandIn, FormulaInCell) {
    // Outer spaces and a trailing note are tolerated, but a bare comparison needs its own
    // parentheses and an unfinished expression is no formula.
    const struct {
        const char* cell;
        const char* formula;  // nullptr: none
    } cases[] = {
        {" [?](#A1+1) ", "A1+1"},
        {"[?](#SUM(A1:A2))", "SUM(A1:A2)"},
        {"[?](#A1+1) (note)", "A1+1"},
        {"[?](#(A1>5))", "(A1>5)"},
        {"[?](#A1>5)", nullptr},
        {"[?](#1+)", nullptr},
        {"[x](#intro)", nullptr},
        {"word", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> formula = MarkdownFormulas::formula(QString::fromUtf8(c.cell));
        if (c.formula)
            EXPECT_EQ(formula.value_or(QStringLiteral("<none>")).toStdString(), c.formula) << c.cell;
        else
            EXPECT_FALSE(formula.has_value()) << c.cell;
    }
}

}  // namespace
