#pragma once

#include "RazadUved/Features/Chart.h"
#include "RazadUved/XML/SAXHandler.h"

#include <optional>
#include <string>
#include <string_view>

namespace sheetxlsx {

// Reads a chart part into the editable chart: the first chart group's kind,
// the title's plain text, the legend, and each series' name and reference
// formulas (as written). Axes, formatting and caches are not read.
class ChartPartParser final : public razad::SAXHandler {
public:
    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

    // None when the part held no chart group the reader knows.
    std::optional<razad::Chart> result() const;

private:
    std::optional<razad::Chart::Kind> kind_;
    std::optional<std::string> groupElement_;
    std::string barDir_ = "col";
    bool inPlotArea_ = false;
    bool inTitle_ = false;
    bool inText_ = false;
    bool inSeries_ = false;
    std::string titleText_;
    bool legend_ = false;
    std::vector<razad::Chart::Series> series_;
    std::optional<std::string> slot_;
    std::optional<std::string> refKind_;
    bool inF_ = false;
    bool inV_ = false;
    std::string buffer_;
    std::optional<std::string> seriesName_, seriesNameRef_, categories_, values_;
};

}  // namespace sheetxlsx
