/*
 * Checks how conditional formatting rules are joined to the x14 part of the extension list, which
 * holds options the main rule cannot carry. A main rule and its extension share nothing but an id
 * string: reading looks up each extension by that id and fills in the matching rule in place, and
 * returns how many extensions found no use. Writing goes the other way, from a rule and an id to
 * rule XML, then to one ext element for the sheet. One case runs the full circle, and another
 * checks that a list that fails to parse changes nothing.
 */
#include "SheetXLSX/Extensions/ExtensionLists.h"
#include "SheetXLSX/Extensions/X14ConditionalFormats.h"

#include "RazadUved/XML/SAXDriver.h"

#include <gtest/gtest.h>

#include <regex>

namespace sheetxlsx {
namespace {

using razad::Color;
using razad::ConditionalFormatting;
using razad::ConditionalFormattingRule;
using razad::ConditionalValue;
using razad::DataBar;
using razad::IconSet;
using razad::XMLFragment;

// Unlike a bare rule string, the wrapper declares the x14 prefix and carries the ext uri around
// the rules, so callers pass just the content of conditionalFormattings.
XMLFragment extensionList(const std::string& rules) {
    return {"extLst", "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"" +
                          std::string(x14Namespace) + "\"><x14:conditionalFormattings>" + rules +
                          "</x14:conditionalFormattings></ext></extLst>"};
}

// Builds a data bar rule with x14 options left at their defaults, so whatever differs from them
// after a merge must have come from the extension. The id is the link that the merge looks for.
ConditionalFormattingRule barRule(std::string id) {
    auto rule = ConditionalFormattingRule::dataBarRule(
        DataBar(Color::rgb("FF638EC6"), ConditionalValue::min(), ConditionalValue::max(), std::nullopt, std::nullopt,
                true),
        1);
    rule.extensionID = std::move(id);
    return rule;
}

TEST(X14Conditional, ExtensionsMergeIntoTheRulesThatNameThemAndTheRestAreCounted) {
    // Each rule in this list stands for one outcome: {A} merges, {B} has no taker, the next has no
    // id, {C} has an unsupported kind, {D} has custom icons, and {E} has an icon but lacks the
    // custom flag.
    const auto list = extensionList(
        "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"{A}\"><x14:dataBar gradient=\"0\""
        " axisPosition=\"middle\" direction=\"rightToLeft\" border=\"1\"><x14:cfvo type=\"autoMin\"/>"
        "<x14:borderColor rgb=\"FF000000\"/><x14:negativeFillColor rgb=\"FFFF0000\"/>"
        "<x14:axisColor theme=\"1\"/></x14:dataBar></x14:cfRule>"
        "<x14:cfRule type=\"dataBar\" id=\"{B}\"><x14:dataBar/></x14:cfRule>"
        "<x14:cfRule type=\"dataBar\"><x14:dataBar/></x14:cfRule>"
        "<x14:cfRule type=\"expression\" id=\"{C}\"/>"
        "<x14:cfRule type=\"iconSet\" id=\"{D}\"><x14:iconSet iconSet=\"3Arrows\" custom=\"1\">"
        "<x14:cfIcon iconSet=\"3Flags\" iconId=\"+2\"/><x14:cfIcon iconSet=\"3Flags\" iconId=\"2a\"/>"
        "<x14:cfIcon iconId=\"1\"/></x14:iconSet></x14:cfRule>"
        "<x14:cfRule type=\"iconSet\" id=\"{E}\"><x14:iconSet iconSet=\"3Arrows\">"
        "<x14:cfIcon iconSet=\"3Flags\" iconId=\"1\"/></x14:iconSet></x14:cfRule>"
        "</x14:conditionalFormatting>");
    auto icons = ConditionalFormattingRule::iconSetRule(IconSet("3Arrows"), 3);
    icons.extensionID = "{D}";
    auto plainIcons = ConditionalFormattingRule::iconSetRule(IconSet("3Arrows"), 4);
    plainIcons.extensionID = "{E}";
    // {A} is named by a rule in both blocks, so one extension has to be merged into two rules; a
    // merge that stopped at the first match would leave formats[1] unchanged.
    std::vector<ConditionalFormatting> formats{*ConditionalFormatting::fromSqref("A1:A9", {barRule("{A}"), icons}),
                                               *ConditionalFormatting::fromSqref("B1", {barRule("{A}"), plainIcons})};
    // {B} is named by no rule and {C} is of a kind the model cannot take; the id-less rule is never counted.
    EXPECT_EQ(applyConditionalExtensions({list}, formats), 2);
    // The pointers reach into formats itself, because the merge changes the rules in place and
    // returns just the count.
    for (const auto* rule : {&formats[0].rules[0], &formats[1].rules[0]}) {
        const DataBar& bar = *rule->dataBar;
        EXPECT_FALSE(bar.gradient);
        EXPECT_EQ(bar.axisPosition, DataBar::AxisPosition::middle);
        EXPECT_EQ(bar.direction, DataBar::Direction::rightToLeft);
        EXPECT_EQ(bar.borderColor, Color::rgb("FF000000"));
        EXPECT_EQ(bar.negativeColor, Color::rgb("FFFF0000"));
        EXPECT_EQ(bar.axisColor, Color::theme(1));
        EXPECT_EQ(bar.color, Color::rgb("FF638EC6"));  // the main part's colour stays
    }
    // Of three cfIcon elements one survives: "+2" reads as 2, "2a" is refused because of its
    // trailing letter, and the last one names no icon set.
    EXPECT_EQ(formats[0].rules[1].iconSet->customIcons, (std::vector<IconSet::Icon>{{"3Flags", 2}}));
    EXPECT_FALSE(formats[1].rules[1].iconSet->customIcons);  // custom absent: no custom icons
}

TEST(X14Conditional, AListThatDoesNotParseCountsNothing) {
    std::vector<ConditionalFormatting> formats{*ConditionalFormatting::fromSqref("A1", {barRule("{A}")})};
    // The cfRule is left open, so the closing tags that follow do not match and the parse fails.
    // The count stays 0 and the bar keeps gradient true, its value before the call.
    XMLFragment broken = extensionList("<x14:cfRule type=\"expression\" id=\"{A}\">");
    EXPECT_EQ(applyConditionalExtensions({broken}, formats), 0);
    EXPECT_TRUE(formats[0].rules[0].dataBar->gradient);
}

TEST(X14Conditional, RulesAreWrittenWithTheirX14Options) {
    // The minimum length 5 is written as minLength, while the absent maximum length leaves no
    // maxLength attribute at all.
    DataBar bar(Color::rgb("FF638EC6"), ConditionalValue::percent(10), ConditionalValue::max(), 5, std::nullopt, true);
    bar.maximum.value = "90";  // automatic ends carry no value even when one is set
    bar.gradient = false;
    // Setting a negative colour also makes the writer add negativeBarColorSameAsPositive="0", just
    // as the border colour below brings border="1" with it. Both the flag and the colour element
    // are expected.
    bar.negativeColor = Color::rgb("FFFF0000");
    bar.borderColor = Color::theme(3, -0.25);
    bar.axisPosition = DataBar::AxisPosition::none;
    auto rule = ConditionalFormattingRule::dataBarRule(bar, 1);
    // The false inside the second threshold is what becomes gte="0"; the first threshold keeps the
    // default and gets no gte attribute.
    IconSet set("3Flags", {ConditionalValue::percent(0), {ConditionalValue::Kind::num, "5", false}}, false, true, true);
    // The ampersand is there to show that set names are escaped, since it would otherwise make the
    // attribute malformed XML.
    set.customIcons = std::vector<IconSet::Icon>{{"3Arrows", 0}, {"3Flags&", 2}};
    // The rule was made as a data bar and now holds an icon set as well. The writer emits both
    // elements, while the type attribute follows the rule's kind and stays dataBar.
    rule.iconSet = set;
    EXPECT_EQ(X14ConditionalParts::ruleXML(rule, "{ID}"),
              "<x14:cfRule type=\"dataBar\" id=\"{ID}\"><x14:dataBar minLength=\"5\" axisPosition=\"none\""
              " gradient=\"0\" border=\"1\" negativeBarColorSameAsPositive=\"0\"><x14:cfvo type=\"percent\">"
              "<xm:f>10</xm:f></x14:cfvo><x14:cfvo type=\"autoMax\"/><x14:borderColor theme=\"3\" tint=\"-0.25\"/>"
              "<x14:negativeFillColor rgb=\"FFFF0000\"/></x14:dataBar><x14:iconSet iconSet=\"3Flags\" custom=\"1\""
              " showValue=\"0\" reverse=\"1\"><x14:cfvo type=\"percent\"><xm:f>0</xm:f></x14:cfvo>"
              "<x14:cfvo type=\"num\" gte=\"0\"><xm:f>5</xm:f></x14:cfvo><x14:cfIcon iconSet=\"3Arrows\" iconId=\"0\"/>"
              "<x14:cfIcon iconSet=\"3Flags&amp;\" iconId=\"2\"/></x14:iconSet></x14:cfRule>");
}

TEST(X14Conditional, TheExtensionHoldsOneFormattingPerGroupAndReadsBack) {
    DataBar bar(Color::rgb("FF638EC6"), ConditionalValue::min(), ConditionalValue::max(), std::nullopt, std::nullopt,
                true);
    bar.direction = DataBar::Direction::leftToRight;
    bar.axisColor = Color::rgb("FF000000");
    const auto first = ConditionalFormattingRule::dataBarRule(bar, 1);
    const std::string id1 = bracedUUIDString(), id2 = bracedUUIDString();
    EXPECT_NE(id1, id2);
    // The pattern accepts upper-case hex digits in groups of 8, 4, 4, 4 and 12 inside braces. The
    // braces belong to the id, because the extension and the rule that names it are matched on the
    // whole string.
    EXPECT_TRUE(std::regex_match(id1, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")));
    // The same rule is written under two ids and two ranges, which gives two formattings. The
    // range "C1 D2" has two areas in one string.
    const std::string ext = X14ConditionalParts::extensionXML(
        {{"A1:A5", X14ConditionalParts::ruleXML(first, id1)}, {"C1 D2", X14ConditionalParts::ruleXML(first, id2)}});
    // A find result of 0 means that the text starts with this element, so nothing may come before
    // the ext tag.
    EXPECT_EQ(ext.find("<ext xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" uri=\"{78C0"), 0u);
    EXPECT_NE(ext.find("<xm:sqref>A1:A5</xm:sqref></x14:conditionalFormatting><x14:conditionalFormatting"),
              std::string::npos);
    // The two options that live in the extension are cleared from the copy. When it equals first
    // again after the merge, they can only have come from the XML.
    auto target = first;
    target.dataBar->direction.reset();
    target.dataBar->axisColor.reset();
    target.extensionID = id2;
    std::vector<ConditionalFormatting> formats{*ConditionalFormatting::fromSqref("C1 D2", {target})};
    EXPECT_EQ(applyConditionalExtensions({spliceExtLst({ext}, std::nullopt)}, formats), 1);  // id1 unmatched
    EXPECT_EQ(formats[0].rules[0].dataBar, first.dataBar);
    // This is the other end of the link: the small list placed inside a main rule, whose x14:id
    // holds the id of the extension. Its uri differs from that of the sheet's conditional
    // formatting extension.
    EXPECT_EQ(x14RuleReferenceXML("{X}"),
              "<extLst><ext xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\""
              " uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\"><x14:id>{X}</x14:id></ext></extLst>");
}

}  // namespace
}  // namespace sheetxlsx
