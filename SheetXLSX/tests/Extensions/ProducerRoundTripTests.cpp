/*
 * Takes workbooks written by libxlsxwriter and LibreOffice through the extension and note readers,
 * then writes the results and reads them again. The data bar test applies the sheet's extension
 * list to a hand-built rule and checks that the written rule restores the same bar. The sparkline
 * test removes the old extension, splices in an edited one, replaces the note parts and puts the
 * package back together. The model-level checks come first; the last ones look at the content
 * LibreOffice produces from the rewritten package.
 */
#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Comments/VMLShapes.h"
#include "SheetXLSX/Extensions/ExtensionLists.h"
#include "SheetXLSX/Extensions/Sparklines.h"
#include "SheetXLSX/Extensions/X14ConditionalFormats.h"

#include "../Comments/Fixtures.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <regex>

// Files of other producers read through the extension and note readers,
// written again and handed back to LibreOffice.
namespace sheetxlsx {
namespace {

using razad::Color;
using razad::CellRef;
using razad::SparklineGroup;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The worksheet's extLst as the reader keeps it (the last one: rules carry their own).
razad::XMLFragment extensionList(const std::string& sheetXML) {
    // The sheet must contain a list: without one start is npos and substr throws. The 9 is the
    // length of the end tag, so the slice includes it.
    const auto start = sheetXML.rfind("<extLst>");
    const auto end = sheetXML.rfind("</extLst>");
    return {"extLst", sheetXML.substr(start, end + 9 - start)};
}

TEST(XlsxProducerRoundTrip, LibxlsxwriterDataBarsTakeTheirExcel2010Options) {
    const auto package = testing::openFixture("lxw-databars.xlsx");
    const std::string sheet = testing::text(package.extract("xl/worksheets/sheet1.xml"));
    std::smatch id;
    ASSERT_TRUE(std::regex_search(sheet, id, std::regex("<x14:id>([^<]+)</x14:id>")));
    auto rule = razad::ConditionalFormattingRule::dataBarRule(
        razad::DataBar(Color::rgb("FF638EC6"), razad::ConditionalValue::min(), razad::ConditionalValue::max(),
                       std::nullopt, std::nullopt, true),
        1);
    // This ID is what pairs the hand-built rule with its x14 counterpart in the extension list, so
    // it has to be taken from the fixture itself.
    rule.extensionID = id[1].str();
    std::vector<razad::ConditionalFormatting> formats{*razad::ConditionalFormatting::fromSqref("A1:A6", {rule})};
    EXPECT_EQ(applyConditionalExtensions({extensionList(sheet)}, formats), 0);
    // The extension is applied in place, so the bar is looked up in formats afterwards, not in the
    // local rule, which was only copied in.
    const razad::DataBar& bar = *formats[0].rules[0].dataBar;
    EXPECT_FALSE(bar.gradient);
    EXPECT_EQ(bar.negativeColor, Color::rgb("FFFF0000"));
    EXPECT_EQ(bar.borderColor, Color::rgb("FF000080"));
    EXPECT_EQ(bar.axisColor, Color::rgb("FF00FF00"));
    EXPECT_EQ(bar.axisPosition, razad::DataBar::AxisPosition::middle);
    EXPECT_EQ(bar.direction, razad::DataBar::Direction::rightToLeft);
    // Written again, the x14 rule says the same and reads back the same.
    const std::string ext = X14ConditionalParts::extensionXML({{"A1:A6", X14ConditionalParts::ruleXML(formats[0].rules[0], *rule.extensionID)}});
    auto again = formats;
    // The copy goes back to the plain bar first. Otherwise it would already equal the original,
    // and the comparison below would pass even if the written extension were ignored.
    again[0].rules[0].dataBar = razad::DataBar(Color::rgb("FF638EC6"), razad::ConditionalValue::min(),
                                               razad::ConditionalValue::max(), std::nullopt, std::nullopt, true);
    EXPECT_EQ(applyConditionalExtensions({spliceExtLst({ext}, std::nullopt)}, again), 0);
    EXPECT_EQ(again[0].rules[0].dataBar, formats[0].rules[0].dataBar);
}

TEST(XlsxProducerRoundTrip, LibreOfficeSparklinesAndNotesSurviveARewriteAndReopen) {
    const auto package = testing::openFixture("lo-sparklines.xlsx");
    const std::string sheetPath = "xl/worksheets/sheet1.xml";
    const std::string sheet = testing::text(package.extract(sheetPath));
    const auto kept = extensionList(sheet);
    const auto groups = readSparklineGroups({kept});
    ASSERT_EQ(groups.size(), 1u);
    const SparklineGroup& group = groups[0];
    EXPECT_EQ(group.kind.rawValue(), "column");
    EXPECT_EQ(group.lineWidth, 1.25);
    EXPECT_EQ(group.emptyCells, SparklineGroup::EmptyCells::gap);
    EXPECT_TRUE(group.showsMarkers && group.showsHighPoint && group.showsNegativePoints && group.showsAxis);
    EXPECT_FALSE(group.showsLowPoint);
    EXPECT_EQ(group.color, Color::rgb("FF376092"));
    EXPECT_EQ(group.negativeColor, Color::rgb("FFFF0000"));
    EXPECT_EQ(group.highColor, Color::rgb("FF00B050"));
    ASSERT_EQ(group.sparklines.size(), 2u);
    EXPECT_EQ(group.sparklines[1].dataRange, "Trend!A2:D2");
    EXPECT_EQ(group.sparklines[1].location, (CellRef{2, 5}));

    const auto notes = readSheetNotes(package.extract("xl/comments1.xml"), "xl/comments1.xml",
                                      razad::ByteView(package.extract("xl/drawings/vmlDrawing1.vml")), "Trend");
    ASSERT_EQ(notes.notes.size(), 1u);
    EXPECT_EQ(notes.notes.at(CellRef{3, 1}).text, "A note by Ann");
    EXPECT_EQ(notes.notes.at(CellRef{3, 1}).author, "Ann");
    // The file gives the width in points and the model holds pixels at 96 to the inch: 82.15 * 96
    // / 72 is about 109.53.
    EXPECT_NEAR(notes.notes.at(CellRef{3, 1}).width, 82.15 * 96 / 72, 1e-9);

    // Edit one sparkline: the old extension goes, the new one is spliced in last.
    auto edited = groups;
    edited[0].sparklines[0].dataRange = "A1:C1";
    // Clearing a colour as well checks that one left out of the written XML reads back as absent,
    // not as some default.
    edited[0].lowColor.reset();
    const auto trimmed = removeExtElements(sparklineExtensionURI, kept);
    // Sparklines were the only extension here, so no list remains and the splice below has to
    // create one.
    EXPECT_FALSE(trimmed);
    const auto list = spliceExtLst({sparklineExtensionXML(edited, "Trend")}, trimmed);
    auto expected = edited;
    expected[0].sparklines[0].dataRange = "Trend!A1:C1";  // qualified with the sheet's name when written
    EXPECT_EQ(readSparklineGroups({list}), expected);
    std::string rewritten = sheet;
    // The offset is found in the original sheet, which is still identical to the copy being
    // changed, so it fits both.
    rewritten.replace(sheet.find(kept.xml), kept.xml.size(), list.xml);
    // The two end tags are 9 + 12 = 21 characters long, so this holds only if the new list is
    // still the last element of the worksheet.
    EXPECT_EQ(rewritten.rfind("</extLst></worksheet>"), rewritten.size() - 21);

    NoteList noteList(notes.notes.begin(), notes.notes.end());
    // The markup characters test escaping on the way out: they must reach LibreOffice as text,
    // which the last annotation check confirms.
    noteList[0].second.text = "Edited <note> & more";
    // The comments part and the VML part are both written from the same note list, so a note's
    // text and its box stay in step.
    const auto written = testing::rewritePackage(
        package, {{sheetPath, rewritten},
                  {"xl/comments1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + commentsPartXML(noteList)},
                  {"xl/drawings/vmlDrawing1.vml", VMLShapes::notesPartXML(noteList)}});
    // Everything before this runs without LibreOffice; only the checks that follow depend on it.
    OB_REQUIRE_PEER(testing::hasLibreOffice(), "LibreOffice");
    const auto content = testing::libreOfficeContent(written, "sparklines");
    ASSERT_TRUE(content);
    // LibreOffice writes a dot after the sheet name and repeats the name for the end cell, so
    // Trend!A1:C1 appears in this form.
    EXPECT_TRUE(contains(*content, "calcext:data-range=\"Trend.A1:Trend.C1\"")) << *content;
    EXPECT_TRUE(contains(*content, "calcext:color-negative=\"#ff0000\"")) << *content;
    EXPECT_TRUE(contains(*content, "<office:annotation")) << *content;
    EXPECT_TRUE(contains(*content, "Edited &lt;note&gt; &amp; more")) << *content;
    // 82.15pt is 109.53px; LibreOffice takes this writer's px sizes.
    EXPECT_TRUE(std::regex_search(*content, std::regex("svg:width=\"(1\\.14|1\\.15)[0-9]*in\""))) << *content;
}

}  // namespace
}  // namespace sheetxlsx
