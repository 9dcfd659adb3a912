#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/CSVReadStages.h"
#include "SheetCSV/tests/CsvTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace {

using namespace razad;

using csvtesting::show;

ReadResult readText(const std::string& text, ReadOptions options = {}) {
    return CSVCodec::shared().implementation->read(asBytes(text), options);
}

// The records Python's csv module reads, from python_records.txt (made by
// make_python_expectations.py beside it).
TEST(CsvRead, RecordsAgreeWithPythonsCsvModule) {
    const std::vector<csvtesting::PythonCase> cases = csvtesting::pythonCases(CSV_READ_DATA);
    ASSERT_FALSE(cases.empty()) << "python_records.txt is missing";
    for (const csvtesting::PythonCase& c : cases) {
        const auto decoded = CSVCodec::decodeText(asBytes(c.bytes), CSVReadOptions{});
        EXPECT_EQ(show(CSVCodec::parseRecords(decoded.text, c.delimiter, U'"')), show(c.records))
            << "input bytes: " << c.bytes;
    }
    EXPECT_GT(cases.size(), 400u);
}

TEST(CsvRead, DelimiterComesFromTheDialectTheHintLineOrSniffing) {
    struct Case {
        std::string text;
        std::optional<std::string> filename;
        char32_t expected;
    };
    const std::vector<Case> sniffing = {
        {"a;b;c,d", {}, U';'}, {"a,b;c", {}, U','}, {"abc", {}, U','}, {"\"a,b\";c", {}, U';'},
        {"a,b,c", std::string("data.TSV"), U'\t'}, {"a\tb;c", {}, U';'}, {"a\tb\tc;d", {}, U'\t'}, {"a;b\nc,d,e,f", {}, U';'},
    };
    for (const Case& c : sniffing) EXPECT_EQ(CSVCodec::sniffDelimiter(c.text, c.filename), c.expected) << c.text;

    const ReadResult hinted = readText("sep=;\na;b");
    EXPECT_EQ(hinted.workbook.sheets[0].value(1, 2), CellValue::text("b"));
    const ReadResult upper = readText("SEP=;\na;b");
    EXPECT_EQ(upper.workbook.sheets[0].value(1, 1), CellValue::text("SEP="));
    EXPECT_EQ(upper.workbook.sheets[0].value(2, 2), CellValue::text("b"));
    ReadOptions comma;
    comma.csv.dialect = CSVDialect::csv();
    const ReadResult given = readText("sep=;\na;b", comma);
    EXPECT_EQ(given.workbook.sheets[0].value(1, 1), CellValue::text("sep=;"));
    EXPECT_FALSE(CSVCodec::separatorHintLine("sep=;;"));
    EXPECT_EQ(CSVCodec::separatorHintLine("sep=€\r\nx")->first, U'€');
}

TEST(CsvRead, SheetBuildingPlacesFieldsAndTheNextAppendRow) {
    const ReadResult empty = readText("");
    EXPECT_EQ(empty.workbook.sheets.size(), 1u);
    EXPECT_EQ(empty.workbook.sheets[0].name, "Sheet1");
    EXPECT_EQ(empty.workbook.sheets[0].nextAppendRow(), 1);
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_EQ(readText("\n\n").workbook.sheets[0].nextAppendRow(), 3);

    const ReadResult gaps = readText("a,,b\nc");
    const Sheet& sheet = gaps.workbook.sheets[0];
    EXPECT_EQ(sheet.primaryTable().cells().size(), 3u);
    EXPECT_EQ(sheet.value(1, 3), CellValue::text("b"));
    EXPECT_FALSE(sheet.value(1, 2));
    ASSERT_TRUE(gaps.workbook.sourceInfo);
    EXPECT_EQ(gaps.workbook.sourceInfo->format, SheetFormat::csv);
    EXPECT_EQ(gaps.workbook.preserved.sourceFormat, SheetFormat::csv);
}

