// The stand-ins the package writer uses until the worksheet writer lands.

#include "SheetXLSX/Worksheet/DocumentPropertyParts.h"
#include "SheetXLSX/Writing/WorksheetStandIn/SharedStringTable.h"
#include "SheetXLSX/Writing/WorksheetStandIn/WorksheetWriter.h"

#include "WritingTestSupport.h"

#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using razad::CellValue;

namespace {

// intern returns the zero-based position that cells refer to, so positions must not shift once
// handed out. A seeded table therefore keeps its duplicates: x, y, x occupy 0, 1 and 2, a new x
// finds the first at 0, and z is appended at 3.
TEST(SharedStrings, RepeatedTextsShareAnEntryAndSeededOnesKeepTheirPositions) {
    StyleRegistry styles;
    SharedStringTable table;
    EXPECT_EQ(table.intern(CellValue::text("a"), {}), 0);
    EXPECT_EQ(table.intern(CellValue::text("b"), {}), 1);
    EXPECT_EQ(table.intern(CellValue::text("a"), {}), 0);
    // Three calls leave two entries, and count gives the number of entries here, not the number of
    // uses.
    EXPECT_EQ(table.xml(styles),
              "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" "
              "uniqueCount=\"2\"><si><t>a</t></si><si><t>b</t></si></sst>");
    SharedStringTable seeded({CellValue::text("x"), CellValue::text("y"), CellValue::text("x")}, {});
    EXPECT_EQ(seeded.intern(CellValue::text("x"), {}), 0);
    EXPECT_EQ(seeded.intern(CellValue::text("z"), {}), 3);
    EXPECT_NE(seeded.xml(styles).find("count=\"4\" uniqueCount=\"4\""), std::string::npos);
}

TEST(SharedStrings, SpacesRunsAndPhoneticGuides) {
    StyleRegistry styles;
    SharedStringTable table;
    razad::Font bold;
    bold.bold = true;
    // A space at the edge needs xml:space="preserve" or readers may drop it; the space inside the
    // next text does not. The third text shows that the wide space U+3000 at the edge is treated
    // the same way.
    table.intern(CellValue::text(" lead"), {});
    table.intern(CellValue::text("in side"), {});
    table.intern(CellValue::text("\xE3\x80\x80wide"), {});
    // The bold run gets an rPr, the run with the empty font none. Preservation is decided for each
    // run, so only " plain" is marked.
    table.intern(CellValue::richText({{"Bold", bold, {}}, {" plain", {}, {}}}), {});
    const auto guide = razad::PhoneticText{{{"abc", 0, 2}}, razad::PhoneticText::Kind::hiragana,
                                           razad::PhoneticText::Alignment::left, std::nullopt};
    // The guide is part of an entry's identity: after the four entries above, kanji with a guide
    // takes 4, and the same text without one takes 5.
    EXPECT_EQ(table.intern(CellValue::text("kanji"), guide), 4);
    EXPECT_EQ(table.intern(CellValue::text("kanji"), {}), 5);
    // A value that is not text still takes a position, written as an empty t element.
    table.intern(CellValue::integer(3), {});
    const std::string xml = table.xml(styles);
    EXPECT_NE(xml.find("<si><t xml:space=\"preserve\"> lead</t></si><si><t>in side</t></si>"
                       "<si><t xml:space=\"preserve\">\xE3\x80\x80wide</t></si>"
                       "<si><r><rPr><b val=\"1\"/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> plain</t></r></si>"
                       "<si><t>kanji</t><rPh sb=\"0\" eb=\"2\"><t>abc</t></rPh>"
                       "<phoneticPr fontId=\"0\" type=\"hiragana\" alignment=\"left\"/></si>"
                       "<si><t>kanji</t></si><si><t></t></si>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
}

TEST(DocumentProperties, CoreAndCustomParts) {
    razad::DocumentProperties properties;
    // Unset properties such as the title write no element, but the creator and both timestamps
    // have fixed defaults, which keeps the output repeatable.
    EXPECT_EQ(corePropertiesXML(properties),
              "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>Gridwell</dc:creator>"
              "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2026-01-01T00:00:00Z</dcterms:created>"
              "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2026-01-01T00:00:00Z</dcterms:modified>"
              "</cp:coreProperties>");
    properties.title = "R&D";
    // Only created is set, yet modified is expected to follow it: 1700000000 seconds after the
    // Unix epoch is 2023-11-14T22:13:20Z in both elements.
    properties.created = razad::Instant{1700000000, 0};
    const std::string core = corePropertiesXML(properties);
    EXPECT_NE(core.find("<dc:title>R&amp;D</dc:title>"), std::string::npos);
    EXPECT_NE(core.find(">2023-11-14T22:13:20Z</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">"
                        "2023-11-14T22:13:20Z<"),
              std::string::npos);
    using Value = razad::CustomDocumentProperty::Value;
    // The pid values count up from 2 in list order, giving 2 to 5 here. The number 3.0 is written
    // as 3, and a link puts its target in an attribute and leaves the value empty.
    razad::CustomDocumentProperties custom{{"A", Value::text("x")}, {"B", Value::boolean(true)},
                                           {"C", Value::number(3.0)}, {"D", Value::link("Range1")}};
    EXPECT_EQ(customPropertiesXML(custom),
              "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
              "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
              "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"A\"><vt:lpwstr>x</vt:lpwstr>"
              "</property><property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"3\" name=\"B\">"
              "<vt:bool>1</vt:bool></property><property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"4\" "
              "name=\"C\"><vt:r8>3</vt:r8></property><property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" "
              "pid=\"5\" name=\"D\" linkTarget=\"Range1\"><vt:lpwstr/></property></Properties>");
}

TEST(WorksheetStandIn, CellsComeOutInRowAndColumnOrder) {
    razad::Sheet sheet("Data");
    // The arguments after the value are row and column. The cells are set out of order, with row 2
    // before row 1 and column 3 before column 1, so the expected text shows that the writer sorts
    // them.
    sheet.setValue(CellValue::integer(-5), 2, 2);
    sheet.setValue(CellValue::text("x"), 1, 3);
    sheet.setValue(CellValue::boolean(true), 1, 1);
    // Noon is half a day, hence 0.5, and column 28 is AB.
    sheet.setValue(CellValue::time({12, 0, 0, 0}), 3, 28);
    // The serial is 61, not 60, because the 1900 system counts a 29 February 1900 that never
    // existed: 31 days of January, 29 of February, then 1 March. The time and the date each get a
    // style of their own, 1 and 2.
    sheet.setValue(CellValue::date(razad::CivilDate{1900, 3, 1}), 4, 1);
    // A formula's text result is written inline with t="str", unlike the plain text in C1, which
    // is an index into the shared strings.
    sheet.setValue(CellValue::formula("SUM(A1:A3)", razad::SheetFormat::xlsx, CellValue::text("x&y")), 5, 1);
    StyleRegistry styles;
    SharedStringTable strings;
    WarningSink warnings;
    const auto part = WorkbookWriter::writeSheet({sheet, razad::DateEpoch::system1900(), styles, strings, false, true,
                                                 nullptr, {}, {}, nullptr, {}, {}, warnings});
    std::string written;
    PieceBuffer pieces([&](razad::ByteView bytes) { written.append(bytes.begin(), bytes.end()); });
    part.write(pieces);
    // Must come before the checks, so that written holds the whole part and not just the pieces
    // handed over so far.
    pieces.flush();
    EXPECT_NE(written.find("<sheetData><row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>0</v></c>"
                           "</row><row r=\"2\"><c r=\"B2\"><v>-5</v></c></row>"
                           "<row r=\"3\"><c r=\"AB3\" s=\"1\"><v>0.5</v></c></row>"
                           "<row r=\"4\"><c r=\"A4\" s=\"2\"><v>61</v></c></row>"
                           "<row r=\"5\"><c r=\"A5\" t=\"str\"><f>SUM(A1:A3)</f><v>x&amp;y</v></c></row></sheetData>"),
              std::string::npos)
        << written;
    // The dimension spans the outermost row and column in use, so it ends at AB5 although that
    // cell itself is empty.
    EXPECT_NE(written.find("<dimension ref=\"A1:AB5\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"),
              std::string::npos)
        << written;
    EXPECT_EQ(writingtest::xmlProblem(written), std::nullopt);
    EXPECT_TRUE(WorkbookWriter::sheetUsesSharedStrings(sheet));
}

}  // namespace
