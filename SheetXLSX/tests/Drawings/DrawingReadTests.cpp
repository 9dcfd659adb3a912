/*
 * Checks that importing a drawing part yields the expected pictures, charts, shapes and
 * descriptions of what the model cannot hold. Input comes by two routes: importFixture opens a
 * package stored as a fixture, while read wraps anchor XML, put together by small string helpers,
 * in a package built in memory. Both hand the drawing part, its relationships, a sheet and the
 * archive to importDrawing. Chart parts are also parsed directly, without a package. The last test
 * closes the circle: it writes the imported contents back, imports them again, compares the two,
 * and then has LibreOffice open the result.
 */
#include "SheetXLSX/Drawings/ChartReader.h"
#include "SheetXLSX/Drawings/ChartWriter.h"
#include "SheetXLSX/Drawings/DrawingWriter.h"
#include "SheetXLSX/Drawings/DrawingReader.h"
#include "SheetXLSX/Drawings/ShapeReader.h"

#include "../Comments/Fixtures.h"

#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

using razad::CellRange;
using razad::CellRef;
using razad::Chart;
using razad::Color;
using razad::SheetImage;

// Goes on the root element of the parts built here. The fragments from picture, chartFrame and the
// other helpers use these prefixes without declaring them, so a prefix new to a fragment has to be
// added here first.
const std::string ns = "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                       "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                       "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

// Scans the text instead of parsing XML. The space after Relationship keeps the enclosing
// Relationships element from matching. The target mode is left empty for all entries, so an
// external link would look like an internal one.
std::vector<razad::Relationship> readRelationships(const std::string& xml) {
    std::vector<razad::Relationship> out;
    std::size_t at = 0;
    while ((at = xml.find("<Relationship ", at)) != std::string::npos) {
        // Searches forward from the current element; the 2 skips the equals sign and the opening
        // quote. The search does not stop at the element's end, so an element needs all three
        // attributes, in double quotes, or the text of a later one would be taken.
        auto attribute = [&](const std::string& name) {
            const auto start = xml.find(name + "=\"", at) + name.size() + 2;
            return xml.substr(start, xml.find('"', start) - start);
        };
        out.push_back({attribute("Id"), attribute("Type"), attribute("Target"), std::nullopt});
        // Moves off the element just read; without this step find would return the same position
        // for ever.
        ++at;
    }
    return out;
}

// Works on drawing1.xml alone, so a fixture has to keep its drawing under that name. A drawing
// that refers to no other part may lack a relationships part: its entry is looked up before
// extracting, and an empty list is used instead.
DrawingContents importFixture(const std::string& fixture, const razad::Sheet& sheet) {
    const auto package = testing::openFixture(fixture);
    const std::string rels = "xl/drawings/_rels/drawing1.xml.rels";
    return importDrawing(package.extract("xl/drawings/drawing1.xml"), "xl/drawings/drawing1.xml",
                         package.entry(rels) ? readRelationships(testing::text(package.extract(rels)))
                                             : std::vector<razad::Relationship>{},
                         sheet, package);
}

// Column and row come first, then the two offsets, unlike the XML, where each offset follows its
// own index. Indexes count from zero and offsets are in EMU: marker(0, 6, 47625, 28575) lies in
// A7, 5 pixels in and 3 down at 9525 EMU a pixel.
razad::DrawingAnchor::Marker marker(std::int64_t c, std::int64_t r, std::int64_t co, std::int64_t ro) {
    return razad::DrawingAnchor::Marker(c, r, co, ro);
}