TEST(CsvRead, CellLimitStopsTheReadAndSaysSo) {
    ReadOptions options;
    options.cellLimit = 3;
    const ReadResult cut = readText("a,b\nc,d\n", options);
    const Sheet& sheet = cut.workbook.sheets[0];
    EXPECT_EQ(sheet.primaryTable().cells().size(), 3u);
    EXPECT_EQ(sheet.value(2, 1), CellValue::text("c"));
    EXPECT_EQ(sheet.nextAppendRow(), 3);
    ASSERT_EQ(cut.warnings.size(), 1u);
    EXPECT_EQ(cut.warnings[0].kind, ConversionWarning::Kind::truncated);
    EXPECT_EQ(cut.warnings[0].description(),
              "Sheet1: reading stopped at ReadOptions.cellLimit (3 cells): the sheet holds the cells read before it, "
              "and the rest of the text was not read");
    EXPECT_EQ(cut.workbook.readWarnings, cut.warnings);
    EXPECT_TRUE(cut.isPartial());
    EXPECT_TRUE(holdsPartialRead(cut.workbook));

    options.cellLimit = 0;
    const ReadResult none = readText("a,b\nc,d\n", options);
    EXPECT_TRUE(none.workbook.sheets[0].primaryTable().cells().empty());
    EXPECT_EQ(none.workbook.sheets[0].nextAppendRow(), 1);

    options.cellLimit = 4;
    EXPECT_FALSE(readText("a,b\nc,d\n", options).isPartial());
}

