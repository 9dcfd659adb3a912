/*
 * Checks sparkline groups in both directions: from extension-list XML into SparklineGroup values,
 * and from values back to XML. Reading cases pass hand-written markup through a small wrapper that
 * plants it in a worksheet's extension list. Writing is compared with one exact string, so
 * attribute and element order count. The last case joins the two halves by splicing written XML
 * into a list and reading it again.
 */
#include "SheetXLSX/Extensions/ExtensionLists.h"
#include "SheetXLSX/Extensions/Sparklines.h"

#include "RazadUved/XML/SAXDriver.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

using razad::Color;
using razad::SparklineGroup;
using razad::XMLFragment;

// The extension list is handed over behind an unrelated cols fragment, so the reader has to pick
// it out by content and not by position. The x, x14 and xm prefixes are used without being
// declared, so these cases depend on a reader that accepts undeclared prefixes.
std::vector<SparklineGroup> read(const std::string& groupsXML) {
    const XMLFragment fragment{"extLst", "<x:extLst><x:ext uri=\"" + std::string(sparklineExtensionURI) + "\">" +
                                             groupsXML + "</x:ext></x:extLst>"};
    return readSparklineGroups({XMLFragment{"cols", "<cols/>"}, fragment});
}

TEST(Sparklines, DefaultsFlagsAndColoursAreRead) {
    const auto groups = read(
        "<x14:sparklineGroups>"
        "<x14:sparklineGroup displayEmptyCellsAs=\"Gap\" markers=\"true\" high=\"1\" displayXAxis=\"0\">"
        "<x14:colorLow rgb=\"ff00aa11\"/><x14:colorSeries theme=\"4\" tint=\"-0.5\"/>"
        "<x14:sparklines><x14:sparkline><xm:f>Data!A1:E1</xm:f><xm:sqref> B5\t</xm:sqref></x14:sparkline>"
        "<x14:sparkline><xm:f>Data!A2:E2</xm:f><xm:sqref>B5:B6</xm:sqref></x14:sparkline>"
        "<x14:sparkline><xm:sqref>B7</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
        "<x14:sparklineGroup type=\"column\" lineWeight=\"1.25\" displayEmptyCellsAs=\"span\"/>"
        "</x14:sparklineGroups><x14:sparklineGroup type=\"stray\"/>");
    // Three sparklineGroup elements are in the input, but the "stray" one stands after the closing
    // sparklineGroups tag and must not be counted.
    ASSERT_EQ(groups.size(), 2u);
    const SparklineGroup& line = groups[0];
    EXPECT_EQ(line.kind, SparklineGroup::Kind::line());
    EXPECT_EQ(line.emptyCells, SparklineGroup::EmptyCells::zero);  // "Gap" is not "gap"
    EXPECT_TRUE(line.showsMarkers);
    EXPECT_TRUE(line.showsHighPoint);
    EXPECT_FALSE(line.showsAxis);
    EXPECT_FALSE(line.lineWidth);
    // The input has lower-case "ff00aa11", so equality here needs the hex digits to compare
    // without regard to case.
    EXPECT_EQ(line.lowColor, Color::rgb("FF00AA11"));
    EXPECT_EQ(line.color, Color::theme(4, -0.5));
    // The range location and the sparkline without a formula are dropped.
    ASSERT_EQ(line.sparklines.size(), 1u);
    EXPECT_EQ(line.sparklines[0].dataRange, "Data!A1:E1");
    // The cell text is " B5" with a trailing tab; the surrounding white space has to be trimmed
    // before it becomes row 5, column 2.
    EXPECT_EQ(line.sparklines[0].location, (razad::CellRef{5, 2}));
    EXPECT_EQ(groups[1].kind.rawValue(), "column");
    EXPECT_EQ(groups[1].lineWidth, 1.25);
    EXPECT_EQ(groups[1].emptyCells, SparklineGroup::EmptyCells::span);
}

TEST(Sparklines, AFragmentThatDoesNotParseGivesNoGroups) {
    // The inner group is never closed, so the closing sparklineGroups tag does not match. The
    // result is an empty list and no exception.
    EXPECT_TRUE(read("<x14:sparklineGroups><x14:sparklineGroup></x14:sparklineGroups>").empty());
}

TEST(Sparklines, WritingQualifiesRangesAndWritesOnlyWhatDiffersFromTheDefaults) {
    SparklineGroup plain(SparklineGroup::Kind::line(), "A1:E1", razad::CellRef{1, 6});
    // 0.75 counts as the default width: the expected XML has no lineWeight for this group, while
    // 1.25 below is written.
    plain.lineWidth = 0.75;
    SparklineGroup marked(SparklineGroup::Kind::column(), "'Q1'!A2:E2", razad::CellRef{2, 6});
    marked.lineWidth = 1.25;
    marked.emptyCells = SparklineGroup::EmptyCells::gap;
    marked.showsMarkers = true;
    marked.showsAxis = true;
    marked.lowColor = Color::rgb("FF0000FF");
    marked.color = Color::theme(5);
    // "A1:E1" has no sheet and gains the name passed in, quoted because "My Data" holds a space;
    // "'Q1'!A2:E2" already names its sheet and stays as it is. The series colour comes before the
    // low colour, whatever order the fields were set in.
    EXPECT_EQ(sparklineExtensionXML({plain, marked}, "My Data"),
              "<ext xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\""
              " uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\"><x14:sparklineGroups"
              " xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:sparklineGroup>"
              "<x14:sparklines><x14:sparkline><xm:f>'My Data'!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline>"
              "</x14:sparklines></x14:sparklineGroup><x14:sparklineGroup type=\"column\" lineWeight=\"1.25\""
              " displayEmptyCellsAs=\"gap\" markers=\"1\" displayXAxis=\"1\"><x14:colorSeries theme=\"5\"/>"
              "<x14:colorLow rgb=\"FF0000FF\"/><x14:sparklines><x14:sparkline><xm:f>'Q1'!A2:E2</xm:f>"
              "<xm:sqref>F2</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
              "</x14:sparklineGroups></ext>");
}

TEST(Sparklines, WrittenGroupsReadBackEqual) {
    SparklineGroup group(SparklineGroup::Kind::column(), "Other!B1:B9", razad::CellRef{3, 3});
    group.negativeColor = Color::indexed(10);
    group.axisColor = Color::automatic();
    group.showsNegativePoints = true;
    group.showsFirstPoint = true;
    group.showsLastPoint = true;
    group.showsLowPoint = true;
    group.emptyCells = SparklineGroup::EmptyCells::span;
    const XMLFragment fragment = spliceExtLst({sparklineExtensionXML({group}, "S")}, std::nullopt);
    // Whole groups are compared, so a field that is lost on writing or reading fails here, the
    // automatic axis colour and the indexed colour included.
    EXPECT_EQ(readSparklineGroups({fragment}), std::vector<SparklineGroup>{group});
}

}  // namespace
}  // namespace sheetxlsx
