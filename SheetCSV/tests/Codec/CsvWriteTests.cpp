#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/tests/CsvTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace razad;

std::string written(const Workbook& workbook, WriteOptions options = {}) {
    const WriteResult result = CSVCodec::shared().implementation->write(workbook, options);
    return std::string(asText(ByteView(result.data.data(), result.data.size())));
}

Workbook oneSheet() {
    std::vector<Sheet> sheets;
    sheets.emplace_back("Data");
    return Workbook(std::move(sheets));
}

TEST(CsvWrite, LayoutRunsFromA1ToTheUsedRangesEnd) {
    Workbook workbook = oneSheet();
    workbook.modifySheet("Data", [](Sheet& sheet) {
        sheet.setValue(CellValue::text("x"), "C3");
        sheet.setValue(CellValue::integer(-4), "D4");
    });
    EXPECT_EQ(written(workbook), ",,,\r\n,,,\r\n,,x,\r\n,,,-4\r\n");
    WriteOptions lf;
    lf.csv.newline = CSVNewline::lf;
    EXPECT_EQ(written(workbook, lf), ",,,\n,,,\n,,x,\n,,,-4\n");
    EXPECT_EQ(written(oneSheet()), "");
    WriteOptions bom;
    bom.csv.includesBOM = true;
    EXPECT_EQ(written(oneSheet(), bom), "\xEF\xBB\xBF");
}

TEST(CsvWrite, QuotingAndRendering) {
    struct Case {
        std::string text;
        std::string field;
    };
    const std::vector<Case> quoting = {
        {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {" lead", "\" lead\""}, {"trail ", "\"trail \""},
        {"tab\there", "tab\there"}, {"line\r\nbreak", "\"line\r\nbreak\""}, {"", ""}, {"plain", "plain"},
    };
    for (const Case& c : quoting) EXPECT_EQ(CSVCodec::quoteField(c.text, U',', U'"'), c.field) << c.text;
    EXPECT_EQ(CSVCodec::quoteField("a\tb", U'\t', U'"'), "\"a\tb\"");
    EXPECT_EQ(CSVCodec::quoteField("a€b'c", U'€', U'\''), "'a€b''c'");

    const CSVCodec::FieldRenderer renderer{CSVWriteOptions{}};
    std::vector<ConversionWarning> warnings;
    const auto render = [&](const CellValue& value) { return renderer.render(value, 1, 1, "Data", warnings); };
    EXPECT_EQ(render(CellValue::boolean(true)), "TRUE");
    EXPECT_EQ(render(CellValue::boolean(false)), "FALSE");
    EXPECT_EQ(render(CellValue::date(CivilDate{2024, 3, 5})), "2024-03-05");
    EXPECT_EQ(render(CellValue::date(CivilDateTime{{2024, 3, 5}, {7, 8, 9, 500'000'000}})), "2024-03-05T07:08:09.500");
    EXPECT_EQ(render(CellValue::time(TimeOfDay{7, 8, 9, 0})), "07:08:09");
    EXPECT_EQ(render(CellValue::error("#DIV/0!")), "#DIV/0!");
    EXPECT_EQ(render(CellValue::number(*Decimal::parse("1.25"))), "1.25");
    EXPECT_EQ(render(CellValue::formula("1+1", SheetFormat::xlsx, CellValue::integer(2))), "2");
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(render(CellValue::formula("1+1", SheetFormat::xlsx)), "=1+1");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].description(), "Data!A1: formula without a cached value written as text");

    CSVWriteOptions patterned;
    patterned.dateFormat = "dd.MM.yyyy";
    const CSVCodec::FieldRenderer withPattern{patterned};
    EXPECT_EQ(withPattern.render(CellValue::date(CivilDate{2024, 3, 5}), 1, 1, "Data", warnings), "05.03.2024");
    EXPECT_EQ(withPattern.render(CellValue::time(TimeOfDay{7, 8, 9, 0}), 1, 1, "Data", warnings), "07:08:09");
}