// Every cell of a text wider or longer than the xlsx grid is read, with a
// warning that names the first cell past it; a text that fits has none.
TEST(CsvRead, TextPastTheXlsxGridIsReadWholeAndSaysSo) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<CellRef> first;
        std::string message;
    };
    std::string wide;
    for (int column = 1; column <= 20'000; ++column) wide += (column > 1 ? "," : "") + std::to_string(column);
    std::string edge;
    for (int column = 1; column <= 16'384; ++column) edge += (column > 1 ? ",x" : "x");
    const std::string tall = std::string(1'048'577, '\n') + "a,b\n";
    const Case cases[] = {
        {"20,000 columns", "a\n" + wide + "\n", CellRef{2, 16'385},
         "Sheet1!XFE2: the text is 20000 columns wide, past the 16384 columns (to XFD) and 1048576 rows an xlsx "
         "file holds: every cell is read, but only delimited text keeps those past them"},
        {"1,048,578 rows", tall, CellRef{1'048'578, 1},
         "Sheet1!A1048578: the text is 1048578 rows long, past the 16384 columns (to XFD) and 1048576 rows an xlsx "
         "file holds: every cell is read, but only delimited text keeps those past them"},
        {"both", std::string(1'048'577, '\n') + wide + "\n", CellRef{1'048'578, 1},
         "Sheet1!A1048578: the text is 20000 columns wide and 1048578 rows long, past the 16384 columns (to XFD) and "
         "1048576 rows an xlsx file holds: every cell is read, but only delimited text keeps those past them"},
        {"16,384 columns", edge + "\n", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = readText(c.text);
        const Sheet& sheet = read.workbook.sheets[0];
        if (!c.first) {
            EXPECT_TRUE(read.warnings.empty()) << read.warnings.front().description();
            EXPECT_EQ(sheet.maxColumn(), 16'384);
            continue;
        }
        ASSERT_EQ(read.warnings.size(), 1u);
        EXPECT_EQ(read.warnings[0].location, c.first);
        EXPECT_EQ(read.warnings[0].description(), c.message);
        EXPECT_FALSE(read.isPartial());
        EXPECT_TRUE(sheet.value(c.first->row, c.first->column).has_value());
    }
    const ReadResult read = readText("a\n" + wide + "\n");
    EXPECT_EQ(read.workbook.sheets[0].value(2, 20'000), CellValue::text("20000"));
    EXPECT_EQ(read.workbook.sheets[0].primaryTable().cells().size(), 20'001u);
}

TEST(CsvRead, TypeInferenceFollowsItsOrder) {
    const CSVCodec::TypeInference inference({"dd/MM/yyyy HH:mm"});
    struct Case {
        std::string field;
        CellValue expected;
    };
    const std::vector<Case> cases = {
        {"007", CellValue::text("007")},
        {"0", CellValue::integer(0)},
        {"-0", CellValue::integer(0)},
        {"+7", CellValue::integer(7)},
        {"9223372036854775808", CellValue::number(*Decimal::parse("9223372036854775808"))},
        {"1.50", CellValue::number(*Decimal::parse("1.50"))},
        {".5", CellValue::number(*Decimal::parse("0.5"))},
        {"5.", CellValue::number(*Decimal::parse("5"))},
        {"-2.5e-3", CellValue::number(*Decimal::parse("-2.5e-3"))},
        {"1e5", CellValue::number(*Decimal::parse("1e5"))},
        // The whole double range is a number, subnormals included; below it
        // the field is 0, as a double reader makes it (and the xlsx reader
        // reads the same text), and above it is the largest double of its
        // sign (producers write DBL_MAX as 1.797693134862316e+308), which the
        // read's warning tells.
        {"1e-300", CellValue::fromDouble(1e-300)},
        {"-1E+300", CellValue::fromDouble(-1e300)},
        {"5e-324", CellValue::fromDouble(5e-324)},
        {"1.7976931348623157e308", CellValue::fromDouble(1.7976931348623157e308)},
        {"1e-400", CellValue::number(Decimal())},
        {"-2e-400", CellValue::number(Decimal())},
        {"1e400", CellValue::fromDouble(std::numeric_limits<double>::max())},
        {"1.8e308", CellValue::fromDouble(std::numeric_limits<double>::max())},
        {"1.797693134862316e+308", CellValue::fromDouble(std::numeric_limits<double>::max())},
        {"-1797693134862316" + std::string(293, '0'), CellValue::fromDouble(-std::numeric_limits<double>::max())},
        {"1.2.3", CellValue::text("1.2.3")},
        {"1e", CellValue::text("1e")},
        {".", CellValue::text(".")},
        {"TRUE", CellValue::boolean(true)},
        {"False", CellValue::boolean(false)},
        {"Yes", CellValue::text("Yes")},
        {"2024-02-29", CellValue::date(CivilDate{2024, 2, 29})},
        {"2023-02-29", CellValue::text("2023-02-29")},
        {"2024-01-02T10:30:00Z", CellValue::date(CivilDateTime{{2024, 1, 2}, {10, 30, 0, 0}})},
        {"2024-01-02 10:30", CellValue::text("2024-01-02 10:30")},
        {"02/01/2024 10:30", CellValue::date(CivilDateTime{{2024, 1, 2}, {10, 30, 0, 0}})},
        {" 12", CellValue::text(" 12")},
        {"1,000", CellValue::text("1,000")},
        {"12%", CellValue::text("12%")},
    };
    for (const Case& c : cases) EXPECT_EQ(inference.infer(c.field), c.expected) << c.field;

    ReadOptions options;
    const ReadResult plain = readText("12,TRUE", options);
    EXPECT_EQ(plain.workbook.sheets[0].value(1, 1), CellValue::text("12"));
    options.csv.inferTypes = true;
    const ReadResult typed = readText("12,TRUE", options);
    EXPECT_EQ(typed.workbook.sheets[0].value(1, 1), CellValue::integer(12));
    EXPECT_TRUE(typed.warnings.empty());
    const ReadResult largest = readText("1.797693134862316e+308,-1e400\n1.7976931348623157e308,x\n", options);
    EXPECT_EQ(largest.workbook.sheets[0].value(1, 2), CellValue::fromDouble(-std::numeric_limits<double>::max()));
    ASSERT_EQ(largest.warnings.size(), 1u);
    EXPECT_EQ(largest.warnings[0].description(),
              "Sheet1: 2 numbers past the largest a cell holds, 1.7976931348623157E+308, were read as that largest "
              "with their own sign");
    // Read in pieces on helper threads, every such number still counts.
    std::string large;
    std::int64_t past = 0;
    for (int row = 0; large.size() < 3 * CSVCodec::readPieceBytes; ++row) {
        large += std::to_string(row) + ",text " + std::to_string(row % 7) + ",";
        if (row % 1000 == 0) {
            large += "1.797693134862316e+308";
            ++past;
        } else {
            large += std::to_string(row) + ".5";
        }
        large += "\n";
    }
    const ReadResult pieces = readText(large, options);
    ASSERT_EQ(pieces.warnings.size(), 1u);
    EXPECT_TRUE(pieces.warnings[0].message.starts_with(std::to_string(past) + " numbers past the largest"))
        << pieces.warnings[0].message;
}

TEST(CsvRead, DecodingNamesTheFirstBadByteFromTheInputsStart) {
    // With a UTF-8 mark, C3 28 starts at byte 3.
    const std::string bad = "\xEF\xBB\xBF" "a\xC3(";
    try {
        readText(bad);
        FAIL() << "undecodable text was read";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::malformedPart);
        EXPECT_EQ(error.path(), "offset 4");
        EXPECT_EQ(error.detail(), "invalid UTF-8 sequence");
    }
    ReadOptions lossy;
    lossy.csv.lossy = true;
    const ReadResult replaced = readText(bad, lossy);
    EXPECT_EQ(replaced.workbook.sheets[0].value(1, 1), CellValue::text("a\xEF\xBF\xBD("));
    ASSERT_EQ(replaced.warnings.size(), 1u);
    EXPECT_EQ(replaced.warnings[0].message, "undecodable bytes from offset 4 replaced with U+FFFD (invalid UTF-8 sequence)");

    // A UTF-16 file read as UTF-8 because the caller said so fails at its mark.
    ReadOptions utf8;
    utf8.csv.encoding = TextEncoding::utf8;
    EXPECT_THROW(readText(std::string("\xFF\xFE" "a\0", 4), utf8), SheetError);

    // UTF-16 of odd length: one replacement at the end, warned at the last byte.
    const std::string odd("\xFF\xFE" "a\0b", 5);
    const CSVCodec::DecodedText cut = CSVCodec::decodeText(asBytes(odd), CSVReadOptions{std::nullopt, std::nullopt, false, {}, true});
    EXPECT_EQ(cut.text, "a\xEF\xBF\xBD");
    ASSERT_EQ(cut.warnings.size(), 1u);
    EXPECT_EQ(cut.warnings[0].message, "undecodable bytes from offset 4 replaced with U+FFFD (truncated UTF-16 code unit)");

    // An unpaired surrogate in big-endian text.
    CSVReadOptions be;
    be.encoding = TextEncoding::utf16BigEndian;
    try {
        CSVCodec::decodeText(asBytes(std::string("\0a\xD8\x00\0b", 6)), be);
        FAIL() << "unpaired surrogate was read";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.path(), "offset 2");
        EXPECT_EQ(error.detail(), "unpaired UTF-16 surrogate");
    }

    // A legacy encoding through its converter.
    CSVReadOptions latin;
    latin.encoding = TextEncoding::windowsLatin1;
    EXPECT_EQ(CSVCodec::decodeText(asBytes(std::string("caf\xE9")), latin).text, "caf\xC3\xA9");
}

// Text in UTF-16 or UTF-32 is known by its byte-order mark, or without one
// by its NUL bytes when all of its start is text in that form: CSV text is
// mostly ASCII (its delimiters and line breaks are), whose characters leave
// NULs in one place of each unit. A read without a mark that took such a
// form says so in a warning.
TEST(CsvRead, UnicodeFormsAreKnownByTheirMarkOrTheirNulBytes) {
    using csvtesting::unicodeForm;
    const std::string ascii = "name,n\r\nab,1\r\n";
    const std::string other = "nom,ville\r\n\xC3\xA9t\xC3\xA9,\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\r\n";
    struct Case {
        std::string name, bytes, text;
        std::string guessed = "";  // the encoding a warning names, for a read without a mark
    };
    const std::vector<Case> cases = {
        {"UTF-16LE, no mark, ASCII", unicodeForm(ascii, 2, true), ascii, "UTF-16LE"},
        {"UTF-16BE, no mark, ASCII", unicodeForm(ascii, 2, false), ascii, "UTF-16BE"},
        {"UTF-16LE, no mark, other text", unicodeForm(other, 2, true), other, "UTF-16LE"},
        {"UTF-16BE, no mark, other text", unicodeForm(other, 2, false), other, "UTF-16BE"},
        {"UTF-16LE, no mark, a pair", unicodeForm("a,\xF0\x9F\x98\x80\n", 2, true), "a,\xF0\x9F\x98\x80\n", "UTF-16LE"},
        {"UTF-32LE, no mark", unicodeForm(other, 4, true), other, "UTF-32LE"},
        {"UTF-32BE, no mark", unicodeForm(other, 4, false), other, "UTF-32BE"},
        {"UTF-32LE, marked", std::string("\xFF\xFE\0\0", 4) + unicodeForm(other, 4, true), other},
        {"UTF-32BE, marked", std::string("\0\0\xFE\xFF", 4) + unicodeForm(other, 4, false), other},
        {"UTF-16LE, marked", "\xFF\xFE" + unicodeForm(other, 2, true), other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = readText(c.bytes);
        const ReadResult expected = readText(c.text);
        EXPECT_EQ(show(CSVCodec::parseRecords(CSVCodec::decodeText(asBytes(c.bytes), {}).text, U',', U'"')),
                  show(CSVCodec::parseRecords(c.text, U',', U'"')));
        ASSERT_EQ(read.workbook.sheets[0].primaryTable().cells().size(),
                  expected.workbook.sheets[0].primaryTable().cells().size());
        for (const auto& [ref, cell] : expected.workbook.sheets[0].primaryTable().cells())
            EXPECT_EQ(read.workbook.sheets[0].value(ref.row, ref.column), cell.value()) << ref.a1Text();
        if (c.guessed.empty()) {
            EXPECT_TRUE(read.warnings.empty());
        } else {
            ASSERT_EQ(read.warnings.size(), 1u);
            EXPECT_NE(read.warnings[0].message.find("(" + c.guessed + ")"), std::string::npos) << read.warnings[0].message;
        }
    }
}

// A guess never turns text into other text: bytes with NULs that are not
// wholly text in UTF-16 or UTF-32 (a stray NUL in a short UTF-8 file, UTF-32
// with one code point past Unicode's last, UTF-16 of odd length or with a
// lone surrogate, NULs on both sides of the units) are read as UTF-8, NULs
// kept as characters, as Python's csv module reads them, with a warning
// that names the guess; or refused as UTF-8 when they are not that either.
TEST(CsvRead, AnEncodingGuessNeverTurnsTextIntoOtherText) {
    using csvtesting::unicodeForm;
    const std::string utf32 = unicodeForm("a,b\n", 4, true);
    struct Case {
        std::string name, bytes;
        std::optional<std::string> failure = std::nullopt;  // the detail of a refusal
    };
    const std::vector<Case> cases = {
        {"one NUL in a short UTF-8 text", std::string("a,\"b\0c\"\n", 8)},
        {"one NUL in a longer UTF-8 text",
         "name,amount\r\nOslo,12" + std::string(1, '\0') + "\r\nLyon,13\r\nPorto,14\r\nGraz,15\r\n"},
        {"UTF-32 with a code point past U+10FFFF", utf32 + std::string("\0\0\x11\0\n\0\0\0", 8)},
        {"UTF-16 of odd length", unicodeForm("a,b\n", 2, true) + "c"},
        {"NULs on both sides of the units", std::string("a\0b\0\0c\0d\0,\0\0e\n\0", 14)},
        {"NULs first", std::string(16, '\0') + "a,b\n"},
        {"UTF-16 with a lone surrogate", unicodeForm("a,b\n", 2, true) + std::string("\0\xD8" "c\0", 4),
         "invalid UTF-8 sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure) {
            try {
                readText(c.bytes);
                ADD_FAILURE() << "read: " << csvtesting::toHex(c.bytes);
            } catch (const SheetError& error) {
                EXPECT_EQ(error.detail(), *c.failure);
            }
            continue;
        }
        const ReadResult read = readText(c.bytes);
        ReadOptions utf8;
        utf8.csv.encoding = TextEncoding::utf8;
        const ReadResult asUTF8 = readText(c.bytes, utf8);
        const Table& got = read.workbook.sheets[0].primaryTable();
        ASSERT_EQ(got.cells().size(), asUTF8.workbook.sheets[0].primaryTable().cells().size());
        for (const auto& [ref, cell] : asUTF8.workbook.sheets[0].primaryTable().cells())
            EXPECT_EQ(read.workbook.sheets[0].value(ref.row, ref.column), cell.value()) << ref.a1Text();
        ASSERT_EQ(read.workbook.sourceInfo->csvText->encoding, TextEncoding::utf8);
        ASSERT_EQ(read.warnings.size(), 1u);
        EXPECT_NE(read.warnings[0].message.find("(UTF-8)"), std::string::npos) << read.warnings[0].message;
        EXPECT_NE(read.warnings[0].message.find("NUL"), std::string::npos) << read.warnings[0].message;
    }
    // Python's csv module reads the first as these records.
    EXPECT_EQ(show(CSVCodec::parseRecords(CSVCodec::decodeText(asBytes(cases[0].bytes), {}).text, U',', U'"')),
              show({{"a", std::string("b\0c", 3)}}));
}

// The read says the form it found the text in, so that a write can keep it:
// the encoding in its byte order, the mark, the dialect (from the options,
// the separator line or sniffing) and the first line break outside quotes.
TEST(CsvRead, TheReadSaysTheFormItFoundTheTextIn) {
    using csvtesting::unicodeForm;
    struct Case {
        std::string name, bytes;
        CSVTextForm form;
        std::optional<CSVDialect> dialect = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"plain", "a,b\r\n1,2\r\n", {TextEncoding::utf8, false, CSVDialect::csv(), CSVNewline::crlf}},
        {"semicolons, LF", "a;\"1,5\"\n", {TextEncoding::utf8, false, CSVDialect::semicolon(), CSVNewline::lf}},
        {"UTF-8 mark", "\xEF\xBB\xBF" "a\tb\n", {TextEncoding::utf8, true, CSVDialect::tsv(), CSVNewline::lf}},
        {"separator line", "sep=|\r\na|b\n", {TextEncoding::utf8, false, {U'|', U'"'}, CSVNewline::lf}},
        {"a quoted line break first", "\"x\r\ny\",b\nc\n", {TextEncoding::utf8, false, CSVDialect::csv(), CSVNewline::lf}},
        {"one line", "a,b", {TextEncoding::utf8, false, CSVDialect::csv(), CSVNewline::crlf}},
        {"UTF-16LE mark", "\xFF\xFE" + unicodeForm("a;b\n", 2, true),
         {TextEncoding::utf16LittleEndian, true, CSVDialect::semicolon(), CSVNewline::lf}},
        {"UTF-16BE, no mark", unicodeForm("a,b\r\n", 2, false),
         {TextEncoding::utf16BigEndian, false, CSVDialect::csv(), CSVNewline::crlf}},
        {"UTF-32LE mark", std::string("\xFF\xFE\0\0", 4) + unicodeForm("a,b\n", 4, true),
         {TextEncoding::utf32LittleEndian, true, CSVDialect::csv(), CSVNewline::lf}},
        {"the options' dialect", "a'x'|b\n", {TextEncoding::utf8, false, {U'|', U'\''}, CSVNewline::lf},
         CSVDialect{U'|', U'\''}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOptions options;
        options.csv.dialect = c.dialect;
        const ReadResult read = readText(c.bytes, options);
        ASSERT_TRUE(read.workbook.sourceInfo);
        ASSERT_TRUE(read.workbook.sourceInfo->csvText);
        const CSVTextForm& found = *read.workbook.sourceInfo->csvText;
        EXPECT_EQ(encodingName(found.encoding), encodingName(c.form.encoding));
        EXPECT_EQ(found.includesBOM, c.form.includesBOM);
        EXPECT_EQ(std::uint32_t(found.dialect.delimiter), std::uint32_t(c.form.dialect.delimiter));
        EXPECT_EQ(std::uint32_t(found.dialect.quote), std::uint32_t(c.form.dialect.quote));
        EXPECT_EQ(found.newline, c.form.newline);
    }
    // Latin-1 named by the caller is the form found.
    ReadOptions latin;
    latin.csv.encoding = TextEncoding::isoLatin1;
    const ReadResult read = readText("caf\xE9;x\n", latin);
    ASSERT_TRUE(read.workbook.sourceInfo && read.workbook.sourceInfo->csvText);
    EXPECT_EQ(read.workbook.sourceInfo->csvText->encoding, TextEncoding::isoLatin1);
}

// A field longer than a cell holds (32,767 characters counted as UTF-16
// does, as the spreadsheet programs count them) is cut to that length at a
// character's edge, with a warning that names its cell, and the read goes on
// with the next field; so too a quoted field left open to the end.
TEST(CsvRead, AFieldIsBoundAtACellsLength) {
    const std::string longest(32767, 'x');
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string emojis;
    for (int k = 0; k < 20000; ++k) emojis += emoji;
    std::string doubled;
    for (int k = 0; k < 40000; ++k) doubled += "\"\"";
    struct Case {
        std::string name, text;
        std::string cut;                 // the cell's text
        std::optional<std::string> warnedAt;  // none: no warning
    };
    const std::vector<Case> cases = {
        {"quoted", "a,b\nc,\"" + std::string(100000, 'x') + "\"\nd,e\n", longest, "B2"},
        {"plain", "a,b\nc," + std::string(100000, 'x') + "\nd,e\n", longest, "B2"},
        {"doubled quotes", "a,b\nc,\"" + doubled + "\"\nd,e\n", std::string(32767, '"'), "B2"},
        {"pairs not split", "a,b\nc," + emojis + "\nd,e\n", emojis.substr(0, 16383 * 4), "B2"},
        {"exactly the length", "a,b\nc," + longest + "\nd,e\n", longest, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool infer : {false, true}) {
            ReadOptions options;
            options.csv.inferTypes = infer;
            const ReadResult read = readText(c.text, options);
            const Sheet& sheet = read.workbook.sheets[0];
            EXPECT_EQ(sheet.value("B2"), CellValue::text(c.cut));
            EXPECT_EQ(sheet.value("A3"), CellValue::text("d"));
            EXPECT_EQ(sheet.value("B3"), CellValue::text("e"));
            if (!c.warnedAt) {
                EXPECT_TRUE(read.warnings.empty());
                continue;
            }
            ASSERT_EQ(read.warnings.size(), 1u);
            EXPECT_EQ(read.warnings[0].kind, ConversionWarning::Kind::truncated);
            ASSERT_TRUE(read.warnings[0].location);
            EXPECT_EQ(read.warnings[0].location->a1Text(), *c.warnedAt);
            EXPECT_NE(read.warnings[0].description().find("32,767"), std::string::npos) << read.warnings[0].description();
        }
    }

    // A quote never closed: its field runs to the end, cut at the cell's length.
    const ReadResult open = readText("a,\"" + std::string(50000, 'y') + "\n" + std::string(50000, 'z'));
    EXPECT_EQ(open.workbook.sheets[0].value("B1"), CellValue::text(std::string(32767, 'y')));
    ASSERT_EQ(open.warnings.size(), 1u);
    EXPECT_EQ(open.warnings[0].location->a1Text(), "B1");

    // Many overlong fields: each cell is named up to a bound, and the rest counted.
    std::string many;
    for (int row = 0; row < 300; ++row) many += std::string(40000, 'w') + "\n";
    const ReadResult manyRead = readText(many);
    EXPECT_EQ(manyRead.workbook.sheets[0].value("A300"), CellValue::text(std::string(32767, 'w')));
    ASSERT_FALSE(manyRead.warnings.empty());
    EXPECT_LE(manyRead.warnings.size(), 101u);
    EXPECT_NE(manyRead.warnings.back().message.find("300"), std::string::npos) << manyRead.warnings.back().message;
}

}  // namespace

// Texts of a few megabytes are read in pieces on helper threads. Whatever the
// pieces' edges fall on (a quoted line break, a doubled quote, CR LF, an
// empty line, a field that runs over many lines), the sheet must hold what
// the record grammar gives the whole text: the same cells, in the same
// places, the same extent and the same next append row, also when the cell
// limit cuts it or allows exactly the text's cells.
// A text met again shares the stored text of an earlier cell; each cell still
// holds its own field's value, also where texts differ only in the middle,
// only in case, or run longer than the texts that are shared, and where a
// field that looks like a repeat infers to a number or a truth value.
TEST(CsvRead, RepeatedTextsKeepEachFieldsValue) {
    const std::string longA = std::string(30, 'x') + "A" + std::string(39, 'y');
    const std::string longB = std::string(30, 'x') + "B" + std::string(39, 'y');
    const std::vector<std::vector<std::string>> rows = {
        {"Oslo-Sud", "prefix01-A-suffix01", "12", "true", longA},
        {"Oslo-Sud", "prefix01-B-suffix01", "012", "True", longB},
        {"prefix01-B-suffix01", "prefix01-A-suffix01", "012", "TRUE", longA},
        {"Lyon-Est", "Oslo-Sud", "12", "true", "Oslo-Sud"},
    };
    const CSVCodec::TypeInference inference({});
    // Small: one pass on the calling thread; large: pieces on helpers.
    for (const std::size_t bytes : {std::size_t(1) << 10, 3 * CSVCodec::readPieceBytes}) {
        std::string text;
        std::size_t records = 0;
        for (; text.size() < bytes; ++records) {
            const std::vector<std::string>& row = rows[records % rows.size()];
            for (std::size_t f = 0; f < row.size(); ++f) text += (f ? "," : "") + row[f];
            text += "\n";
        }
        for (const bool infer : {true, false}) {
            ReadOptions options;
            options.csv.inferTypes = infer;
            const ReadResult result = readText(text, options);
            const Sheet& sheet = result.workbook.sheets[0];
            ASSERT_EQ(sheet.primaryTable().cells().size(), records * rows[0].size()) << bytes;
            int mismatches = 0;
            for (std::size_t r = 0; r < records && mismatches < 3; ++r) {
                const std::vector<std::string>& row = rows[r % rows.size()];
                for (std::size_t f = 0; f < row.size(); ++f) {
                    const CellValue want = infer ? inference.infer(row[f]) : CellValue::text(row[f]);
                    const std::optional<CellValue> got = sheet.value(std::int64_t(r) + 1, std::int64_t(f) + 1);
                    if (!(got == want) && ++mismatches <= 3)
                        ADD_FAILURE() << bytes << " bytes, inferring " << infer << ": row " << r + 1 << " field "
                                      << f + 1 << " should be " << want.displayText() << ", is "
                                      << (got ? got->displayText() : "none");
                }
            }
        }
    }
}

TEST(CsvRead, LargeTextsReadAsTheWholeTextsRecords) {
    using csvtesting::repeated;
    const std::vector<std::string>& plain = csvtesting::plainLines;
    const std::vector<std::string>& multiline = csvtesting::multilineLines;
    const auto straddling = [](const std::string& pattern) {
        return csvtesting::straddling(pattern, CSVCodec::readPieceBytes);
    };
    std::string oneLongField = repeated(plain, 1u << 20);
    // Rows of a few kilobytes, so that a piece holds a few dozen of them and
    // most bands of tiles are cut between two pieces; rows of varying
    // length, with empty fields and now and then a short row.
    std::string wideRows;
    for (std::uint64_t row = 0; wideRows.size() < (3u << 20); ++row) {
        const std::uint64_t fields = row % 11 == 0 ? 40 : 300 + row % 37;
        for (std::uint64_t field = 0; field < fields; ++field) {
            if (field > 0) wideRows += ',';
            if ((row * 31 + field * 7) % 13 == 0) continue;
            wideRows += field % 5 == 0 ? "t" + std::to_string(row % 97) : std::to_string(row * 1000 + field);
        }
        wideRows += row % 2 ? "\r\n" : "\n";
    }
    oneLongField += "\"" + std::string(1536u << 10, 'q') + "\n\"\"\n\",end\n" + repeated(plain, 1u << 20);
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"plain", repeated(plain, 3u << 20)},
        {"byte-order mark", "\xEF\xBB\xBF" + repeated(plain, (3u << 20) + 7)},
        {"quoted line breaks", repeated(multiline, 3u << 20)},
        {"a field over many pieces", oneLongField},
        {"quoted line breaks over every other cut", straddling("x.x.x.x")},
        {"quoted line breaks over two cuts in a row", straddling(".x.xx.x")},
        {"quoted line breaks over every cut", straddling("xxxxxxx")},
        {"a field longer than four pieces",
         repeated(plain, 1u << 20) + "\"" + std::string(5 * CSVCodec::readPieceBytes, 'q') + "\n\",end\n" +
             repeated(plain, 1u << 20)},
        {"unterminated last record", repeated(plain, 2u << 20) + "\"open,\nto the end"},
        {"wide rows", wideRows},
    };
    const CSVCodec::TypeInference inference({});
    for (const Case& c : cases) {
        std::string body = c.text;
        if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
        const auto records = CSVCodec::parseRecords(body, U',', U'"');
        std::int64_t nonEmpty = 0;
        for (const auto& record : records)
            for (const auto& field : record) nonEmpty += field.empty() ? 0 : 1;
        // In pieces on every processor, and on one, where it is read in one pass.
        for (const auto& [infer, processors] : {std::pair(true, 0), std::pair(false, 0), std::pair(true, 1)}) {
            for (const std::int64_t limit : {std::numeric_limits<std::int64_t>::max(), nonEmpty, nonEmpty / 2 + 3}) {
                ReadOptions options;
                options.csv.inferTypes = infer;
                options.cellLimit = limit;
                const ReadResult result =
                    csvtesting::onProcessors(std::size_t(processors), [&] { return readText(c.text, options); });
                const Sheet& sheet = result.workbook.sheets[0];
                const bool cut = limit < nonEmpty;
                std::int64_t expected = 0, lastRow = 0, mismatches = 0, fieldsCut = 0;
                for (std::size_t r = 0; r < records.size() && expected < std::min(limit, nonEmpty); ++r) {
                    for (std::size_t f = 0; f < records[r].size() && expected < std::min(limit, nonEmpty); ++f) {
                        const std::string& field = records[r][f];
                        if (field.empty()) continue;
                        ++expected;
                        lastRow = std::int64_t(r) + 1;
                        // A field longer than a cell holds is cut in one pass too.
                        const std::string kept(csvread::cutToCellLength(field));
                        fieldsCut += kept.size() < field.size() ? 1 : 0;
                        const CellValue want = infer ? inference.infer(kept) : CellValue::text(kept);
                        const std::optional<CellValue> got = sheet.value(std::int64_t(r) + 1, std::int64_t(f) + 1);
                        const auto brief = [](const std::string& text) { return text.substr(0, 40); };
                        if (!(got == want) && ++mismatches <= 3)
                            ADD_FAILURE() << c.name << (processors ? ", one processor" : "") << ": record " << r + 1
                                          << " field " << f + 1 << " should be "
                                          << brief(want.displayText()) << ", is "
                                          << (got ? brief(got->displayText()) : "none");
                    }
                }
                EXPECT_EQ(std::int64_t(sheet.primaryTable().cells().size()), expected) << c.name;
                // Cells taken over in whole tiles still widen the sheet's extent.
                EXPECT_TRUE(sheet.primaryTable().usedRange() == sheet.primaryTable().scanUsedRange()) << c.name;
                EXPECT_EQ(sheet.nextAppendRow(), cut ? lastRow + 1 : std::int64_t(records.size()) + 1) << c.name;
                EXPECT_EQ(result.isPartial(), cut || fieldsCut > 0) << c.name;
            }
        }
    }
}
