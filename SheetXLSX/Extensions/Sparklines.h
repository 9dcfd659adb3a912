#pragma once

#include "RazadUved/Features/Sparklines.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/XML/SAXHandler.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The sparkline groups of a worksheet's extension list (x14:sparklineGroups
// in the ext of sparklineExtensionURI), read into the model and written back.
namespace sheetxlsx {

// Reads a wrapped extLst fragment (wrapExtensionFragment). Local names only;
// prefixes play no part. Never fails itself: bad values fall back to the
// defaults and incomplete sparklines are dropped.
class SparklineParser final : public razad::SAXHandler {
public:
    // The groups completed, in document order.
    std::vector<razad::SparklineGroup> groups;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

private:
    std::optional<razad::SparklineGroup> group_;
    bool inGroups_ = false;
    std::optional<std::string> formula_;
    std::optional<std::string> sqref_;
    std::optional<std::string> field_;
    std::string buffer_;
};

// The reading step of a worksheet: the groups of the first kept extLst that
// mentions sparklineGroups, or none when there is none or it does not parse.
std::vector<razad::SparklineGroup> readSparklineGroups(const std::vector<razad::XMLFragment>& fragments);

// One <ext> element holding the groups; a data range without "!" is
// qualified with the sheet's name as a reference writes it.
std::string sparklineExtensionXML(const std::vector<razad::SparklineGroup>& groups, std::string_view sheetName);

}  // namespace sheetxlsx
