/*
 * Checks the CSV writer's bytes, its warnings and its refusals. Small sheets are compared with
 * literal text; quoting and large sheets are compared with a slow and plain version of the same
 * rules, on pseudo-random data from a fixed seed so that a failure repeats. Other tests send the
 * output back through the reader, and one also through Python's csv module. Most workbooks start
 * from one helper with a single sheet, and tests that need just the text use a second helper.
 */
#include "SheetCSV/CSVCodec.h"

#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/tests/CsvTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using namespace razad;

std::string written(const Workbook& workbook, WriteOptions options = {}) {
    const WriteResult result = CSVCodec::shared().implementation->write(workbook, options);
    // The text is copied into a string, because the view points into the result, which ends with
    // this function.
    return std::string(asText(ByteView(result.data.data(), result.data.size())));
}

Workbook oneSheet() {
    std::vector<Sheet> sheets;
    sheets.emplace_back("Data");
    return Workbook(std::move(sheets));
}

// Values at C3 and D4 give a used range of A1 to D4: four rows with three delimiters each, the
// first two rows without any value.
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
    // An empty sheet gives no bytes at all, not even a line end.
    EXPECT_EQ(written(oneSheet()), "");
    WriteOptions bom;
    bom.csv.includesBOM = true;
    // The mark is written even when no row follows it.
    EXPECT_EQ(written(oneSheet(), bom), "\xEF\xBB\xBF");
}

// A text written in any Unicode form, with or without its mark, in any
// dialect and line end, reads back as the same cells in the form it was
// written in: what a save that keeps a file's form relies on.
TEST(CsvWrite, EveryUnicodeFormReadsBackInTheFormItWasWrittenIn) {
    Workbook workbook = oneSheet();
    workbook.modifySheet("Data", [](Sheet& sheet) {
        sheet.setValue(CellValue::text("name"), "A1");
        sheet.setValue(CellValue::text("value"), "B1");
        // "é" takes two bytes in UTF-8 and the emoji four, and the emoji needs a surrogate pair in
        // UTF-16, so each width of code unit is put to use.
        sheet.setValue(CellValue::text("caf\xC3\xA9 \xF0\x9F\x98\x80"), "A2");
        // With the semicolon dialect this comma is plain text. It must not be taken for the
        // delimiter when the file is read back.
        sheet.setValue(CellValue::text("1,5"), "B2");
    });
    for (const TextEncoding encoding : {TextEncoding::utf8, TextEncoding::utf16LittleEndian, TextEncoding::utf16BigEndian,
                                        TextEncoding::utf32LittleEndian, TextEncoding::utf32BigEndian}) {
        for (const bool mark : {true, false}) {
            for (const CSVNewline newline : {CSVNewline::lf, CSVNewline::crlf}) {
                SCOPED_TRACE(std::string(encodingName(encoding)) + (mark ? ", marked" : "") +
                             (newline == CSVNewline::lf ? ", LF" : ", CR LF"));
                WriteOptions options;
                options.csv.encoding = encoding;
                options.csv.includesBOM = mark;
                options.csv.dialect = CSVDialect::semicolon();
                options.csv.newline = newline;
                const WriteResult result = CSVCodec::shared().implementation->write(workbook, options);
                // The read options are empty, so the encoding, mark, delimiter and line end must
                // all be found from the bytes, also when no mark was written.
                const ReadResult read =
                    CSVCodec::shared().implementation->read(ByteView(result.data.data(), result.data.size()), {});
                // C2 lies outside the data and is empty in the source, so a stray extra column
                // would show here.
                for (const char* at : {"A1", "B1", "A2", "B2", "C2"})
                    EXPECT_EQ(read.workbook.sheets[0].value(at), workbook.sheets[0].value(at)) << at;
                // The pointer-like members are checked with ASSERT, since the next line reads
                // through them.
                ASSERT_TRUE(read.workbook.sourceInfo && read.workbook.sourceInfo->csvText);
                const CSVTextForm& found = *read.workbook.sourceInfo->csvText;
                EXPECT_EQ(found, (CSVTextForm{encoding, mark, CSVDialect::semicolon(), newline, false, CSVQuoting::asNeeded}));
            }
        }
    }
}

