// Opening, editing with formulas, saving and reopening, with the saved xlsx
// read back by openpyxl (stored formulas and values) and by LibreOffice
// (shown values and formulas); a peer the set-up installs must be there
// under CI=true, and elsewhere its check is skipped without it.
#include "OutsidePeers.h"
#include "SheetTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <unistd.h>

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

    // Debian's own interpreter, which has openpyxl from the distribution.
    static inline const QString python = QStringLiteral(OB_PYTHON);

    static bool openpyxlInstalled() {
        int code = 0;
        run(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}, &code);
        return code == 0;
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

    // Converts `path` with LibreOffice headless into `outdir` and returns the
    // names of the files it wrote. Its own profile keeps it from handing the
    // job to a running instance (which makes the call wait for that instance),
    // stdin is closed so it never waits on a pipe, and the display settings
    // the tests run under stay away from its front ends. It runs in its own
    // process group because the launcher forks the office process, which a
    // timeout must take down too.
    //
    // With `recalculate`, LibreOffice computes every formula again on load
    // instead of showing the results the file carries.
    QStringList convertWithLibreOffice(const QString& path, const QString& target, const QString& outdir,
                                       bool recalculate = false) {
        QString profile = home.root() + QStringLiteral("/libreoffice");
        if (recalculate) {
            profile += QStringLiteral("-recalculating");
            QDir().mkpath(profile + QStringLiteral("/user"));
            writeBytes(profile + QStringLiteral("/user/registrymodifications.xcu"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                       "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                       "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
                       "oor:op=\"fuse\"><value>0</value></prop></item>\n"
                       "</oor:items>\n");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(QStringLiteral("soffice"),
                      {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                       QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                       QStringLiteral("--convert-to"), target, QStringLiteral("--outdir"), outdir, path});
        if (!process.waitForFinished(150000)) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished();
            ADD_FAILURE() << "LibreOffice did not finish converting to " << target.toStdString();
            return {};
        }
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
        return QDir(outdir).entryList(QDir::Files, QDir::Name);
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
    OB_REQUIRE_PEER(openpyxlInstalled(), "openpyxl");
    int code = 0;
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

TEST_F(SheetRoundTripTest, LibreOfficeShowsTheSameValuesAndFormulas) {
    OB_REQUIRE_PEER(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(), "LibreOffice");
    const QString path = editedWorkbook();

    // Values as LibreOffice shows them, every sheet to its own "round-<sheet>.csv".
    const QString csvFolder = pathOf(QStringLiteral("csv"));
    const QStringList csvFiles = convertWithLibreOffice(
        path, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
        csvFolder);
    ASSERT_EQ(csvFiles, (QStringList{QStringLiteral("round-Data.csv"), QStringLiteral("round-Sheet1.csv")}));
    EXPECT_EQ(readBytes(csvFolder + QStringLiteral("/round-Sheet1.csv")),
              QByteArray("3,kept\n4.5,\n7.5,15\nTRUE,\n"));
    EXPECT_EQ(readBytes(csvFolder + QStringLiteral("/round-Data.csv")), QByteArray("8.5\n"));

    // Formulas as LibreOffice keeps them: its own xlsx of the workbook, read by openpyxl.
    OB_REQUIRE_PEER(openpyxlInstalled(), "openpyxl, to read LibreOffice's formulas,");
    int code = 0;
    const QString xlsxFolder = pathOf(QStringLiteral("resaved"));
    ASSERT_EQ(convertWithLibreOffice(path, QStringLiteral("xlsx"), xlsxFolder),
              QStringList{QStringLiteral("round.xlsx")});
    // LibreOffice stores a logical cell as the formula TRUE(), so the
    // formulas are compared on the formula cells and the values on all.
    const QString script = QStringLiteral(
        "import openpyxl,sys\n"
        "book=openpyxl.load_workbook(sys.argv[1])\n"
        "shown=openpyxl.load_workbook(sys.argv[1],data_only=True)\n"
        "print(book.sheetnames)\n"
        "print([book['Sheet1'][c].value for c in ('A3','B3')],book['Data']['A1'].value)\n"
        "s=shown['Sheet1']\n"
        "print([s[c].value for c in ('A1','B1','A2','A3','B3','A4')],shown['Data']['A1'].value)\n");
    const QString out = run(python, {QStringLiteral("-c"), script, xlsxFolder + QStringLiteral("/round.xlsx")}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(out.toStdString(), "['Sheet1', 'Data']\n"
                                 "['=SUM(A1:A2)', '=A3*2'] =Sheet1!A3+1\n"
                                 "[3, 'kept', 4.5, 7.5, 15, True] 8.5\n");
}

TEST_F(SheetRoundTripTest, SavedFormulasCarryTheValuesTheTabShowsInFullPrecision) {
    OB_REQUIRE_PEER(openpyxlInstalled(), "openpyxl");
    // Results the file computed for other inputs, and formulas the engine cannot evaluate.
    const auto formula = [](const char* text, std::optional<razad::CellValue> cached) {
        return razad::CellValue::formula(text, razad::SheetFormat::xlsx, std::move(cached));
    };
    razad::Workbook workbook;
    workbook.sheets.modify(0, [&](razad::Sheet& sheet) {
        sheet.setValue(razad::CellValue::integer(20), 1, 1);
        sheet.setValue(razad::CellValue::number(*razad::Decimal::parse("2.7")), 2, 1);
        sheet.setValue(formula("A1*2", razad::CellValue::integer(99)), 1, 2);
        sheet.setValue(formula("320000/A2", razad::CellValue::integer(1)), 2, 2);
        sheet.setValue(formula("A1/3", std::nullopt), 3, 2);
        sheet.setValue(formula("NOW()", razad::CellValue::number(*razad::Decimal::parse("46008.25"))), 4, 2);
        sheet.setValue(formula("B1&\"!\"", razad::CellValue::text("old")), 5, 2);
        sheet.setValue(formula("A1>5", razad::CellValue::boolean(false)), 6, 2);
        sheet.setValue(formula("1/(A1-21)", razad::CellValue::integer(0)), 7, 2);
        sheet.setValue(formula("B8+1", razad::CellValue::integer(5)), 8, 2);
    });
    const QString path = pathOf(QStringLiteral("results.xlsx"));
    writeBytes(path, workbookBytes(workbook, SpreadsheetFormat::xlsx));
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError());
    buffer->setCellText(1, 1, QStringLiteral("21"));
    ASSERT_EQ(buffer->save(), std::nullopt);

    int code = 0;
    const QString script = QStringLiteral(
        "import openpyxl,sys\n"
        "s=openpyxl.load_workbook(sys.argv[1],data_only=True).active\n"
        "for r in range(1,9):\n"
        "    v=s.cell(r,2).value\n"
        "    print(type(v).__name__, repr(v))\n");
    const QString out = run(python, {QStringLiteral("-c"), script, path}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(out.toStdString(), "int 42\n"
                                 "float 118518.51851851851\n"
                                 "int 7\n"
                                 "float 46008.25\n"
                                 "str '42!'\n"
                                 "bool True\n"
                                 "str '#DIV/0!'\n"
                                 "NoneType None\n");
    // The same numbers, to the last bit, as the tab holds them; it shows
    // them at 15 significant digits ("118518.518518519").
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    for (int row = 1; row <= 7; ++row) {
        const QString read = lines[row - 1].section(u' ', 1);
        if (lines[row - 1].startsWith(u"int") || lines[row - 1].startsWith(u"float")) {
            EXPECT_EQ(buffer->shownNumber(row, 2), read.toDouble())
                << "B" << row << " shows " << buffer->displayText(row, 2).toStdString();
        }
    }
    EXPECT_EQ(buffer->displayText(2, 2), QStringLiteral("118518.518518519"));
    EXPECT_EQ(buffer->displayText(3, 2), QStringLiteral("7"));
    EXPECT_EQ(buffer->displayText(8, 2), QStringLiteral("#CYCLE!")) << "shown, but no program reads it from a file";
}

// Each comparison the tab shows is the one LibreOffice computes from the
// saved formulas: numbers that agree to 15 significant digits are equal.
// (LibreOffice also rounds a difference of nearly equal numbers to 0; the
// tab's arithmetic stays exact, so no row compares a difference.)
TEST_F(SheetRoundTripTest, ComparisonsOfNumbersAgreeWithLibreOfficeRecalculating) {
    OB_REQUIRE_PEER(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(), "LibreOffice");
    const char* const operands[] = {"=0.1+0.2", "0.3", "=1-0.9", "0.1", "0.30000000000001",
                                    "4503599627370496", "=2^52+1", "=1E-300", "=1.000000000000001E-300"};
    const char* const comparisons[] = {
        "=A1=0.3", "=A1=A2", "=A1<>A2", "=A1<A2", "=A1>A2", "=A1<=A2", "=A1>=A2", "=A3=A4", "=-A1=-A2",
        "=A1=A5", "=A1<A5", "=A6=A7", "=A6<A7", "=A8=0", "=A8=A9",
        "=COUNTIF(A1,0.3)", "=COUNTIF(A1,\">=0.3\")", "=COUNTIF(A1,\"<0.3\")", "=SUMIF(A1,0.3,A2)",
    };
    const QString path = pathOf(QStringLiteral("compare.xlsx"));
    writeBytes(path, workbookBytes(razad::Workbook(), SpreadsheetFormat::xlsx));
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError());
    std::vector<SpreadsheetBuffer::CellUpdate> cells;
    for (std::size_t i = 0; i < std::size(operands); ++i)
        cells.push_back({std::int64_t(i + 1), 1, QString::fromLatin1(operands[i])});
    for (std::size_t i = 0; i < std::size(comparisons); ++i)
        cells.push_back({std::int64_t(i + 1), 2, QString::fromLatin1(comparisons[i])});
    buffer->setCells(cells);
    ASSERT_EQ(buffer->save(), std::nullopt);

    const QString csvFolder = pathOf(QStringLiteral("compared"));
    ASSERT_EQ(convertWithLibreOffice(path, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false"),
                                     csvFolder, true),
              QStringList{QStringLiteral("compare.csv")});
    const QStringList rows =
        QString::fromUtf8(readBytes(csvFolder + QStringLiteral("/compare.csv"))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), qsizetype(std::size(comparisons)));
    for (std::size_t i = 0; i < std::size(comparisons); ++i) {
        EXPECT_EQ(buffer->displayText(std::int64_t(i + 1), 2).toStdString(),
                  rows[qsizetype(i)].section(u',', 1).toStdString())
            << comparisons[i];
    }
}

}  // namespace

