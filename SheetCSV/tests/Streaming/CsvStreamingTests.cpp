/*
 * Checks that reading delimited text piece by piece gives the same records, cell values and
 * failures as reading it whole. The helpers wrap bytes in a reader, collect the fields of a walk,
 * and pad an input with filler lines so that a piece boundary lands on a chosen byte. Results are
 * compared with the whole-text parser, with recorded output of Python's csv module, or with
 * literal expectations. The last tests go through the codec set, real files, callbacks and
 * sequences, and measure peak memory.
 */
#include "RazadUved/IO/CodecSet.h"
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/CSVStreamingReader.h"
#include "SheetCSV/tests/CsvTestSupport.h"
#include "RazadUved/tests/IO/IOTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace razad;
using csvtesting::Records;
// Boundary positions are computed from the reader's own constant, so the split tests follow a
// change of piece size. It is signed here, hence the casts where it meets string lengths.
constexpr std::int64_t piece = CSVStreamingReader::pieceSize;

using csvtesting::show;

CSVStreamingReader readerOver(const std::string& bytes, CSVReadOptions options = {},
                              std::optional<std::string> filename = std::nullopt) {
    return CSVStreamingReader(std::make_shared<const DataByteSource>(copyBytes(asBytes(bytes))), std::move(options),
                              std::move(filename));
}

// Collects the raw fields of each record until the walk gives none; a SheetError thrown on the way
// reaches the caller, which the failure tests rely on.
Records streamedFields(const std::string& bytes, CSVReadOptions options = {}) {
    // The reader is a temporary destroyed at the end of this statement, so the walk must itself
    // keep alive whatever it reads from.
    const auto walk = readerOver(bytes, std::move(options)).openWalk();
    Records out;
    while (auto fields = walk->nextFields()) out.push_back(std::move(*fields));
    return out;
}

// Lines of "f" ending in LF, `length` bytes in all: each is one record.
std::string filler(std::size_t length, std::size_t& lines) {
    std::string out;
    lines = 0;
    while (out.size() < length) {
        // The last line takes what is left: 130 bytes become lines of 64, 64 and 2. A remainder of
        // 1 gives a bare LF, which still counts as one record.
        const std::size_t line = std::min<std::size_t>(64, length - out.size());
        out.append(line - 1, 'f');
        out += '\n';
        ++lines;
    }
    return out;
}

// The text laid out so that the first piece boundary falls `k` bytes into `tail`.
std::string splitAt(const std::string& tail, std::size_t k, std::size_t& fillerLines, std::string head = {}) {
    // Head and filler together fill `piece - k` bytes, so k = 0 starts the tail in the second
    // piece and k = tail.size() ends it exactly at the boundary. The subtraction is unsigned:
    // head.size() + k must not exceed the piece size.
    return head + filler(std::size_t(piece) - head.size() - k, fillerLines) + tail;
}

TEST(CsvStreaming, StreamedRecordsEqualWholeTextRecordsWhereverThePieceBoundaryFalls) {
    struct Case {
        std::string what;
        std::string tail;  // UTF-8 text
    };
    // Each tail holds a sequence whose meaning depends on the next byte: a multi-byte character,
    // CR before LF, or a quote that may be doubled or closing. The last one ends inside quotes, so
    // only the end of input can finish its record.
    const std::vector<Case> cases = {
        {"3- and 4-byte characters", "x,é€😀,\"€😀\"\n"},
        {"CR | LF", "a\r\nb\rc\r\n"},
        {"a doubled quote", "\"a\"\"b\",c\n"},
        {"a closing quote | delimiter", "\"ab\",c\n"},
        {"an unclosed quote at the end", "\"open,\r\nto the end"},
    };
    for (const Case& c : cases) {
        for (std::size_t k = 0; k <= c.tail.size(); ++k) {
            std::size_t lines = 0;
            const std::string text = splitAt(c.tail, k, lines);
            // The filler records appear on both sides, so nothing has to be stripped before
            // comparing.
            EXPECT_EQ(show(streamedFields(text)), show(CSVCodec::parseRecords(text, U',', U'"')))
                << c.what << ", boundary " << k << " bytes in";
        }
    }

    // UTF-16 in both orders: a surrogate pair and every unit split by the boundary.
    const std::u16string tail = u"a,\U0001F600\U0001F600,\"q\"\"\"\r\n";
    for (const bool little : {true, false}) {
        // k moves by whole code units, so for an even piece size the boundary falls between units.
        // k = 6 puts it after "a", "," and the high surrogate D83D, separating that from its DE00.
        for (std::size_t k = 0; k <= 2 * tail.size(); k += 2) {
            std::size_t lines = 0;
            // Two bytes go to the mark and each filler character becomes a two-byte unit, hence
            // the subtraction and the halving.
            const std::string fillerText = filler((std::size_t(piece) - 2 - k) / 2, lines);
            std::string bytes = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
            const auto put = [&](char16_t unit) {
                const char hi = char(unit >> 8), lo = char(unit & 0xFF);
                bytes += little ? std::string{lo, hi} : std::string{hi, lo};
            };
            for (const char c : fillerText) put(char16_t(c));
            for (const char16_t unit : tail) put(unit);
            // The reference result decodes all the bytes first and parses afterwards, so it never
            // sees a boundary.
            const std::string whole = CSVCodec::decodeText(asBytes(bytes), CSVReadOptions{}).text;
            EXPECT_EQ(show(streamedFields(bytes)), show(CSVCodec::parseRecords(whole, U',', U'"')))
                << (little ? "UTF-16LE" : "UTF-16BE") << ", boundary " << k << " bytes in";
        }
    }
}