TEST(CsvWrite, QuotingAndRendering) {
    struct Case {
        std::string text;
        std::string field;
    };
    // Covers each reason for quotes: delimiter, quote, line break and a space at an edge. A tab
    // inside stays bare while the comma delimits, and an empty text stays empty without quotes.
    const std::vector<Case> quoting = {
        {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {" lead", "\" lead\""}, {"trail ", "\"trail \""},
        {"tab\there", "tab\there"}, {"line\r\nbreak", "\"line\r\nbreak\""}, {"", ""}, {"plain", "plain"},
    };
    for (const Case& c : quoting) EXPECT_EQ(CSVCodec::quoteField(c.text, U',', U'"'), c.field) << c.text;
    // The same kind of text needs quotes once the tab is the delimiter.
    EXPECT_EQ(CSVCodec::quoteField("a\tb", U'\t', U'"'), "\"a\tb\"");
    // The delimiter here takes three bytes in UTF-8, so it must be matched as a whole sequence.
    // The apostrophe doubles because it is the quote of this dialect.
    EXPECT_EQ(CSVCodec::quoteField("a€b'c", U'€', U'\''), "'a€b''c'");

    const CSVCodec::FieldRenderer renderer{CSVWriteOptions{}};
    std::vector<ConversionWarning> warnings;
    // The renders share one list of warnings, which must stay empty until the formula without a
    // cached value.
    const auto render = [&](const CellValue& value) { return renderer.render(value, 1, 1, "Data", warnings); };
    EXPECT_EQ(render(CellValue::boolean(true)), "TRUE");
    EXPECT_EQ(render(CellValue::boolean(false)), "FALSE");
    EXPECT_EQ(render(CellValue::date(CivilDate{2024, 3, 5})), "2024-03-05");
    EXPECT_EQ(render(CellValue::date(CivilDateTime{{2024, 3, 5}, {7, 8, 9, 500'000'000}})), "2024-03-05T07:08:09.500");
    EXPECT_EQ(render(CellValue::time(TimeOfDay{7, 8, 9, 0})), "07:08:09");
    EXPECT_EQ(render(CellValue::error("#DIV/0!")), "#DIV/0!");
    EXPECT_EQ(render(CellValue::number(*Decimal::parse("1.25"))), "1.25");
    // The cached result is written and not the formula text.
    EXPECT_EQ(render(CellValue::formula("1+1", SheetFormat::xlsx, CellValue::integer(2))), "2");
    EXPECT_TRUE(warnings.empty());
    // With nothing cached, the formula itself is written after "=", and a warning names the cell.
    EXPECT_EQ(render(CellValue::formula("1+1", SheetFormat::xlsx)), "=1+1");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].description(), "Data!A1: formula without a cached value written as text");

    CSVWriteOptions patterned;
    patterned.dateFormat = "dd.MM.yyyy";
    const CSVCodec::FieldRenderer withPattern{patterned};
    EXPECT_EQ(withPattern.render(CellValue::date(CivilDate{2024, 3, 5}), 1, 1, "Data", warnings), "05.03.2024");
    // A date pattern leaves a time of day alone, which keeps its ISO form.
    EXPECT_EQ(withPattern.render(CellValue::time(TimeOfDay{7, 8, 9, 0}), 1, 1, "Data", warnings), "07:08:09");
}

// The field as the rule says it, a byte at a time: quoted when it holds the
// delimiter, the quote, CR or LF or has a space at an edge, quotes doubled.
std::string quotedByteByByte(std::string_view field, char d, char q) {
    // An empty field has no edges to look at and stays unquoted; the test for it also guards
    // front() and back().
    bool quoted = !field.empty() && (field.front() == ' ' || field.back() == ' ');
    for (const char c : field) quoted = quoted || c == d || c == q || c == '\r' || c == '\n';
    if (!quoted) return std::string(field);
    std::string out(1, q);
    for (const char c : field) {
        out += c;
        // The copy above plus this one make the doubled quote, so with '"' as the quote, a"b
        // becomes "a""b".
        if (c == q) out += q;
    }
    return out + q;
}

// Quoting looks at eight bytes a step; whatever the field's length and
// wherever its delimiters, quotes and line breaks fall, it quotes as the rule.
TEST(CsvWrite, QuotingAgreesWithTheRuleByteByByte) {
    // Holds the delimiters and quotes of all four dialects below, so a byte that is special in one
    // is plain in another. The two-byte "é" and the lone 0x80 bring in bytes with the high bit
    // set, which a test on eight bytes at once could mistake for a match.
    const std::string alphabet[] = {"a", "b", " ", ",", "\"", "\r", "\n", ";", "'", "\t", "\xC3\xA9", "\x80", "|"};
    const std::pair<char, char> dialects[] = {{',', '"'}, {';', '\''}, {'\t', '"'}, {'|', '\''}};
    std::uint64_t seed = 7;
    const auto next = [&](std::uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The upper bits are taken because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 33) % n;
    };
    for (int k = 0; k < 20'000; ++k) {
        // About a quarter of the fields may reach 399 bytes and the others 39, plus one when "é"
        // comes last. Short ones end inside the first step of eight, long ones pass through many
        // steps.
        std::string field;
        // Mostly plain letters, so that a special byte may sit anywhere in a long run.
        const std::size_t length = next(4) == 0 ? next(400) : next(40);
        while (field.size() < length) field += next(6) == 0 ? alphabet[next(std::size(alphabet))] : "x";
        // The expected text comes from the slow rule above, with the same delimiter and quote.
        const auto [d, q] = dialects[next(std::size(dialects))];
        ASSERT_EQ(CSVCodec::quoteField(field, char32_t(d), char32_t(q)), quotedByteByByte(field, d, q))
            << "field " << k << " of " << field.size() << " bytes";
    }
}

