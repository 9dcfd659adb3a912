// A package assembled by hand around the styles and theme renderers: what
// outside readers make of the formats they declare.

#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/ThemePart.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "WritingTestSupport.h"

#include "RazadUved/Container/ZipWriter.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::writingtest;

namespace {

// Puts the XML declaration in front, since the renderers return their root element without one.
std::string part(std::string_view body) { return std::string(xmlDeclaration) + std::string(body); }

// Builds a small package with one sheet of four cells, each using one registered format, and
// compares what a separate reader reports with what was declared. This catches XML that is well
// formed but understood differently elsewhere.
TEST(StylesPackage, OutsideReadersSeeTheDeclaredFormats) {
    OB_REQUIRE_PEER(haveProgram("unzip") && haveProgram("xmllint"), "unzip and xmllint");
    StyleRegistry registry;
    razad::CellStyle bold;
    bold.font.bold = true;
    razad::CellStyle date;
    date.numberFormat = "yyyy-mm-dd";
    razad::CellStyle time;
    time.numberFormat = "h:mm:ss";
    razad::CellStyle custom;
    // The quoted unit is literal text inside the format code, so its quotes have to survive
    // escaping in an XML attribute and come back unchanged.
    custom.numberFormat = "0.000 \"kg\"";
    custom.fill = razad::Fill::solid(razad::Color::rgb("FFFFC000"));
    // Registers the style and returns its index as the text for an s attribute. The four calls
    // must come before stylesXML is rendered further down, or the cells would point at formats
    // that the styles part does not list.
    const auto s = [&](const razad::CellStyle& style) { return std::to_string(registry.cellFormatIndex(style)); };
    // A1 holds its text inline, so the package needs no shared strings part. B1 and C1 hold plain
    // numbers; it is their format alone that makes a reader take them for a date and a time.
    const std::string sheet =
        "<worksheet xmlns=\"" + std::string(spreadsheetNamespace) + "\"><sheetData><row r=\"1\">"
        "<c r=\"A1\" s=\"" + s(bold) + "\" t=\"inlineStr\"><is><t>heavy</t></is></c>"
        "<c r=\"B1\" s=\"" + s(date) + "\"><v>45000</v></c>"
        "<c r=\"C1\" s=\"" + s(time) + "\"><v>0.5</v></c>"
        "<c r=\"D1\" s=\"" + s(custom) + "\"><v>1.25</v></c></row></sheetData></worksheet>";

    razad::ZipWriter zip;
    const std::string r(officeRelationships);
    // The default for xml names a generic type, so the workbook, sheet, theme and styles parts
    // each need an override to be recognised.
    zip.add("[Content_Types].xml",
            razad::asBytes(part(
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/theme/theme1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>")));
    // Relationship ids count within their own part, so this rId1 leads to the workbook while the
    // rId1 of the workbook's relationships leads to the sheet.
    zip.add("_rels/.rels",
            razad::asBytes(part(relationshipsPartXML({{"rId1", r + "/officeDocument", "xl/workbook.xml", {}}}))));
    zip.add("xl/workbook.xml",
            razad::asBytes(part("<workbook xmlns=\"" + std::string(spreadsheetNamespace) + "\" xmlns:r=\"" + r +
                                "\"><sheets><sheet name=\"Formats\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")));
    // Targets are relative to the xl folder. The id rId1 must match the r:id of the sheet element
    // in the workbook part.
    zip.add("xl/_rels/workbook.xml.rels",
            razad::asBytes(part(relationshipsPartXML({{"rId1", r + "/worksheet", "worksheets/sheet1.xml", {}},
                                                      {"rId2", r + "/theme", "theme/theme1.xml", {}},
                                                      {"rId3", r + "/styles", "styles.xml", {}}}))));
    zip.add("xl/worksheets/sheet1.xml", razad::asBytes(part(sheet)));
    zip.add("xl/theme/theme1.xml", razad::asBytes(part(defaultThemePartText())));
    // Rendered after the sheet text has registered its four styles.
    zip.add("xl/styles.xml", razad::asBytes(part(registry.stylesXML())));
    const auto file = writeFile(scratchFolder() / "formats.xlsx", zip.finish());
    keepForInspection(file);

    EXPECT_EQ(packageProblems(file), std::vector<std::string>{});
    const std::string dump = openpyxlDump(file);
    // The searched text relies on the dump listing its keys in alphabetical order. A failed search
    // prints the whole dump.
    EXPECT_NE(dump.find(R"({"bold": true, "fill": null, "format": "General", "italic": false, "ref": "A1", )"
                        R"("value": ["text", "heavy"]})"),
              std::string::npos)
        << dump;
    // Day number 45000 is 2023-03-15, and the reader reports it as a date because of the format.
    EXPECT_NE(dump.find(R"("format": "yyyy-mm-dd", "italic": false, "ref": "B1", "value": ["temporal", )"
                        R"("2023-03-15T00:00:00"]})"),
              std::string::npos)
        << dump;
    // Half a day, 0.5, reads as 12:00:00.
    EXPECT_NE(dump.find(R"("format": "h:mm:ss", "italic": false, "ref": "C1", "value": ["temporal", "12:00:00"]})"),
              std::string::npos)
        << dump;
    // A fill and a custom format on one cell must both arrive, with the value still a plain
    // number.
    EXPECT_NE(dump.find(R"({"bold": false, "fill": "FFFFC000", "format": "0.000 \"kg\"", "italic": false, )"
                        R"("ref": "D1", "value": ["number", 1.25]})"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find(R"("warnings": [])"), std::string::npos) << dump;
}

}  // namespace
