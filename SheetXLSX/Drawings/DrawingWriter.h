#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Features/Chart.h"
#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/Shape.h"
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Sheet/Sheet.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The sheet's drawing part written from its pictures and shapes: one anchor
// text per object, wrapped in a new wsDr root or spliced into a kept drawing
// part. One-line XML under the fixed prefixes xdr and a. Pure functions.
namespace sheetxlsx {

inline constexpr std::string_view drawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr std::string_view drawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

// A colour to eight ARGB hex digits, or none when it cannot be resolved.
using ColorResolver = std::function<std::optional<std::string>(const razad::Color&)>;

// A new drawing part (no XML declaration) holding the anchors in order.
std::string drawingPartXML(const std::vector<std::string>& anchors);
// The kept part with the anchors put before its closing root tag (any
// prefix); none when it is not UTF-8 or has no such tag.
std::optional<razad::Bytes> spliceAnchorsIntoDrawing(const std::vector<std::string>& anchors, razad::ByteView source);

// A kept drawing part with its anchors moved by the rows and columns
// inserted and deleted since it was read, in order (DrawingAnchor::shifted):
// the markers' numbers rewritten in place, an anchor the deletions take cut
// out. None when the part is not of the plain form this reads (an anchor's
// markers not plain numbers, an anchor to cut out inside alternate
// content), for the writer to rebuild the drawing instead.
std::optional<razad::Bytes> drawingFollowingLines(razad::ByteView part, const std::vector<razad::LineShift>& shifts);

std::string pictureAnchorXML(const razad::SheetImage& image, std::int64_t id, std::string_view relationshipID,
                             double cellWidth, double cellHeight);
std::string shapeAnchorXML(const razad::Shape& shape, std::int64_t id, const razad::Sheet& sheet,
                           const ColorResolver& resolver);
// The pixel size of a cell anchor's cell (defaults 8.43 characters, 15
// points); (0, 0) for span and absolute anchors.
std::pair<double, double> anchorCellSize(const razad::Sheet& sheet, const razad::SheetImage::Anchor& anchor);
std::string drawingAnchorXML(const razad::DrawingAnchor& anchor, std::string_view body);
// The placement of an object without an exact anchor; `cx`, `cy` in EMU.
std::string simpleAnchorXML(const razad::SheetImage::Anchor& anchor, std::int64_t cx, std::int64_t cy,
                            std::string_view body);
std::string markerXML(std::int64_t column, std::int64_t row, std::int64_t columnOffset, std::int64_t rowOffset);
// 1-based cell, no offsets.
std::string cellMarkerXML(std::int64_t column, std::int64_t row);
std::string solidFillXML(const razad::Color& color, const ColorResolver& resolver);
// The drawing plan: one anchor text per object, pictures first, then charts,
// then shapes. A picture or chart takes its id from `idOf` its relationship
// id; shape i takes firstShapeID + i. Charts need an anchor range (the
// package writer gives frame-only charts one first); one without is skipped.
struct PlacedPicture {
    const razad::SheetImage* image;
    std::string relationshipID;
};
struct PlacedChart {
    const razad::Chart* chart;
    std::string relationshipID;
};
std::vector<std::string> drawingAnchorList(const std::vector<PlacedPicture>& pictures,
                                           const std::vector<PlacedChart>& charts,
                                           const std::vector<razad::Shape>& shapes, std::int64_t firstShapeID,
                                           const razad::Sheet& sheet,
                                           const std::function<std::int64_t(const std::string&)>& idOf,
                                           const ColorResolver& resolver);
// The package writer's object ids: the number after "rId" (0 when none
// reads) plus 1 in a new drawing part, plus 1000 in an extended one.
std::int64_t drawingObjectID(std::string_view relationshipID, bool extendedPart);

// The losses a package write reports around a sheet's drawing, each on the
// sheet `sheet`: a shape whose geometry is no preset (written as a rectangle);
// new objects a kept drawing part could not take; and, when the drawing is
// rebuilt, the source objects the model could not read ("drawing.rebuilt")
// and the source details it simplifies ("drawing.simplified").
std::optional<razad::ConversionWarning> shapeGeometryWarning(const razad::Shape& shape, const std::string& sheet);
razad::ConversionWarning unextendedDrawingWarning(std::size_t objects, const std::string& sheet);
std::vector<razad::ConversionWarning> rebuiltDrawingWarnings(const std::string& sheet,
                                                             const std::vector<std::string>& unmodelled,
                                                             const std::optional<razad::DrawingInfo>& source);

// Points to EMU, rounded half away from zero; 0 for what does not fit.
std::int64_t emuFromPoints(double points);

}  // namespace sheetxlsx
