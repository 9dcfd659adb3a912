// The quick inspection of delimited text counts raw line feeds.
#include "SheetCSV/CSVInspection.h"

#include <gtest/gtest.h>

#include <string>

namespace razad {
namespace {

TEST(CsvInspection, RowsAreLineFeedsOfTheRawBytes) {
    const struct {
        std::string text;
        std::int64_t rows;
    } cases[] = {
        {"", 0},
        {"x", 1},
        {"a,b\n1,2\n", 2},
        {"a,b\n1,2", 2},
        {"\"quoted\nfield\"\n", 2},
        {"a\rb\rc\r", 1},
        {"a\r\nb\r\n", 2},
        {std::string("\0\xff\n", 3), 1},
    };
    for (const auto& c : cases) {
        const WorkbookSummary summary = inspectDelimitedText(asBytes(c.text));
        EXPECT_EQ(summary.sheets.at(0).rowCount, c.rows) << c.text;
        EXPECT_EQ(summary.expandedBytes, static_cast<std::int64_t>(c.text.size()));
        // A source read in windows agrees with the bytes.
        EXPECT_EQ(inspectDelimitedText(DataByteSource(copyBytes(asBytes(c.text)))), summary);
    }
}

TEST(CsvInspection, OneSheetOnePart) {
    SheetSummary sheet("Sheet1");
    sheet.rowCount = 1;
    WorkbookSummary expected;
    expected.format = SheetFormat::csv;
    expected.sheets = {sheet};
    expected.expandedBytes = 3;
    expected.partCount = 1;
    EXPECT_EQ(inspectDelimitedText(asBytes("a,b")), expected);
    // Delimited text names no producer, even where its cells name a program.
    EXPECT_FALSE(inspectDelimitedText(asBytes("Application,Microsoft Excel\nAppVersion,16.0300\n")).producer);
    // Windows of a large input add up like the whole.
    std::string big;
    for (int i = 0; i < 300'000; ++i) big += "row,of,text\n";
    big += "last";
    EXPECT_EQ(inspectDelimitedText(DataByteSource(copyBytes(asBytes(big)))).sheets[0].rowCount, 300'001);
}

}  // namespace
}  // namespace razad
