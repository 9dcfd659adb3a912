/*
 * Checks the XML that the drawing and chart writers produce, mostly by searching it for exact
 * fragments, so attribute order and spacing count. Single anchors, splicing into an existing
 * drawing, chart references, chart parts, loss warnings and the order of a whole drawing are
 * tested one at a time. drawingPackage then joins the writers' output into a complete workbook,
 * which is parsed part by part before LibreOffice converts it. Sizes move between pixels, points
 * and EMU, at 9525 EMU a pixel and 12700 a point.
 */
#include "SheetXLSX/Drawings/ChartWriter.h"
#include "SheetXLSX/Drawings/DrawingWriter.h"

#include "../Comments/Fixtures.h"

#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/Features/Base64.h"
#include "RazadUved/XML/SAXDriver.h"
#include "DrawingTestSupport.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>


namespace sheetxlsx {
namespace {

using razad::CellRange;
using razad::CellRef;
using razad::Chart;
using razad::DrawingAnchor;
using razad::Shape;
using razad::SheetImage;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Advances by one character, not by the length of the match, so overlapping matches count too: aa
// is found twice in aaa.
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

using testing::png;

// Handed to the writers to turn a colour into hex text. A theme colour gives no value here, which
// lets the tests see what the writers fall back on.
std::optional<std::string> resolve(const razad::Color& color) {
    if (color.form() == razad::Color::Form::rgb) return color.rgbText();
    return std::nullopt;
}

// Takes EMU; the tests write the sizes as products so that the pixels or points stay visible.
std::string ext(std::int64_t cx, std::int64_t cy) {
    return "<xdr:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>";
}

// Follows one picture and several shapes through cell, span and absolute placement. The sheet has
// no sizes set, so a cell measures 64 x 20 pixels.
TEST(XlsxDrawingWrite, PlacementsAndSizesFollowTheCellsAndUnits) {
    const razad::Sheet sheet("S");
    SheetImage picture(png(200, 100));
    picture.setAnchor(SheetImage::Anchor::cell(CellRef{1, 1}, SheetImage::Sizing::fitCell()));
    const auto [width, height] = anchorCellSize(sheet, picture.anchor());
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 20);
    // Fitting keeps the proportions. 200 x 100 into 64 x 20 allows factors of 0.32 and 0.2; the
    // smaller one wins and gives 40 x 20.
    EXPECT_TRUE(contains(pictureAnchorXML(picture, 2, "rId1", width, height), ext(40 * 9525, 20 * 9525)));
    picture.setAnchor(SheetImage::Anchor::cell(CellRef{1, 1}, SheetImage::Sizing::original()));
    // The cell size is passed in as before but has no effect, since the original size comes from
    // the picture's pixels.
    EXPECT_TRUE(contains(pictureAnchorXML(picture, 2, "rId1", width, height), ext(200 * 9525, 100 * 9525)));

    Shape box(Shape::Geometry::textBox(), "a\n\nb");
    box.setAnchor(SheetImage::Anchor::span(*CellRange::fromA1("B2:C3")));
    const std::string span = shapeAnchorXML(box, 101, sheet, resolve);
    // Markers count from zero and the end marker names the first cell past the span. B2 starts at
    // 1, 1, and C3, at index 2, 2, ends at 3, 3 with no offset.
    EXPECT_TRUE(contains(span, "<xdr:from>" + markerXML(1, 1, 0, 0) + "</xdr:from><xdr:to>" + markerXML(3, 3, 0, 0)));
    // Two default columns and two default rows: 2 x 64 = 128 and 2 x 20 = 40 pixels.
    EXPECT_TRUE(contains(span, "<a:ext cx=\"" + std::to_string(128 * 9525) + "\" cy=\"" + std::to_string(40 * 9525)));
    EXPECT_TRUE(contains(span, "<xdr:cNvPr id=\"101\" name=\"TextBox 101\"/><xdr:cNvSpPr txBox=\"1\"/>"));
    // A text box has no preset shape of its own; it is a rectangle marked with txBox.
    EXPECT_TRUE(contains(span, "prst=\"rect\""));
    // Each line of the text becomes a paragraph, and the empty line in the middle must survive as
    // an empty one.
    EXPECT_EQ(occurrences(span, "<a:p>"), 3);
    EXPECT_TRUE(contains(span, "<a:p></a:p>"));

