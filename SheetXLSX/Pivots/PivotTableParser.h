#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sheetxlsx {

// Reads one pivot table definition part. The modelled children (location,
// fields, axes, data fields, style) fill the table; every other top-level
// child is kept verbatim in `fragments`, unmodelled root and field attributes
// in their otherAttributes. The root's prefixed namespace declarations are
// kept among its attributes, so that kept prefixed attributes and fragments
// stay namespace-well-formed when written back. Never fails itself.
class PivotTableParser final : public razad::SAXHandler {
public:
    std::optional<razad::PivotTable> table;  // none until the root starts
    std::optional<std::int64_t> cacheId;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view name) override;
    void capturedFragment(std::string_view name, std::string_view xml) override;

private:
    std::int64_t depth_ = 0;
    std::optional<razad::PivotField> field_;
    bool inRowFields_ = false;
    bool inColFields_ = false;
    std::string capturedName_;
};

// A table with the defaults of a definition root without attributes, over
// the placeholder cache (no fields) that a missing cache leaves.
razad::PivotTable placeholderPivotTable();
// The cache of a part that names none: source A1, no fields, refreshed on load.
razad::PivotCache placeholderPivotCache();

// The outcome of reading one pivot table part for a sheet.
struct PivotTableRead {
    std::optional<razad::PivotTable> table;  // with partPath, relationshipId and the named cache
    std::optional<razad::ConversionWarning> warning;
};

// Parses the part, attaches the workbook's cache of its cache id when there is
// one, and records where it came from; a part that does not parse or holds no
// table gives a dropped-object warning on `sheetName` instead.
PivotTableRead readPivotTablePart(razad::ByteView part, const std::string& partPath, const std::string& relationshipId,
                                  const std::map<std::int64_t, razad::PivotCache>& caches,
                                  const std::string& sheetName);

}  // namespace sheetxlsx