// The fixture holds two pictures over one media part, then five charts over the same data, so the
// test can check order, sharing and references together.
TEST(XlsxDrawingRead, LibxlsxwriterPicturesAndChartsReadWithTheirAnchorsAndReferences) {
    const auto contents = importFixture("lxw-drawing.xlsx", razad::Sheet("Sales Data"));
    EXPECT_TRUE(contents.unmodelled.empty());
    ASSERT_EQ(contents.images.size(), 2u);
    EXPECT_EQ(contents.images[0].pixelWidth(), 3);
    EXPECT_EQ(contents.images[0].pixelHeight(), 2);
    EXPECT_EQ(contents.images[0].drawingAnchor(),
              razad::DrawingAnchor::twoCell(marker(0, 6, 47625, 28575), marker(0, 7, 333375, 28575), "oneCell"));
    // The cell range is derived from the markers. Row index 6 is row 7, and the end marker reaches
    // 28575 EMU into row index 7, so row 8 belongs to the span as well.
    EXPECT_EQ(contents.images[0].anchor(), SheetImage::Anchor::span(*CellRange::fromA1("A7:A8")));
    // One media part behind two anchors is read once, and its bytes shared.
    EXPECT_EQ(contents.referencedParts[0], "xl/media/image1.png");
    EXPECT_EQ(contents.images[0].sharedData(), contents.images[1].sharedData());
    ASSERT_EQ(contents.charts.size(), 5u);
    // The first four are names of the model's own kinds. A scatter chart has none there and keeps
    // the name of its XML element, which is what the writer later refuses.
    const std::vector<std::string> kinds{"bar", "column", "line", "pie", "scatterChart"};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Chart& chart = contents.charts[i];
        EXPECT_EQ(chart.kind.rawValue(), kinds[i]);
        // Stops the test on a wrong count, since the lines below index the first series.
        ASSERT_EQ(chart.series.size(), 1u) << kinds[i];
        EXPECT_EQ(chart.series[0].values, "'Sales Data'!$B$2:$B$5");
        EXPECT_EQ(chart.series[0].categories, "'Sales Data'!$A$2:$A$5");
        EXPECT_EQ(chart.series[0].nameReference, "'Sales Data'!$B$1");
        // The shared picture takes one entry, index 0, so chart i is found at 1 + i: the line
        // chart, i = 2, is at index 3 and names chart3.xml.
        EXPECT_EQ(contents.referencedParts[1 + i], "xl/charts/chart" + std::to_string(i + 1) + ".xml");
        EXPECT_TRUE(chart.drawingAnchor());
        EXPECT_EQ(chart.anchor()->minColumn, 2);
    }
    EXPECT_EQ(contents.charts[0].title, "Bars");
    EXPECT_EQ(contents.info.part, "xl/drawings/drawing1.xml");
    // Two pictures and five charts make seven. The objects stand in the drawing's order across
    // kinds, which is why index 2 is the first chart.
    ASSERT_EQ(contents.info.objects.size(), 7u);
    EXPECT_EQ(contents.info.objects[0].kind, razad::DrawingInfo::Object::Kind::image());
    EXPECT_EQ(contents.info.objects[0].name, "Picture 1");
    EXPECT_EQ(contents.info.objects[2].kind, razad::DrawingInfo::Object::Kind::chart());
    EXPECT_EQ(contents.info.objects[0].anchor, contents.images[0].drawingAnchor());
}

// Covers shapes that the model holds in full, one that carries more than it holds, and a group,
// which becomes no shape but is described in two places: the list of unmodelled objects and the
// object tree.
TEST(XlsxDrawingRead, LibreOfficeShapesReadAndItsGroupIsDescribed) {
    const auto contents = importFixture("lo-shapes.xlsx", razad::Sheet("Shapes"));
    ASSERT_EQ(contents.shapes.size(), 3u);
    const razad::Shape& box = contents.shapes[0];
    EXPECT_EQ(box.geometry.rawValue(), "rect");
    EXPECT_EQ(box.name, "Box");
    EXPECT_EQ(box.text, "Boxed text");
    // Colours carry alpha first, so the six digits FF8000 read from the drawing gain a leading FF
    // for opaque.
    EXPECT_EQ(box.fill, Color::rgb("FFFF8000"));
    ASSERT_TRUE(box.outline);
    EXPECT_EQ(box.outline->color, Color::rgb("FF004586"));
    // Line widths are stored in EMU and modelled in points, 12700 EMU each. 25560 gives about
    // 2.0126, no round decimal, hence the comparison that allows for floating point error.
    EXPECT_DOUBLE_EQ(box.outline->width, 25560.0 / 12700);
    ASSERT_TRUE(box.font);
    EXPECT_EQ(box.font->size, 12);
    EXPECT_EQ(box.font->name, "DejaVu Serif");
    EXPECT_EQ(contents.shapes[1].geometry.rawValue(), "ellipse");
    EXPECT_EQ(contents.shapes[2].text, "First line\nSecond line");
    // The group gives one entry, not one for each of its members.
    EXPECT_EQ(contents.unmodelled, std::vector<std::string>{"a group of shapes"});
    // The tree keeps the group with its two members; only the group has the anchor.
    const auto& group = contents.info.objects[2];
    EXPECT_EQ(group.kind, razad::DrawingInfo::Object::Kind::group());
    ASSERT_EQ(group.children.size(), 2u);
    EXPECT_TRUE(group.anchor);
    EXPECT_FALSE(group.children[0].anchor);
    // LibreOffice's own text settings are more than the model holds.
    EXPECT_NE(std::find(contents.info.objects[0].unmodelledProperties.begin(),
                        contents.info.objects[0].unmodelledProperties.end(), "text body properties"),
              contents.info.objects[0].unmodelledProperties.end());
}

