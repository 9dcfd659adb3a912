/*
 * Follows formulas in Markdown tables from the document's text to the values shown for them. Most
 * tests build a document as a string, evaluate it and look at the results by index, in document
 * order; a result ties a value to its link's range, its sheet and its cell. Others cover the
 * conversion between typed and stored formulas, the table ranges left over after an edit, and the
 * cached evaluation that threads share. The costs table serves as common fixture: its formula
 * gives 10, and other tables reach it as Sheet0.
 */
#include "ScrivletCore/Formula/MarkdownFormulas.h"

#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <vector>

using namespace scrivlet;
namespace MF = MarkdownFormulas;

namespace scrivlet::MarkdownFormulas {
// Stands in the result type's own namespace so that GoogleTest finds it by argument-dependent
// lookup.
inline void PrintTo(const FormulaResult& r, std::ostream* os) {
    *os << "{" << r.range.location << "+" << r.range.length << " " << r.formula.toStdString() << " = "
        << r.value.toStdString() << (r.isError ? " (error)" : "") << " " << r.sheet.toStdString() << "!"
        << r.cell.toStdString() << "}";
}
}  // namespace scrivlet::MarkdownFormulas

namespace {

// With false, row 1 is the first line under the delimiter row; with true it is the header.
const MF::Options standard{4, false};

// B1 holds 5, so the formula in B2 gives 10.
const QString costs = QStringLiteral(
    "| Item | Cost |\n"
    "|---|---|\n"
    "| A | 5 |\n"
    "| B | [?](#B1*2) |\n");

QList<MF::FormulaResult> results(const QString& text, MF::Options options = standard) {
    return MF::evaluate(text, options);
}

}  // namespace

TEST(MarkdownFormulas, AFormulaCellShowsItsValueAtItsLink) {
    const QList<MF::FormulaResult> r = results(costs);
    ASSERT_EQ(r.size(), 1);
    const qsizetype link = costs.indexOf(u"[?](#B1*2)");
    // The range covers the whole link, from "[" to ")": three characters for the label, two for
    // "(#", four for the formula and one for the closing parenthesis make 10.
    EXPECT_EQ(r[0], (MF::FormulaResult{{link, 10}, "B1*2", "10", false, "Sheet0", "B2"}));
    EXPECT_EQ(costs.mid(r[0].range.location, r[0].range.length), "[?](#B1*2)");

    const std::shared_ptr<const MF::Evaluation> e = MF::Evaluation::make(costs, standard);
    const qint64 lineStart = costs.indexOf(u"| B |");
    // The outer key is the offset at which the table line starts, the inner one the zero-based
    // column, so 1 is column B.
    EXPECT_EQ(e->cellsByLine.value(lineStart).value(1), r[0]);
    // The range of a table stops before its last line break, hence the size less one.
    EXPECT_EQ(e->formulaTableRanges, (QList<TextRange>{{0, costs.size() - 1}}));
}

TEST(MarkdownFormulas, TheHeaderCanBeTheFirstRow) {
    const QList<MF::FormulaResult> r = results(costs, {4, true});
    ASSERT_EQ(r.size(), 1);
    // Counting the header moves the formula down to B3, and B1 is now the text "Cost", which
    // cannot be multiplied.
    EXPECT_EQ(r[0].cell, "B3");
    EXPECT_EQ(r[0].value, "#VALUE!");
    EXPECT_TRUE(r[0].isError);
}

TEST(MarkdownFormulas, TablesAreNamedByTheCommentAboveThem) {
    // The name is trimmed, and other text on the comment's line does not matter. The comment has
    // to open and close on the line right above the table; with a blank line between, an empty
    // name or a missing end, the table falls back to its number.
    const struct {
        QString text;
        const char* sheet;
    } cases[] = {
        {"<!-- Costs -->\n" + costs, "Costs"},    {"Intro <!--  Costs  --> more\n" + costs, "Costs"},
        {"<!-- Costs -->\n\n" + costs, "Sheet0"}, {"<!--    -->\n" + costs, "Sheet0"},
        {"<!-- Costs\n" + costs, "Sheet0"},       {"--> <!-- x\n" + costs, "Sheet0"},
    };
    for (const auto& c : cases) {
        const QList<MF::FormulaResult> r = results(c.text);
        ASSERT_EQ(r.size(), 1) << c.text.toStdString();
        EXPECT_EQ(r[0].sheet, c.sheet) << c.text.toStdString();
    }
}

TEST(MarkdownFormulas, TablesReachEachOtherBySheetName) {
    // Sheet names match in any case, so totals finds Totals: 10 + 1 = 11, then 11 * 2 = 22. A
    // named table still uses up a number, which makes the third one Sheet2, and its only formula
    // therefore refers to itself.
    const QString text = costs + "\n<!-- Totals -->\n| T |\n|---|\n| [?](#Sheet0!B2+1) |\n| [?](#totals!A1*2) |\n" +
                         "\n| U |\n|---|\n| [x](#Sheet2!A1) |\n";
    const QList<MF::FormulaResult> r = results(text);
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[1].value, "11");
    EXPECT_EQ(r[1].sheet, "Totals");
    EXPECT_EQ(r[2].value, "22");
    EXPECT_EQ(r[3].sheet, "Sheet2");
    EXPECT_EQ(r[3].value, "#CYCLE!");
}

