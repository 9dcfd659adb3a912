/*
 * Checks how a drawing shape's XML becomes a model shape: colours, style references, geometry,
 * outline and text. Each case writes only the children of one shape; the helper wraps them in a
 * shape element, runs the SAX parser over the result and passes the events to a collector. The
 * shape is built only after parsing has ended, and the assertions look at that finished value.
 */
#include "SheetXLSX/Drawings/ShapeReader.h"

#include "RazadUved/XML/SAXDriver.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

using razad::Color;

// Feeds one shape's subtree to a collector, as the drawing reader does.
razad::Shape shape(const std::string& body) {
    struct Feed final : razad::SAXHandler {
        ShapeCollector collector;
        void startElement(std::string_view name, const razad::XMLAttributes& attributes) override {
            collector.startElement(name, attributes);
        }
        void characters(std::string_view text) override { collector.characters(text); }
        void endElement(std::string_view name) override { collector.endElement(name); }
    } feed;
    // The wrapper declares both prefixes so that the body is well-formed XML; the URIs are mere
    // placeholders.
    razad::SAXDriver::parse(razad::asBytes("<xdr:sp xmlns:xdr=\"x\" xmlns:a=\"a\">" + body + "</xdr:sp>"), "sp.xml", feed);
    return feed.collector.build();
}

TEST(XlsxShapeRead, ColoursStylesGeometryAndTextReadAsTheModelHoldsThem) {
    struct Tint {
        std::string modifiers;
        double tint;
    };
    // Modifier values are in thousandths of a percent. A lumMod of 75000 keeps 75%, so the tint is
    // 0.75 - 1 = -0.25; with a lumOff the offset gives the tint, 40000 becoming 0.4.
    for (const auto& c : std::vector<Tint>{{"<a:lumMod val=\"75000\"/>", -0.25},
                                           {"<a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/>", 0.4},
                                           {"<a:shade val=\"50000\"/>", -0.5},
                                           {"", 0}}) {
        const auto s = shape("<xdr:spPr><a:solidFill><a:schemeClr val=\"accent2\">" + c.modifiers +
                             "</a:schemeClr></a:solidFill></xdr:spPr>");
        EXPECT_EQ(s.fill, Color::theme(5, c.tint)) << c.modifiers;
    }
    const std::string style = "<xdr:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"1\">"
                              "<a:schemeClr val=\"accent1\"/></a:fillRef></xdr:style>";
    // There is no fill or line in spPr, so both colours come from the style references, and the
    // outline gets a width of 0.75.
    const auto styled = shape("<xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr>" + style);
    EXPECT_EQ(styled.fill, Color::theme(4, 0));
    EXPECT_EQ(styled.outline, (razad::Shape::Outline{Color::theme(4, 0), 0.75}));
    // A fillRef index of 0 means no fill, even though the reference names a colour.
    const auto unstyled = shape("<xdr:spPr/><xdr:style><a:fillRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:fillRef></xdr:style>");
    EXPECT_FALSE(unstyled.fill);
    // The same style colours a plain rectangle, but a text box takes neither fill nor outline from
    // it.
    const auto box = shape("<xdr:nvSpPr><xdr:cNvSpPr txBox=\"1\"/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr>" + style);
    EXPECT_EQ(box.geometry, razad::Shape::Geometry::textBox());
    EXPECT_FALSE(box.fill);
    EXPECT_FALSE(box.outline);
    EXPECT_EQ(shape("<xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr>").geometry.rawValue(), "rect");
    EXPECT_EQ(shape("<xdr:spPr><a:custGeom/><a:prstGeom prst=\"wave\"/></xdr:spPr>").geometry.rawValue(), "custom");
    // An explicit line wins over the style's lnRef. Its width is in EMU, 12700 to the point, so
    // 25400 gives 2.
    const auto line = shape("<xdr:spPr><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"1a2b3c\"/></a:solidFill></a:ln>"
                            "</xdr:spPr>" + style);
    EXPECT_EQ(line.outline, (razad::Shape::Outline{Color::rgb("FF1A2B3C"), 2}));
    EXPECT_FALSE(shape("<xdr:spPr><a:ln><a:noFill/></a:ln></xdr:spPr>" + style).outline);
    // The first run has no rPr, so the font comes from the second: sz counts hundredths of a
    // point, 1050 being 10.5. The alignment comes from the second paragraph, as the first sets
    // none.
    const auto text = shape(
        "<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>one</a:t></a:r><a:br/><a:r><a:rPr sz=\"1050\" b=\"1\" u=\"dbl\">"
        "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"Serif\"/></a:rPr><a:t>two</a:t></a:r>"
        "</a:p><a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr i=\"1\"/><a:t>three</a:t></a:r></a:p></xdr:txBody>");
    EXPECT_EQ(text.text, "one\ntwo\nthree");
    ASSERT_TRUE(text.font);
    EXPECT_EQ(text.font->size, 10.5);
    EXPECT_TRUE(text.font->bold);
    EXPECT_FALSE(text.font->italic);  // the first rPr decides
    EXPECT_EQ(text.font->underline, razad::Font::Underline::double_);
    EXPECT_EQ(text.font->color, Color::theme(1, 0));
    EXPECT_EQ(text.font->name, "Serif");
    EXPECT_EQ(text.textAlignment, razad::Alignment::Horizontal::center);
}

}  // namespace
}  // namespace sheetxlsx