// A package holding one drawing part (with the given anchors), a PNG of
// 200 x 100 pixels, an EMF and a chart part.
struct Package {
    // Kept beside the archive that was opened from them, so both have the same lifetime.
    razad::Bytes bytes;
    razad::ZipArchive archive;
};

// Wraps the anchors in a drawing root and adds the parts that the relationships below point to.
// The parts do not vary between tests, so expected names and sizes can be written out literally.
Package package(const std::string& anchors) {
    razad::ZipWriter writer;
    writer.add("xl/drawings/drawing1.xml", razad::asBytes("<xdr:wsDr " + ns + ">" + anchors + "</xdr:wsDr>"));
    // A PNG signature and the start of its header chunk. Width and height are four bytes each,
    // highest byte first, so 0, 0, 0, 200 means 200 pixels.
    razad::Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 200, 0, 0, 0, 100};
    // Fills up the header chunk: 13 bytes of data less the 8 of the size leave 5, and the checksum
    // takes 4. No pixel data follows, so this picture serves size checks and not display.
    for (int i = 0; i < 9; ++i) png.push_back(0);
    writer.add("xl/media/image1.png", png);
    // Not a real metafile. The test needs a media part that exists but has a format the model does
    // not take.
    writer.add("xl/media/image2.emf", razad::asBytes("EMF data"));
    // Has no barDir element, on which the column kind expected below depends.
    const std::string bars = "<c:chartSpace " + ns + "><c:chart><c:plotArea><c:barChart><c:ser><c:val><c:numRef>"
                             "<c:f>S!$A$1:$A$3</c:f></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart>"
                             "</c:chartSpace>";
    writer.add("xl/charts/chart1.xml", razad::asBytes(bars));
    // A chart space without a chart inside: the part exists, yet nothing can be read from it.
    writer.add("xl/charts/chart2.xml", razad::asBytes("<c:chartSpace " + ns + "/>"));
    // The same XML under a second name. A chart part is read for one anchor only, so a test that
    // wants two charts needs two parts.
    writer.add("xl/charts/chart3.xml", razad::asBytes(bars));
    auto bytes = writer.finish();
    // Has to happen while bytes still holds the package, because the return statement moves it
    // away.
    auto archive = razad::ZipArchive::open(bytes);
    return {std::move(bytes), std::move(archive)};
}

const std::vector<razad::Relationship> relationships{
    {"rId1", "image", "../media/image1.png", std::nullopt},
    {"rId2", "image", "../media/image2.emf", std::nullopt},
    {"rId3", "chart", "../charts/chart1.xml", std::nullopt},
    {"rId4", "chart", "/xl/charts/chart2.xml", std::nullopt},
    {"rId5", "image", "https://example.com/a.png", "External"},
    {"rId6", "chart", "../charts/chart3.xml", std::nullopt},
};

// The package is gone once this returns, so the contents must own what they carry, picture bytes
// included. The sheet has no column widths or row heights set, which makes the default cell size
// the base of all expected ranges.
DrawingContents read(const std::string& anchors) {
    const auto p = package(anchors);
    return importDrawing(p.archive.extract("xl/drawings/drawing1.xml"), "xl/drawings/drawing1.xml", relationships,
                         razad::Sheet("S"), p.archive);
}

// Takes indexes that count from zero: from(1, 2) starts at B3. The elements are written in the
// order column, column offset, row, row offset, which differs from the parameters.
std::string from(int c, int r, int co = 0, int ro = 0) {
    return "<xdr:from><xdr:col>" + std::to_string(c) + "</xdr:col><xdr:colOff>" + std::to_string(co) +
           "</xdr:colOff><xdr:row>" + std::to_string(r) + "</xdr:row><xdr:rowOff>" + std::to_string(ro) +
           "</xdr:rowOff></xdr:from>";
}

