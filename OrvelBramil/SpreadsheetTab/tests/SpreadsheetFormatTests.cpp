/*
 * Checks how file extensions choose a spreadsheet format, which read and write options each format
 * gets, and how readWorkbook applies both to real files. The mapping and option tests are plain
 * calls, while the reading test writes small files under a ScopedHome and reads them back. The
 * last test fixes the exact wording of two error messages.
 */
#include "OrvelBramil/SpreadsheetTab/SpreadsheetError.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "SheetTestSupport.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Extensions come from file names, so their case is ignored. Raw values must match exactly, so
// "XLSX" is no raw value.
TEST(SpreadsheetFormat, ExtensionsMapInAnyCaseAndRawValuesOnlyExactly) {
    const std::pair<const char*, std::optional<SpreadsheetFormat>> cases[] = {
        {"XLSX", SpreadsheetFormat::xlsx}, {"Xlsm", SpreadsheetFormat::xlsm}, {"CSV", SpreadsheetFormat::csv},
        {"tsv", SpreadsheetFormat::tsv},   {"Xls", std::nullopt},             {"txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [extension, expected] : cases)
        EXPECT_EQ(spreadsheetFormatFromExtension(QString::fromLatin1(extension)), expected) << extension;
    EXPECT_EQ(spreadsheetFormatFromRawValue(QStringLiteral("xlsx")), SpreadsheetFormat::xlsx);
    EXPECT_EQ(spreadsheetFormatFromRawValue(QStringLiteral("XLSX")), std::nullopt);

    // An xlsm draft stays xlsm; the other three formats are drafted as xlsx.
    EXPECT_EQ(draftFormat(SpreadsheetFormat::xlsm), SpreadsheetFormat::xlsm);
    for (SpreadsheetFormat format : {SpreadsheetFormat::xlsx, SpreadsheetFormat::csv, SpreadsheetFormat::tsv})
        EXPECT_EQ(draftFormat(format), SpreadsheetFormat::xlsx);
    // The library has tab-separated files under its csv format, so the tab has to come from the
    // dialect in the options.
    EXPECT_EQ(libraryFormat(SpreadsheetFormat::tsv), razad::SheetFormat::csv);
}

TEST(SpreadsheetFormat, ReadAndWriteOptionsPerFormat) {
    for (SpreadsheetFormat format :
         {SpreadsheetFormat::xlsx, SpreadsheetFormat::xlsm, SpreadsheetFormat::csv, SpreadsheetFormat::tsv}) {
        // Adds the format's name to a failure message, since the same checks run for four formats.
        SCOPED_TRACE(spreadsheetFormatName(format).toStdString());
        const razad::ReadOptions read = readOptions(format);
        EXPECT_EQ(read.cellLimit, 200000);
        // With type inference off, a delimited field such as 42 or TRUE is read as text; the
        // reading test below relies on this.
        EXPECT_FALSE(read.csv.inferTypes);
        EXPECT_FALSE(read.csv.encoding);
        EXPECT_EQ(read.formulaCells, razad::FormulaCellReading::formulas);
        EXPECT_TRUE(read.preservesUnknownParts);
        const razad::WriteOptions write = writeOptions(format);
        EXPECT_EQ(write.csv.newline, razad::CSVNewline::crlf);
        EXPECT_FALSE(write.csv.includesBOM);
        EXPECT_EQ(write.csv.encoding, razad::TextEncoding::utf8);
        EXPECT_EQ(write.suggestionThreshold, 10);
        EXPECT_EQ(write.csv.dialect, format == SpreadsheetFormat::tsv ? razad::CSVDialect::tsv() : razad::CSVDialect::csv());
    }
    // The tab dialect is fixed for tsv but left unset for csv, so a csv file is not tied to
    // commas. Delimited formats also pass a file name carrying their extension, which xlsx does
    // not.
    EXPECT_EQ(readOptions(SpreadsheetFormat::tsv).csv.dialect, razad::CSVDialect::tsv());
    EXPECT_EQ(readOptions(SpreadsheetFormat::tsv).filename, "file.tsv");
    EXPECT_FALSE(readOptions(SpreadsheetFormat::csv).csv.dialect);
    EXPECT_EQ(readOptions(SpreadsheetFormat::csv).filename, "file.csv");
    EXPECT_FALSE(readOptions(SpreadsheetFormat::xlsx).filename);
}

// The format is chosen by extension, in any case: .Xls is refused, .TSV is read with tabs, and an
// unknown .txt is taken as xlsx.
TEST(SpreadsheetFormat, ReadingRefusesLegacyFilesAndKeepsDelimitedFieldsAsText) {
    ScopedHome home;
    // Refused by the name alone: the file does not even exist.
    try {
        readWorkbook(home.root() + QStringLiteral("/missing.Xls"));
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "a legacy workbook was read";
    } catch (const SpreadsheetError& error) {
        EXPECT_EQ(error.description(),
                  QString::fromUtf8("Legacy .xls files aren’t supported. Save as .xlsx or .csv and open that."));
    }

    const QString csv = home.root() + QStringLiteral("/numbers.csv");
    writeBytes(csv, "42,TRUE\r\n");
    const auto [workbook, format] = readWorkbook(csv);
    EXPECT_EQ(format, SpreadsheetFormat::csv);
    EXPECT_EQ(workbook.sheets[0].value(1, 1), razad::CellValue::text("42"));
    EXPECT_EQ(workbook.sheets[0].value(1, 2), razad::CellValue::text("TRUE"));

    // A tab-separated file is read with tabs whatever the sniffer would say.
    const QString tsv = home.root() + QStringLiteral("/t.TSV");
    // The comma is there to mislead: splitting at commas would give "a" and "b\tc", while
    // splitting at the tab gives "a,b" and "c".
    writeBytes(tsv, "a,b\tc\r\n");
    const auto [tabbed, tabbedFormat] = readWorkbook(tsv);
    EXPECT_EQ(tabbedFormat, SpreadsheetFormat::tsv);
    EXPECT_EQ(tabbed.sheets[0].value(1, 1), razad::CellValue::text("a,b"));
    EXPECT_EQ(tabbed.sheets[0].value(1, 2), razad::CellValue::text("c"));

    // An unknown extension is read as xlsx and reported so.
    razad::Workbook book;
    // Relies on a new Workbook already having a sheet at index 0.
    book.sheets.modify(0, [](razad::Sheet& sheet) { sheet.setValue(razad::CellValue::integer(7), 2, 2); });
    const QString txt = home.root() + QStringLiteral("/book.txt");
    // Real xlsx bytes under a .txt name, so a correct value at row 2, column 2 shows that the
    // content was read as xlsx.
    writeBytes(txt, workbookBytes(book, SpreadsheetFormat::xlsx));
    const auto [read, readFormat] = readWorkbook(txt);
    EXPECT_EQ(readFormat, SpreadsheetFormat::xlsx);
    EXPECT_EQ(read.sheets[0].value(2, 2), razad::CellValue::integer(7));
}

// The messages are compared in full. fromUtf8 is used where the sentence has curly quotes, which
// are not ASCII.
TEST(SpreadsheetFormat, ErrorSentences) {
    EXPECT_EQ(SpreadsheetError::sheetNotFound(QStringLiteral("Data")).description(),
              QString::fromUtf8("Sheet “Data” wasn’t found."));
    EXPECT_EQ(SpreadsheetError::emptyWorkbook().description(), QStringLiteral("This workbook has no sheets."));
}

}  // namespace