TEST(CsvWrite, LossWarningsAndTheSuggestion) {
    std::vector<Sheet> sheets;
    sheets.emplace_back("One");
    sheets.emplace_back("Two");
    sheets.emplace_back("Three");
    Workbook workbook(std::move(sheets));
    workbook.modifySheet("One", [](Sheet& sheet) {
        sheet.setValue(CellValue::integer(1), "A1");
        // The style needs a whole cell, so this one goes in through the table at row 1, column 2,
        // where the integer beside it was set by value.
        Cell bold(CellValue::text("b"));
        CellStyle style;
        style.font.bold = true;
        bold.setStyle(style);
        sheet.modifyPrimaryTable([&](Table& table) { table.put(bold, 1, 2); });
    });
    const WriteResult result = CSVCodec::shared().implementation->write(workbook, WriteOptions{});
    // The two unwritten sheets make one warning with a count, and the bold cell makes the other.
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0].message, "2 other sheet(s) not written: CSV holds a single sheet");
    EXPECT_EQ(result.warnings[1].message, "formatting and formula structure are not kept in CSV");
    ASSERT_TRUE(result.suggestion);
    EXPECT_EQ(result.suggestion->message, "2 element(s) cannot be represented in CSV; writing XLSX would keep them.");

    WriteOptions named;
    named.csv.sheet = "Nope";
    // A sheet name that is not found is refused; the writer does not fall back to the first sheet.
    EXPECT_THROW(CSVCodec::shared().implementation->write(workbook, named), SheetError);
    // A workbook without sheets is refused as well, unlike an empty sheet, which gives empty
    // output.
    EXPECT_THROW(CSVCodec::shared().implementation->write(Workbook(std::vector<Sheet>{}), WriteOptions{}), SheetError);
}

// ISO Latin-1 holds "é" as the byte E9 but neither of the two Japanese characters, so A1 can be
// written and B2 cannot. The strict write must name B2, and the lossy one must leave A1 as it is.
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
    // Each missing character becomes one "?", hence two of them. A2 is empty, which puts the comma
    // first in the second row.
    EXPECT_EQ(std::string(asText(ByteView(result.data.data(), result.data.size()))), "caf\xE9,\r\n,??\r\n");
    // One warning stands for the cell, however many characters were replaced in it.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].location, (CellRef{2, 2}));
}

