/*
 * Feeds small pieces of worksheet XML to SheetParser and compares the razad::Sheet it builds with
 * the expected values, formulas, rows and drops. Harness owns what a parser is built from: shared
 * strings, phonetics, styles, date origin and relationships. Tests that need just the sheet call
 * read, which wraps the snippet in a worksheet element; tests of limits and drops build the parser
 * themselves and call run, so that they can look at its counters afterwards. Both ways end in run,
 * which turns a thrown SheetError into a return value, so what was parsed before the error can
 * still be checked.
 */
#include "SheetXLSX/Reading/SheetParser.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellRange;
using razad::CellRef;
using razad::CellValue;
using razad::CivilDate;
using razad::CivilDateTime;
using razad::DateEpoch;
using razad::Decimal;
using razad::SheetError;
using razad::TimeOfDay;

namespace {

// Number formats: 0 General, 1 a date, 2 an elapsed time, 3 bold General.
const char* stylesXML =
    "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
    "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/></font></fonts>"
    "<fills><fill><patternFill/></fill></fills><borders><border/></borders>"
    "<cellXfs><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\"/></cellXfs><dxfs><dxf><font><b/></font></dxf></dxfs></styleSheet>";

// The fields are open so that a test can set epoch, dataOnly or limit. It has to do so before read
// or run, because that is where they are handed to the parser.
struct Harness {
    // Two entries make index 1 valid and let index 7, used further down, fall past the end.
    std::vector<CellValue> sst{CellValue::text("zero"), CellValue::text("one")};
    // Runs parallel to sst: string 0 has no reading and string 1 has an empty one, so a cell with
    // string 1 must report a phonetic.
    std::vector<std::optional<razad::PhoneticText>> phonetics{std::nullopt, razad::PhoneticText{}};
    StylesParser styles;
    DateEpoch epoch = DateEpoch::system1900();
    bool dataOnly = false;
    std::vector<razad::Relationship> relationships{
        {"rId1", "http://x/relationships/hyperlink", "https://example.com/", "External"}};
    // The number of cells the budget grants in total. Left unset, run does not touch the parser's
    // own budget.
    std::optional<std::int64_t> limit;
    // What the budget has handed out so far. It is not reset between runs, so a harness with a
    // limit serves one parse; a second one would get only what the first left over.
    std::int64_t granted = 0;

    // The style table is parsed first, since the two calls after it work on what the parse put
    // into styles.
    Harness() {
        parseText(styles, stylesXML);
        styles.resolveNamedStyles();
        styles.prepareSharedStyles();
    }

    // Parses the worksheet in 7-byte pieces; the error, if any, is returned.
    std::optional<SheetError> run(SheetParser& parser, std::string_view xml) {
        if (limit) {
            // Grants come in pieces of at most two, so the parser has to ask again: a limit of 5
            // is handed out as 2, 2, 1 and then 0, which means nothing is left. The lambda
            // captures this, so the harness must outlive the parser's use of it.
            parser.budget = [this] {
                const std::int64_t chunk = std::min<std::int64_t>(2, *limit - granted);
                granted += chunk;
                return chunk;
            };
        }
        const std::string text = std::string(xml);
        try {
            parseText(parser, text, "xl/worksheets/sheet1.xml");
        } catch (const SheetError& e) {
            return e;
        }
        return std::nullopt;
    }

