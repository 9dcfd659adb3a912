// A sheet's drawing operations and the warning a writer with an editable
// drawing model gives when it would approximate the source drawing.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Sheet.h"

#include "FeatureTestSupport.h"

#include <gtest/gtest.h>

using namespace razad;

namespace {

// Dereferences the parse result directly, so the text must be a valid reference.
CellRange range(std::string_view text) { return *CellRange::fromReference(text); }

using Marker = DrawingAnchor::Marker;

// Whole pixels: 9525 EMU each.
DrawingAnchor exactOneCell() { return DrawingAnchor::oneCell(Marker(1, 1, 0, 0), 9525 * 64, 9525 * 20); }
// Offsets are zero at both corners, which makes this the plain form that a chart can keep. Only
// editAs varies between cases.
DrawingAnchor plainTwoCell(std::optional<std::string> editAs = std::nullopt) {
    return DrawingAnchor::twoCell(Marker(1, 1, 0, 0), Marker(4, 9, 0, 0), std::move(editAs));
}

// Passing nullopt leaves the picture with just its simple placement, which is how the cases
// without an exact anchor are made. The chart and shape helpers below work the same way.
SheetImage pictureWith(std::optional<DrawingAnchor> anchor) {
    SheetImage image(featuretest::pngHeader(64, 20));
    image.setDrawingAnchor(std::move(anchor));
    return image;
}

Chart chartWith(std::optional<DrawingAnchor> anchor) {
    Chart chart(Chart::Kind::column(), std::nullopt);
    chart.setDrawingAnchor(std::move(anchor));
    return chart;
}

Shape shapeWith(std::optional<DrawingAnchor> anchor) {
    Shape shape(Shape::Geometry::rect(), std::nullopt);
    shape.setDrawingAnchor(std::move(anchor));
    return shape;
}

// The drawing always holds one shape object; only its list of unmodelled details varies. An empty
// list therefore tests that drawing info by itself does not call for a warning.
DrawingInfo infoWith(std::vector<std::string> unmodelled) {
    DrawingInfo info;
    info.part = "xl/drawings/drawing1.xml";
    info.objects.emplace_back(DrawingInfo::Object::Kind::shape(), "sp", std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::vector<DrawingInfo::Object>{},
                              std::vector<DrawingInfo::Property>{}, std::move(unmodelled));
    return info;
}

}  // namespace

TEST(DrawingWarning, WarningRecordFieldByField) {
    Sheet sheet("Drawn");
    // The offset of 5 EMU is a fraction of a 9525 EMU pixel, which alone makes the warning due
    // although the size is exactly one pixel each way.
    sheet.images.push_back(pictureWith(DrawingAnchor::oneCell(Marker(0, 0, 5, 0), 9525, 9525)));
    const auto warning = sheet.drawingSimplificationWarning();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->kind, ConversionWarning::Kind::degraded);
    EXPECT_EQ(warning->subject, ConversionWarning::Subject::objects);
    EXPECT_EQ(warning->sheet, "Drawn");
    EXPECT_EQ(warning->location, std::nullopt);
    EXPECT_EQ(warning->message,
              "source drawing details (fractional cell positions, transforms, text formatting, geometry or effects) "
              "are approximated by the target writer's editable model");
    ASSERT_TRUE(warning->context);
    EXPECT_EQ(warning->context->code, ConversionWarning::Code("drawing.simplified"));
    // The part name comes from the drawing info, so without it the context is still present but
    // names no part.
    EXPECT_EQ(warning->context->part, std::nullopt);  // no drawing info
    EXPECT_EQ(warning->context->object, std::nullopt);
    EXPECT_EQ(warning->context->preservation, ConversionWarning::Preservation::partial);

    // With drawing info that holds nothing unmodelled, its part is still named.
    sheet.drawingInfo = infoWith({});
    // The picture from above is still on the sheet and still causes the warning; the drawing info
    // only adds the part name.
    EXPECT_EQ(sheet.drawingSimplificationWarning()->context->part, "xl/drawings/drawing1.xml");
}