// The 9 x 9 EMU in the transform is far from any size the tests expect. An import that took the
// size from here, and not from the anchor or the pixels, would fail.
std::string picture(const std::string& id) {
    return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"P\"/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" + id +
           "\"/></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"9\" cy=\"9\"/></a:xfrm></xdr:spPr>"
           "</xdr:pic>";
}

// The uri marks the graphic as a chart; the same frame with the diagram uri is described as
// SmartArt. The chart itself is found through the relationship id alone.
std::string chartFrame(const std::string& id) {
    return "<xdr:graphicFrame><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"5\" cy=\"5\"/></xdr:xfrm><a:graphic>"
           "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"" + id +
           "\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
}

// The size is in EMU, so callers multiply pixels by 9525. With no cell given the object stands at
// A1.
std::string oneCell(const std::string& body, std::int64_t cx, std::int64_t cy, int c = 0, int r = 0) {
    return "<xdr:oneCellAnchor>" + from(c, r) + "<xdr:ext cx=\"" + std::to_string(cx) + "\" cy=\"" +
           std::to_string(cy) + "\"/>" + body + "<xdr:clientData/></xdr:oneCellAnchor>";
}

TEST(XlsxDrawingRead, AnchorsBecomeTheModelsPlacements) {
    const auto span = read("<xdr:twoCellAnchor editAs=\"oneCell\">" + from(1, 2) +
                           "<xdr:to><xdr:col>4</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>9</xdr:row><xdr:rowOff>0"
                           "</xdr:rowOff></xdr:to>" + picture("rId1") + "<xdr:clientData/></xdr:twoCellAnchor>");
    ASSERT_EQ(span.images.size(), 1u);
    // The start marker, column 1 and row 2, is B3. The end marker lies 5 EMU into column index 4,
    // so E counts; its row offset is 0, so it sits on the top edge of row index 9 and row 9 is the
    // last one covered.
    EXPECT_EQ(span.images[0].anchor(), SheetImage::Anchor::span(*CellRange::fromA1("B3:E9")));
    const auto sized = read(oneCell(picture("rId1"), 200 * 9525, 100 * 9525) +
                            oneCell(picture("rId1"), 201 * 9525, 100 * 9525) +
                            "<xdr:absoluteAnchor><xdr:pos x=\"12700\" y=\"25400\"/>" + picture("rId1") +
                            "<xdr:clientData/></xdr:absoluteAnchor>");
    ASSERT_EQ(sized.images.size(), 3u);
    // An extent equal to the picture's own 200 x 100 pixels reads as the original size. One pixel
    // more in width, as in the next anchor, makes it a scaled one.
    EXPECT_EQ(sized.images[0].anchor(), SheetImage::Anchor::cell(CellRef{1, 1}, SheetImage::Sizing::original()));
    EXPECT_EQ(sized.images[1].anchor(), SheetImage::Anchor::cell(CellRef{1, 1}, SheetImage::Sizing::scaled(201, 100)));
    // Absolute placements are in points. 12700 and 25400 EMU give 1 and 2, and without an extent
    // the size comes from the pixels at 0.75 points each: 200 x 100 becomes 150 x 75.
    EXPECT_EQ(sized.images[2].anchor(), SheetImage::Anchor::absolute({{1, 2}, 150, 75}));
    EXPECT_FALSE(sized.images[2].drawingAnchor());  // an absolute anchor without ext has no exact form
    // A default column is 64 pixels wide. A chart of just that width ends on the border and stays
    // within A1; one EMU more reaches into column B. The height of 0 still covers row 1.
    const auto charts = read(oneCell(chartFrame("rId3"), 64 * 9525, 0) + oneCell(chartFrame("rId6"), 64 * 9525 + 1, 0));
    ASSERT_EQ(charts.charts.size(), 2u);
    EXPECT_EQ(charts.charts[0].anchor(), CellRange::fromA1("A1"));
    EXPECT_EQ(charts.charts[1].anchor(), CellRange::fromA1("A1:B1"));
    // A barChart group without barDir reads as a column chart.
    EXPECT_EQ(charts.charts[0].kind, Chart::Kind::column());
    EXPECT_EQ(charts.charts[0].series[0].values, "S!$A$1:$A$3");
}