// A character the encoding writes at the place of a look-alike, which reads
// back as that other character, is not held: it is named as any other
// character the encoding lacks, and replaced in a lossy write; the
// look-alikes themselves are written.
TEST(CsvWrite, ACharacterWrittenAsALookAlikeIsNotHeld) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;  // none: not held
    };
    // The last case holds the look-alikes and expects exact bytes. Its literal is split after \x60
    // and \x8F because a hex escape takes in as many hex digits as follow, and the digits 2 and 5
    // would become part of it.
    const Case cases[] = {
        {"¥100", std::nullopt},
        {"10〜20", std::nullopt},
        {"−5", std::nullopt},
        {"C:\\共有 10～20 ￥5", std::string("C:\\\x8B\xA4\x97L 10\x81\x60" "20 \x81\x8F" "5\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Workbook workbook = oneSheet();
        workbook.modifySheet("Data", [&](Sheet& sheet) { sheet.setValue(CellValue::text(c.text), "A1"); });
        WriteOptions japanese;
        japanese.csv.encoding = TextEncoding::shiftJIS;
        if (c.bytes) {
            EXPECT_EQ(written(workbook, japanese), *c.bytes);
            continue;
        }
        // The strict write is refused, even though iconv gives bytes for the character, because
        // those bytes read back as another one.
        EXPECT_THROW(written(workbook, japanese), SheetError);
        japanese.csv.lossy = true;
        const WriteResult result = CSVCodec::shared().implementation->write(workbook, japanese);
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_EQ(result.warnings[0].location, (CellRef{1, 1}));
    }
}

// Large sheets are laid out in bands of rows on helper threads and joined
// (a few megabytes here: several bands). The text must be what laying out
// every position in turn gives (each field rendered and quoted on its own),
// whatever falls at the bands' edges: empty rows, quoting, numbers of every
// magnitude, dates, cells with only a style, formulas without a cached value
// (warned about in reading order), in UTF-8 and in another encoding.
TEST(CsvWrite, LargeSheetsAreWrittenAsPositionByPosition) {
    std::vector<CellValue> values = {
        CellValue::text("a,b"), CellValue::text("say \"hi\""), CellValue::text(" lead"), CellValue::text("trail "),
        CellValue::text("line\r\nbreak"), CellValue::text("tab\there"), CellValue::text("é€😀;'"),
        CellValue::integer(-4), CellValue::integer(std::numeric_limits<std::int64_t>::min()),
        CellValue::boolean(true), CellValue::boolean(false), CellValue::date(CivilDate{2024, 2, 29}),
        CellValue::date(CivilDate{999, 1, 1}), CellValue::date(CivilDate{-5, 12, 31}),
        CellValue::date(CivilDateTime{{2024, 3, 5}, {7, 8, 9, 500'000'000}}), CellValue::time(TimeOfDay{7, 8, 9, 0}),
        CellValue::duration(Duration::fromSeconds(90061)), CellValue::error("#DIV/0!"),
        CellValue::formula("1+1", SheetFormat::xlsx, CellValue::number(*Decimal::parse("2.5"))),
        CellValue::formula("2+2", SheetFormat::xlsx)};
    // Trailing zeros, 38 digits and exponents at both extremes, where the plain and the exponent
    // form of a number could differ between two ways of writing it.
    for (const char* number : {"2.50", "1e16", "9999999999999999", "0.0001", "0.00001", "-123.456e10", "1e-7",
                               "12345678901234567890123456789012345678", "-0.1", "5e-128", "9e127", "1e15", "123.0"})
        values.push_back(CellValue::number(*Decimal::parse(number)));
    std::uint64_t seed = 7;
    const auto next = [&] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 33;
    };
    for (int k = 0; k < 400; ++k) {
        // The exponent runs from -20 to 19 and the factor from 0 to just under 1, so the numbers
        // spread over about forty orders of magnitude.
        const double magnitude = std::pow(10.0, int(next() % 40) - 20);
        values.push_back(CellValue::number(Decimal::fromDouble(double(next()) / double(1u << 31) * magnitude)));
    }

    const std::int64_t rows = 12'000, columns = 120;
    Workbook workbook = oneSheet();
    workbook.modifySheet("Data", [&](Sheet& sheet) {
        for (std::int64_t row = 1; row <= rows; ++row) {
            // Rows 15 to 18, 315 to 318 and so on are skipped; the writer must still give each its
            // line of delimiters.
            if (row % 300 >= 15 && row % 300 <= 18) continue;  // empty rows, some at band edges
            // The step is 1 to 9 columns, so gaps of changing width lie between the values.
            for (std::int64_t column = 1; column <= columns; column += 1 + std::int64_t(next() % 9))
                sheet.setValue(values[next() % values.size()], row, column);
        }
        // Row 17 is among the skipped rows and now holds a value in column 120 alone, after a long
        // run of empty fields.
        sheet.setValue(CellValue::text("last"), 17, columns);
        // A style without a value in the last row widens the used range to 123 columns. Each row
        // therefore gets 122 delimiters, which is why the loop below runs to columns + 3.
        sheet.modifyStyle(rows, columns + 3, [](CellStyle& style) { style.font.bold = true; });
    });
    const Sheet& sheet = workbook.sheets[0];

    // The first set keeps the defaults, and each of the others changes what it names.
    std::vector<WriteOptions> optionSets(6);
    optionSets[1].csv.newline = CSVNewline::lf;
    optionSets[1].csv.includesBOM = true;
    optionSets[1].csv.dialect = CSVDialect::semicolon();
    optionSets[2].csv.dialect = CSVDialect{U'€', U'\''};
    optionSets[3].csv.dateFormat = "dd.MM.yyyy";
    optionSets[4].csv.dialect = CSVDialect{U'.', U'-'};  // numbers and dates need quotes
    optionSets[5].csv.encoding = TextEncoding::utf16LittleEndian;
    for (const WriteOptions& options : optionSets) {
        const CSVWriteOptions& csv = options.csv;
        // The reference uses the codec's own renderer and quoting, so what is tested here is how
        // the writer lays out and joins the fields.
        const CSVCodec::FieldRenderer renderer(csv);
        std::string delimiter;
        appendUTF8(delimiter, csv.dialect.delimiter);
        std::string expected = csv.includesBOM ? "\xEF\xBB\xBF" : "";
        // The styled cell causes this warning, which comes before those of single cells.
        std::vector<std::string> expectedWarnings = {"formatting and formula structure are not kept in CSV"};
        std::vector<ConversionWarning> renderWarnings;
        for (std::int64_t row = 1; row <= rows; ++row) {
            for (std::int64_t column = 1; column <= columns + 3; ++column) {
                if (column > 1) expected += delimiter;
                // A position without a value adds nothing after its delimiter, also where it has a
                // style.
                if (const std::optional<CellValue> value = sheet.value(row, column))
                    expected += CSVCodec::quoteField(renderer.render(*value, row, column, "Data", renderWarnings),
                                                     csv.dialect.delimiter, csv.dialect.quote);
            }
            expected += csv.newline == CSVNewline::lf ? "\n" : "\r\n";
        }
        for (const ConversionWarning& w : renderWarnings) expectedWarnings.push_back(w.description());
        const WriteResult result = CSVCodec::shared().implementation->write(workbook, options);
        CSVReadOptions decoding;
        decoding.encoding = csv.encoding;
        // Output in UTF-16 is decoded first, so one expected text serves both encodings.
        const std::string text = csv.encoding == TextEncoding::utf8
                                     ? std::string(asText(ByteView(result.data.data(), result.data.size())))
                                     : CSVCodec::decodeText(result.data, decoding).text;
        // The loop below bounds its index by the size of text alone, so equal sizes must be
        // certain before it reads expected.
        ASSERT_EQ(text.size(), expected.size());
        EXPECT_GT(text.size(), std::size_t(3) << 20) << "fewer bands than meant";
        std::size_t differs = 0;
        while (differs < text.size() && text[differs] == expected[differs]) ++differs;
        // On a difference 80 bytes around it are shown, from up to 40 before, as printing both
        // texts would give megabytes.
        EXPECT_EQ(differs, text.size()) << "first difference at byte " << differs << ": "
                                        << text.substr(differs >= 40 ? differs - 40 : 0, 80) << " | expected "
                                        << expected.substr(differs >= 40 ? differs - 40 : 0, 80);
        std::vector<std::string> got;
        for (const ConversionWarning& w : result.warnings) got.push_back(w.description());
        // The order counts: warnings gathered by several bands must come out row by row, as the
        // loop above collected them.
        EXPECT_EQ(got, expectedWarnings);
    }
}

