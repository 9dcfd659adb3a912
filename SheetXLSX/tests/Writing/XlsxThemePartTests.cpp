/*
 * Renders theme parts with defaultThemeXML and checks them against a handwritten copy for the
 * default theme, or by substring search for altered ones. Most tests take a copy of the default
 * colours, change an entry, wrap it in a Theme with two optional fonts, the major before the
 * minor, and render that. Where the input holds markup or random bytes, the result also goes
 * through writingtest::xmlProblem, for which std::nullopt means that no problem was found.
 */
#include "SheetXLSX/Writing/ThemePart.h"

#include "WritingTestSupport.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using razad::Theme;

namespace {

// The whole part for the default theme, written out by hand.
const char* const defaultThemeText =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
    "<a:themeElements><a:clrScheme name=\"Office\">"
    "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
    "</a:clrScheme><a:fontScheme name=\"Office\">"
    "<a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
    "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst><a:lnStyleLst>"
    "<a:ln w=\"6350\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"
    "<a:ln w=\"12700\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"
    "<a:ln w=\"19050\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>"
    "</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
    "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
    "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";

// Returned by value, so a test can edit its copy without touching the standard theme. The list is
// not in the order of the XML slots: index 0 fills lt1, while indexes 4, 5 and 6 fill accent1,
// accent2 and accent3.
std::vector<std::string> defaultColors() { return Theme::standard().colors(); }

TEST(ThemePart, DefaultThemeRendersTheFixedTemplate) {
    EXPECT_EQ(defaultThemeXML(Theme::standard()), defaultThemeText);
    // The overload without a theme must give the same bytes as rendering the standard theme.
    EXPECT_EQ(defaultThemePartText(), defaultThemeText);
}

TEST(ThemePart, ElevenColoursFallBackToAllTwelveDefaultsButKeepTheFonts) {
    auto colors = defaultColors();
    colors.pop_back();
    // A valid colour, so finding 4472C4 in accent1 below proves that a list of the wrong length is
    // dropped whole, not just topped up with the missing twelfth entry.
    colors[4] = "123456";
    const std::string xml = defaultThemeXML(Theme(colors, "Georgia", std::nullopt));
    EXPECT_NE(xml.find("<a:accent1><a:srgbClr val=\"4472C4\"/>"), std::string::npos);
    // The fonts are judged apart from the colours: the given major font survives the colour
    // fallback, and the absent minor font becomes Calibri.
    EXPECT_NE(xml.find("<a:latin typeface=\"Georgia\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<a:minorFont><a:latin typeface=\"Calibri\"/>"), std::string::npos);
}

TEST(ThemePart, ColourZeroIsLightOneInTheSecondSlot) {
    auto colors = defaultColors();
    // Eight digits are accepted and the leading two dropped, so FF4472C4 is written as 4472C4. It
    // lands in lt1, the second element, while dk1 keeps 000000.
    colors[0] = "FF4472C4";
    const std::string xml = defaultThemeXML(Theme(colors, std::nullopt, std::nullopt));
    EXPECT_NE(xml.find("<a:clrScheme name=\"Office\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1>"
                       "<a:lt1><a:srgbClr val=\"4472C4\"/></a:lt1>"),
              std::string::npos);
    EXPECT_NE(xml.find("<a:majorFont><a:latin typeface=\"Calibri Light\"/>"), std::string::npos);
}

TEST(ThemePart, FontNamesAreEscaped) {
    const std::string xml = defaultThemeXML(Theme(defaultColors(), "Tom & \"Jerry\" <Sans>", std::nullopt));
    EXPECT_NE(xml.find("typeface=\"Tom &amp; &quot;Jerry&quot; &lt;Sans&gt;\""), std::string::npos);
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
}

TEST(ThemePart, ColoursThatAreNotHexBecomeTheSlotsDefault) {
    auto colors = defaultColors();
    // Copied raw, this would close the attribute and its element and add an element of its own.
    colors[4] = "\"/><evil/>";  // accent1
    colors[5] = "FFF";          // accent2: too short to be a colour
    // Two digits and two three-byte characters make eight bytes, the length of a colour with a
    // leading pair, so a check on length alone would let it through.
    colors[6] = "00\xe2\x82\xac\xe2\x82\xac";
    const std::string xml = defaultThemeXML(Theme(colors, std::nullopt, std::nullopt));
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
    EXPECT_NE(xml.find("<a:accent1><a:srgbClr val=\"4472C4\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<a:accent2><a:srgbClr val=\"ED7D31\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<a:accent3><a:srgbClr val=\"A5A5A5\"/>"), std::string::npos);
}

TEST(ThemePart, HostileThemesAlwaysGiveWellFormedParts) {
    // The fixed seed makes each run produce the same inputs, so a failing round can be repeated.
    // Unsigned arithmetic wraps by definition, which the generator relies on.
    std::uint32_t state = 12345;
    const auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> colors;
        // Gives 0 to 13 colours, so lists shorter than, equal to and longer than twelve can occur.
        const int count = int(next() % 14);
        for (int i = 0; i < count; ++i) {
            std::string text;
            const int length = int(next() % 12);
            // Takes bits 8 to 15, as the low bits of such a generator repeat after short cycles.
            // The byte can be a control character, a quote or a piece of broken UTF-8.
            for (int k = 0; k < length; ++k) text += char(next() >> 8);
            colors.push_back(text);
        }
        std::string font;
        for (int k = int(next() % 10); k > 0; --k) font += char(next() >> 8);
        const std::string xml = defaultThemeXML(Theme(colors, font, font));
        ASSERT_EQ(writingtest::xmlProblem(xml), std::nullopt) << xml;
    }
}

}  // namespace