// Python's csv module, read from python_records.txt beside the reading tests
// (made by make_python_expectations.py there), with the piece boundary at
// every byte of each tricky input (and the byte-order-marked ones).
TEST(CsvStreaming, RecordsAgreeWithPythonsCsvModuleAcrossThePieceBoundary) {
    const std::vector<csvtesting::PythonCase> all = csvtesting::pythonCases(CSV_READ_DATA);
    ASSERT_FALSE(all.empty()) << "python_records.txt is missing";
    int cases = 0, streams = 0;
    for (const csvtesting::PythonCase& c : all) {
        const std::string& bytes = c.bytes;
        const Records& expected = c.records;
        const char32_t delimiter = c.delimiter;
        // Counted before `everyByte` is computed, so the inputs split at every byte are numbers 1
        // to 45.
        ++cases;
        // The tricky table and the marked inputs come first and are split at
        // each of their bytes; the random strings once, in their middle.
        const bool everyByte = cases <= 45;
        CSVReadOptions options;
        // The dialect is set outright because the filler and the input must be split by the
        // delimiter recorded for this case.
        options.dialect = CSVDialect{delimiter, U'"'};
        const bool utf16 = bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF");
        const bool utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
        if (utf16) {
            // The mark stays first; the filler goes between it and the text.
            const std::string mark = bytes.substr(0, 2), body = bytes.substr(2);
            const bool little = mark == "\xFF\xFE";
            // Marked UTF-16 inputs are split at each even offset whatever their place in the
            // table, since the loop does not consult `everyByte`.
            for (std::size_t k = 0; k <= body.size(); k += 2) {
                std::size_t lines = 0;
                const std::string fillerText = filler((std::size_t(piece) - 2 - k) / 2, lines);
                std::string input = mark;
                for (const char ch : fillerText) input += little ? std::string{ch, '\0'} : std::string{'\0', ch};
                input += body;
                Records got = streamedFields(input, options);
                // The expectations know nothing of the filler, so its records are removed from the
                // front. The `min` keeps the erase within range when too few records came out; the
                // comparison then decides.
                got.erase(got.begin(), got.begin() + std::ptrdiff_t(std::min(lines, got.size())));
                EXPECT_EQ(show(got), show(expected)) << "marked input, boundary " << k << " bytes in";
                ++streams;
            }
            continue;
        }
        // A UTF-8 mark has to stay at offset 0 ahead of the filler, as it would otherwise be a
        // character in the middle of the text.
        const std::string head = utf8Mark ? bytes.substr(0, 3) : std::string();
        const std::string body = bytes.substr(head.size());
        // Without `everyByte` both limits are body.size() / 2, so the loop runs once: a body of 5
        // bytes is split at k = 2 only.
        for (std::size_t k = everyByte ? 0 : body.size() / 2; k <= (everyByte ? body.size() : body.size() / 2); ++k) {
            std::size_t lines = 0;
            Records got = streamedFields(splitAt(body, k, lines, head), options);
            got.erase(got.begin(), got.begin() + std::ptrdiff_t(std::min(lines, got.size())));
            EXPECT_EQ(show(got), show(expected)) << "input " << bytes << ", boundary " << k << " bytes in";
            ++streams;
        }
    }
    // These floors make a shortened expectations file fail instead of passing with few
    // comparisons.
    EXPECT_GT(cases, 400);
    EXPECT_GT(streams, 500);
}

