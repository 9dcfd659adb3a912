/*
 * Checks how conditionalFormattingXML turns a sheet's conditional formats into XML strings, one
 * per format and in the order given. Besides the returned strings, a call can change three things
 * the tests also look at: the style registry, where differential styles get their ids, the warning
 * sink, and the groups list, which collects range and rule pairs for rules that need the x14
 * extension. Rule priorities are settled across the whole call, not format by format.
 */
#include "SheetXLSX/Worksheet/ConditionalFormats.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using Rule = razad::ConditionalFormattingRule;

namespace {

// Bold and italic are opposites, so style(true) and style(false) never compare equal and the tests
// can tell which one sits at an index.
razad::DifferentialStyle style(bool bold) {
    razad::DifferentialStyle s;
    razad::DifferentialFont font;
    font.bold = bold;
    font.italic = !bold;
    s.font = font;
    return s;
}

// Dereferences the parsed result unchecked, so the range text must be valid.
razad::ConditionalFormatting format(std::string_view sqref, std::vector<Rule> rules) {
    return *razad::ConditionalFormatting::fromSqref(sqref, std::move(rules));
}

TEST(XlsxConditionalFormats, PrioritiesAreRenumberedOverTheSheet) {
    StyleRegistry styles;
    WarningSink warnings;
    std::vector<std::pair<std::string, std::string>> groups;
    // The source priorities are 5 and 5 on A1 and 1 on B1. Ranked over the sheet, B1 becomes 1 and
    // the tied A1 rules become 2 and 3, keeping their own order.
    const auto xml = conditionalFormattingXML(
        {format("A1", {Rule::expressionRule("A1>1", std::nullopt, 5), Rule::expressionRule("A1>2", std::nullopt, 5)}),
         format("B1", {Rule::expressionRule("B1>1", std::nullopt, 1)}), format("C1", {})},
        styles, {}, "S", warnings, groups);
    ASSERT_EQ(xml.size(), 3u);
    EXPECT_EQ(
        xml[0],
        "<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" priority=\"2\"><formula>A1&gt;1</formula>"
        "</cfRule><cfRule type=\"expression\" priority=\"3\"><formula>A1&gt;2</formula></cfRule>"
        "</conditionalFormatting>");
    EXPECT_NE(xml[1].find("priority=\"1\""), std::string::npos);
    // A format without rules still yields its element, so the result stays aligned with the input,
    // index by index.
    EXPECT_EQ(xml[2], "<conditionalFormatting sqref=\"C1\"></conditionalFormatting>");
}

TEST(XlsxConditionalFormats, SourceDxfIdsAreKeptEditedInPlaceOrLeftAloneWhenShared) {
    StyleRegistry styles;
    // Fills the table as if read from a source file: index 0 is bold, index 1 is italic. The
    // source ids below refer to these positions.
    styles.mergeDifferentialStyles({style(true), style(false)});
    WarningSink warnings;
    std::vector<std::pair<std::string, std::string>> groups;
    // Builds a rule that remembers the index its style had in the source. Whether the style was
    // edited shows from comparing it with the entry at that index.
    auto rule = [](razad::DifferentialStyle s, std::int64_t source) {
        auto r = Rule::expressionRule("TRUE", s, 1);
        r.sourceStyleID = source;
        return r;
    };
    // Unchanged: the source id. Edited and its own: edited at its index.
    auto xml = conditionalFormattingXML({format("A1", {rule(style(true), 0), rule(style(true), 1)})}, styles, {}, "S",
                                        warnings, groups);
    EXPECT_NE(xml[0].find("<cfRule type=\"expression\" dxfId=\"0\" priority=\"1\">"), std::string::npos) << xml[0];
    EXPECT_NE(xml[0].find("<cfRule type=\"expression\" dxfId=\"1\" priority=\"2\">"), std::string::npos) << xml[0];
    // The second rule came from index 1, which was italic, but now carries bold. Nothing else uses
    // that entry, so it is overwritten in place, even though index 0 already holds an equal style.
    EXPECT_EQ(styles.differentialStyles()[1], style(true));

    // Edited but shared: the shared entry stays, an equal one is used.
    StyleRegistry sharedStyles;
    sharedStyles.mergeDifferentialStyles({style(true), style(false)});
    // The set {1} marks index 1 as used elsewhere too. Overwriting it would restyle its other
    // users, so the rule moves to index 0, which already equals the edited style.
    xml = conditionalFormattingXML({format("A1", {rule(style(true), 1)})}, sharedStyles, {1}, "S", warnings, groups);
    EXPECT_NE(xml[0].find("dxfId=\"0\""), std::string::npos) << xml[0];
    EXPECT_EQ(sharedStyles.differentialStyles()[1], style(false));

    // An empty style gets no dxf id.
    xml = conditionalFormattingXML({format("A1", {Rule::expressionRule("TRUE", razad::DifferentialStyle{}, 1)})},
                                   styles, {}, "S", warnings, groups);
    EXPECT_EQ(xml[0].find("dxfId"), std::string::npos);
}

TEST(XlsxConditionalFormats, AverageAttributesOnlyOnAverageRules) {
    StyleRegistry styles;
    WarningSink warnings;
    std::vector<std::pair<std::string, std::string>> groups;
    // Left at its defaults, so no average attribute may appear for it.
    Rule above(Rule::Kind::aboveAverage, 1);
    Rule below(Rule::Kind::aboveAverage, 2);
    below.aboveAverage = false;
    below.equalAverage = true;
    below.standardDeviation = 2;
    Rule top(Rule::Kind::top10, 3);
    // Set on a top10 rule on purpose: the attribute belongs to average rules and must not be
    // written here, while the rank must.
    top.aboveAverage = false;
    top.rank = 5;
    const auto xml = conditionalFormattingXML({format("A1:A9", {above, below, top})}, styles, {}, "S", warnings, groups);
    EXPECT_EQ(xml[0],
              "<conditionalFormatting sqref=\"A1:A9\"><cfRule type=\"aboveAverage\" priority=\"1\"/>"
              "<cfRule type=\"aboveAverage\" priority=\"2\" aboveAverage=\"0\" equalAverage=\"1\" stdDev=\"2\"/>"
              "<cfRule type=\"top10\" priority=\"3\" rank=\"5\"/></conditionalFormatting>");
}

TEST(XlsxConditionalFormats, ScalesBarsAndIconSets) {
    StyleRegistry styles;
    WarningSink warnings;
    std::vector<std::pair<std::string, std::string>> groups;
    Rule scale(Rule::Kind::colorScale, 1);
    scale.colorScale = razad::ColorScale::twoColor(razad::Color::rgb("FFFF0000"), razad::Color::rgb("FF00FF00"));
    Rule bar(Rule::Kind::dataBar, 2);
    bar.dataBar = razad::DataBar(razad::Color::rgb("FF638EC6"), razad::ConditionalValue::min(),
                                 razad::ConditionalValue::max(), 10, std::nullopt, false);
    Rule icons(Rule::Kind::iconSet, 3);
    icons.iconSet = razad::IconSet(
        "3Arrows", {razad::ConditionalValue::percent(0), razad::ConditionalValue::percent(33)}, true, true, true);
    // A false value is written as gte 0 on the second threshold; the first keeps the default and
    // gets no attribute.
    icons.iconSet->values[1].greaterThanOrEqual = false;
    const auto xml = conditionalFormattingXML({format("A1", {scale, bar, icons})}, styles, {}, "S", warnings, groups);
    EXPECT_NE(xml[0].find("<colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FFFF0000\"/>"
                          "<color rgb=\"FF00FF00\"/></colorScale>"),
              std::string::npos)
        << xml[0];
    EXPECT_NE(xml[0].find("<dataBar minLength=\"10\" showValue=\"0\"><cfvo type=\"min\"/><cfvo type=\"max\"/>"
                          "<color rgb=\"FF638EC6\"/></dataBar>"),
              std::string::npos)
        << xml[0];
    EXPECT_NE(xml[0].find("<iconSet iconSet=\"3Arrows\" reverse=\"1\"><cfvo type=\"percent\" val=\"0\"/>"
                          "<cfvo type=\"percent\" val=\"33\" gte=\"0\"/></iconSet>"),
              std::string::npos)
        << xml[0];
    // The three rules so far fit the base format, so nothing is collected for the extension list.
    EXPECT_TRUE(groups.empty());

    // A solid fill can't be expressed by the base data bar element. The rule therefore gains an
    // extension list of its own, and an x14 rule for the same range is added to groups.
    bar.dataBar->gradient = false;
    const auto extended = conditionalFormattingXML({format("A1", {bar})}, styles, {}, "S", warnings, groups);
    EXPECT_NE(extended[0].find("</dataBar><extLst>"), std::string::npos) << extended[0];
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].first, "A1");
    EXPECT_NE(groups[0].second.find("x14:cfRule"), std::string::npos) << groups[0].second;
    // The sink is shared by both calls, so this covers the plain and the extended output.
    EXPECT_TRUE(warnings.warnings().empty());
}

}  // namespace