    Shape wave(Shape::Geometry("wave"), std::nullopt);
    wave.setAnchor(SheetImage::Anchor::absolute({{10.5, 0}, 100, 50}));
    wave.outline = Shape::Outline{razad::Color::rgb("FF112233"), 0.75};
    razad::Font font;
    font.size = 10.5;
    font.underline = razad::Font::Underline::doubleAccounting;
    wave.font = font;
    const std::string absolute = shapeAnchorXML(wave, 101, sheet, resolve);
    // Absolute placements are in points: 10.5 x 12700 = 133350.
    EXPECT_TRUE(contains(absolute, "<xdr:pos x=\"133350\" y=\"0\"/>" + ext(100 * 12700, 50 * 12700)));
    EXPECT_TRUE(contains(absolute, "name=\"Shape 101\"/><xdr:cNvSpPr/>"));
    EXPECT_TRUE(contains(absolute, "prst=\"wave\""));
    // 0.75 points x 12700 = 9525. The leading FF, the alpha, is dropped because srgbClr takes six
    // digits.
    EXPECT_TRUE(contains(absolute, "<a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"112233\"/>"));
    // The font set above does not bring about a text body; it takes text for that.
    EXPECT_FALSE(contains(absolute, "txBody"));
    wave.text = "x";
    // Font sizes are written in hundredths of a point, so 10.5 becomes 1050.
    EXPECT_TRUE(contains(shapeAnchorXML(wave, 1, sheet, resolve), "<a:rPr lang=\"en-US\" sz=\"1050\" u=\"sng\"></a:rPr>"));
    // A shape with no anchor set still gets a place and a size, those of the first cell: 64 x 9525
    // = 609600 and 20 x 9525 = 190500. A geometry that is no known preset is drawn as a rectangle.
    EXPECT_TRUE(contains(shapeAnchorXML(Shape(Shape::Geometry("blob"), std::nullopt), 7, sheet, resolve),
                         "name=\"Shape 7\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                         "<a:ext cx=\"609600\" cy=\"190500\"/></a:xfrm><a:prstGeom prst=\"rect\">"));
    // The theme colour cannot be resolved here, so black is written and the element stays
    // complete.
    EXPECT_TRUE(contains(solidFillXML(razad::Color::theme(1), resolve), "val=\"000000\""));
}

// An exact anchor goes out with its numbers unchanged, and the body is placed as given between the
// position and the client data.
TEST(XlsxDrawingWrite, ExactAnchorsAreWrittenAsRead) {
    const std::string two = drawingAnchorXML(
        DrawingAnchor::twoCell({1, 2, 3, 4}, {5, 6, 7, 8}, "oneCell"), "<body/>");
    // Takes the opening tag up to its first closing bracket. The anchor declares its own
    // namespaces, so its prefixes hold even inside a drawing whose root uses others.
    EXPECT_EQ(two.substr(0, two.find('>') + 1),
              "<xdr:twoCellAnchor xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\""
              " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" editAs=\"oneCell\">");
    // The marker {1, 2, 3, 4} is column, row, column offset, row offset, while the XML pairs each
    // index with its offset: 1, 3, 2, 4.
    EXPECT_TRUE(contains(two, "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>3</xdr:colOff><xdr:row>2</xdr:row>"
                              "<xdr:rowOff>4</xdr:rowOff></xdr:from>"));
    EXPECT_TRUE(contains(two, "</xdr:to><body/><xdr:clientData/></xdr:twoCellAnchor>"));
    // With no editing mode the attribute is left out altogether; the reader of the file then
    // applies its own default.
    EXPECT_FALSE(contains(drawingAnchorXML(DrawingAnchor::twoCell({0, 0, 0, 0}, {1, 1, 0, 0}, std::nullopt), ""),
                          "editAs"));
    EXPECT_TRUE(contains(drawingAnchorXML(DrawingAnchor::absolute(1, 2, 3, 4), ""),
                         "<xdr:pos x=\"1\" y=\"2\"/><xdr:ext cx=\"3\" cy=\"4\"/><xdr:clientData/>"));
}

// New anchors go right before the closing tag of the root, whatever its prefix, and all bytes
// around them stay as they were.
TEST(XlsxDrawingWrite, AnchorsSpliceIntoAKeptDrawingUnderAnyPrefix) {
    struct Case {
        std::string source;
        std::optional<std::string> result;
    };
    // White space inside the closing tag and after it is kept. There is no result when the closing
    // name differs, even by one added letter, when the closing tag is absent, or when the bytes
    // are not valid UTF-8.
    const std::vector<Case> cases{
        {"<xdr:wsDr a=\"1\"><x/></xdr:wsDr>\n", "<xdr:wsDr a=\"1\"><x/><A/><B/></xdr:wsDr>\n"},
        {"<wsDr><x/></wsDr >", "<wsDr><x/><A/><B/></wsDr >"},
        {"<p:wsDr></p:wsDr\r\n\t>", "<p:wsDr><A/><B/></p:wsDr\r\n\t>"},
        {"<xdr:wsDr></xdr:wsDrX>", std::nullopt},
        {"<xdr:wsDr>", std::nullopt},
        {"<xdr:wsDr>\xFF</xdr:wsDr>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto spliced = spliceAnchorsIntoDrawing({"<A/>", "<B/>"}, razad::asBytes(c.source));
        // Both sides must agree on whether there is a result, or the comparison below would read
        // an empty optional.
        ASSERT_EQ(spliced.has_value(), c.result.has_value()) << c.source;
        if (spliced) { EXPECT_EQ(testing::text(*spliced), *c.result); }
    }
}

// A cell reference gains the sheet name and dollar signs, and a single cell becomes a range of
// itself. A reference that already names a sheet passes unchanged, while a defined name gains the
// sheet and nothing else. An apostrophe inside a quoted sheet name is doubled.
TEST(XlsxChartWrite, ReferencesAreQualifiedAndSheetsQuotedWhereTheyCouldBeMisread) {
    struct Case {
        std::string reference;
        std::string sheet;
        std::string written;
    };
    const std::vector<Case> cases{
        {"B2:B5", "Sheet1", "Sheet1!$B$2:$B$5"},
        {"B2", "My Data", "'My Data'!$B$2:$B$2"},
        {"A1:A3", "O'Brien", "'O''Brien'!$A$1:$A$3"},
        {"Other!A1:A3", "S", "Other!A1:A3"},
        {"'Q1 2024'!$C$1:$C$9", "S", "'Q1 2024'!$C$1:$C$9"},
        {"Totals", "Data", "Data!Totals"},
        {"A1", "Data_2", "Data_2!$A$1:$A$1"},
        // A name LibreOffice would misread as a number or a cell is quoted.
        {"A1", "2024", "'2024'!$A$1:$A$1"},
        {"A1", "Q1", "'Q1'!$A$1:$A$1"},
    };
    for (const auto& c : cases) EXPECT_EQ(qualifiedChartReference(c.reference, c.sheet), c.written) << c.sheet;
}

// Compares the kinds by what sets them apart: direction and axes for bars and columns, markers for
// lines, no axes for a pie. Each part is complete XML with its own declaration.
TEST(XlsxChartWrite, EachKindWritesItsGroupAndAxes) {
    Chart bar(Chart::Kind::bar(), "Sales & costs");
    bar.addSeries("B2:B5", "A2:A5", "literal", "B1");
    const std::string barXML = chartPartXML(bar, "Data");
    // The declaration is 55 characters long and the line break makes 56.
    EXPECT_EQ(barXML.substr(0, 56), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    EXPECT_TRUE(contains(barXML, "<c:barDir val=\"bar\"/><c:grouping val=\"clustered\"/>"));
    // Bars lie flat, so the categories run along the left and the values along the bottom. Each
    // axis names the other by id, 1 and 2. In the column chart below, the categories move to the
    // bottom.
    EXPECT_TRUE(contains(barXML, "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                                 "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:crossAx val=\"2\"/></c:catAx>"));
    EXPECT_TRUE(contains(barXML, "<c:axPos val=\"b\"/><c:crossAx val=\"1\"/></c:valAx>"));
    EXPECT_TRUE(contains(barXML, "<c:tx><c:strRef><c:f>Data!$B$1:$B$1</c:f></c:strRef></c:tx>"));  // the reference wins
    EXPECT_TRUE(contains(barXML, "<a:t>Sales &amp; costs</a:t>"));
    EXPECT_TRUE(contains(barXML, "<c:autoTitleDeleted val=\"0\"/>"));
    EXPECT_TRUE(contains(barXML, "<c:legend><c:legendPos val=\"r\"/>"));
    Chart column(Chart::Kind::column(), std::nullopt);
    column.addSeries("B2:B5");
    // The legend has to be switched off: the bar chart above got one without asking.
    column.legend = false;
    const std::string columnXML = chartPartXML(column, "S");
    EXPECT_TRUE(contains(columnXML, "<c:barDir val=\"col\"/>"));
    EXPECT_TRUE(contains(columnXML, "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx>"));
    // The bracket after c:cat matters, as this chart does have a c:catAx element that the shorter
    // text would match.
    EXPECT_FALSE(contains(columnXML, "c:title") || contains(columnXML, "c:legend") || contains(columnXML, "c:cat>") ||
                 contains(columnXML, "<c:tx>"));
    Chart line(Chart::Kind::line(), std::nullopt);
    line.addSeries("B2:B5", std::nullopt, "n");
    // Without a reference the name is written as a literal. The long fragment also fixes the order
    // of the elements within the series, where the chart schema allows just one sequence.
    EXPECT_TRUE(contains(chartPartXML(line, "Data"),
                         "<c:tx><c:v>n</c:v></c:tx><c:marker><c:symbol val=\"none\"/></c:marker><c:val><c:numRef>"
                         "<c:f>Data!$B$2:$B$5</c:f></c:numRef></c:val><c:smooth val=\"0\"/></c:ser><c:marker val=\"1\"/>"
                         "<c:axId val=\"1\"/>"));
    Chart pie(Chart::Kind::pie(), std::nullopt);
    pie.addSeries("B2:B5");
    const std::string pieXML = chartPartXML(pie, "S");
    EXPECT_TRUE(contains(pieXML, "<c:pieChart><c:varyColors val=\"1\"/>"));
    EXPECT_TRUE(contains(pieXML, "<c:firstSliceAng val=\"0\"/></c:pieChart></c:plotArea>"));
    EXPECT_FALSE(contains(pieXML, "c:catAx"));
    // This chart has no series either, so the message shows that the kind is checked first.
    EXPECT_EQ(chartRejection(Chart(Chart::Kind("areaChart"), std::nullopt)),
              "a areaChart chart was not written: the writer draws column, bar, line and pie charts");
    EXPECT_EQ(chartRejection(Chart(Chart::Kind::pie(), std::nullopt)), "a pie chart with no series was not written");
    // No value means that the chart can be written; otherwise the value is the message for the
    // user.
    EXPECT_FALSE(chartRejection(pie));
    // Takes first row, first column, last row, last column, counted from one. Without an exact
    // anchor the markers are worked out: 2, 2 starts at 1, 1, and column 8 with row 15 ends at 8,
    // 15, the edge just past the last cell.
    const std::string frame = chartGraphicFrameXML(2, 2, 15, 8, 3, "rId2", std::nullopt);
    EXPECT_TRUE(contains(frame, "<xdr:from>" + markerXML(1, 1, 0, 0) + "</xdr:from><xdr:to>" + markerXML(8, 15, 0, 0)));
    EXPECT_TRUE(contains(frame, "name=\"Chart 3\""));
    EXPECT_TRUE(contains(frame, " r:id=\"rId2\"/>"));
}

// A one-sheet package around a drawing the writers made: a picture, a text
// box and a chart of each kind over the sheet's data.
razad::Bytes drawingPackage() {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    // Ends in a slash so that the relationship types can be appended. The workbook and worksheet
    // take the same text less its last character as the namespace of the r prefix.
    const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string relsHead = declaration + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    razad::Sheet sheet("Sales Data");
    // LibreOffice is to show this picture, and the header built by png has no pixels to show. The
    // decoded result is used unchecked, so the text has to remain valid Base64.
    SheetImage picture(*razad::Base64::decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="));
    picture.setAnchor(SheetImage::Anchor::cell(CellRef{8, 1}, SheetImage::Sizing::scaled(40, 30)));
    Shape box(Shape::Geometry::textBox(), "Quarterly\nnote");
    box.setAnchor(SheetImage::Anchor::span(*CellRange::fromA1("D8:F10")));
    const auto [w, h] = anchorCellSize(sheet, picture.anchor());
    std::vector<std::string> anchors{pictureAnchorXML(picture, 2, "rId1", w, h)};
    std::string drawingRels = relsHead + "<Relationship Id=\"rId1\" Type=\"" + rels +
                              "image\" Target=\"../media/image1.png\"/>";
    std::string overrides;
    std::map<std::string, std::string> parts;
    const std::vector<Chart::Kind> kinds{Chart::Kind::column(), Chart::Kind::bar(), Chart::Kind::line(),
                                         Chart::Kind::pie()};
    // Chart i, counted from zero, is part chart(i + 1), relationship rId(i + 2) and object i + 3,
    // since the picture already has rId1 and object 2. Part, relationship and content type are
    // added in the same pass so that they cannot drift apart.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        Chart chart(kinds[i], "Chart of " + kinds[i].rawValue());
        chart.addSeries("B2:B5", "A2:A5", std::nullopt, "B1");
        const std::string n = std::to_string(i + 1), rid = "rId" + std::to_string(i + 2);
        // Each chart covers 15 rows and the next starts 16 further down: 12 to 26, then 28 to 42,
        // so one row stays free between them.
        const std::int64_t row = 12 + std::int64_t(i) * 16;
        anchors.push_back(chartGraphicFrameXML(row, 1, row + 14, 7, std::int64_t(i) + 3, rid, std::nullopt));
        parts["xl/charts/chart" + n + ".xml"] = chartPartXML(chart, sheet.name);
        drawingRels += "<Relationship Id=\"" + rid + "\" Type=\"" + rels + "chart\" Target=\"../charts/chart" + n + ".xml\"/>";
        overrides += "<Override PartName=\"/xl/charts/chart" + n + ".xml\" ContentType=\"" + std::string(chartContentType) + "\"/>";
    }
    // The id of 100 stays clear of the picture and the charts, which use 2 to 6. A shape lies
    // wholly in the drawing and needs no relationship.
    anchors.push_back(shapeAnchorXML(box, 100, sheet, resolve));
    parts["xl/drawings/drawing1.xml"] = declaration + drawingPartXML(anchors);
    parts["xl/drawings/_rels/drawing1.xml.rels"] = drawingRels + "</Relationships>";
    // The default for xml is a general type, so parts with a specific one need an override; those
    // for the charts were gathered in the loop.
    parts["[Content_Types].xml"] =
        declaration + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>" +
        overrides + "</Types>";
    parts["_rels/.rels"] = relsHead + "<Relationship Id=\"rId1\" Type=\"" + rels + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    parts["xl/workbook.xml"] = declaration +
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + rels.substr(0, rels.size() - 1) +
        "\"><sheets><sheet name=\"Sales Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = relsHead + "<Relationship Id=\"rId1\" Type=\"" + rels + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Month</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Sales</t></is></c></row>";
    // Fills the ranges that the charts name: months M1 to M4 in A2:A5 and 6, 9, 12, 15 in B2:B5.
    // B1, in the row above, holds the series name.
    for (int r = 2; r <= 5; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>M" +
                std::to_string(r - 1) + "</t></is></c><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r * 3) + "</v></c></row>";
    }
    parts["xl/worksheets/sheet1.xml"] = declaration +
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + rels.substr(0, rels.size() - 1) +
        "\"><sheetData>" + rows + "</sheetData><drawing r:id=\"rId1\"/></worksheet>";
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = relsHead + "<Relationship Id=\"rId1\" Type=\"" + rels + "drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>";
    razad::ZipWriter writer;
    // The map yields its names in sorted order, and a bracket sorts before an underscore and small
    // letters, so the content types come first in the ZIP.
    for (const auto& [name, xml] : parts) writer.add(name, razad::asBytes(xml));
    writer.add("xl/media/image1.png", picture.data());
    return writer.finish();
}

// Runs in two stages: the parts are first checked to be well-formed, so that a syntax error is
// reported with its part's name, and then the package goes through LibreOffice.
TEST(XlsxDrawingWrite, LibreOfficeOpensTheWrittenPictureTextBoxAndCharts) {
    const auto package = drawingPackage();
    const auto archive = razad::ZipArchive::open(package);
    for (const auto& name : archive.names()) {
        // Also lets the .xml.rels parts through; the picture and _rels/.rels do not contain this
        // text and are passed over.
        if (name.find(".xml") == std::string::npos) continue;
        {
            // Ignores all events, as the parse is run just to see whether it throws.
            struct Quiet final : razad::SAXHandler {
                void startElement(std::string_view, const razad::XMLAttributes&) override {}
                void characters(std::string_view) override {}
                void endElement(std::string_view) override {}
            } quiet;
            EXPECT_NO_THROW(razad::SAXDriver::parse(archive.extract(name), name, quiet)) << name;
        }
    }
    OB_REQUIRE_PEER(testing::hasLibreOffice(), "LibreOffice");
    const auto content = testing::libreOfficeContent(package, "drawing");
    ASSERT_TRUE(content);
    // Every chart keeps its ranges; the picture and the text box come through.
    EXPECT_EQ(occurrences(*content, "<draw:object "), 4) << *content;
    // The quote at the end ties the match to the end of an attribute, so a longer list of ranges
    // would not count.
    EXPECT_EQ(occurrences(*content, "&apos;Sales Data&apos;.B2:&apos;Sales Data&apos;.B5\""), 4) << *content;
    EXPECT_TRUE(contains(*content, "<draw:image ")) << *content;
    EXPECT_TRUE(contains(*content, "Quarterly")) << *content;
}

TEST(XlsxDrawingWrite, DrawingLossesAreReportedOnTheSheet) {
    // A known preset is written as it is and so needs no warning, unlike the blob below.
    EXPECT_FALSE(shapeGeometryWarning(Shape(Shape::Geometry("wave"), std::nullopt), "S"));
    const auto geometry = shapeGeometryWarning(Shape(Shape::Geometry("blob"), std::nullopt), "S");
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->message,
              "a shape of geometry blob was written as a rectangle: the name is not one of OOXML's preset geometries");
    EXPECT_EQ(geometry->kind, razad::ConversionWarning::Kind::degraded);
    EXPECT_EQ(unextendedDrawingWarning(2, "S").message,
              "2 image(s)/chart(s) not written: the sheet's existing drawing part could not be extended");
    razad::DrawingInfo info;
    // A shape that was read, but with one property beyond the model. It is not lost in a rebuild,
    // just simplified, and so brings a warning of its own kind.
    info.objects.push_back(razad::DrawingInfo::Object(razad::DrawingInfo::Object::Kind::shape(), "sp", std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {},
                                                      {"rotation or reflection"}));
    const auto rebuilt = rebuiltDrawingWarnings("S", {"SmartArt", "a group of shapes"}, info);
    // Dropped objects share one warning that counts and names them; the simplified shape adds the
    // second.
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_EQ(rebuilt[0].message,
              "2 object(s) of the sheet's drawing the model could not read (SmartArt, a group of shapes) dropped: the "
              "drawing was rebuilt because a picture, chart or shape was changed or removed");
    EXPECT_EQ(rebuilt[0].context->code, razad::ConversionWarning::Code::drawingRebuilt());
    EXPECT_EQ(rebuilt[1].context->code, razad::ConversionWarning::Code::drawingSimplified());
    // With nothing lost there is nothing to report, and a drawing without a description is
    // accepted.
    EXPECT_TRUE(rebuiltDrawingWarnings("S", {}, std::nullopt).empty());
}

// Five objects go in and four anchors come out. A chart without an anchor is left out, whereas the
// picture and the shapes are placed even though none was set for them.
TEST(XlsxDrawingWrite, ThePlanPlacesPicturesThenChartsThenShapesWithTheirIds) {
    const razad::Sheet sheet("Data");
    SheetImage picture(png(10, 10));
    Chart chart(Chart::Kind::line(), std::nullopt);
    chart.addSeries("B1:B3");
    chart.setAnchor(CellRange::fromA1("C3:E9"));
    Chart unplaced(Chart::Kind::pie(), std::nullopt);
    unplaced.addSeries("B1:B3");
    const std::vector<Shape> shapes{Shape(Shape::Geometry::textBox(), "a"), Shape(Shape::Geometry("ellipse"), std::nullopt)};
    // Object ids are taken from the relationship ids, one higher than their number: rId4 gives 5
    // and rId7 gives 8. Shapes have no relationship and count up from the 100 passed in.
    auto idOf = [](const std::string& id) { return drawingObjectID(id, false); };
    const auto anchors = drawingAnchorList({{&picture, "rId4"}}, {{&chart, "rId7"}, {&unplaced, "rId8"}}, shapes, 100,
                                           sheet, idOf, resolve);
    ASSERT_EQ(anchors.size(), 4u);
    EXPECT_TRUE(contains(anchors[0], "<xdr:cNvPr id=\"5\" name=\"Picture 5\"/>"));
    EXPECT_TRUE(contains(anchors[1], "name=\"Chart 8\"") && contains(anchors[1], "r:id=\"rId7\""));
    EXPECT_TRUE(contains(anchors[2], "id=\"100\" name=\"TextBox 100\""));
    EXPECT_TRUE(contains(anchors[3], "id=\"101\" name=\"Shape 101\""));
    // The flag adds 1000 to the number in place of 1, which gives a second range of ids. An id
    // without a number counts as 0 and so gives 1.
    EXPECT_EQ(drawingObjectID("rId12", true), 1012);
    EXPECT_EQ(drawingObjectID("image", false), 1);
}

}  // namespace
}  // namespace sheetxlsx