// Eleven anchors give eleven descriptions, in the drawing's order. An external target and an
// unknown id end in the same message, and an sp element from a foreign namespace counts as
// nothing, so its anchor is called empty.
TEST(XlsxDrawingRead, WhatTheModelCannotHoldIsDescribed) {
    const auto contents = read(
        oneCell(picture("rId2"), 1, 1) + oneCell(picture("rId5"), 1, 1) + oneCell(picture("rId9"), 1, 1) +
        oneCell("<xdr:pic><xdr:blipFill/></xdr:pic>", 1, 1) + oneCell(chartFrame("rId4"), 1, 1) +
        oneCell(chartFrame("rId8"), 1, 1) + oneCell("<xdr:grpSp><xdr:sp/></xdr:grpSp>", 1, 1) +
        oneCell("<mc:AlternateContent><mc:Choice><xdr:sp/></mc:Choice></mc:AlternateContent>", 1, 1) +
        oneCell("<xdr:graphicFrame><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
                "diagram\"/></a:graphic></xdr:graphicFrame>", 1, 1) +
        oneCell("", 1, 1) + oneCell("<x:sp xmlns:x=\"urn:other\"/>", 1, 1));
    EXPECT_EQ(contents.unmodelled,
              (std::vector<std::string>{"picture in a format the model cannot hold (emf)",
                                        "picture rId5 without a media part", "picture rId9 without a media part",
                                        "pic without a blip", "chart part xl/charts/chart2.xml could not be read",
                                        "chart rId8 without a chart part", "a group of shapes",
                                        "an object in AlternateContent", "SmartArt", "empty anchor", "empty anchor"}));
    // A part is listed once it is found in the package, even if the model cannot hold it. The
    // external picture and the unknown ids add no entry.
    EXPECT_EQ(contents.referencedParts,
              (std::vector<std::string>{"xl/media/image2.emf", "xl/charts/chart2.xml"}));
    // The result may be empty, so it is checked before use. The number in the message is the
    // length of the list passed in.
    const auto warning = unmodelledDrawingWarning("S", "xl/drawings/drawing1.xml", {"SmartArt", "empty anchor"});
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->context->code, razad::ConversionWarning::Code::drawingUnmodelled());
    EXPECT_NE(warning->message.find("2 object(s)"), std::string::npos);
    EXPECT_EQ(unreadableDrawingWarning("S", "xl/d.xml").message,
              "the sheet's drawing could not be read (xl/d.xml); its pictures and charts are carried as bytes only");
}

// A chart part holds one chart: anchors that name it again (by the same
// relationship or another) are described, not read once more each.
TEST(XlsxDrawingRead, AChartPartIsReadForOneAnchorOnly) {
    std::string anchors;
    // Odd i names chart1.xml and even i names chart3.xml, so both parts come up a thousand times
    // here.
    for (int i = 0; i < 2000; ++i) anchors += oneCell(chartFrame(i % 2 ? "rId3" : "rId6"), 9525, 9525);
    anchors += oneCell(chartFrame("rId3"), 9525, 9525);
    const auto contents = read(anchors);
    ASSERT_EQ(contents.charts.size(), 2u);
    // There are 2001 anchors with the one added after the loop. The first for each of the two
    // parts is read, which leaves 1999.
    EXPECT_EQ(contents.unmodelled.size(), 1999u);
    EXPECT_EQ(contents.unmodelled.back(), "another anchor of the chart part xl/charts/chart1.xml");
}