// A record's values are the cells the whole-text read makes of the same
// bytes: UTF-16 and UTF-32 told by their NUL bytes, and a field longer than
// a cell holds cut to that length.
TEST(CsvStreaming, RecordsHoldWhatTheWholeReadsCellsHold) {
    using csvtesting::unicodeForm;
    const std::string text = "name,city\r\n\xC3\xA9t\xC3\xA9,\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\r\n";
    // The quoted field starts at byte 3 and is three pieces long, so it crosses three piece
    // boundaries before its closing quote.
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-16LE, no mark", unicodeForm(text, 2, true)},
        {"UTF-16BE, no mark", unicodeForm(text, 2, false)},
        {"UTF-32LE, no mark", unicodeForm(text, 4, true)},
        {"a long field", "a,\"" + std::string(3 * piece, 'x') + "\"\nb,c\n"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const ReadResult whole = CSVCodec::shared().implementation->read(asBytes(bytes), {});
        const auto walk = readerOver(bytes).openWalk();
        std::int64_t row = 0;
        while (const auto record = walk->nextRecord()) {
            // Sheet rows and columns count from 1 while the record is indexed from 0, hence the
            // increment before the comparison and the `+ 1` on the column.
            ++row;
            for (std::size_t column = 0; column < record->size(); ++column)
                EXPECT_EQ((*record)[column], whole.workbook.sheets[0].value(row, std::int64_t(column) + 1))
                    << row << ":" << column + 1;
        }
        // The cell comparisons cover only records that were produced; this catches a stream that
        // stops early or runs past the last row.
        EXPECT_EQ(row, whole.workbook.sheets[0].nextAppendRow() - 1);
    }
}

TEST(CsvStreaming, TheUnfinishedTailIsHeldBackForTheNextPiece) {
    using W = CSVStreamingReader::Walk;
    // Gives the number of bytes at the end of a piece that cannot be decoded until more bytes
    // arrive.
    const auto tail = [](TextEncoding encoding, std::vector<std::uint8_t> bytes) {
        return W::incompleteTailLength(encoding, bytes);
    };
    // E2 announces three bytes and only two are present, so both wait; with AC added the character
    // is complete and nothing is held.
    EXPECT_EQ(tail(TextEncoding::utf8, {'a', 0xE2, 0x82}), 2u);
    EXPECT_EQ(tail(TextEncoding::utf8, {'a', 0xE2, 0x82, 0xAC}), 0u);
    EXPECT_EQ(tail(TextEncoding::utf8, {0xF0, 0x9F, 0x98}), 3u);
    // Continuation bytes with no lead byte are not the start of anything, so they go on to the
    // decoder instead of waiting for a completion that cannot come.
    EXPECT_EQ(tail(TextEncoding::utf8, {0x80, 0x80, 0x80, 0x80}), 0u);
    EXPECT_EQ(tail(TextEncoding::utf8, {}), 0u);
    EXPECT_EQ(tail(TextEncoding::utf16LittleEndian, {'a', 0, 'b'}), 1u);
    // D83D is a high surrogate and waits for its partner. With one more byte present, as in the
    // next case, the pair is still unfinished and all three bytes wait.
    EXPECT_EQ(tail(TextEncoding::utf16LittleEndian, {'a', 0, 0x3D, 0xD8}), 2u);
    EXPECT_EQ(tail(TextEncoding::utf16LittleEndian, {'a', 0, 0x3D, 0xD8, 0x00}), 3u);
    EXPECT_EQ(tail(TextEncoding::utf16BigEndian, {0xD8, 0x3D}), 2u);
    // A low surrogate completes a pair or is an error; in neither case does it need further bytes.
    EXPECT_EQ(tail(TextEncoding::utf16BigEndian, {0xDE, 0x00}), 0u);
    // One byte is one character here, so the same bytes that UTF-8 holds back are complete.
    EXPECT_EQ(tail(TextEncoding::windowsLatin1, {0xE2, 0x82}), 0u);
}

