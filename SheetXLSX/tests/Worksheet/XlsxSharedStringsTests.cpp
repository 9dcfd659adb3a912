#include "SheetXLSX/Worksheet/SharedStringTable.h"
#include "SheetXLSX/Writing/StyleRegistry.h"

#include "../Writing/WritingTestSupport.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using razad::CellValue;

namespace {

TEST(XlsxSharedStrings, RepeatedTextsShareAnEntryAndSeededOnesKeepTheirPositions) {
    StyleRegistry styles;
    SharedStringTable table;
    EXPECT_EQ(table.intern(CellValue::text("a"), {}), 0);
    EXPECT_EQ(table.intern(CellValue::text("b"), {}), 1);
    EXPECT_EQ(table.intern(CellValue::text("a"), {}), 0);
    EXPECT_EQ(table.xml(styles),
              "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" "
              "uniqueCount=\"2\"><si><t>a</t></si><si><t>b</t></si></sst>");
    SharedStringTable seeded({CellValue::text("x"), CellValue::text("y"), CellValue::text("x")}, {});
    EXPECT_EQ(seeded.intern(CellValue::text("x"), {}), 0);
    EXPECT_EQ(seeded.intern(CellValue::text("z"), {}), 3);
    EXPECT_NE(seeded.xml(styles).find("count=\"4\" uniqueCount=\"4\""), std::string::npos);
}

TEST(XlsxSharedStrings, SpacesRunsAndPhoneticGuides) {
    StyleRegistry styles;
    SharedStringTable table;
    razad::Font bold;
    bold.bold = true;
    table.intern(CellValue::text(" lead"), {});
    table.intern(CellValue::text("in side"), {});
    table.intern(CellValue::text("\xE3\x80\x80wide"), {});
    table.intern(CellValue::richText({{"Bold", bold, {}}, {" plain", {}, {}}}), {});
    const auto guide = razad::PhoneticText{
        {{"abc", 0, 2}}, razad::PhoneticText::Kind::hiragana, razad::PhoneticText::Alignment::left, std::nullopt};
    EXPECT_EQ(table.intern(CellValue::text("kanji"), guide), 4);
    EXPECT_EQ(table.intern(CellValue::text("kanji"), {}), 5);
    table.intern(CellValue::integer(3), {});
    const std::string xml = table.xml(styles);
    EXPECT_NE(xml.find("<si><t xml:space=\"preserve\"> lead</t></si><si><t>in side</t></si>"
                       "<si><t xml:space=\"preserve\">\xE3\x80\x80wide</t></si>"
                       "<si><r><rPr><b val=\"1\"/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> plain</t></r></si>"
                       "<si><t>kanji</t><rPh sb=\"0\" eb=\"2\"><t>abc</t></rPh>"
                       "<phoneticPr fontId=\"0\" type=\"Hiragana\" alignment=\"left\"/></si>"
                       "<si><t>kanji</t></si><si><t></t></si>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
}

TEST(XlsxSharedStrings, SpacePreservationFollowsEdgesLineFeedsAndTabs) {
    const std::pair<std::string, bool> cases[] = {
        {" lead", true},      {"trail ", true},           {"in side", false},         {"tab\there", true},
        {"line\nfeed", true}, {"\xE3\x80\x80wide", true}, {"wide\xE3\x80\x80", true}, {"cr\ronly", false},
    };
    for (const auto& [text, preserved] : cases) {
        const auto xml = textElementXML(text);
        EXPECT_EQ(xml.starts_with("<t xml:space=\"preserve\">"), preserved) << xml;
    }
}

TEST(XlsxSharedStrings, ATextAndAOneRunRichTextAreTwoEntries) {
    SharedStringTable table;
    EXPECT_EQ(table.intern(CellValue::text("same"), {}), 0);
    EXPECT_EQ(table.intern(CellValue::richText({{"same", std::nullopt, std::nullopt}}), {}), 1);
    const auto guide = [](std::string reading) {
        return razad::PhoneticText{{{std::move(reading), 0, 1}},
                                   razad::PhoneticText::Kind::hiragana,
                                   razad::PhoneticText::Alignment::left,
                                   std::nullopt};
    };
    EXPECT_EQ(table.intern(CellValue::text("same"), guide("a")), 2);
    EXPECT_EQ(table.intern(CellValue::text("same"), guide("b")), 3);
    EXPECT_EQ(table.intern(CellValue::text("same"), guide("a")), 2);
}

}  // namespace