// What the writer makes, Python's csv module reads back field for field, and
// reading it again gives the same cells.
TEST(CsvWrite, PythonAndTheReaderReadTheWrittenFieldsBack) {
    // Each text but the first, the accented one and the tab needs quotes; two of them span lines,
    // so a record is not the same as a line of the file.
    const std::vector<std::string> texts = {"plain", "a,b", "q\"uote", " space ", "multi\nline", "cr\r\nlf", "é😀", "tab\t"};
    Workbook workbook = oneSheet();
    workbook.modifySheet("Data", [&](Sheet& sheet) {
        // The texts stand in column B with column A empty, so each record begins with a delimiter.
        for (std::size_t i = 0; i < texts.size(); ++i) sheet.setValue(CellValue::text(texts[i]), std::int64_t(i) + 1, 2);
    });
    const std::string csv = written(workbook);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "csv-write-python.csv";
    std::ofstream(file, std::ios::binary) << csv;
    int status = 0;
    // The column is counted from 0, so 1 is B. Hex keeps the line breaks inside fields apart from
    // those between the printed rows.
    const std::string hex = csvtesting::pythonColumnHex(file.string(), 1, ',', status);
    ASSERT_EQ(status, 0);
    std::string expected;
    for (const std::string& text : texts) expected += csvtesting::toHex(text) + "\n";
    EXPECT_EQ(hex, expected);
    std::filesystem::remove(file);

    const ReadResult back = CSVCodec::shared().implementation->read(asBytes(csv), ReadOptions{});
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(back.workbook.sheets[0].value(std::int64_t(i) + 1, 2), CellValue::text(texts[i])) << texts[i];
    // Writing what was read gives the same bytes again, so a round trip does not change the file.
    EXPECT_EQ(written(back.workbook), csv);
}

}  // namespace
