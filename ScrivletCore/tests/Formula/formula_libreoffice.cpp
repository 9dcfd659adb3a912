// The engine against a golden table of formulas and the values LibreOffice
// Calc computed for them (data/libreoffice-oracle.tsv, made once by
// oracles/make_libreoffice_oracle.py). Where the engine departs from
// LibreOffice on purpose the table gives the engine's value and the reason.

#include "ScrivletCore/Formula/FormulaEvaluator.h"

#include "FormulaTestSupport.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scrivlet;
using namespace formulatest;

namespace {

// One row to check, already settled to what the engine must show: where a row records a departure,
// kind and text hold the engine's value and not LibreOffice's.
struct GoldenCase {
    QString address;
    QString formula;
    QString kind;  // number, string, boolean or error
    QString text;
    QString reason;  // why the engine departs from LibreOffice; empty when it agrees
};

// Both parts come from one pass over the table, so each case's formula already stands in the first
// sheet at the case's address.
struct Golden {
    FormulaWorkbook workbook;
    std::vector<GoldenCase> cases;
};

// Grows the rows and the one row's columns as needed, so lines may come in any order; a second
// line for the same address replaces the first. A failed ASSERT leaves only this function, and the
// caller goes on with the next line.
void place(FormulaWorkbook::Sheet& sheet, const QString& address, FormulaWorkbook::Content content) {
    const std::optional<FormulaParser::CellAddress> a = FormulaParser::parseCellAddress(address);
    ASSERT_TRUE(a) << address.toStdString();
    if (sheet.cells.size() <= size_t(a->row))
        sheet.cells.resize(size_t(a->row) + 1);
    auto& row = sheet.cells[size_t(a->row)];
    if (row.size() <= size_t(a->column))
        row.resize(size_t(a->column) + 1);
    row[size_t(a->column)] = std::move(content);
}

// A kind not named here counts as text, which is how "string" gets through. A formula that does
// not parse is stored as an empty expression, and such a cell evaluates to "#ERROR!".
FormulaWorkbook::Content dataContent(const QString& kind, const QString& content) {
    if (kind == u"number")
        return FormulaWorkbook::Content::literal(FormulaValue::number(content.toDouble()));
    if (kind == u"boolean")
        return FormulaWorkbook::Content::literal(FormulaValue::boolean(content == u"TRUE"));
    if (kind == u"formula")
        return FormulaWorkbook::Content::formula(FormulaParser::parseExpression(content));
    return FormulaWorkbook::Content::literal(FormulaValue::string(content));
}

Golden readGolden() {
    Golden g;
    // Both sheets must exist before the first line is read, because data lines index them
    // directly; a sheet name other than "Sheet1" goes to the second.
    g.workbook.sheets = {{QStringLiteral("Sheet1"), {}, {}}, {QStringLiteral("Sheet2"), {}, {}}};
    QFile file(QStringLiteral(OB_TEST_DATA_DIR "/libreoffice-oracle.tsv"));
    // ASSERT cannot be used in a function that returns a value. A file that does not open reads as
    // empty, and the test then stops at its check for cases.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(u'\t');
        // Only empty lines are skipped, not empty fields, so a data line with empty content still
        // has its five fields.
        if (f[0] == u"data" && f.size() == 5) {
            place(g.workbook.sheets[f[1] == u"Sheet1" ? 0 : 1], f[2], dataContent(f[3], f[4]));
        } else if (f[0] == u"case" && f.size() >= 5) {
            GoldenCase c{f[1], f[2], f[3], f[4], {}};
            // Eight fields mean a departure: fields 5 and 6 replace the kind and value in 3 and 4,
            // and field 7 is the reason.
            if (f.size() == 8)
                c = {f[1], f[2], f[5], f[6], f[7]};
            place(g.workbook.sheets[0], c.address,
                  FormulaWorkbook::Content::formula(FormulaParser::parseExpression(c.formula)));
            g.cases.push_back(c);
        } else {
            ADD_FAILURE() << "unreadable line: " << line.toStdString();
        }
    }
    return g;
}

// LibreOffice writes 15 significant digits, and percentages with their "%".
bool numberAgrees(double ours, const QString& expected) {
    // parseNumber refuses "inf", and the difference of two infinities is NaN, so infinity needs
    // its own comparison.
    if (expected == u"inf")
        return ours == std::numeric_limits<double>::infinity();
    const std::optional<double> e = FormulaValue::parseNumber(expected);
    if (!e)
        return false;
    // The tolerance is relative. For 1/3 against 0.333333333333333 the gap is about 3.3e-16 and
    // the limit about 3.3e-15. An expected 0 admits only 0, since the limit then shrinks with our
    // own value.
    return ours == *e || std::fabs(ours - *e) <= 1e-14 * std::max(std::fabs(*e), std::fabs(ours));
}

std::string kindOf(const FormulaValue& v) {
    // Indexed by the numeric value of the kind, so the order must follow the enumeration.
    static const char* const kinds[] = {"number", "string", "boolean", "error", "blank"};
    return kinds[int(v.kind())];
}

}  // namespace

TEST(FormulaLibreOffice, FormulasGiveTheValuesLibreOfficeCalcComputes) {
    Golden golden = readGolden();
    ASSERT_FALSE(golden.cases.empty());
    std::vector<GoldenCase> cases = golden.cases;
    FormulaEvaluator evaluator(std::move(golden.workbook), 4);
    QSet<QString> errorsShown;
    for (const GoldenCase& c : cases) {
        const std::optional<FormulaParser::CellAddress> a = FormulaParser::parseCellAddress(c.address);
        const FormulaValue v = evaluator.value(0, a->row, a->column);
        const std::string context = "=" + c.formula.toStdString() + " in " + c.address.toStdString() +
                                    (c.reason.isEmpty() ? "" : " (departs: " + c.reason.toStdString() + ")");
        // The kind is compared on its own because the number 1 and the string "1" have the same
        // text.
        EXPECT_EQ(kindOf(v), c.kind.toStdString()) << context << ", shows " << v.asText().toStdString();
        if (v.isNumber())
            EXPECT_TRUE(numberAgrees(v.numberValue(), c.text))
                << context << ": expected " << c.text.toStdString() << ", got " << v.asText().toStdString();
        else
            EXPECT_EQ(v.asText(), c.text) << context;
        if (v.isError())
            errorsShown.insert(v.asText());
    }
    // Every error value, cycles included, appears in the table.
    EXPECT_EQ(errorsShown.size(), 8);
    EXPECT_TRUE(errorsShown.contains(QStringLiteral("#CYCLE!")));
}