    // Without an error pointer a failed parse fails the test, yet the part of the sheet read so
    // far is still returned. With a pointer the caller receives the outcome, nullopt on success,
    // and has to check it.
    razad::Sheet read(std::string_view sheetData, std::optional<SheetError>* error = nullptr) {
        SheetParser parser("S", sst, phonetics, styles, epoch, dataOnly, relationships);
        // The prefix r is bound here so that snippets can use r:id without declaring it.
        const auto failure = run(parser, "<worksheet xmlns=\"m\" xmlns:r=\"r\">" + std::string(sheetData) + "</worksheet>");
        if (error) *error = failure;
        else EXPECT_FALSE(failure) << failure->message();
        return parser.sheet;
    }
};

std::optional<CellValue> value(const razad::Sheet& sheet, std::string_view a1) { return sheet.value(a1); }

// A missing formula becomes the text "(none)", so the comparison fails with a readable message and
// no null pointer is followed.
std::string formulaOf(const razad::Sheet& sheet, std::string_view a1) {
    const auto v = sheet.value(a1);
    if (!v || !v->formulaExpr()) return "(none)";
    return razad::formulaText(*v->formulaExpr(), razad::SheetFormat::xlsx);
}

// With h left at 0 the result is midnight, which is what a date serial without a fraction stands
// for.
CellValue dateAt(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t h = 0) {
    return CellValue::date(CivilDateTime{CivilDate{y, m, d}, TimeOfDay{h, 0, 0, 0}});
}

}  // namespace

// In the 1900 system serial 60 is a 29 February that 1900 never had; it is expected to read as the
// 28th, like 59, and 61 goes on with 1 March. In the 1904 system serial n lies n days after 1
// January 1904, so 59 is the real 29 February 1904. The same serial falls 1462 days later there:
// 45000 is 15 March 2023 or 16 March 2027.
TEST(SheetCells, DateSerialsUnderBothOrigins) {
    const struct {
        const char* serial;
        CellValue in1900;
        CellValue in1904;
    } cases[] = {
        {"1", dateAt(1900, 1, 1), dateAt(1904, 1, 2)},
        {"59", dateAt(1900, 2, 28), dateAt(1904, 2, 29)},
        {"60", dateAt(1900, 2, 28), dateAt(1904, 3, 1)},
        {"61", dateAt(1900, 3, 1), dateAt(1904, 3, 2)},
        // The 1904 system's day 0 is a day of its own, which a date format shows.
        {"0.5", CellValue::time(TimeOfDay{12, 0, 0, 0}), dateAt(1904, 1, 1, 12)},
        {"0", CellValue::time(TimeOfDay{0, 0, 0, 0}), dateAt(1904, 1, 1)},
        {"45000", dateAt(2023, 3, 15), dateAt(2027, 3, 16)},
        {"1.25", dateAt(1900, 1, 1, 6), dateAt(1904, 1, 2, 6)},
    };
    for (const bool mac : {false, true}) {
        Harness h;
        h.epoch = mac ? DateEpoch::system1904() : DateEpoch::system1900();
        std::string data = "<sheetData><row r=\"1\">";
        // The cells carry no r, so they fill columns 1 to 8 in table order. The lookup by i + 1
        // below depends on that.
        for (const auto& c : cases) data += std::string("<c s=\"1\"><v>") + c.serial + "</v></c>";
        data += "</row></sheetData>";
        const auto sheet = h.read(data);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(sheet.value(1, static_cast<std::int64_t>(i + 1)), mac ? cases[i].in1904 : cases[i].in1900)
                << cases[i].serial << (mac ? " 1904" : " 1900");
        }
    }
}

