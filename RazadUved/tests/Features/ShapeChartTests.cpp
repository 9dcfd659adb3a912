/*
 * Checks the value behaviour of shapes and charts: which geometry and kind names are accepted,
 * what a new object starts with, how equality and hashing treat it, and where it ends up on the
 * sheet. Both types can carry an exact drawing anchor beside their simpler placement. Setting the
 * simpler placement discards the exact anchor, so a test that needs both must set the exact one
 * last.
 */
#include "RazadUved/Features/Chart.h"
#include "RazadUved/Features/Shape.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace razad;

TEST(ShapesCharts, PresetGeometries) {
    EXPECT_EQ(Shape::presetGeometries().size(), 187u);
    for (const char* known : {"textBox", "rect", "line", "chartPlus", "nonIsoscelesTrapezoid", "gear9", "mathNotEqual",
                              "flowChartOffpageConnector", "actionButtonMovie", "curvedConnector5", "plaqueTabs"})
        EXPECT_TRUE(Shape::isKnownGeometry(known)) << known;
    // Names are matched whole and case-sensitively: "Rect" and "rect " with a trailing space both
    // fail although "rect" is a preset.
    for (const char* unknown : {"custom", "", "Rect", "textbox", "rect ", "star3"})
        EXPECT_FALSE(Shape::isKnownGeometry(unknown)) << unknown;
    // A text box counts as a known geometry without being in the preset set, so the 187 above does
    // not include it.
    EXPECT_EQ(Shape::presetGeometries().count("textBox"), 0u);
}

TEST(ShapesCharts, NewShapesHaveOnlyTheirGeometryAndText) {
    const Shape ellipse(Shape::Geometry::ellipse(), std::nullopt);
    EXPECT_EQ(ellipse.geometry.rawValue(), "ellipse");
    EXPECT_FALSE(ellipse.text || ellipse.font || ellipse.textAlignment || ellipse.fill || ellipse.outline || ellipse.name);
    EXPECT_EQ(ellipse.anchor(), SheetImage::Anchor::span(CellRange{1, 1, 1, 1, std::nullopt}));
    EXPECT_FALSE(ellipse.drawingAnchor());
    EXPECT_EQ(Shape(Shape::Geometry("cloud"), "hi").text, "hi");
}

TEST(ShapesCharts, SettingAShapesAnchorDropsTheExactAnchor) {
    Shape shape(Shape::Geometry::rect(), "note");
    const DrawingAnchor exact = DrawingAnchor::absolute(1, 2, 3, 4);
    shape.setDrawingAnchor(exact);
    const SheetImage::Anchor anchor = shape.anchor();
    EXPECT_EQ(shape.anchor(), anchor);  // reading keeps it
    EXPECT_EQ(shape.drawingAnchor(), exact);
    // Writing back the very value just read still drops the exact anchor; the setter does not
    // compare old and new.
    shape.setAnchor(anchor);
    EXPECT_FALSE(shape.drawingAnchor());
    shape.setDrawingAnchor(exact);
    shape.modifyAnchor([](SheetImage::Anchor& a) { a = SheetImage::Anchor::span(*CellRange::fromReference("B2:C3")); });
    EXPECT_FALSE(shape.drawingAnchor());
    EXPECT_EQ(shape.anchor(), SheetImage::Anchor::span(*CellRange::fromReference("B2:C3")));
}

TEST(ShapesCharts, ShapeEqualityIsExact) {
    Shape a(Shape::Geometry::rect(), std::nullopt), b = a;
    a.outline = Shape::Outline{Color::rgb("FF000000"), 0.75};
    // Widths are compared without tolerance, so a difference of 0.0000001 is enough to make the
    // shapes unequal.
    b.outline = Shape::Outline{Color::rgb("FF000000"), 0.7500001};
    EXPECT_NE(a, b);
    b.outline->width = 0.75;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Shape>{}(a), std::hash<Shape>{}(b));
    // The exact anchor takes part in equality: a has none, so even an all-zero one on b separates
    // them.
    b.setDrawingAnchor(DrawingAnchor::absolute(0, 0, 0, 0));
    EXPECT_NE(a, b);
}

