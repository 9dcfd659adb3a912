// A sheet's drawing layer and sparklines: adding charts, shapes, text boxes
// and sparkline groups, and telling whether a writer with an editable drawing
// model would approximate the sheet's source drawing.
#include "RazadUved/Sheet/Sheet.h"

#include "RazadUved/Sheet/Precondition.h"

#include <algorithm>

namespace razad {
namespace {

// A chart is drawn from its cell range, so any exact anchor but a plain
// two-cell one (no offsets, moving and sizing with its cells) loses
// something; a picture or shape keeps one-cell and absolute anchors.
bool chartAnchorIsApproximated(const DrawingAnchor& anchor) {
    return !std::holds_alternative<DrawingAnchor::TwoCell>(anchor.value()) || anchor.isApproximated();
}

template <typename Object>
bool someApproximated(const std::vector<Object>& objects) {
    return std::any_of(objects.begin(), objects.end(), [](const Object& object) {
        return object.drawingAnchor() && object.drawingAnchor()->isApproximated();
    });
}

}  // namespace

void Sheet::addChart(Chart chart, const CellRange& range) {
    chart.setAnchor(range);
    charts.push_back(std::move(chart));
}

void Sheet::addChart(Chart chart, std::string_view reference) { addChart(std::move(chart), precondition::parsedRange(reference)); }

void Sheet::addShape(Shape shape, const CellRange& range) {
    shape.setAnchor(SheetImage::Anchor::span(range));
    shapes.push_back(std::move(shape));
}

void Sheet::addShape(Shape shape, std::string_view reference) { addShape(std::move(shape), precondition::parsedRange(reference)); }

void Sheet::addTextBox(std::string text, const CellRange& range, std::optional<Font> font) {
    Shape shape(Shape::Geometry::textBox(), std::move(text));
    shape.font = std::move(font);
    addShape(std::move(shape), range);
}

void Sheet::addTextBox(std::string text, std::string_view reference, std::optional<Font> font) {
    addTextBox(std::move(text), precondition::parsedRange(reference), std::move(font));
}

void Sheet::addSparkline(SparklineGroup::Kind kind, std::string dataRange, CellRef location) {
    sparklines.emplace_back(std::move(kind), std::move(dataRange), location);
}

void Sheet::addSparkline(SparklineGroup::Kind kind, std::string dataRange, std::string_view location) {
    addSparkline(std::move(kind), std::move(dataRange), precondition::parsedCell(location));
}

std::optional<ConversionWarning> Sheet::drawingSimplificationWarning() const {
    const bool due = someApproximated(images) || someApproximated(shapes) ||
                     std::any_of(charts.begin(), charts.end(),
                                 [](const Chart& chart) {
                                     return chart.drawingAnchor() && chartAnchorIsApproximated(*chart.drawingAnchor());
                                 }) ||
                     (drawingInfo && drawingInfo->hasUnmodelledProperties());
    if (!due) return std::nullopt;
    ConversionWarning::Context context{ConversionWarning::Code::drawingSimplified(), std::nullopt, std::nullopt,
                                       ConversionWarning::Preservation::partial};
    if (drawingInfo) context.part = drawingInfo->part;
    return ConversionWarning{ConversionWarning::Kind::degraded,
                             ConversionWarning::Subject::objects,
                             name,
                             std::nullopt,
                             "source drawing details (fractional cell positions, transforms, text formatting, "
                             "geometry or effects) are approximated by the target writer's editable model",
                             std::move(context)};
}

}  // namespace razad
