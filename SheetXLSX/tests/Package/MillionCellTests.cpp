// The one-million-cell sheet of data/lxw_million.h, written by libxlsxwriter
// when the test runs, reads (whole and streamed) to exactly what openpyxl
// reports for it: data/corpus/million.digest, made by data/openpyxl_digest.py.
// Its varied-texts form (200,000 shared strings in place of 5,000) reads to
// data/corpus/million-varied.digest the same way.
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/Package/XLSXCodec.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"
#include "SheetXLSX/tests/data/lxw_million.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Features/HashPrimitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellValue;

namespace {

// openpyxl's text of a value: texts as they are, whole numbers as Python ints, others as Python float reprs.
std::string pythonText(const CellValue& value) {
    if (const auto text = value.plainText()) return *text;
    if (value.kind() == CellValue::Kind::integer) return std::to_string(*value.integerValue());
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *value.doubleValue()).ptr;
    return std::string(buffer, end);
}

struct Digest {
    std::string lines;
    std::int64_t count = 0;
    void add(const razad::CellRef& ref, const CellValue& value) {
        lines += ref.a1Text() + "\t" + pythonText(value) + "\n";
        ++count;
    }
    std::string text() const {
        const razad::Bytes hash = razad::SHA256::hash(bytesOf(lines));
        std::string hex;
        for (const std::uint8_t b : hash) {
            static constexpr char digits[] = "0123456789abcdef";
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        return hex + "\t" + std::to_string(count);
    }
};

// The digest of a whole read, its cells in reading order.
std::string wholeReadDigest(const std::filesystem::path& path) {
    const XLSXReadResult read = XLSXCodec::readFile(path);
    EXPECT_EQ(read.workbook.sheets.size(), 1u);
    EXPECT_TRUE(read.warnings.empty());
    if (read.workbook.sheets.empty()) return {};
    const auto& cells = read.workbook.sheets[0].cellStorage();
    std::vector<razad::CellRef> refs;
    refs.reserve(cells.size());
    for (const auto& [ref, cell] : cells) {
        if (cell.value()) refs.push_back(ref);
    }
    std::sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) {
        return std::pair(a.row, a.column) < std::pair(b.row, b.column);
    });
    Digest digest;
    for (const auto& ref : refs) digest.add(ref, *cells.at(ref).value());
    return digest.text();
}

std::string streamedDigest(const std::filesystem::path& path) {
    const razad::StreamingReader reader = XLSXCodec::streamingReaderFile(path);
    Digest digest;
    reader.forEachRow("Data", 0, {}, [&](const razad::StreamedRow& row) {
        for (const auto& cell : row.cells) {
            if (cell.value) digest.add(cell.ref, *cell.value);
        }
    });
    return digest.text();
}

// The sheet with `Texts` distinct shared strings, written once for its tests.
template <int Texts>
class LxwMillionSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path_ = std::filesystem::temp_directory_path() /
                ("million-" + std::to_string(Texts) + "-" + std::to_string(getpid()) + ".xlsx");
        ASSERT_EQ(writeMillionCellBook(path_.c_str(), 50'000, 20, Texts), 0);
        std::ifstream in(corpusPath(Texts == kRepeatedTexts ? "million.digest" : "million-varied.digest"));
        std::getline(in, expected_);
    }
    static void TearDownTestSuite() { std::filesystem::remove(path_); }

    static inline std::filesystem::path path_;
    static inline std::string expected_;
};

using MillionCellSheet = LxwMillionSheet<kRepeatedTexts>;
using VariedTextSheet = LxwMillionSheet<kVariedTexts>;


TEST_F(MillionCellSheet, WholeReadGivesWhatOpenpyxlReports) { EXPECT_EQ(wholeReadDigest(path_), expected_); }

TEST_F(MillionCellSheet, StreamedRowsGiveWhatOpenpyxlReports) { EXPECT_EQ(streamedDigest(path_), expected_); }

// Forty times the shared strings, each used two or three times: the interning
// and the shared text blocks meet far more distinct entries than repeats.
TEST_F(VariedTextSheet, WholeReadGivesWhatOpenpyxlReports) { EXPECT_EQ(wholeReadDigest(path_), expected_); }

TEST_F(VariedTextSheet, StreamedRowsGiveWhatOpenpyxlReports) { EXPECT_EQ(streamedDigest(path_), expected_); }

// Pulled a row at a time, the rows read on helper threads come out the same;
// a walk left after a few rows ends without waiting for the rest.
TEST_F(MillionCellSheet, PulledRowsGiveWhatOpenpyxlReports) {
    const auto reader = sheetxlsx::XLSXStreamingReader::open(path_, razad::ZipLimits{});
    Digest digest;
    const auto walk = reader->rowWalk("Data", 0, {});
    std::int64_t rows = 0;
    while (const auto row = walk->next()) {
        EXPECT_EQ(row->index, ++rows);
        for (const auto& cell : row->cells) {
            if (cell.value) digest.add(cell.ref, *cell.value);
        }
    }
    EXPECT_EQ(digest.text(), expected_);
    const auto left = reader->rowWalk("Data", 0, {});
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(left->next());
}

// The cell limit stops the read at the same cell in whatever run of rows it
// falls: the sheet holds exactly the first cells in reading order.
TEST_F(MillionCellSheet, CellLimitKeepsTheFirstCellsInReadingOrder) {
    for (const std::int64_t limit : {1, 333'333, 999'999}) {
        razad::ReadOptions options;
        options.cellLimit = limit;
        const XLSXReadResult read = XLSXCodec::readFile(path_, options);
        ASSERT_EQ(read.workbook.sheets.size(), 1u);
        const auto& cells = read.workbook.sheets[0].cellStorage();
        EXPECT_EQ(static_cast<std::int64_t>(cells.size()), limit);
        const std::int64_t lastRow = (limit - 1) / 20 + 1, lastColumn = (limit - 1) % 20 + 1;
        EXPECT_TRUE(cells.contains({lastRow, lastColumn})) << limit;
        EXPECT_FALSE(cells.contains({lastRow + (lastColumn == 20), lastColumn == 20 ? 1 : lastColumn + 1})) << limit;
        ASSERT_EQ(read.warnings.size(), 1u);
    }
}

// A walk cancelled while runs of rows are in flight on helper threads stops
// with the cancellation, soon after it, and leaves no helper behind.
TEST_F(MillionCellSheet, CancellingAStreamedReadStopsItSoon) {
    const razad::StreamingReader reader = XLSXCodec::streamingReaderFile(path_);
    razad::CancellableTask task;
    std::int64_t rows = 0;
    {
        razad::TaskScope scope(task);
        EXPECT_THROW(razad::OperationCancellation::run([&] {
                         reader.forEachRow("Data", 0, {}, [&](const razad::StreamedRow&) {
                             if (++rows == 1000) task.cancel();
                         });
                     }),
                     razad::CancellationError);
    }
    EXPECT_GE(rows, 1000);
    EXPECT_LT(rows, 40'000);
}

}  // namespace