// Renders rows compactly for comparison: the row number and a colon, then each cell followed by a
// bar, with "-" for a cell without a value and "*" for one carrying a style. A styled row of a,
// nothing and b reads "1:a*|-*|b*| ".
std::string rowsText(const CSVStreamingReader& reader, const StreamingReadOptions& options) {
    std::string out;
    reader.forEachRow("Sheet1", 0, options, [&](const StreamedRow& row) {
        out += std::to_string(row.index) + ":";
        for (const StreamedCell& cell : row.cells) {
            out += cell.value ? cell.value->displayText() : "-";
            if (cell.style) out += "*";
            out += "|";
        }
        out += " ";
    });
    return out;
}

TEST(CsvStreaming, RowsKeepTheirRecordNumbersAndEmptyRowsComeOnlyWhenAsked) {
    struct Case {
        std::string text;
        StreamingReadOptions options;
        std::string rows;
    };
    // The first flag asks for styles and the last for empty rows; the cases below vary only these
    // two.
    const StreamingReadOptions plain{false, FormulaCellReading::formulas, false};
    const StreamingReadOptions empties{false, FormulaCellReading::formulas, true};
    const StreamingReadOptions styled{true, FormulaCellReading::formulas, false};
    // A skipped row still uses up its number, so "c,d" after a blank line is row 3 either way. A
    // row of bare delimiters counts as empty but keeps its three cells when asked for. The "sep="
    // line sets the delimiter and takes no number, so the line after it is row 1.
    const std::vector<Case> cases = {
        {"", plain, ""},
        {"", empties, ""},
        {"\xEF\xBB\xBF", empties, ""},
        {"a,b\n\nc,d", plain, "1:a|b| 3:c|d| "},
        {"a,b\n\nc,d", empties, "1:a|b| 2: 3:c|d| "},
        {",,\nx", plain, "2:x| "},
        {",,\nx", empties, "1:-|-|-| 2:x| "},
        {"a,,b", styled, "1:a*|-*|b*| "},
        {"sep=;\na;b,c", plain, "1:a|b,c| "},
    };
    for (const Case& c : cases) EXPECT_EQ(rowsText(readerOver(c.text), c.options), c.rows) << c.text;

    // Type inference as in the whole-text read.
    CSVReadOptions typed;
    typed.inferTypes = true;
    const auto walk = readerOver("12,1.5,true,2024-02-29,007\n", typed).openWalk();
    const auto record = walk->nextRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[0], CellValue::integer(12));
    EXPECT_EQ((*record)[2], CellValue::boolean(true));
    EXPECT_EQ((*record)[3]->kind(), CellValue::Kind::date);
    // Leading zeros would be lost in a number, so the value stays text even with inference on.
    EXPECT_EQ((*record)[4], CellValue::text("007"));
    EXPECT_FALSE(walk->nextRecord());
    // Asking again after the end must give nothing once more, not restart or throw.
    EXPECT_FALSE(walk->nextRecord());

    // "sep=" counts only at the very start.
    std::size_t lines = 0;
    // The filler is ten bytes longer than a piece, so "sep=" opens a line in the second piece.
    // Both it and "a;b" come back as single fields, which shows that the delimiter was not
    // changed.
    const std::string later = filler(std::size_t(piece) + 10, lines) + "sep=;\na;b\n";
    const Records fields = streamedFields(later);
    ASSERT_EQ(fields.size(), lines + 2);
    EXPECT_EQ(show({fields[lines], fields[lines + 1]}), "[<sep=;>][<a;b>]");
}