// Tests both limits at the last depth allowed and at one more. Going over ends the whole import
// with an error instead of describing the object.
TEST(XlsxDrawingRead, NestingLimitsFailTheReadWithTheirMessage) {
    auto levels = [](int depth) {  // wsDr and the anchor make two levels
        std::string inner;
        // Starting at 2 accounts for those two outer levels: levels(256) nests 254 inner elements.
        // They are neither shapes nor groups, so the object limit plays no part.
        for (int i = 2; i < depth; ++i) inner += "<a:x>";
        for (int i = 2; i < depth; ++i) inner += "</a:x>";
        return "<xdr:oneCellAnchor>" + inner + "</xdr:oneCellAnchor>";
    };
    // Groups count as objects. 129 of them lie just 131 XML levels deep, well below 256, so a
    // failure here comes from the object limit.
    auto groups = [](int count) {
        std::string inner;
        for (int i = 0; i < count; ++i) inner += "<xdr:grpSp>";
        for (int i = 0; i < count; ++i) inner += "</xdr:grpSp>";
        return "<xdr:oneCellAnchor>" + inner + "</xdr:oneCellAnchor>";
    };
    // An empty string stands for an import that went through. The return type is spelled out
    // because the two returns have different types; an exception of another type is not caught and
    // fails the test.
    auto message = [&](const std::string& anchors) -> std::string {
        try {
            read(anchors);
        } catch (const razad::SheetError& error) {
            return error.message();
        }
        return "";
    };
    EXPECT_EQ(message(levels(256)), "");
    EXPECT_EQ(message(levels(257)),
              "unsupported: drawing inspection exceeds its nesting limit (128 objects or 256 XML levels)");
    EXPECT_EQ(message(groups(128)), "");
    EXPECT_EQ(message(groups(129)),
              "unsupported: drawing inspection exceeds its nesting limit (128 objects or 256 XML levels)");
}

TEST(XlsxDrawingRead, ChartPartsReadTheirFirstGroupTitleLegendAndSeries) {
    auto chart = [](const std::string& body) {
        // A new parser for each chart, as its result depends on all the events it has received.
        ChartPartParser parser;
        razad::SAXDriver::parse(razad::asBytes("<c:chartSpace " + ns + "><c:chart>" + body + "</c:chart></c:chartSpace>"),
                                "c.xml", parser);
        return parser.result();
    };
    // The line group comes before the bar group and decides the kind, though the series of both
    // are kept. The title is split into two runs that must be joined, and the axis has a title of
    // its own that must not replace the chart's.
    const auto read = chart(
        "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r><a:r><a:t> 2024</a:t></a:r></a:p></c:rich></c:tx>"
        "</c:title><c:plotArea><c:lineChart><c:ser><c:tx><c:strRef><c:f>S!$B$1</c:f><c:strCache><c:pt><c:v>Name</c:v>"
        "</c:pt></c:strCache></c:strRef></c:tx><c:cat><c:numRef><c:f>S!$A$2:$A$5</c:f></c:numRef></c:cat></c:ser>"
        "</c:lineChart><c:barChart><c:barDir val=\"bar\"/><c:ser><c:tx><c:v>Literal</c:v></c:tx><c:val><c:numRef>"
        "<c:f>S!$C$2:$C$5</c:f></c:numRef></c:val></c:ser></c:barChart><c:valAx><c:title><c:tx><c:rich><a:p><a:r>"
        "<a:t>axis</a:t></a:r></a:p></c:rich></c:tx></c:title></c:valAx></c:plotArea><c:legend/>");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, Chart::Kind::line());
    EXPECT_EQ(read->title, "Sales 2024");
    EXPECT_TRUE(read->legend);
    ASSERT_EQ(read->series.size(), 2u);
    // The members are values, categories, name and name reference. This series has no val element,
    // so its values are empty; its name is the cached text beside the reference.
    EXPECT_EQ(read->series[0], (Chart::Series{"", "S!$A$2:$A$5", "Name", "S!$B$1"}));
    // A name written straight into the tx element has no reference to go with it.
    EXPECT_EQ(read->series[1], (Chart::Series{"S!$C$2:$C$5", std::nullopt, "Literal", std::nullopt}));
    EXPECT_EQ(chart("<c:plotArea><c:barChart><c:barDir val=\"bar\"/></c:barChart></c:plotArea>")->kind, Chart::Kind::bar());
    // A group the model has no kind for keeps its element name, whereas the made-up unknownChart
    // further down gives no chart at all.
    EXPECT_EQ(chart("<c:plotArea><c:bar3DChart/></c:plotArea>")->kind.rawValue(), "bar3DChart");
    const auto scatter = chart("<c:plotArea><c:scatterChart><c:ser><c:xVal><c:numRef><c:f>X</c:f></c:numRef></c:xVal>"
                               "<c:yVal><c:numRef><c:f>Y</c:f></c:numRef></c:yVal></c:ser></c:scatterChart></c:plotArea>");
    // A scatter series has x and y values; they take the places of categories and values.
    EXPECT_EQ(scatter->series[0].categories, "X");
    EXPECT_EQ(scatter->series[0].values, "Y");
    EXPECT_FALSE(scatter->legend);
    EXPECT_FALSE(scatter->title);
    EXPECT_FALSE(chart("<c:plotArea><c:unknownChart/></c:plotArea>"));
}

