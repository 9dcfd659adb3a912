// The tab's live values against a table of formulas over typed cells and the
// values LibreOffice Calc computed for them (data/live-values-oracle.tsv, made
// by oracles/make_live_values_oracle.py). The cells reach the tab as a file
// holds them: dates, times, numbers, texts, truth values and errors typed as
// such, formulas without cached results. Where the tab departs from
// LibreOffice the table names the engine's rule and gives the tab's value.
#include "SheetTestSupport.h"

#include "RazadUved/Model/DateCellValues.h"

#include <QStringList>

#include <cmath>

using namespace orvel;
using namespace orvel::test;

namespace {

struct OracleCase {
    QString address;
    QString formula;
    QString kind;
    QString text;
    QString rule;  // why the tab departs from LibreOffice; empty when it agrees
};

razad::CellValue typedValue(const QString& kind, const QString& content) {
    const std::string text = content.toStdString();
    if (kind == u"number")
        return razad::CellValue::number(*razad::Decimal::parse(text));
    if (kind == u"boolean")
        return razad::CellValue::boolean(content == u"TRUE");
    if (kind == u"error")
        return razad::CellValue::error(text);
    if (kind == u"date" || kind == u"datetime" || kind == u"time") {
        const std::optional<razad::CellValue> value = razad::parseISOCellValue(text);
        EXPECT_TRUE(value) << text;
        return value.value_or(razad::CellValue::text(text));
    }
    return razad::CellValue::text(text);
}

// LibreOffice writes 15 significant digits.
bool numberAgrees(const QString& shown, const QString& expected) {
    bool read = false;
    bool wanted = false;
    const double ours = shown.toDouble(&read);
    const double theirs = expected.toDouble(&wanted);
    return read && wanted && (ours == theirs || std::fabs(ours - theirs) <= 1e-14 * std::fabs(theirs));
}

class LiveValuesOracleTest : public SheetBufferTest {};

TEST_F(LiveValuesOracleTest, FormulasOverTypedCellsShowTheValuesLibreOfficeComputes) {
    QFile file(QStringLiteral(OB_TEST_DATA_DIR "/live-values-oracle.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    razad::Workbook workbook;
    std::vector<OracleCase> cases;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(u'\t');
        if (f[0] == u"data" && f.size() == 4) {
            workbook.sheets.modify(0, [&](razad::Sheet& sheet) {
                sheet.setValue(typedValue(f[2], f[3]), f[1].toStdString());
            });
        } else if (f[0] == u"case" && f.size() >= 5) {
            OracleCase c{f[1], f[2], f[3], f[4], {}};
            if (f.size() == 8)
                c = {f[1], f[2], f[5], f[6], f[7]};
            workbook.sheets.modify(0, [&](razad::Sheet& sheet) {
                sheet.setValue(razad::CellValue::formula(c.formula.toStdString(), razad::SheetFormat::xlsx),
                               c.address.toStdString());
            });
            cases.push_back(c);
        } else {
            ADD_FAILURE() << "unreadable line: " << line.toStdString();
        }
    }
    ASSERT_GE(cases.size(), 40u);

    const QString path = pathOf(QStringLiteral("typed.xlsx"));
    writeBytes(path, workbookBytes(workbook, SpreadsheetFormat::xlsx));
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError());
    ASSERT_TRUE(buffer->canLiveEvaluate());
    for (const OracleCase& c : cases) {
        const auto ref = razad::CellRef::fromA1(c.address.toStdString());
        const QString shown = buffer->displayText(ref->row, ref->column);
        const std::string context = "=" + c.formula.toStdString() + " in " + c.address.toStdString() +
                                    (c.rule.isEmpty() ? "" : " (the engine's rule: " + c.rule.toStdString() + ")");
        if (c.kind == u"number")
            EXPECT_TRUE(numberAgrees(shown, c.text))
                << context << ": expected " << c.text.toStdString() << ", shows " << shown.toStdString();
        else
            EXPECT_EQ(shown, c.text) << context;
    }
}

}  // namespace