TEST(ShapesCharts, NewChartsAndTheirKinds) {
    Chart pie(Chart::Kind::pie(), std::nullopt);
    EXPECT_TRUE(pie.series.empty());
    EXPECT_TRUE(pie.legend);
    EXPECT_FALSE(pie.anchor() || pie.drawingAnchor() || pie.frame() || pie.title);
    EXPECT_EQ(pie.effectiveAnchor(), std::nullopt);
    pie.addSeries("'Data'!$B$2:$B$5", "'Data'!$A$2:$A$5", std::nullopt, "'Data'!$B$1");
    ASSERT_EQ(pie.series.size(), 1u);
    EXPECT_EQ(pie.series[0].nameReference, "'Data'!$B$1");

    const auto& supported = Chart::Kind::supported();
    ASSERT_EQ(supported.size(), 4u);
    EXPECT_EQ(supported[0].rawValue(), "column");
    EXPECT_EQ(supported[3].rawValue(), "pie");
    for (const char* kind : {"column", "bar", "line", "pie"}) EXPECT_TRUE(Chart::Kind(kind).isSupported()) << kind;
    for (const char* kind : {"areaChart", "doughnutChart", "Column", ""}) EXPECT_FALSE(Chart::Kind(kind).isSupported()) << kind;
    EXPECT_EQ(Chart::Kind("scatterChart").description(), "scatterChart");
}

TEST(ShapesCharts, EffectiveAnchorFromTheFrame) {
    struct Case {
        CanvasRect frame;
        const char* range;
    };
    // The expected ranges fit cells of 98 by 20 pixels. A frame at 100,30 of size 98 by 20 ends at
    // 198,50, so it runs from column B into C and from row 2 into 3. An end lying exactly on a
    // boundary does not claim the next cell: 98+196 is 294, three full columns, and the range
    // stops at C. Ending a tenth of a pixel past the boundary still gives A1, and a frame wholly
    // left of and above the sheet is clamped to A1.
    const Case cases[] = {
        {{{0, 0}, 98, 20}, "A1"},
        {{{100, 30}, 98, 20}, "B2:C3"},
        {{{0, 0}, 0, 0}, "A1"},
        {{{97.9, 19.9}, 0.2, 0.2}, "A1"},
        {{{98, 20}, 196, 40}, "B2:C3"},
        {{{-50, -10}, 10, 5}, "A1"},
    };
    for (const auto& c : cases) {
        Chart chart(Chart::Kind::line(), "t");
        chart.setFrame(c.frame);
        const auto anchor = chart.effectiveAnchor();
        ASSERT_TRUE(anchor);
        EXPECT_EQ(anchor->description(), c.range) << c.frame.origin.x << "," << c.frame.origin.y;
        EXPECT_FALSE(anchor->sheet);
    }
    Chart both(Chart::Kind::bar(), std::nullopt);
    both.setFrame(CanvasRect{{1000, 1000}, 10, 10});
    // The frame alone would land far from D4, so this shows that the cell range wins over it.
    both.setAnchor(*CellRange::fromReference("D4:E9"));
    EXPECT_EQ(both.effectiveAnchor()->description(), "D4:E9");
    Chart broken(Chart::Kind::bar(), std::nullopt);
    broken.setFrame(CanvasRect{{NAN, 0}, 1, 1});
    EXPECT_EQ(broken.effectiveAnchor(), std::nullopt);
    // The position is finite but far beyond any column number, and converting such a double to an
    // integer is undefined in C++. The result must be no anchor, as for NaN.
    broken.setFrame(CanvasRect{{1e300, 0}, 1, 1});
    EXPECT_EQ(broken.effectiveAnchor(), std::nullopt);
}

TEST(ShapesCharts, PlacingAChartDropsItsExactAnchorButTitlingDoesNot) {
    Chart chart(Chart::Kind::column(), "Sales");
    const DrawingAnchor exact = DrawingAnchor::twoCell(DrawingAnchor::Marker(0, 0, 0, 0), DrawingAnchor::Marker(4, 9, 0, 0), std::nullopt);
    chart.setDrawingAnchor(exact);
    chart.title = "Revenue";
    chart.series.clear();
    chart.legend = false;
    EXPECT_EQ(chart.drawingAnchor(), exact);
    // The frame is unset here, and even storing that same empty value drops the exact anchor.
    chart.setFrame(chart.frame());
    EXPECT_FALSE(chart.drawingAnchor());
    chart.setDrawingAnchor(exact);
    chart.setAnchor(chart.anchor());
    EXPECT_FALSE(chart.drawingAnchor());

    Chart a(Chart::Kind::column(), std::nullopt), b = a;
    b.setFrame(CanvasRect{{0, 0}, 1, 1});
    EXPECT_NE(a, b);
    // Negative zero equals zero but has different bits, so the hash has to treat the two alike to
    // agree with equality.
    a.setFrame(CanvasRect{{-0.0, 0}, 1, 1});
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Chart>{}(a), std::hash<Chart>{}(b));
}
