// Opening, editing with formulas, saving and reopening, with the saved xlsx
// read back by openpyxl (stored formulas and values); skipped without it.
#include "SheetTestSupport.h"

#include <QFileInfo>
#include <QProcess>

using namespace orvel;
using namespace orvel::test;

namespace {

class SheetRoundTripTest : public SheetBufferTest {
protected:
    // Writes a two-sheet workbook, opens it, edits both sheets with formulas and saves it.
    QString editedWorkbook() {
        razad::Workbook workbook;
        workbook.sheets.modify(0, [](razad::Sheet& sheet) {
            sheet.setValue(razad::CellValue::integer(3), 1, 1);
            sheet.setValue(razad::CellValue::text("kept"), 1, 2);
        });
        workbook.addSheet("Data");
        const QString path = pathOf(QStringLiteral("round.xlsx"));
        writeBytes(path, workbookBytes(workbook, SpreadsheetFormat::xlsx));

        auto buffer = makeBuffer();
        openAndWait(*buffer, path);
        EXPECT_FALSE(buffer->loadError());
        buffer->setCells({{2, 1, QStringLiteral("4.5")},
                          {3, 1, QStringLiteral("=SUM(A1:A2)")},
                          {3, 2, QStringLiteral("=A3*2")},
                          {4, 1, QStringLiteral("TRUE")}});
        buffer->selectSheet(1);
        buffer->setCellText(1, 1, QStringLiteral("=Sheet1!A3+1"));
        buffer->selectSheet(0);
        EXPECT_EQ(buffer->displayText(3, 2), QStringLiteral("15"));
        EXPECT_EQ(buffer->save(), std::nullopt);
        return path;
    }

    static QString run(const QString& program, const QStringList& arguments, int* exitCode) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            *exitCode = -1;
            return {};
        }
        *exitCode = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
};

TEST_F(SheetRoundTripTest, ASavedWorkbookReopensWithItsValuesAndFormulas) {
    const QString path = editedWorkbook();
    auto reopened = makeBuffer();
    openAndWait(*reopened, path);
    ASSERT_FALSE(reopened->loadError());
    EXPECT_FALSE(reopened->isDirty());
    EXPECT_EQ(reopened->workbook().sheetNames(), (std::vector<std::string>{"Sheet1", "Data"}));
    EXPECT_EQ(reopened->inputText(3, 1), QStringLiteral("=SUM(A1:A2)"));
    EXPECT_EQ(reopened->displayText(3, 1), QStringLiteral("7.5"));
    EXPECT_EQ(reopened->displayText(3, 2), QStringLiteral("15"));
    EXPECT_EQ(reopened->displayText(1, 2), QStringLiteral("kept"));
    EXPECT_EQ(reopened->displayText(4, 1), QStringLiteral("TRUE"));
    reopened->selectSheet(1);
    EXPECT_EQ(reopened->inputText(1, 1), QStringLiteral("=Sheet1!A3+1"));
    EXPECT_EQ(reopened->displayText(1, 1), QStringLiteral("8.5"));
}

TEST_F(SheetRoundTripTest, OpenpyxlReadsTheSameValuesAndFormulas) {
    const QString python = QStringLiteral("/usr/bin/python3");
    int code = 0;
    run(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}, &code);
    if (code != 0)
        GTEST_SKIP() << "openpyxl is not installed";
    const QString path = editedWorkbook();
    const QString script = QStringLiteral(
        "import openpyxl,sys\n"
        "book=openpyxl.load_workbook(sys.argv[1])\n"
        "print(book.sheetnames)\n"
        "s=book['Sheet1']\n"
        "print([s[c].value for c in ('A1','B1','A2','A3','B3','A4')])\n"
        "print(book['Data']['A1'].value)\n");
    const QString out = run(python, {QStringLiteral("-c"), script, path}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("['Sheet1', 'Data']\n"
                                  "[3, 'kept', 4.5, '=SUM(A1:A2)', '=A3*2', True]\n"
                                  "=Sheet1!A3+1\n"));
}

}  // namespace