TEST(CsvWrite, LossWarningsAndTheSuggestion) {
    std::vector<Sheet> sheets;
    sheets.emplace_back("One");
    sheets.emplace_back("Two");
    sheets.emplace_back("Three");
    Workbook workbook(std::move(sheets));
    workbook.modifySheet("One", [](Sheet& sheet) {
        sheet.setValue(CellValue::integer(1), "A1");
        Cell bold(CellValue::text("b"));
        CellStyle style;
        style.font.bold = true;
        bold.setStyle(style);
        sheet.modifyPrimaryTable([&](Table& table) { table.put(bold, 1, 2); });
    });
    const WriteResult result = CSVCodec::shared().implementation->write(workbook, WriteOptions{});
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0].message, "2 other sheet(s) not written: CSV holds a single sheet");
    EXPECT_EQ(result.warnings[1].message, "formatting and formula structure are not kept in CSV");
    ASSERT_TRUE(result.suggestion);
    EXPECT_EQ(result.suggestion->message, "2 element(s) cannot be represented in CSV; writing XLSX would keep them.");

    WriteOptions named;
    named.csv.sheet = "Nope";
    EXPECT_THROW(CSVCodec::shared().implementation->write(workbook, named), SheetError);
    EXPECT_THROW(CSVCodec::shared().implementation->write(Workbook(std::vector<Sheet>{}), WriteOptions{}), SheetError);
}

TEST(CsvWrite, UnencodableTextNamesItsCellOrIsReplacedWithAWarning) {
    Workbook workbook = oneSheet();
    workbook.modifySheet("Data", [](Sheet& sheet) {
        sheet.setValue(CellValue::text("café"), "A1");
        sheet.setValue(CellValue::text("日本"), "B2");
    });
    WriteOptions latin;
    latin.csv.encoding = TextEncoding::isoLatin1;
    try {
        written(workbook, latin);
        FAIL() << "unencodable text was written";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::unsupportedFeature);
        EXPECT_NE(error.message().find("text at B2 cannot be represented in "), std::string::npos) << error.message();
    }
    latin.csv.lossy = true;
    const WriteResult result = CSVCodec::shared().implementation->write(workbook, latin);
    EXPECT_EQ(std::string(asText(ByteView(result.data.data(), result.data.size()))), "caf\xE9,\r\n,??\r\n");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].location, (CellRef{2, 2}));
}

// What the writer makes, Python's csv module reads back field for field, and
// reading it again gives the same cells.
TEST(CsvWrite, PythonAndTheReaderReadTheWrittenFieldsBack) {
    const std::vector<std::string> texts = {"plain", "a,b", "q\"uote", " space ", "multi\nline", "cr\r\nlf", "é😀", "tab\t"};
    Workbook workbook = oneSheet();
    workbook.modifySheet("Data", [&](Sheet& sheet) {
        for (std::size_t i = 0; i < texts.size(); ++i) sheet.setValue(CellValue::text(texts[i]), std::int64_t(i) + 1, 2);
    });
    const std::string csv = written(workbook);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "csv-write-python.csv";
    std::ofstream(file, std::ios::binary) << csv;
    int status = 0;
    const std::string hex = csvtesting::pythonColumnHex(file.string(), 1, ',', status);
    ASSERT_EQ(status, 0);
    std::string expected;
    for (const std::string& text : texts) expected += csvtesting::toHex(text) + "\n";
    EXPECT_EQ(hex, expected);
    std::filesystem::remove(file);

    const ReadResult back = CSVCodec::shared().implementation->read(asBytes(csv), ReadOptions{});
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(back.workbook.sheets[0].value(std::int64_t(i) + 1, 2), CellValue::text(texts[i])) << texts[i];
    EXPECT_EQ(written(back.workbook), csv);
}

}  // namespace