// Only the first cell names its place. The others take the next column in turn, so the letters A
// to T below follow the order of the cells in the XML.
TEST(SheetCells, ValuesByTypeAndFormat) {
    Harness h;
    const auto sheet = h.read(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"b\"><v>true</v></c><c t=\"b\"><v> 1 </v></c><c t=\"s\"><v> 1 </v></c>"
        "<c t=\"s\" s=\"3\"><v>7</v></c><c t=\"str\"/><c t=\"e\"/><c t=\"n\"/><c><v>45000</v></c><c s=\"1\"><v>45000</v></c>"
        "<c s=\"2\"><v>45000</v></c><c><v>45000.5</v></c><c t=\"str\"><v> keep </v></c><c t=\"e\"><v>#N/A</v></c>"
        "<c t=\"d\"><v>2024-01-02T03:04:05</v></c><c><v>1E+20</v></c><c><v>\n -12 \n</v></c><c><v>1e400</v></c>"
        "<c><v>abc</v></c><c t=\"weird\"><v>3</v></c><c s=\"2\"><v>1e300</v></c></row></sheetData>");
    // In a cell the word "true" reads as false, while a 1 with blanks around it reads as true. Row
    // attributes differ: hidden="true" is accepted in RowsAndPositions.
    EXPECT_EQ(value(sheet, "A1"), CellValue::boolean(false));
    EXPECT_EQ(value(sheet, "B1"), CellValue::boolean(true));
    EXPECT_EQ(value(sheet, "C1"), CellValue::text("one"));
    // The phonetic comes from the shared string's index, so it belongs to the cell though the
    // cell's XML says nothing about it.
    EXPECT_TRUE(sheet.cell("C1")->phonetic());
    // An index past the shared strings stores the cell with its style, without value.
    ASSERT_TRUE(sheet.cell("D1"));
    EXPECT_EQ(value(sheet, "D1"), std::nullopt);
    EXPECT_TRUE(sheet.cell("D1")->style().font.bold);
    // Without a v element the type decides: str gives an empty text, e an empty error code, and n
    // a stored cell that has no value.
    EXPECT_EQ(value(sheet, "E1"), CellValue::text(""));
    EXPECT_EQ(value(sheet, "F1"), CellValue::error(""));
    ASSERT_TRUE(sheet.cell("G1"));
    EXPECT_EQ(value(sheet, "G1"), std::nullopt);
    EXPECT_EQ(value(sheet, "H1"), CellValue::integer(45000));
    EXPECT_EQ(value(sheet, "I1"), dateAt(2023, 3, 15));
    // Style 2 is [h]:mm, so the serial counts elapsed days: 45000 times 86400 is 3,888,000,000
    // seconds. The LL matters, as that product does not fit a 32-bit int.
    EXPECT_EQ(value(sheet, "J1"), CellValue::duration(razad::Duration::fromSeconds(45000LL * 86400)));
    EXPECT_EQ(value(sheet, "K1"), CellValue::number(*Decimal::parse("45000.5")));
    EXPECT_EQ(value(sheet, "L1"), CellValue::text(" keep "));
    EXPECT_EQ(value(sheet, "M1"), CellValue::error("#N/A"));
    EXPECT_EQ(value(sheet, "N1"), CellValue::date(*CivilDateTime::fromISO8601("2024-01-02T03:04:05")));
    // 1E+20 lies beyond the 64-bit integers, which end near 9.2E+18, so a decimal is expected and
    // not an integer. The -12 below it shows that blanks and line breaks around a number are
    // trimmed, unlike those around the text in L1.
    EXPECT_EQ(value(sheet, "O1"), CellValue::number(*Decimal::parse("1E+20")));
    EXPECT_EQ(value(sheet, "P1"), CellValue::integer(-12));
    // Past the double range: the largest double, as producers mean it.
    EXPECT_EQ(value(sheet, "Q1"), CellValue::fromDouble(std::numeric_limits<double>::max()));
    EXPECT_EQ(value(sheet, "R1"), CellValue::text("abc"));  // no number: its text kept
    // A cell of unknown type is read like a number cell; it is neither dropped nor an error.
    EXPECT_EQ(value(sheet, "S1"), CellValue::integer(3));
    // Past what milliseconds count no duration: the number itself.
    EXPECT_EQ(value(sheet, "T1"), CellValue::number(*Decimal::parse("1e300")));
    EXPECT_TRUE(sheet.cell("I1")->isDateLike());
}

