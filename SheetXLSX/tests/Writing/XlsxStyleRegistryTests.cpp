/*
 * Checks the registry that collects fonts, fills, borders, number formats, cell formats and
 * differential styles while a workbook is written and gives each an index. A registry starts from
 * fixed tables or from those of a source file, and equal values share one entry. Indices already
 * handed out must stay valid, because cells refer to them, so new entries go to the end. The tests
 * follow this from the starting tables through lookups, source positions and merging to the
 * rendered XML.
 */
#include "SheetXLSX/Writing/StyleRegistry.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using razad::CellStyle;
using razad::DifferentialStyle;
using razad::Fill;
using razad::Font;
using razad::SharedStyle;
using razad::StyleRef;
using razad::StyleTables;

namespace {

CellStyle boldStyle() {
    CellStyle style;
    style.font.bold = true;
    return style;
}

// Holds two fills because the registry ignores source tables that have just one. The format ids
// 164 and 170 leave a gap, which shows whether new ids fill it or go past the highest.
StyleTables sourceTables() {
    StyleTables tables;
    Font arial = Font::standard();
    arial.name = "Arial";
    tables.fonts = {Font::standard(), arial};
    tables.fills = {Fill::none(), Fill(razad::PatternFill{razad::PatternFill::PatternType::gray125, {}, {}})};
    tables.borders = {razad::Border::standard()};
    tables.numberFormats = {{164, "0.000"}, {170, "#,##0.0000"}};
    return tables;
}

TEST(StyleRegistry, AFreshRegistryHoldsTheFixedStartingTables) {
    StyleRegistry registry;
    EXPECT_EQ(registry.fonts(), std::vector<Font>{Font::standard()});
    ASSERT_EQ(registry.fills().size(), 2u);
    EXPECT_EQ(registry.fills()[0], Fill::none());
    EXPECT_EQ(registry.fills()[1].patternType(), razad::PatternFill::PatternType::gray125);
    EXPECT_EQ(registry.borders(), std::vector<razad::Border>{razad::Border::standard()});
    EXPECT_EQ(registry.cellFormats(), std::vector<CellStyle>{CellStyle::standard()});
    ASSERT_EQ(registry.namedStyles().size(), 1u);
    EXPECT_EQ(registry.namedStyles()[0].name, "Normal");
    EXPECT_EQ(registry.defaultIndex(), 0);
    EXPECT_EQ(registry.cellStyleIndex(nullptr), 0);
    EXPECT_EQ(registry.nextCustomID(), 164);
}

TEST(StyleRegistry, SourceTablesWithOneFillAreIgnoredEntirely) {
    StyleTables tables = sourceTables();
    // With one fill left the whole set is dropped, not just the fills: the second font is gone and
    // the first custom id is 164 again instead of 171.
    tables.fills.pop_back();
    StyleRegistry registry(&tables, false);
    EXPECT_EQ(registry.fonts().size(), 1u);
    EXPECT_EQ(registry.fills().size(), 2u);
    EXPECT_TRUE(registry.customFormats().empty());
    EXPECT_EQ(registry.numberFormatID("0.0000000"), 164);
}

TEST(StyleRegistry, NewCustomFormatsStartAfterTheSourceIDs) {
    StyleTables tables = sourceTables();
    StyleRegistry registry(&tables, false);
    EXPECT_EQ(registry.fonts().size(), 2u);
    // A code already in the source keeps its id. A new one gets 170 + 1 = 171, and the gap after
    // 164 is not filled.
    EXPECT_EQ(registry.numberFormatID("#,##0.0000"), 170);
    EXPECT_EQ(registry.numberFormatID("0.0%"), 171);
    // A source id below 164 does not pull the start down: new custom ids begin at 164 or above.
    tables.numberFormats = {{100, "0.0"}};
    StyleRegistry low(&tables, false);
    EXPECT_EQ(low.numberFormatID("0.0%"), 164);
}

TEST(StyleRegistry, BuiltinIDsExceptLocaleDatesAreUsedAsTheyAre) {
    StyleRegistry registry;
    EXPECT_EQ(registry.numberFormatID("General"), 0);
    EXPECT_EQ(registry.numberFormatID("mm-dd-yy"), 14);
    // A locale date is not written under a built-in id but registered as a custom format. Asking
    // again returns the same id, and the next new code follows directly after it.
    const auto localeDate = registry.numberFormatID("[$-404]e/m/d");
    EXPECT_GE(localeDate, 164);
    EXPECT_EQ(registry.numberFormatID("[$-404]e/m/d"), localeDate);
    EXPECT_EQ(registry.numberFormatID("0.0"), localeDate + 1);
}

TEST(StyleRegistry, EqualStylesInDifferentObjectsShareAnIndex) {
    StyleRegistry registry;
    // Two separate objects with equal contents: the lookup by object misses for the second, and
    // the lookup by value then finds index 1.
    const auto a = StyleRef::make(boldStyle());
    const auto b = StyleRef::make(boldStyle());
    EXPECT_EQ(registry.cellStyleIndex(a), 1);
    EXPECT_EQ(registry.cellStyleIndex(b), 1);
    EXPECT_EQ(registry.cellStyleIndex(a), 1);
    EXPECT_EQ(registry.fonts().size(), 2u);
    EXPECT_EQ(registry.cellFormatIndex(boldStyle()), 1);
}

TEST(StyleRegistry, TheIdentityCacheEmptiesAtItsLimitAndIndicesStayStable) {
    StyleRegistry registry;
    std::vector<StyleRef> objects;
    std::vector<std::int64_t> indices;
    // Makes 4097 distinct objects but just 50 different formats, with 1 to 50 zeros after the
    // point. The objects vector keeps them alive, so no address is used twice.
    for (int i = 0; i < 4097; ++i) {
        CellStyle style;
        style.numberFormat = "0." + std::string(std::size_t(i % 50 + 1), '0');
        objects.push_back(StyleRef::make(style));
        indices.push_back(registry.cellStyleIndex(objects.back()));
        if (i == 4095) {
            EXPECT_EQ(registry.sharedCacheSize(), 4096u);
        }
    }
    // The cache was full at 4096 entries. The last object emptied it and was then stored alone.
    EXPECT_EQ(registry.sharedCacheSize(), 1u);
    // Most objects are no longer cached, so their index is found again by value and must match the
    // first answer. The 50 formats and the default make 51 entries.
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(registry.cellStyleIndex(objects[i]), indices[i]);
    EXPECT_EQ(registry.cellFormats().size(), 51u);
}

TEST(StyleRegistry, KeptSourceCellFormatsStayAtTheirPositionsAndTheDefaultFollows) {
    StyleTables tables = sourceTables();
    CellStyle arial;
    arial.font = tables.fonts[1];
    CellStyle percent;
    percent.numberFormat = "0%";
    tables.cellXfs = {arial, percent};
    StyleRegistry registry(&tables, true);
    // With cell formats kept, the source list holds positions 0 and 1. The default style is not
    // among them, so it is appended at 2; without them it is back at 0.
    EXPECT_EQ(registry.cellFormatIndex(arial), 0);
    EXPECT_EQ(registry.cellFormatIndex(percent), 1);
    EXPECT_EQ(registry.defaultIndex(), 2);
    StyleRegistry fresh(&tables, false);
    EXPECT_EQ(fresh.defaultIndex(), 0);
}

TEST(StyleRegistry, DifferentialStylesKeepSourcePositionsUntilChanged) {
    StyleTables tables = sourceTables();
    DifferentialStyle red = DifferentialStyle::withColors(razad::Color::rgb("FFFF0000"), std::nullopt);
    DifferentialStyle blue = DifferentialStyle::withColors(razad::Color::rgb("FF0000FF"), std::nullopt);
    DifferentialStyle green = DifferentialStyle::withColors(razad::Color::rgb("FF00FF00"), std::nullopt);
    tables.dxfs = {red, blue, red};
    tables.dxfXML = {"<dxf>kept0</dxf>", "<dxf>kept1</dxf>", "<dxf>kept2</dxf>"};
    StyleRegistry registry(&tables, false);
    // An unchanged rule keeps its own position, even when an equal dxf comes earlier.
    EXPECT_EQ(registry.differentialStyleID(red, 2), 2);
    // A stale position falls back to the lookup by value.
    EXPECT_EQ(registry.differentialStyleID(red, 1), 0);
    // Position 9 is past the end, so blue is found by value at 1. Green is in no position, so the
    // hint 0, which holds red, is ignored and green is appended at 3.
    EXPECT_EQ(registry.differentialStyleID(blue, 9), 1);
    EXPECT_EQ(registry.differentialStyleID(green, 0), 3);
    EXPECT_EQ(registry.differentialStyleXML()[0], "<dxf>kept0</dxf>");

    // A shorter merged list leaves the remaining source dxfs in place.
    registry.mergeDifferentialStyles({red, green});
    // Position 0 is still red and keeps its source text. Position 1 changes from blue to green, so
    // its old text must go. Positions 2 and 3 lie past the merged list and stay.
    ASSERT_EQ(registry.differentialStyles().size(), 4u);
    EXPECT_EQ(registry.differentialStyles()[1], green);
    EXPECT_EQ(registry.differentialStyleXML()[0], "<dxf>kept0</dxf>");
    EXPECT_NE(registry.differentialStyleXML()[1], "<dxf>kept1</dxf>");
    EXPECT_EQ(registry.differentialStyleXML()[2], "<dxf>kept2</dxf>");

    // Positions outside the list, above or below, are ignored without adding an entry.
    registry.replaceDifferentialStyle(7, blue);
    registry.replaceDifferentialStyle(-1, blue);
    EXPECT_EQ(registry.differentialStyles().size(), 4u);
}

TEST(StyleRegistry, SourceXMLListsGrowWithTheirTables) {
    StyleTables tables = sourceTables();
    tables.fontXML = {"<font>a</font>", "<font>b</font>"};
    StyleRegistry registry(&tables, false);
    CellStyle italic;
    italic.font.italic = true;
    registry.cellFormatIndex(italic);
    const std::string xml = registry.stylesXML();
    // The two source texts are passed on as they are, and the new italic font is rendered after
    // them. The list of texts must grow along with the fonts, or count and contents would
    // disagree.
    EXPECT_NE(xml.find("<fonts count=\"3\"><font>a</font><font>b</font><font><i val=\"1\"/>"), std::string::npos);
}

TEST(StyleRegistry, NamedStylesInternTheirPartsButAddNoCellFormat) {
    StyleRegistry registry;
    razad::NamedStyle heading{"Heading", boldStyle(), std::nullopt, false};
    heading.style.numberFormat = "0.0";
    registry.registerNamedStyles({razad::NamedStyle::normal(), heading});
    // The heading adds a bold font and the custom format 164, but the cell formats still hold just
    // the default, since no cell has used the style.
    EXPECT_EQ(registry.fonts().size(), 2u);
    EXPECT_EQ(registry.customFormats().at("0.0"), 164);
    EXPECT_EQ(registry.cellFormats().size(), 1u);
}

}  // namespace