TEST(DrawingWarning, WhatMakesItDue) {
    // Each row adds one thing to a fresh sheet and says whether the warning is due. Charts follow
    // other rules than pictures and shapes: a one-cell anchor in whole pixels passes for a picture
    // or shape but not for a chart. An absolute anchor passes for a picture even at 1,2,3,4 EMU,
    // yet is due for a chart even at whole pixels. A two-cell anchor without offsets passes for a
    // chart if editAs is unset or "twoCell", and not if it is "absolute".
    const struct {
        const char* what;
        std::function<void(Sheet&)> add;
        bool due;
    } cases[] = {
        {"nothing drawn", [](Sheet&) {}, false},
        {"picture, exact one-cell", [](Sheet& s) { s.images.push_back(pictureWith(exactOneCell())); }, false},
        {"picture, one-cell part pixel",
         [](Sheet& s) { s.images.push_back(pictureWith(DrawingAnchor::oneCell(Marker(0, 0, 0, 0), 9526, 9525))); },
         true},
        {"picture, absolute", [](Sheet& s) { s.images.push_back(pictureWith(DrawingAnchor::absolute(1, 2, 3, 4))); },
         false},
        {"picture, two-cell moving alone",
         [](Sheet& s) { s.images.push_back(pictureWith(plainTwoCell("oneCell"))); }, true},
        {"shape, two-cell with an offset",
         [](Sheet& s) {
             // The last marker's offset of 7 EMU is the only thing that departs from a plain
             // two-cell anchor.
             s.shapes.push_back(shapeWith(DrawingAnchor::twoCell(Marker(0, 0, 0, 0), Marker(2, 2, 0, 7), std::nullopt)));
         },
         true},
        {"shape, exact one-cell", [](Sheet& s) { s.shapes.push_back(shapeWith(exactOneCell())); }, false},
        {"chart, exact one-cell", [](Sheet& s) { s.charts.push_back(chartWith(exactOneCell())); }, true},
        {"chart, absolute", [](Sheet& s) { s.charts.push_back(chartWith(DrawingAnchor::absolute(0, 0, 9525, 9525))); },
         true},
        {"chart, plain two-cell", [](Sheet& s) { s.charts.push_back(chartWith(plainTwoCell())); }, false},
        {"chart, two-cell as twoCell", [](Sheet& s) { s.charts.push_back(chartWith(plainTwoCell("twoCell"))); }, false},
        {"chart, two-cell as absolute", [](Sheet& s) { s.charts.push_back(chartWith(plainTwoCell("absolute"))); },
         true},
        {"chart, two-cell from-offset",
         [](Sheet& s) {
             // Here the offset is on the starting marker, so both corners matter, not just the
             // end.
             s.charts.push_back(chartWith(DrawingAnchor::twoCell(Marker(0, 0, 1, 0), Marker(3, 3, 0, 0), std::nullopt)));
         },
         true},
        {"no exact anchors, whatever the placement",
         [](Sheet& s) {
             // Placement by range, by single cell or by default is already what the editable model
             // expresses, so without an exact anchor there is nothing to approximate.
             s.addChart(chartWith(std::nullopt), range("A1:C3"));
             s.addShape(shapeWith(std::nullopt), "B2");
             s.images.push_back(pictureWith(std::nullopt));
         },
         false},
        {"drawing info holding unmodelled detail",
         [](Sheet& s) { s.drawingInfo = infoWith({"rotation or reflection"}); }, true},
        {"drawing info holding none", [](Sheet& s) { s.drawingInfo = infoWith({}); }, false},
    };
    for (const auto& c : cases) {
        // A new sheet for each row keeps one case's drawings from making the next one due.
        Sheet sheet("S");
        c.add(sheet);
        EXPECT_EQ(sheet.drawingSimplificationWarning().has_value(), c.due) << c.what;
    }
}

