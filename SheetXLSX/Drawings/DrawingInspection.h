#pragma once

#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/XML/XMLAttributes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sheetxlsx {

inline constexpr std::string_view drawingNestingLimitMessage =
    "drawing inspection exceeds its nesting limit (128 objects or 256 XML levels)";

// Builds the inspection tree of one drawing part from the events the drawing
// reader forwards: every object with its ids, transform, geometry, text body,
// children and the property elements the editable model does not hold (kept
// as raw XML and named as unmodelled). It also answers, per element, whether
// it belongs to the drawing vocabulary (namespaces matched in transitional
// and strict form; nothing under an unexpected prefix, inside alternate
// content or inside a captured property other than a fill counts).
class DrawingInfoCollector {
public:
    DrawingInfoCollector();
    ~DrawingInfoCollector();
    DrawingInfoCollector(const DrawingInfoCollector&) = delete;
    DrawingInfoCollector& operator=(const DrawingInfoCollector&) = delete;

    // `capture` asks the driver to capture the element (events still
    // delivered); `overflow` fails the parse with drawingNestingLimitMessage.
    bool startElement(std::string_view name, const razad::XMLAttributes& attributes, std::string_view qualifiedName,
                      const std::function<void()>& capture, const std::function<void()>& overflow);
    void characters(std::string_view text);
    bool endElement();
    void capturedFragment(std::string_view xml);
    void anchorEnded(const std::optional<razad::DrawingAnchor>& anchor);
    // Forgets the objects of the anchor that just ended.
    void anchorDropped();
    // Whether the innermost open element counts.
    bool innermostCounts() const { return !semantic_.empty() && semantic_.back(); }

    std::vector<razad::DrawingInfo::Object> objects;

private:
    struct Builder;
    struct Capture;

    std::vector<std::string> path_;
    std::vector<std::map<std::string, std::string>> scopes_;
    std::vector<bool> semantic_;
    std::vector<std::unique_ptr<Builder>> stack_;
    std::unique_ptr<Capture> capture_;
    std::size_t anchorStart_ = 0;
};

}  // namespace sheetxlsx