namespace {

// A CSV wider than an xlsx file holds (20,000 columns, under the tab's cell
// limit): the tab says so on opening; a save as xlsx is refused naming the
// first cell past column XFD and the count, and the copy cut at XFD the
// person may choose instead opens in openpyxl and in the tab; a draft
// keeps every column.
TEST_F(SheetRoundTripTest, ACsvWiderThanXlsxIsToldAndItsCutCopyOpensInOpenpyxl) {
    constexpr int kColumns = 20'000;
    constexpr int kRows = 5;
    QByteArray text;
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            if (column > 1)
                text += ',';
            text += QByteArray::number(row * 100'000 + column);
        }
        text += "\r\n";
    }
    const QString path = pathOf(QStringLiteral("wide.csv"));
    writeBytes(path, text);
    const QUuid id = QUuid::createUuid();
    auto buffer = makeBuffer(id);
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError());
    EXPECT_FALSE(buffer->holdsPartialFile());
    EXPECT_EQ(buffer->notice(), QString::fromUtf8("“wide.csv” is 20,000 columns wide, more than the 16,384 columns "
                                                  "(to XFD) an xlsx file holds, so only delimited text keeps all of it."));
    EXPECT_TRUE(buffer->holdsCellsPastGrid());

    QByteArray bytes;
    QString error;
    EXPECT_FALSE(buffer->exportData(SpreadsheetFormat::xlsx, bytes, error));
    EXPECT_EQ(error, QString::fromUtf8("“wide.csv” wasn’t saved as xlsx: cell XFE1 of “Sheet1” lies past column XFD, "
                                       "the last an xlsx file holds, as do 18,080 cells in all. Save it as CSV to "
                                       "keep every cell, or save a copy cut at column XFD, without those 18,080 "
                                       "cells."));
    EXPECT_TRUE(bytes.isEmpty());

    ASSERT_TRUE(buffer->exportData(SpreadsheetFormat::xlsx, bytes, error, SpreadsheetBuffer::Loss::accept))
        << error.toStdString();
    const QString copy = pathOf(QStringLiteral("wide copy.xlsx"));
    writeBytes(copy, bytes);
    auto reopened = makeBuffer();
    openAndWait(*reopened, copy);
    ASSERT_FALSE(reopened->loadError());
    EXPECT_EQ(reopened->workbook().sheets[0].maxColumn(), 16'384);
    EXPECT_EQ(reopened->displayText(kRows, 16'384), QStringLiteral("516384"));
    EXPECT_EQ(reopened->notice(), std::nullopt);

    // The CSV itself stays whole: saved in place, and drafted as text.
    buffer->setCellText(1, 1, QStringLiteral("first"));
    EXPECT_EQ(scheduler.fireAll(), 1);
    const QByteArray draft = readBytes(draftSpreadsheetURL(id));
    ASSERT_FALSE(draft.startsWith("PK"));
    auto restored = makeBuffer(id);
    openAndWait(*restored, path, draft);
    EXPECT_TRUE(restored->isDirty());
    EXPECT_EQ(restored->displayText(1, 1), QStringLiteral("first"));
    EXPECT_EQ(restored->displayText(kRows, kColumns), QStringLiteral("520000"));
    ASSERT_EQ(buffer->save(), std::nullopt);
    EXPECT_EQ(readBytes(path), QByteArray("first") + text.mid(text.indexOf(',')));

    OB_REQUIRE_PEER(openpyxlInstalled(), "openpyxl");
    int code = 0;
    const QString out = run(python,
                            {QStringLiteral("-c"),
                             QStringLiteral("import openpyxl,sys\n"
                                            "sheet=openpyxl.load_workbook(sys.argv[1],read_only=True).active\n"
                                            "rows=list(sheet.iter_rows(values_only=True))\n"
                                            "print(len(rows),len(rows[0]),rows[0][0],rows[-1][-1])\n"),
                             copy},
                            &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("5 16384 100001 516384\n"));
}

}  // namespace