// Runs are kept when formatting tells them apart: A1 has a bold second run and stays two runs,
// while the runs of B1 have no properties and join to the plain text "ab".
TEST(SheetCells, InlineStrings) {
    Harness h;
    const auto sheet = h.read(
        "<sheetData><row><c t=\"inlineStr\"><is><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r></is></c>"
        "<c t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c>"
        "<c t=\"inlineStr\"><is><t xml:space=\"preserve\"> plain </t><phoneticPr type=\"hiragana\"/></is></c>"
        "<c t=\"inlineStr\"/><c><rPh><t>skipped</t></rPh><v>5</v></c></row></sheetData>");
    ASSERT_TRUE(sheet.value("A1"));
    ASSERT_NE(sheet.value("A1")->runs(), nullptr);
    EXPECT_EQ(sheet.value("A1")->runs()->size(), 2u);
    EXPECT_EQ(value(sheet, "B1"), CellValue::text("ab"));
    // The rPh text is a reading that stands beside the value. If it were added to the text, B1
    // would read "abx".
    ASSERT_TRUE(sheet.cell("B1")->phonetic());
    EXPECT_EQ(sheet.cell("B1")->phonetic()->runs.size(), 1u);
    EXPECT_EQ(value(sheet, "C1"), CellValue::text(" plain "));
    // A phoneticPr alone, without any rPh, is enough to give the cell a phonetic.
    EXPECT_EQ(sheet.cell("C1")->phonetic()->kind, razad::PhoneticText::Kind::hiragana);
    EXPECT_EQ(value(sheet, "D1"), CellValue::text(""));
    // An rPh directly in the cell, outside an is element, belongs to no string. It is skipped, and
    // the v after it still supplies the value.
    EXPECT_EQ(value(sheet, "E1"), CellValue::integer(5));
}

// Every double a producer writes reads back as that double, in the forms
// producers write: Excel's "1E+300", openpyxl's "1e-300", libxlsxwriter's
// seventeen digits, LibreOffice's "4.94065645841247E-324".
TEST(SheetCells, NumbersAcrossTheWholeDoubleRange) {
    Harness h;
    const std::pair<const char*, double> cases[] = {
        {"1E+300", 1e300},
        {"1E-300", 1e-300},
        {"-1E-300", -1e-300},
        {"5E-324", 5e-324},
        {"4.9406564584124654E-324", 5e-324},
        {"4.94065645841247E-324", 5e-324},
        {"2.2250738585072009E-308", 2.2250738585072009e-308},
        {"1.7976931348623157E+308", 1.7976931348623157e308},
        {"-1.7976931348623157e308", -1.7976931348623157e308},
        {"1e-400", 0.0},
    };
    std::string row = "<sheetData><row r=\"1\">";
    for (const auto& c : cases) row += std::string("<c><v>") + c.first + "</v></c>";
    // 1e400 goes in after the ten table entries because it is the one that does not read as its
    // nearest double: it is held at the largest finite value, not infinity. It lands in column 11,
    // which the ++column after the loop reaches.
    const auto sheet = h.read(row + "<c><v>1e400</v></c></row></sheetData>");
    std::int64_t column = 0;
    for (const auto& [text, expected] : cases) {
        const auto read = sheet.value(1, ++column);
        // The kind is checked before the value, so a number that was kept as text stops the test
        // here. 1e-400 underflows to 0 and must still be a number. The comparison of doubles below
        // is exact, with no tolerance.
        ASSERT_TRUE(read && read->kind() == CellValue::Kind::number) << text;
        EXPECT_EQ(read->doubleValue(), expected) << text;
    }
    EXPECT_EQ(sheet.value(1, ++column), CellValue::fromDouble(std::numeric_limits<double>::max()));
    // A hexadecimal float is no number of the file format: its text is kept.
    const auto hexadecimal = h.read("<sheetData><row r=\"1\"><c><v>0x1p3</v></c><c><v>-0X10</v></c></row></sheetData>");
    EXPECT_EQ(hexadecimal.value(1, 1), CellValue::text("0x1p3"));
    EXPECT_EQ(hexadecimal.value(1, 2), CellValue::text("-0X10"));
}