TEST(MarkdownFormulas, OnlyRunsWithASeparatorAreTables) {
    // Two-line runs and a run whose second line is a row take no sheet number.
    const QString text = "| a | b |\n|---|---|\n\n| x | y |\n| 1 | 2 |\n| 3 | 4 |\n\n" + costs +
                         "\n```\n| c |\n|---|\n| [?](#1+1) |\n```\n";
    const QList<MF::FormulaResult> r = results(text);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].sheet, "Sheet0");
    // The table between the code fences is evaluated like any other and takes the next number.
    EXPECT_EQ(r[1].sheet, "Sheet1");
    EXPECT_EQ(r[1].value, "2");

    // A delimiter row of fewer cells than its header, or of cells that are not
    // dashes, makes a paragraph, as the editor shows it: no sheet number either.
    // A pipe line right above the header is a paragraph line of its own; the
    // table under it still computes.
    {
        const QList<MF::FormulaResult> found = results("| x |\n" + costs);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].value, "10");
        EXPECT_EQ(found[0].cell, "B2");
    }
    for (const char* separator : {"| --- |", "| x | y |", "| --- | ab |"}) {
        const QString typed = QStringLiteral("| a | b |\n%1\n| 1 | 2 |\n\n").arg(QLatin1String(separator)) + costs;
        const QList<MF::FormulaResult> found = results(typed);
        ASSERT_EQ(found.size(), 1) << separator;
        EXPECT_EQ(found[0].sheet, "Sheet0") << separator;
    }
}

TEST(MarkdownFormulas, CellsSplitAtUnescapedPipes) {
    const QString text = "| h1 | h2 |\n|---|---|\n| a \\| b | [?](#A1) |\n";
    const QList<MF::FormulaResult> r = results(text);
    ASSERT_EQ(r.size(), 1);
    // An escaped pipe does not split the cell, and its backslash stays in the value.
    EXPECT_EQ(r[0].value, "a \\| b");
    EXPECT_EQ(r[0].cell, "B1");
    // Text before the first pipe, or no closing pipe, makes no table line.
    EXPECT_TRUE(results("x | h |\n|---|\n| [?](#1) |\n").isEmpty());
    EXPECT_TRUE(results("| h |\n|---|\n| [?](#1)\n").isEmpty());
    // Spaces and tabs outside the outer pipes are allowed.
    EXPECT_EQ(results("  | h |  \n\t|---|\n | [?](#1) |\t\n").size(), 1);
}

TEST(MarkdownFormulas, WhatComputesAndWhatGivesAResult) {
    const QString text =
        "| a | b | c | d |\n|---|---|---|---|\n| 5 | =A1+1 | [x](#intro) | [?](#B1*2) |\n"
        "| [?](#A1>5) | =A1>2 | [?](#1+) | [?](#A2) |\n";
    // Only links that hold an expression give results. The typed =A1+1 gives none, yet it
    // computes: A1 is 5, B1 is 6 and D1 is 12. The targets intro and 1+ are not expressions, so
    // those two links are left out.
    const QList<MF::FormulaResult> r = results(text);
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].cell, "D1");
    EXPECT_EQ(r[0].value, "12");
    EXPECT_EQ(r[1].cell, "A2");
    // A comparison in a link is evaluated, although formula() does not accept it as a formula.
    EXPECT_EQ(r[1].value, "FALSE");
    EXPECT_EQ(r[1].formula, "A1>5");
    EXPECT_EQ(r[2].cell, "D2");
    EXPECT_EQ(r[2].value, "FALSE");

    // No "](#" anywhere: nothing is evaluated, typed formulas included.
    const std::shared_ptr<const MF::Evaluation> none =
        MF::Evaluation::make(u"| a |\n|---|\n| =1+1 |\n| =A1 |\n", standard);
    EXPECT_TRUE(none->results.isEmpty());
    EXPECT_TRUE(none->cellsByLine.isEmpty());
    EXPECT_TRUE(none->formulaTableRanges.isEmpty());
}

TEST(MarkdownFormulas, ResultsAreRoundedForDisplayButLiteralsKeepTheirText) {
    const QString text =
        "| a | b | c |\n|---|---|---|\n| 007 | 12.50% | [?](#A1&\"/\"&B1) |\n| [?](#2/3) | [?](#A1*1) | "
        "[?](#0.1+0.2) |\n| 0.123456789 | [?](#A3) | [?](#B1*1) |\n";
    const QList<MF::FormulaResult> r = results(text);
    ASSERT_EQ(r.size(), 6);
    // A reference takes the value of a literal, not its spelling: 007 joins as 7 and 12.50% as
    // 0.125.
    EXPECT_EQ(r[0].value, "7/0.125");
    EXPECT_EQ(r[1].value, "0.66667");
    EXPECT_EQ(r[2].value, "7");
    EXPECT_EQ(r[3].value, "0.3");
    // The literal 0.123456789 keeps its digits in its own cell; only the formula that refers to it
    // shows five places.
    EXPECT_EQ(r[4].value, "0.12346");
    EXPECT_EQ(r[5].value, "0.125");
    // The literal cells themselves are no results: the editor shows their own text.
    for (const MF::FormulaResult& result : r)
        EXPECT_NE(result.cell, "A1");
}

