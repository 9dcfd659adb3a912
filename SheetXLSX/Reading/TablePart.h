#pragma once

#include "RazadUved/Sheet/StructuredTable.h"
#include "RazadUved/XML/SAXHandler.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sheetxlsx {

// One table part into one structured table. Root attributes outside the
// modelled set (namespace declarations aside) and root children other than
// autoFilter, tableColumns and tableStyleInfo are kept for the writer. A root
// without a readable "ref" gives no table. Filter columns read every
// criterion the worksheet's own auto-filter reads.
class TablePartParser final : public razad::SAXHandler {
public:
    std::optional<razad::StructuredTable> table;
    // Totals-row functions that are not tokens of the model: (column name, text).
    std::vector<std::pair<std::string, std::string>> unknownTotalsRowFunctions;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;
    void capturedFragment(std::string_view name, std::string_view xml) override;

private:
    void startRoot(const razad::XMLAttributes& attributes);
    void startColumn(const razad::XMLAttributes& attributes);

    std::int64_t depth_ = 0;
    std::optional<razad::FilterColumn> filterColumn_;
    std::optional<razad::StructuredTableColumn> column_;
    std::optional<std::string> inFormula_;
    std::string formulaText_;
};

}  // namespace sheetxlsx