// Text in cells is read with its _xHHHH_ escapes decoded: a control
// character, or an escaped underscore that keeps a literal "_x0041_".
TEST(SheetCells, EscapedCharactersInTextAreDecoded) {
    Harness h;
    const auto sheet = h.read(
        "<sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>a_x0001_b_x001F_</t></is></c>"
        "<c t=\"inlineStr\"><is><t>_x005F_x0041_ is _x0041_</t></is></c>"
        "<c t=\"inlineStr\"><is><r><t>x_x0009_</t></r><r><rPr><b/></rPr><t>_x000B_y</t></r></is></c>"
        "<c t=\"str\"><f>\"a\"</f><v>_x0007_bell</v></c><c t=\"str\"><v>_x004</v></c></row></sheetData>");
    // The literal is split because a \x escape takes in all hex digits that follow: in one piece,
    // \x01b would be a single escape.
    EXPECT_EQ(value(sheet, "A1"), CellValue::text("a\x01" "b\x1f"));
    // Decoding goes once from left to right: _x005F_ gives an underscore, and the x0041_ after it
    // is not looked at again. A second pass would turn the start into "A".
    EXPECT_EQ(value(sheet, "B1"), CellValue::text("_x0041_ is A"));
    ASSERT_TRUE(value(sheet, "C1") && value(sheet, "C1")->runs());
    EXPECT_EQ(value(sheet, "C1")->plainText(), "x\t\x0by");
    // The cached text of a formula is decoded as well, not only the text of plain cells.
    EXPECT_EQ(value(sheet, "D1")->cachedValue()->plainText(), "\x07" "bell");
    // Three digits and no closing underscore make no escape, so the text stays as written.
    EXPECT_EQ(value(sheet, "E1"), CellValue::text("_x004"));
}

// A row or cell without r comes right after the one before it, and an explicit reference moves
// that position: after D5 comes E5, and after row 5 comes row 6. Rows may also step back, and
// "1.0" is accepted as row 1.
TEST(SheetCells, RowsAndPositions) {
    Harness h;
    const auto sheet = h.read(
        "<sheetData><row r=\"5\" ht=\"20\" customHeight=\"1\" hidden=\"true\" s=\"3\" customFormat=\"1\"><c><v>1</v></c>"
        "<c r=\"D5\"><v>2</v></c><c><v>3</v></c></row><row><c><v>4</v></c></row><row r=\"1.0\" spans=\"1:3\"><c><v>5</v></c></row>"
        "<row r=\"9\"><c r=\"C7\"><v>6</v></c><c><v>7</v></c></row></sheetData>");
    EXPECT_EQ(value(sheet, "A5"), CellValue::integer(1));
    EXPECT_EQ(value(sheet, "D5"), CellValue::integer(2));
    EXPECT_EQ(value(sheet, "E5"), CellValue::integer(3));
    EXPECT_EQ(value(sheet, "A6"), CellValue::integer(4));
    EXPECT_EQ(value(sheet, "A1"), CellValue::integer(5));
    // The cell's own reference wins over its row: C7 inside row 9 lands in row 7, and the cell
    // after it follows there as D7.
    EXPECT_EQ(value(sheet, "C7"), CellValue::integer(6));
    EXPECT_EQ(value(sheet, "D7"), CellValue::integer(7));
    const auto& rows = sheet.rowDimensions();
    ASSERT_EQ(rows.count(5), 1u);
    EXPECT_EQ(rows.at(5).height, 20.0);
    EXPECT_TRUE(rows.at(5).hidden);
    EXPECT_TRUE(rows.at(5).style->font.bold);
    EXPECT_EQ(rows.count(1), 0u);  // only "r": nothing to keep
    // Both cells of row 9 went to row 7, so 7 is the last row in use and appending goes on at 8.
    EXPECT_EQ(sheet.nextAppendRow(), 8);

    // A cell before any row and without a reference has no place: it is dropped.
    const auto orphan = h.read("<sheetData><c><v>1</v></c><row r=\"2\"><c><v>2</v></c></row></sheetData>");
    EXPECT_EQ(orphan.cellStorage().size(), 1u);
}