TEST(MarkdownFormulas, TypedFormulasBecomeLinks) {
    // A formula that parses loses the blanks around the cell but keeps those after the "=".
    // Whatever does not parse comes back unchanged, blanks included. The comparison A1>5 is stored
    // only in parentheses, and text with a line break stays as typed, since a table row is a
    // single line.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"=SUM(A1:A2)", "[?](#SUM(A1:A2))"},
        {"  =A1 ", "[?](#A1)"},
        {"= A1 + 1", "[?](# A1 + 1)"},
        {"=(A1>5)", "[?](#(A1>5))"},
        {"==A1", "==A1"},
        {"=", "="},
        {"=SUM(", "=SUM("},
        {"hello", "hello"},
        {"=A1>5", "=A1>5"},
        {" =SUM( ", " =SUM( "},
        {"=1+\n2", "=1+\n2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MF::cellSource(QString::fromUtf8(c.typed)), c.stored) << c.typed;
}

TEST(MarkdownFormulas, ReadsTheFormulaOutOfACell) {
    EXPECT_EQ(MF::formula(u"  [?](#A1+1)  "), "A1+1");
    EXPECT_EQ(MF::formula(u"[?](#SUM(A1:A2))"), "SUM(A1:A2)");
    // The formula runs to the cell's last ")".
    EXPECT_FALSE(MF::formula(u"[label](#SUM(A1:A2)) and (x)"));
    // Here the last ")" is the link's own, so the text after it is ignored; in the case above, the
    // formula would run on to the x and not parse.
    EXPECT_EQ(MF::formula(u"[label](#SUM(A1:A2)) and (x"), "SUM(A1:A2)");
    EXPECT_FALSE(MF::formula(u"[?](#1+)"));
    EXPECT_FALSE(MF::formula(u"[?](#A1>5)"));
    EXPECT_FALSE(MF::formula(u"plain"));
    EXPECT_TRUE(MF::isFormula(u"(A1>5)"));
    EXPECT_FALSE(MF::isFormula(u"A1>5"));
}

TEST(MarkdownFormulas, ListsOnlyTablesWithResultsAndTheParagraphsAwayFromAnEdit) {
    const QString plain = "| p |\n|---|\n| 1 |\n";
    const QString second = "| s |\n|---|\n| [?](#Sheet0!B2) |\n";
    const QString text = costs + "\n" + plain + "\n" + second;
    const std::shared_ptr<const MF::Evaluation> e = MF::cachedEvaluation(text);
    const qsizetype secondStart = text.indexOf(second);
    ASSERT_EQ(e->formulaTableRanges.size(), 2);
    EXPECT_EQ(e->formulaTableRanges[1], (TextRange{secondStart, second.size() - 1}));
    // Compares pointers: asking again for the same text must return the same object.
    EXPECT_EQ(MF::cachedEvaluation(text), e);

    // The edit lies in the first table, so only the second comes back. These ranges include the
    // closing line break, which formulaTableRanges leaves out.
    EXPECT_EQ(MF::formulaTableParagraphRanges(text, {2, 3}), (QList<TextRange>{{secondStart, second.size()}}));
    EXPECT_EQ(MF::formulaTableParagraphRanges(text, {secondStart, 1}), (QList<TextRange>{{0, costs.size()}}));
    // An empty range at a table's start touches nothing, so both tables are listed.
    EXPECT_EQ(MF::formulaTableParagraphRanges(text, {secondStart, 0}).size(), 2);
    EXPECT_EQ(MF::formulaTableParagraphRanges(text, {0, text.size()}).size(), 0);
}

// Many threads asking for two documents in turn all get whole evaluations, and
// equal texts share one.
TEST(MarkdownFormulas, TheCachedEvaluationIsSharedBetweenThreads) {
    const QString first = costs;
    const QString second = costs + "\n| t |\n|---|\n| [?](#Sheet0!B2*3) |\n";
    // The threads only count mismatches, and the check is made once all have finished.
    std::atomic<int> wrong{0};
    std::vector<QThread*> threads;
    for (int t = 0; t < 8; ++t) {
        // The loop variable is captured by value because it changes while the threads run; the
        // captured references stay valid because every thread is waited for below.
        threads.push_back(QThread::create([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Neighbouring threads ask for different documents at the same step, so the two
                // texts keep competing for the cache.
                const bool odd = (i + t) % 2;
                const auto e = MF::cachedEvaluation(odd ? second : first);
                // The documents differ in both the number of results and the last value, 10
                // against 10 * 3 = 30, so an evaluation of the wrong text is noticed.
                if (e->results.size() != (odd ? 2 : 1) || e->results.back().value != (odd ? "30" : "10"))
                    ++wrong;
            }
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        // Destroying a QThread that still runs aborts the program, so each is waited for first.
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(wrong, 0);
}
