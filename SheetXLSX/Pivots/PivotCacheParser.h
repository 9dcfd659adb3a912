#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sheetxlsx {

// Reads one pivot cache definition part: the worksheet source, the fields
// with their shared items, the refresh settings. Other top-level children are
// kept verbatim in `fragments`; a field's own unmodelled attributes and
// children (databaseField, formula, fieldGroup, ...) are kept with the field,
// since the records part depends on them. Never fails itself.
class PivotCacheParser final : public razad::SAXHandler {
public:
    razad::PivotCache cache;

    PivotCacheParser();
    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view name) override;
    void capturedFragment(std::string_view name, std::string_view xml) override;

private:
    // The cache's shared lists, made whole when the part ends.
    std::vector<razad::PivotCacheField> fields_;
    razad::AttributeMap attributes_;
    std::vector<razad::XMLFragment> fragments_;
    std::int64_t depth_ = 0;
    std::optional<razad::PivotCacheField> field_;
    std::int64_t fieldDepth_ = 0;
    bool inSharedItems_ = false;
    std::string capturedName_;
};

// The outcome of reading one cache definition for the workbook.
struct PivotCacheRead {
    std::optional<razad::PivotCache> cache;  // with definitionPath, relationshipId and cacheId set
    std::optional<razad::ConversionWarning> warning;
};

// Parses the definition; a part that does not parse gives the workbook-level
// dropped-object warning instead. The caller adds recordsPath and recordsXML.
PivotCacheRead readPivotCacheDefinition(razad::ByteView part, const std::string& partPath,
                                        const std::string& relationshipId, std::int64_t cacheId);

}  // namespace sheetxlsx