// The number has to be whole and at least 1, with no blank before it. An empty r is an error too,
// unlike an absent r, which means the next row.
TEST(SheetCells, InvalidRowNumbersStopTheRead) {
    for (const char* r : {" 1", "0", "abc", "7.5", ""}) {
        Harness h;
        std::optional<SheetError> error;
        const auto sheet =
            h.read(std::string("<sheetData><row r=\"1\"><c><v>1</v></c></row><row r=\"") + r + "\"/></sheetData>", &error);
        ASSERT_TRUE(error) << r;
        // The message quotes the attribute as it was written, so for " 1" the extra blank has to
        // show up in it.
        EXPECT_EQ(*error, SheetError::malformedPart("worksheet", std::string("invalid row number ") + r));
        EXPECT_EQ(value(sheet, "A1"), CellValue::integer(1));  // what came before stays
    }
}

// No sheet has a column past XFD or a row past 1,048,576: whatever would
// stand there is dropped, on both axes alike, and the first few are named.
TEST(SheetCells, CellsPastTheGridAreDroppedAndNamed) {
    Harness h;
    SheetParser parser("S", h.sst, h.phonetics, h.styles, h.epoch, h.dataOnly, h.relationships);
    // After XFD1 the next free place is XFE1, so the cell without r is dropped too. Nine letters z
    // make a column near 5.6 trillion, and the row of twenty nines does not fit 64 bits; both
    // count as past the grid, not as malformed. Row 2 at the end shows that reading goes on
    // normally after the drops.
    const auto failure = h.run(parser,
        "<worksheet><sheetData>"
        "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c><c r=\"zzzzzzzzz1\"><v>3</v></c>"
        "<c r=\"$XFE$1\"><v>4</v></c></row>"
        "<row r=\"1048576\"><c r=\"A1048576\"><v>5</v></c><c r=\"A1048577\"><v>6</v></c></row>"
        "<row r=\"1048577\" ht=\"30\" customHeight=\"1\"><c><v>7</v></c></row>"
        "<row r=\"99999999999999999999\"><c><v>8</v></c></row>"
        "<row r=\"2\"><c><v>9</v></c></row></sheetData>"
        "<mergeCells><mergeCell ref=\"XFC3:XFE4\"/><mergeCell ref=\"A3:B4\"/></mergeCells>"
        "<hyperlinks><hyperlink ref=\"XFE9\" location=\"S!A1\"/></hyperlinks></worksheet>");
    ASSERT_FALSE(failure) << failure->message();
    const razad::Sheet& sheet = parser.sheet;
    EXPECT_EQ(value(sheet, "XFD1"), CellValue::integer(1));
    EXPECT_EQ(value(sheet, "A1048576"), CellValue::integer(5));
    EXPECT_EQ(value(sheet, "A2"), CellValue::integer(9));
    // The expected text also fixes the order of the storage, by row and then by column: A2 comes
    // last in the file but stands before A1048576.
    std::string stored;
    for (const auto& [ref, cell] : sheet.cellStorage()) stored += ref.a1Text() + " ";
    EXPECT_EQ(stored, "XFD1 A2 A1048576 ");  // a merge makes no cells
    EXPECT_EQ(sheet.rowDimensions().count(1048577), 0u);
    ASSERT_EQ(sheet.merges().size(), 1u);
    EXPECT_EQ(sheet.merges()[0], CellRange::fromA1("A3:B4"));
    EXPECT_EQ(parser.droppedPastGrid, 9);
    // The count goes on after the three names kept. Names are written in capitals without dollar
    // signs, and XFE1 stands here twice because two separate cells led to it.
    EXPECT_EQ(parser.droppedPastGridNames, (std::vector<std::string>{"XFE1", "ZZZZZZZZZ1", "XFE1"}));
}

