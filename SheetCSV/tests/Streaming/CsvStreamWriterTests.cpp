/*
 * Checks the streaming CSV writer by feeding it rows and comparing the bytes on disk with exact
 * expected strings. The first test drives quoting, buffering and the writer's end states, and the
 * second varies encoding, byte order mark, newline and delimiter. The third goes through a codec
 * set, where rows reach a temporary file and the destination changes only once the writer
 * succeeds. Each test works in its own scratch folder, so counting directory entries shows whether
 * a stray file was left behind.
 */
#include "RazadUved/IO/CodecSet.h"
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/CSVStreamingWriter.h"
#include "SheetCSV/tests/CsvTestSupport.h"
#include "RazadUved/tests/IO/IOTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fcntl.h>

namespace {

using namespace razad;
using Values = std::vector<std::optional<CellValue>>;
using ScratchFolder = razad::testing::ScratchFolder;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators copy raw bytes without skipping whitespace, so CR LF and leading
    // spaces survive. A path that cannot be opened also yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns an expected SheetError into its message so that the exact wording can be compared. Other
// exception types pass through and fail the test.
std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const SheetError& e) {
        return e.what();
    }
    return "no failure";
}

CellValue text(const std::string& value) { return CellValue::text(value); }

TEST(CsvStreamWriter, LinesAreRenderedQuotedAndWrittenAsTheyCome) {
    ScratchFolder folder("csv-stream-writer");
    const auto file = folder / "out.csv";
    CSVStreamingWriter writer(file, CSVWriteOptions{});
    // A missing value still takes its place, giving "a,,c", while the empty row below becomes a
    // bare CR LF.
    writer.appendValues({text("a"), std::nullopt, text("c")});
    writer.appendValues({});
    // The comma forces quotes around the first field, and the inner quote of the second is doubled
    // as well. The trailing missing value leaves the line ending in a comma.
    writer.appendValues({text("x,y"), text("q\"q"), CellValue::integer(7), CellValue::boolean(true),
                         CellValue::date(CivilDateTime{CivilDate{2024, 2, 29}, {}}), std::nullopt});
    writer.appendRow({Cell(text(" lead")), Cell()});
    // Small rows stay in the buffer until close.
    EXPECT_EQ(contents(file), "");
    // The refused sheet does not finish the writer: the close that follows still writes all four
    // lines.
    EXPECT_EQ(failure([&] { writer.beginSheet("Two"); }),
              "unsupported: delimited text holds one sheet; a second sheet (Two) has nowhere to go");
    writer.close();
    EXPECT_EQ(contents(file), "a,,c\r\n\r\n\"x,y\",\"q\"\"q\",7,TRUE,2024-02-29,\r\n\" lead\",\r\n");
    // Closing twice must not throw, and the writer stays finished for the append below.
    writer.close();
    EXPECT_EQ(failure([&] { writer.appendValues({text("late")}); }),
              "invalid workbook: this writer is finished; rows cannot be added to it");
    EXPECT_TRUE(writer.warnings().empty());

    // The row that takes the buffer past 65,535 bytes goes out with all before
    // it: seen in a file the writer is given open.
    const int descriptor = ::open((folder / "big.csv").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    CSVStreamingWriter big(descriptor, "big.csv", CSVWriteOptions{});
    const std::string field(999, 'z');  // 1,001 bytes a line with CR LF
    int rows = 0;
    // Stops just before the row that would cross the threshold: 65 rows make 65,065 bytes, and the
    // 66th brings the total to 66,066, which goes out in one piece.
    while (big.pendingByteCount() + 1001 <= CSVStreamingWriter::flushThreshold) {
        big.appendValues({text(field)});
        ++rows;
    }
    EXPECT_EQ(contents(folder / "big.csv"), "");
    big.appendValues({text(field)});
    EXPECT_EQ(contents(folder / "big.csv").size(), std::size_t(rows + 1) * 1001);
    EXPECT_EQ(big.pendingByteCount(), 0u);
    // Cancelling finishes the writer just as closing does, so later rows get the same message.
    big.cancel();
    EXPECT_EQ(failure([&] { big.appendValues({}); }),
              "invalid workbook: this writer is finished; rows cannot be added to it");

    // The missing folder is reported on construction, before a row is given.
    EXPECT_EQ(failure([&] { CSVStreamingWriter(folder / "no" / "such.csv", CSVWriteOptions{}); }),
              "input/output failure: cannot write beside such.csv in no because its folder no longer exists");
}

TEST(CsvStreamWriter, MarksEncodingsAndRowNumbersFollowTheOptions) {
    ScratchFolder folder("csv-stream-writer-encoding");
    CSVWriteOptions marked;
    marked.encoding = TextEncoding::utf16LittleEndian;
    marked.includesBOM = true;
    {
        // With no rows at all, closing still writes the byte order mark.
        CSVStreamingWriter writer(folder / "bom.csv", marked);
        writer.close();
    }
    EXPECT_EQ(contents(folder / "bom.csv"), "\xFF\xFE");

    CSVWriteOptions latin;
    latin.encoding = TextEncoding::windowsLatin1;
    latin.newline = CSVNewline::lf;
    latin.dialect = CSVDialect::semicolon();
    CSVStreamingWriter strict(folder / "latin.csv", latin);
    for (int row = 1; row <= 3; ++row) strict.appendValues({text("café"), CellValue::integer(row)});
    // Three rows are already in, so the failing one is reported as row 4.
    EXPECT_EQ(failure([&] { strict.appendValues({text("😀")}); }),
              "unsupported: text in row 4 cannot be represented in " + std::string(encodingName(latin.encoding)));
    // The failed row took no number: a formula without a cached value on the
    // next row is reported at row 4.
    strict.appendValues({CellValue::formula("1+1", SheetFormat::xlsx)});
    ASSERT_EQ(strict.warnings().size(), 1u);
    EXPECT_EQ(strict.warnings()[0].location, (CellRef{4, 1}));
    strict.close();
    EXPECT_EQ(contents(folder / "latin.csv"), "caf\xE9;1\ncaf\xE9;2\ncaf\xE9;3\n=1+1\n");

    latin.lossy = true;
    CSVStreamingWriter lossy(folder / "lossy.csv", latin);
    lossy.appendValues({text("a")});
    // The emoji becomes a single question mark, although it takes four bytes in UTF-8, and the
    // warning names row 2, column 1.
    lossy.appendValues({text("b😀"), text("c")});
    lossy.close();
    EXPECT_EQ(contents(folder / "lossy.csv"), "a\nb?;c\n");
    ASSERT_EQ(lossy.warnings().size(), 1u);
    EXPECT_EQ(lossy.warnings()[0].location, (CellRef{2, 1}));
    EXPECT_EQ(lossy.warnings()[0].sheet, "Sheet1");
    EXPECT_EQ(lossy.warnings()[0].kind, ConversionWarning::Kind::degraded);
}

// Through the codec set: the file appears only when the writer closes, and
// Python's csv module reads back every field.
TEST(CsvStreamWriter, TheCodecSetsWriterSavesAtCloseAndPythonReadsItBack) {
    ScratchFolder folder("csv-stream-writer-set");
    const CodecSet set({CSVCodec::shared()});
    const auto destination = folder / "data.tsv";
    // The temporary stream closes at the end of this statement, so "old" is on disk before the
    // writer starts.
    std::ofstream(destination, std::ios::binary) << "old";
    const std::vector<std::string> texts = {"plain", "a\tb", "q\"uote", " space ", "multi\nline", "é😀"};
    CSVWriteOptions tabs;
    tabs.dialect = CSVDialect::tsv();
    const StreamingWriteResult result =
        set.withStreamingWriter(destination, std::nullopt, "Ignored", DateEpoch{}, tabs, [&](StreamingWriter& writer) {
            // The integer fills column 0, which puts the text in column 1, the index passed to the
            // Python reader below.
            for (const std::string& t : texts) writer.appendRow(Values{CellValue::integer(1), text(t)});
            EXPECT_EQ(contents(destination), "old");
            // One temporary file beside it: the set's target, written into by the codec.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
        });
    EXPECT_EQ(result.format, SheetFormat::csv);
    EXPECT_TRUE(result.warnings.empty());

    int status = 0;
    // Hex keeps the newline inside "multi\nline" from being mistaken for the one that separates
    // the fields.
    const std::string hex = csvtesting::pythonColumnHex(destination.string(), 1, '\t', status);
    ASSERT_EQ(status, 0);
    std::string expected;
    for (const std::string& t : texts) expected += csvtesting::toHex(t) + "\n";
    EXPECT_EQ(hex, expected);

    // A second sheet fails the writer: nothing is saved and no temporary file stays.
    std::ofstream(destination, std::ios::binary) << "old";
    EXPECT_THROW(set.withStreamingWriter(destination, std::nullopt, "S", DateEpoch{}, tabs,
                                         [&](StreamingWriter& writer) {
                                             // This row is accepted before the failure, yet must
                                             // not reach the destination either.
                                             writer.appendRow(Values{text("x")});
                                             writer.beginSheet("Two");
                                         }),
                 SheetError);
    EXPECT_EQ(contents(destination), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // An xlsx destination in a set without that codec: no codec, no temporary file.
    EXPECT_THROW(set.streamingWriter(folder / "book.xlsx", std::nullopt, "Sheet1"), SheetError);
    // The count is still one, the earlier data.tsv, so book.xlsx was not created either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

}  // namespace