TEST(CsvStreaming, SheetsTablesAndEncodingsFailWithTheirSentences) {
    const CSVStreamingReader reader = readerOver("a\n");
    EXPECT_EQ(reader.sheetNames(), std::vector<std::string>{"Sheet1"});
    // One table, and it has no name.
    EXPECT_EQ(reader.tableNames("Sheet1"), std::vector<std::optional<std::string>>(1));
    // Turns a SheetError into its message. Other exception types pass through and fail the test,
    // and a call that throws nothing gives "no failure", which matches no expected sentence.
    const auto failure = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const SheetError& e) {
            return e.what();
        }
        return "no failure";
    };
    const StreamingReadOptions options;
    // The sheet name is matched with its case, and the error comes from making the walk, before a
    // row is requested.
    EXPECT_EQ(failure([&] { reader.rowWalk("sheet1", 0, options); }),
              "invalid workbook: no sheet named sheet1; a text file has one sheet, Sheet1");
    EXPECT_EQ(failure([&] { reader.rowWalk("Sheet1", -1, options); }),
              "invalid workbook: sheet Sheet1 has one table; table -1 does not exist");
    EXPECT_EQ(failure([&] { reader.rowWalk("Sheet1", 1, options); }),
              "invalid workbook: sheet Sheet1 has one table; table 1 does not exist");

    CSVReadOptions utf8;
    utf8.encoding = TextEncoding::utf8;
    // A named encoding wins over the mark: FF can never occur in UTF-8, so the failure is at
    // offset 0.
    EXPECT_EQ(failure([&] { streamedFields("\xFF\xFE" "a\0,\0", utf8); }),
              "malformed part offset 0: invalid UTF-8 sequence");
    utf8.lossy = true;
    // Each of the two mark bytes becomes its own replacement character, and the rest is read
    // normally.
    EXPECT_EQ(show(streamedFields("\xFF\xFE" "a,b", utf8)), "[<\xEF\xBF\xBD\xEF\xBF\xBD" "a><b>]");

    // Plain UTF-16 is big-endian and a mark is a character; bad UTF-16 fails even when lossy.
    CSVReadOptions utf16;
    utf16.encoding = TextEncoding::utf16;
    // The length is passed because the text contains NUL bytes, at which a plain literal would
    // end.
    EXPECT_EQ(show(streamedFields(std::string("\xFE\xFF\0a\0,\0b", 8), utf16)), "[<\xEF\xBB\xBF" "a><b>]");
    CSVReadOptions lossy;
    lossy.lossy = true;
    // After "a" comes DC00, a low surrogate with no high one before it. The reported offset 2 is
    // where the text starts behind the mark, not the position of the bad unit at byte 4.
    EXPECT_EQ(failure([&] { streamedFields(std::string("\xFF\xFE" "a\0\x00\xDC", 6), lossy); }),
              "malformed part offset 2: undecodable UTF-16");
    // Five bytes leave half a unit at the end, which is reported at the same offset.
    EXPECT_EQ(failure([&] { streamedFields(std::string("\xFF\xFE" "a\0b", 5), lossy); }),
              "malformed part offset 2: undecodable UTF-16");

    // Other encodings are decoded whole.
    CSVReadOptions latin;
    latin.encoding = TextEncoding::windowsLatin1;
    // Byte 80 reads as the euro sign, and the semicolon is found as delimiter without a dialect
    // being given.
    EXPECT_EQ(show(streamedFields("caf\xE9;\x80", latin)), "[<caf\xC3\xA9><\xE2\x82\xAC>]");
}