// With a limit of 5 the budget grants 2, 2, 1 and then 0. Four and five cells both pass, so using
// up the limit is no error; the sixth cell asks again, gets 0 and stops the read, with five cells
// kept.
TEST(SheetCells, CellLimitStoresExactlyN) {
    const std::int64_t limit = 5;
    for (const std::int64_t cells : {limit - 1, limit, limit + 1}) {
        Harness h;
        h.limit = limit;
        std::string data = "<sheetData><row r=\"1\">";
        for (std::int64_t i = 0; i < cells; ++i) data += "<c><v>" + std::to_string(i) + "</v></c>";
        data += "</row></sheetData><mergeCells><mergeCell ref=\"A3:B3\"/></mergeCells>";
        SheetParser parser("S", h.sst, h.phonetics, h.styles, h.epoch, false, {});
        const auto error = h.run(parser, "<worksheet>" + data + "</worksheet>");
        // A merge makes no cells, so it costs nothing; with N + 1 cells the
        // read stops before the merges.
        EXPECT_EQ(static_cast<std::int64_t>(parser.sheet.cellStorage().size()), std::min(cells, limit)) << cells;
        EXPECT_EQ(parser.stoppedAtCellLimit, cells > limit) << cells;
        EXPECT_EQ(error.has_value(), cells > limit) << cells;
        EXPECT_EQ(parser.sheet.merges().empty(), cells > limit) << cells;
        if (error) {
            EXPECT_EQ(*error, SheetError::invalidWorkbook("the cell limit was reached"));
        }
    }
}

// A link to an address without a cell has to create one, and that costs one from the budget. The
// link on A1 uses the cell already there; C1 and D1 bring the count to 3, and E1 finds nothing
// left.
TEST(SheetCells, HyperlinkCellsCountAgainstTheLimit) {
    Harness h;
    h.limit = 3;
    SheetParser parser("S", h.sst, h.phonetics, h.styles, h.epoch, false, h.relationships);
    const auto error = h.run(parser, "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData><hyperlinks>"
                                     "<hyperlink ref=\"A1\" location=\"B2\"/><hyperlink ref=\"C1\" location=\"B2\"/>"
                                     "<hyperlink ref=\"D1\" location=\"B2\"/><hyperlink ref=\"E1\" location=\"B2\"/>"
                                     "</hyperlinks></worksheet>");
    ASSERT_TRUE(error);
    EXPECT_TRUE(parser.stoppedAtCellLimit);
    EXPECT_EQ(parser.sheet.cellStorage().size(), 3u);
}

// A follower takes the anchor's formula moved by the distance between the two cells, and only the
// parts without a dollar sign move. C2 is one column right of B2, so A1+1 becomes B1+1. E4 is one
// column right of D2 and two rows below it, so $A$1+A$1+$A1 becomes $A$1+B$1+$A3.
TEST(SheetFormulas, SharedFormulasMoveWithTheirCell) {
    Harness h;
    const auto sheet = h.read(
        "<sheetData><row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"0\"/><v>9</v></c></row>"
        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:C3\" si=\"0\">A1+1</f><v>1</v></c>"
        "<c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>2</v></c><c r=\"D2\"><f t=\"shared\" si=\"1\">$A$1+A$1+$A1</f></c>"
        "<c r=\"E2\"><f t=\"shared\" si=\"2\">SUM(A1:A3)+COUNT(B:B)+SUM(2:2)</f></c>"
        "<c r=\"F2\"><f t=\"shared\" si=\"2\"/></c></row>"
        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>3</v></c><c r=\"D3\"><f t=\"shared\" si=\"1\"/></c>"
        "<c r=\"E1\"><f t=\"shared\" si=\"2\"/></c><c r=\"A3\"><f t=\"shared\" si=\"0\"/></c>"
        "<c r=\"B9\"><f t=\"shared\" si=\"7\"/><v>4</v></c></row>"
        "<row r=\"4\"><c r=\"E4\"><f t=\"shared\" si=\"1\"/></c></row></sheetData>");
    EXPECT_EQ(formulaOf(sheet, "B2"), "A1+1");
    EXPECT_EQ(formulaOf(sheet, "B3"), "A2+1");
    EXPECT_EQ(formulaOf(sheet, "C2"), "B1+1");
    EXPECT_EQ(formulaOf(sheet, "D3"), "$A$1+A$1+$A2");
    EXPECT_EQ(formulaOf(sheet, "E4"), "$A$1+B$1+$A3");
    // Whole columns move only sideways and whole rows only up or down: one column to the right
    // turns B:B into C:C and leaves 2:2 alone.
    EXPECT_EQ(formulaOf(sheet, "F2"), "SUM(B1:B3)+COUNT(C:C)+SUM(2:2)");
    EXPECT_EQ(formulaOf(sheet, "E1"), "SUM(#REF!)+COUNT(B:B)+SUM(1:1)");  // A0 is off the grid
    // A3 lies outside the anchor's ref of B2:C3 and still gets the formula, so ref does not limit
    // who may follow. Being one column left of B2, it would need a column before A.
    EXPECT_EQ(formulaOf(sheet, "A3"), "#REF!+1");
    // A follower before its anchor, or without one, keeps only its cached value.
    EXPECT_EQ(value(sheet, "B1"), CellValue::integer(9));
    EXPECT_EQ(value(sheet, "B9"), CellValue::integer(4));
    // cachedValue returns a pointer that may be null. The text "none" makes a missing value fail
    // the comparison instead of being dereferenced.
    EXPECT_EQ(sheet.value("B3")->cachedValue() ? *sheet.value("B3")->cachedValue() : CellValue::text("none"),
              CellValue::integer(3));
}