TEST(DrawingWarning, AddingChartsShapesAndTextBoxes) {
    Sheet sheet("S");
    Chart read = chartWith(plainTwoCell("absolute"));
    // Setting the frame drops the exact anchor given to the helper, which is why it is set again
    // afterwards. Swapping the two calls would leave addChart no exact anchor to drop.
    read.setFrame(CanvasRect{{10, 20}, 300, 200});
    read.setDrawingAnchor(plainTwoCell("absolute"));  // as a reader leaves it
    sheet.addChart(read, "B2:F12");
    ASSERT_EQ(sheet.charts.size(), 1u);
    EXPECT_EQ(sheet.charts[0].anchor(), range("B2:F12"));
    EXPECT_FALSE(sheet.charts[0].drawingAnchor());
    // Placing the chart replaces its range and exact anchor but keeps the frame it came with.
    EXPECT_EQ(sheet.charts[0].frame(), (CanvasRect{{10, 20}, 300, 200}));
    // An "absolute" two-cell chart would be due for a warning, so its absence confirms that the
    // exact anchor is gone.
    EXPECT_FALSE(sheet.drawingSimplificationWarning());

    sheet.addTextBox("Note", "B2:D4");
    ASSERT_EQ(sheet.shapes.size(), 1u);
    // This reference is used only until the next shape is added, since growing the collection may
    // move its elements.
    const Shape& box = sheet.shapes[0];
    EXPECT_EQ(box.geometry, Shape::Geometry::textBox());
    EXPECT_EQ(box.text, "Note");
    EXPECT_EQ(box.anchor(), SheetImage::Anchor::span(range("B2:D4")));
    EXPECT_FALSE(box.font);
    EXPECT_FALSE(box.fill);
    EXPECT_FALSE(box.outline);
    EXPECT_FALSE(box.name);
    EXPECT_FALSE(box.textAlignment);

    Font bold = Font::standard();
    bold.bold = true;
    sheet.addTextBox("Bold", range("A1"), bold);
    // The font is kept as given, while the box added without one above has no font at all instead
    // of a standard one.
    EXPECT_EQ(sheet.shapes[1].font, bold);

    Shape moved = shapeWith(exactOneCell());
    sheet.addShape(moved, range("C3:D4"));
    EXPECT_EQ(sheet.shapes[2].anchor(), SheetImage::Anchor::span(range("C3:D4")));
    EXPECT_FALSE(sheet.shapes[2].drawingAnchor());

    // Text that does not read adds nothing.
    const Sheet before = sheet;
    // "B2:" lacks its second corner, "A1:B2:C3" has one too many and "nowhere" has no row.
    // Comparing the whole sheet with the copy catches any partial change, such as an element
    // appended before its reference was parsed.
    EXPECT_THROW(sheet.addChart(read, "B2:"), SheetError);
    EXPECT_THROW(sheet.addShape(moved, "A1:B2:C3"), SheetError);
    EXPECT_THROW(sheet.addTextBox("x", "nowhere"), SheetError);
    EXPECT_EQ(sheet, before);
}

TEST(DrawingWarning, SparklinesMakeOneGroupEach) {
    Sheet sheet("S");
    sheet.addSparkline(SparklineGroup::Kind::line(), "S!A1:E1", CellRef{1, 6});
    sheet.addSparkline(SparklineGroup::Kind::line(), "S!A2:E2", "$F$2");
    ASSERT_EQ(sheet.sparklines.size(), 2u);
    // Comparing with a directly constructed group shows that the sheet adds no settings of its
    // own. The location may come as a CellRef or as text: $F$2 is row 2, column 6.
    EXPECT_EQ(sheet.sparklines[0], SparklineGroup(SparklineGroup::Kind::line(), "S!A1:E1", CellRef{1, 6}));
    EXPECT_EQ(sheet.sparklines[1], SparklineGroup(SparklineGroup::Kind::line(), "S!A2:E2", CellRef{2, 6}));
    EXPECT_EQ(sheet.sparklines[1].emptyCells, SparklineGroup::EmptyCells::zero);

    // Row 1048577 is one past the last row of the grid, and F3:F4 is a range where a single cell
    // is needed. Both throw before a group is added, so the count stays at two.
    EXPECT_THROW(sheet.addSparkline(SparklineGroup::Kind::column(), "S!A3:E3", "F1048577"), SheetError);
    EXPECT_THROW(sheet.addSparkline(SparklineGroup::Kind::column(), "S!A3:E3", "F3:F4"), SheetError);
    EXPECT_EQ(sheet.sparklines.size(), 2u);
}
