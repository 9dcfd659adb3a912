#pragma once

#include "SheetXLSX/Drawings/DrawingInspection.h"
#include "SheetXLSX/Drawings/ShapeReader.h"
#include "SheetXLSX/Reading/PartFeed.h"
#include "SheetXLSX/Reading/SharedParts.h"

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Features/Chart.h"
#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/Shape.h"
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheetxlsx {

// One anchor of a drawing part as read: its form, markers, extents and what
// it holds (a picture or chart by relationship id, a shape, a description).
struct ParsedDrawingAnchor {
    enum class Form { oneCell, twoCell, absolute };
    enum class Kind { none, picture, chart, shape, other };
    struct Marker {
        std::int64_t column = 0, row = 0, columnOffset = 0, rowOffset = 0;
    };
    Form form = Form::oneCell;
    Kind kind = Kind::none;
    std::string relationshipID;       // picture, chart
    std::optional<razad::Shape> shape;  // shape
    std::string description;          // other
    Marker from, to;
    std::optional<std::pair<std::int64_t, std::int64_t>> ext;  // cx, cy
    std::optional<std::pair<std::int64_t, std::int64_t>> pos;  // x, y
    std::optional<std::string> editAs;

    // The exact anchor: none for a one-cell anchor without ext or an
    // absolute one without pos or ext.
    std::optional<razad::DrawingAnchor> exactAnchor() const;
};

// Reads one drawing part (wsDr) into its anchors, building the inspection
// tree in the same pass. Each anchor is one drawing object: when `admit` is
// given it is asked as each anchor ends whether one more may be kept, and
// an anchor it refuses is counted in `anchorsRefused` and kept nowhere, its
// inspection objects included, so that what a part holds past a limit costs
// no memory. `admit` is a limit: once it refuses, it refuses every later
// object, so the anchors after that are counted and passed over unread.
// Fails (unsupportedFeature) when the tree passes its nesting limits; the
// driver fails on malformed XML.
class DrawingParser final : public razad::SAXHandler {
public:
    std::vector<ParsedDrawingAnchor> anchors;
    DrawingInfoCollector info;
    std::function<bool()> admit;
    std::int64_t anchorsRefused = 0;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;
    void capturedFragment(std::string_view name, std::string_view xml) override;

private:
    std::optional<ParsedDrawingAnchor> current_;
    std::optional<std::string> corner_;
    std::optional<std::string> field_;
    std::string buffer_;
    bool inGraphicFrame_ = false;
    std::optional<std::string> graphicKind_;
    std::optional<ShapeCollector> shape_;
    std::int64_t shapeDepth_ = 0;
    std::int64_t groupDepth_ = 0;
    std::int64_t objectDepth_ = 0;
    bool passingOver_ = false;  // an anchor after the limit, captured to be dropped
};

// What one sheet's drawing gives the model.
struct DrawingContents {
    std::vector<razad::SheetImage> images;
    std::vector<razad::Chart> charts;
    std::vector<razad::Shape> shapes;
    std::vector<std::string> unmodelled;       // one description per anchor the model cannot hold
    std::vector<std::string> referencedParts;  // chart and media parts read, each once, in anchor order
    razad::DrawingInfo info;
    std::int64_t anchorsRefused = 0;  // objects `admit` refused
};

// What a drawing read takes from the read around it: the parts shared among
// the package's drawings (none: the anchors of this drawing share its
// pictures among themselves alone), and the say of a limit over each object
// (none: every object is kept).
struct DrawingReadShare {
    const SharedParts* parts = nullptr;
    std::function<bool()> admit;
};

// Reads the drawing part and the chart and media parts its anchors name,
// each picture part once however many anchors name it. Throws the driver's
// error for the drawing part and the archive's for a listed part that cannot
// be extracted; everything else the model cannot hold comes back as a
// description in `unmodelled`.
DrawingContents importDrawing(const PartFeed& data, const std::string& drawingPath,
                              const std::vector<razad::Relationship>& relationships, const razad::Sheet& sheet,
                              const razad::ZipArchive& archive, const DrawingReadShare& share = {});
DrawingContents importDrawing(razad::ByteView data, const std::string& drawingPath,
                              const std::vector<razad::Relationship>& relationships, const razad::Sheet& sheet,
                              const razad::ZipArchive& archive);

// The sheet-level warnings of a drawing read: "drawing.unreadable" for a
// failed import, "drawing.unmodelled" naming what the model could not hold.
razad::ConversionWarning unreadableDrawingWarning(const std::string& sheetName, const std::string& drawingPath);
std::optional<razad::ConversionWarning> unmodelledDrawingWarning(const std::string& sheetName,
                                                                 const std::string& drawingPath,
                                                                 const std::vector<std::string>& unmodelled);

}  // namespace sheetxlsx