// The relationships part is not rewritten, so the ids given to the new anchors have to agree with
// those already in the source package.
TEST(XlsxDrawingRead, ADrawingRebuiltFromWhatWasReadReopensInLibreOffice) {
    const auto source = testing::openFixture("lxw-drawing.xlsx");
    const razad::Sheet sheet("Sales Data");
    const auto contents = importFixture("lxw-drawing.xlsx", sheet);
    // The drawing and its charts written anew from the model, in the plan's order: pictures, then charts.
    std::vector<std::string> anchors;
    std::map<std::string, std::string> parts;
    for (const auto& image : contents.images) {
        const auto [width, height] = anchorCellSize(sheet, image.anchor());
        // Both pictures use rId1 because they share one media part.
        anchors.push_back(pictureAnchorXML(image, 2, "rId1", width, height));
    }
    for (std::size_t i = 0; i < contents.charts.size(); ++i) {
        const Chart& chart = contents.charts[i];
        if (chartRejection(chart)) continue;  // the scatter chart: the writer draws four kinds
        // Chart i keeps the relationship and part it came from: i = 0 is rId2 and chart1.xml.
        // Numbering by position in the list, not by charts written, keeps the pairs intact when a
        // chart is skipped.
        const std::string id = "rId" + std::to_string(i + 2);
        const auto range = *chart.anchor();
        // The cell range alone would lose the offsets. The exact anchor is passed along with it,
        // and the comparison of anchors further down relies on that.
        anchors.push_back(chartGraphicFrameXML(range.minRow, range.minColumn, range.maxRow, range.maxColumn,
                                               std::int64_t(i) + 3, id, chart.drawingAnchor()));
        parts["xl/charts/chart" + std::to_string(i + 1) + ".xml"] = chartPartXML(chart, sheet.name);
    }
    EXPECT_EQ(chartRejection(contents.charts[4]),
              "a scatterChart chart was not written: the writer draws column, bar, line and pie charts");
    // drawingPartXML returns the root element without an XML declaration, so one is put in front;
    // chartPartXML brings its own.
    parts["xl/drawings/drawing1.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + drawingPartXML(anchors);
    const auto rewritten = testing::rewritePackage(source, parts);
    // Read again, the rebuilt drawing gives the same pictures and charts.
    const auto archive = razad::ZipArchive::open(rewritten);
    const auto again = importDrawing(archive.extract("xl/drawings/drawing1.xml"), "xl/drawings/drawing1.xml",
                                     readRelationships(testing::text(archive.extract("xl/drawings/_rels/drawing1.xml.rels"))),
                                     sheet, archive);
    ASSERT_EQ(again.images.size(), 2u);
    EXPECT_EQ(again.images[0].drawingAnchor(), contents.images[0].drawingAnchor());
    ASSERT_EQ(again.charts.size(), 4u);  // the scatter chart is not drawn again
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(again.charts[i].kind, contents.charts[i].kind);
        // The name's cached text is not written: the reference stands for it.
        auto expected = contents.charts[i].series;
        for (auto& series : expected) series.name.reset();
        EXPECT_EQ(again.charts[i].series, expected);
        EXPECT_EQ(again.charts[i].drawingAnchor(), contents.charts[i].drawingAnchor());
    }
    // The checks above need no outside program, so they come before the point where LibreOffice is
    // asked for.
    OB_REQUIRE_PEER(testing::hasLibreOffice(), "LibreOffice");
    const auto content = testing::libreOfficeContent(rewritten, "rebuilt");
    ASSERT_TRUE(content);
    // Counts how often LibreOffice's converted content names the value range, once for each of the
    // four charts written. The apostrophes are searched as entities because the content is raw
    // XML.
    std::size_t ranges = 0;
    for (auto at = content->find("&apos;Sales Data&apos;.B2:&apos;Sales Data&apos;.B5"); at != std::string::npos;
         at = content->find("&apos;Sales Data&apos;.B2:&apos;Sales Data&apos;.B5", at + 1)) {
        ++ranges;
    }
    EXPECT_EQ(ranges, 4u) << *content;
    EXPECT_NE(content->find("<draw:image "), std::string::npos);
}

}  // namespace
}  // namespace sheetxlsx
