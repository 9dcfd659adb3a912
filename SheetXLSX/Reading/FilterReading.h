#pragma once

#include "RazadUved/Sheet/FilterRecords.h"
#include "RazadUved/XML/XMLAttributes.h"

#include <optional>
#include <string_view>

// The filter columns and sort states that worksheets and table parts share.
namespace sheetxlsx {

// A "filterColumn" element: its offset and button flags, no criteria yet.
razad::FilterColumn filterColumnFromAttributes(const razad::XMLAttributes& attributes);

// Applies one child of an open filter column ("filters", "filter",
// "dateGroupItem", "customFilters", "customFilter", "top10",
// "dynamicFilter", "colorFilter", "iconFilter"); false for any other name.
bool readFilterColumnChild(razad::FilterColumn& column, std::string_view name,
                           const razad::XMLAttributes& attributes);

// A "sortState" (none when its "ref" is not a range) and a "sortCondition".
std::optional<razad::SortState> sortStateFromAttributes(const razad::XMLAttributes& attributes);
std::optional<razad::SortCondition> sortConditionFromAttributes(const razad::XMLAttributes& attributes);

}  // namespace sheetxlsx