TEST(CsvStreaming, AnUndecodableByteFailsAfterTheRowsBeforeItsPiece) {
    std::size_t lines = 0;
    std::string text = filler(400'000, lines);
    // C3 opens a two-byte character that "(" cannot continue. Both bytes lie inside a filler line,
    // so no line ending is overwritten.
    text[300'000] = '\xC3';
    text[300'001] = '(';
    const CSVStreamingReader reader = readerOver(text);
    const auto walk = reader.rowWalk("Sheet1", 0, StreamingReadOptions{});
    std::int64_t rows = 0;
    try {
        while (walk->next()) ++rows;
        FAIL() << "the bad byte was not noticed";
    } catch (const SheetError& e) {
        EXPECT_EQ(e.kind(), SheetError::Kind::malformedPart);
        // The offset counts from the start of the input, not of the piece.
        EXPECT_EQ(e.path(), "offset 300000");
        EXPECT_EQ(e.detail(), "invalid UTF-8 sequence");
    }
    // Every record wholly inside the first piece came out first.
    EXPECT_GE(rows, piece / 64 - 1);
    // Before the bad byte lie 4687 whole lines, as 4687 * 64 = 299968. Fewer must come out,
    // because records sharing a piece with the fault are withheld.
    EXPECT_LT(rows, 300'000 / 64);
}

TEST(CsvStreaming, TheCodecSetStreamsFilesAndBytesAsSequences) {
    const CodecSet set({CSVCodec::shared()});
    razad::testing::ScratchFolder folder("csv-streaming");
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // reader opens it.
    std::ofstream(folder / "people.tsv", std::ios::binary) << "name\tage\nann\t7\n";
    CSVReadOptions typed;
    typed.inferTypes = true;
    const StreamingReader fromFile = set.streamingReaderFile(folder / "people.tsv", std::nullopt, {}, typed);
    EXPECT_EQ(fromFile.format, SheetFormat::csv);
    std::vector<std::vector<std::optional<CellValue>>> rows;
    // A width of 3 pads the two-column rows, which is why the third value exists below and is
    // empty.
    fromFile.forEachRowValues("Sheet1", 0, 3, StreamingReadOptions{},
                              [&](const auto& values) { rows.push_back(values); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], CellValue::integer(7));
    EXPECT_FALSE(rows[1][2]);

    // Bytes named .tsv sniff the tab; the sequence ends once, after the last row.
    const StreamingReader fromBytes = set.streamingReader(copyBytes(asBytes("a\tb\n")), std::nullopt, "x.tsv");
    StreamingRowSequence sequence = fromBytes.rows("Sheet1", 0, StreamingReadOptions{});
    const auto first = sequence.next().get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cells.size(), 2u);
    EXPECT_FALSE(sequence.next().get());
    EXPECT_FALSE(sequence.next().get());
    // A missing sheet fails at the first step, then the sequence is over.
    StreamingRowSequence missing = fromBytes.rows("Other", 0, StreamingReadOptions{});
    EXPECT_THROW(missing.next().get(), SheetError);
    EXPECT_FALSE(missing.next().get());

    const CSVStreamingReader reader(folder / "people.tsv", CSVReadOptions{});
    CSVStreamingReader::RecordSequence records = reader.records();
    int count = 0;
    while (auto record = records.next().get()) ++count;
    EXPECT_EQ(count, 2);
    std::vector<CSVStreamingReader::Record> pushed;
    // The callback form has to deliver the same records as the sequence above, the heading line
    // included.
    reader.forEachRecord([&](const CSVStreamingReader::Record& record) { pushed.push_back(record); });
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1][0], CellValue::text("ann"));

    // A compound file is refused even with the format named.
    std::ofstream(folder / "old.csv", std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
                                                        << std::string(600, '\0');
    EXPECT_THROW(set.streamingReaderFile(folder / "old.csv", SheetFormat::csv), SheetError);
    // The file was never created, and the constructor itself must fail, not the first read.
    EXPECT_THROW(CSVStreamingReader(folder / "none.csv", CSVReadOptions{}), SheetError);
}

// Reads one figure from the Linux process status. `field` must include the colon, as it is matched
// as a line prefix; std::stoll skips the blanks after it and stops at the unit. Gives -1 when the
// line or the file is absent.
std::int64_t statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

// The peak resident memory while streaming a 64 MiB file stays within a few
// pieces of where it started (a whole read would hold the file and its text).
TEST(CsvStreaming, MemoryStaysBoundedByAPieceOnALargeFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers keep freed memory in quarantine";
#endif
    razad::testing::ScratchFolder folder("csv-streaming-memory");
    {
        std::ofstream out(folder / "big.csv", std::ios::binary);
        const std::string line = "12345,\"quoted, text\",2024-01-02,3.25,plain words here\r\n";
        // The line is 55 bytes long, so passing 64 MiB takes 1,220,162 of them, comfortably above
        // the row count expected below.
        for (std::int64_t written = 0; written < (64 << 20); written += std::int64_t(line.size())) out << line;
    }
    CSVReadOptions typed;
    typed.inferTypes = true;
    const CSVStreamingReader reader(folder / "big.csv", typed);
    // On Linux, writing 5 here resets the peak resident size to the current one. Without it a
    // higher peak from an earlier test would hide the growth measured here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t before = statusKilobytes("VmHWM:");
    ASSERT_GT(before, 0) << "no peak memory figure in /proc/self/status";
    std::int64_t rows = 0;
    reader.forEachRow("Sheet1", 0, StreamingReadOptions{}, [&](const StreamedRow&) { ++rows; });
    const std::int64_t growth = statusKilobytes("VmHWM:") - before;
    EXPECT_GT(rows, 1'000'000);
    // Both figures are in KiB, so the limit is 12 MiB against a file of 64 MiB.
    EXPECT_LT(growth, 12 * 1024) << "peak grew by " << growth << " KiB";
}

}  // namespace