TEST(SheetFormulas, ArraysCachedValuesAndDataOnly) {
    const std::string data =
        "<sheetData><row r=\"1\"><c r=\"C1\" cm=\"1\"><f t=\"array\" ref=\"C1:C3\">A1:A3*2</f><v>2</v></c>"
        "<c r=\"D1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>abc</v></c><c r=\"E1\" t=\"str\"><f>X()</f></c>"
        "<c r=\"F1\"><f>1+</f></c><c r=\"G1\"><f t=\"array\" ref=\"bad\">1</f></c><c r=\"H1\"><f t=\"dataTable\"/><v>8</v></c>"
        "</row><row r=\"2\"><c r=\"C2\"><v>4</v></c></row></sheetData>";
    Harness h;
    const auto sheet = h.read(data);
    // CellRef takes the row first, so {1, 3} is C1. The map holds C1 alone: the ref "bad" of G1 is
    // no range, so no array is recorded for it.
    EXPECT_EQ(sheet.primaryTable().arrayFormulas,
              (std::map<CellRef, CellRange>{{CellRef{1, 3}, *CellRange::fromA1("C1:C3")}}));
    EXPECT_EQ(sheet.primaryTable().xlsxCellMetadata.at(CellRef{1, 3}).cell, "1");
    EXPECT_EQ(formulaOf(sheet, "C1"), "A1:A3*2");
    EXPECT_EQ(*sheet.value("D1")->cachedValue(), CellValue::text("abc"));
    // E1 has the type str and no v, which gives an empty cached text. F1 has neither a type nor a
    // v, so it has no cached value at all.
    EXPECT_EQ(*sheet.value("E1")->cachedValue(), CellValue::text(""));
    EXPECT_EQ(sheet.value("F1")->cachedValue(), nullptr);
    // "1+" does not parse. The formula is kept as an unparsed expression, and the read goes on.
    EXPECT_TRUE(sheet.value("F1")->formulaExpr()->isUnparsed());
    EXPECT_EQ(value(sheet, "C2"), CellValue::integer(4));
    // Of a dataTable formula only the stored result remains, as a plain value.
    EXPECT_EQ(value(sheet, "H1"), CellValue::integer(8));

    Harness cached;
    // With dataOnly set, the cached result takes the formula's place: C1 is the integer 2 itself,
    // and no array range is recorded.
    cached.dataOnly = true;
    const auto values = cached.read(data);
    EXPECT_EQ(value(values, "C1"), CellValue::integer(2));
    EXPECT_TRUE(values.primaryTable().arrayFormulas.empty());
}
