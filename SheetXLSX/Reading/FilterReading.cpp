/*
 * Turns the attributes of auto-filter and sort elements into the records of the razad model. A
 * filter column is built in steps: filterColumnFromAttributes starts it, then
 * readFilterColumnChild is called with that same column for each child element, so a container's
 * flags and its items' values meet in one record. Nothing is remembered between calls, so the
 * caller must hold the open column. Absent or unreadable attributes lead to a default, an empty
 * optional or a skipped element, not to an error.
 */
#include "SheetXLSX/Reading/FilterReading.h"

#include "SheetXLSX/Reading/AttributeReading.h"

namespace sheetxlsx {

using razad::CellRange;
using razad::FilterColumn;
using razad::XMLAttributes;

FilterColumn filterColumnFromAttributes(const XMLAttributes& attributes) {
    FilterColumn column;
    column.columnOffset = parseInteger(attributes.get("colId")).value_or(0);
    column.buttonHidden = isTrueAttribute(attributes.get("hiddenButton"));
    column.buttonShown = isNotFalseAttribute(attributes.get("showButton"));
    return column;
}

namespace {
// Copies the view into a string the record owns, and keeps an absent attribute (none) apart from
// an empty one ("").
std::optional<std::string> text(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}
}  // namespace

// The result tells whether the name was recognised, not whether anything was stored: an element
// dropped for lack of a needed attribute still gives true.
bool readFilterColumnChild(FilterColumn& column, std::string_view name, const XMLAttributes& attributes) {
    if (name == "filters") {
        column.includesBlanks = isTrueAttribute(attributes.get("blank"));
        column.calendarType = text(attributes.get("calendarType"));
    } else if (name == "filter") {
        // Without "val" nothing is added, while val="" adds an empty string.
        if (const auto val = attributes.get("val")) column.values.emplace_back(*val);
    } else if (name == "dateGroupItem") {
        const auto year = parseInteger(attributes.get("year"));
        const auto grouping = token<razad::DateGroup::Grouping>(attributes.get("dateTimeGrouping"));
        // Year and grouping are both required. Leaving before the group is built means no
        // half-filled group reaches the column.
        if (!year || !grouping) return true;
        razad::DateGroup group;
        group.grouping = *grouping;
        group.year = *year;
        group.month = parseInteger(attributes.get("month"));
        group.day = parseInteger(attributes.get("day"));
        group.hour = parseInteger(attributes.get("hour"));
        group.minute = parseInteger(attributes.get("minute"));
        group.second = parseInteger(attributes.get("second"));
        column.dateGroups.push_back(group);
    } else if (name == "customFilters") {
        column.matchesAllConditions = isTrueAttribute(attributes.get("and"));
    } else if (name == "customFilter") {
        // A condition is added in every case, unlike a "filter" value: an absent or unknown
        // operator becomes equal, an absent "val" an empty string.
        column.conditions.push_back(razad::FilterCondition{
            token<razad::FilterCondition::Comparison>(attributes.get("operator"))
                .value_or(razad::FilterCondition::Comparison::equal),
            std::string(attributes.get("val").value_or(""))});
    } else if (name == "top10") {
        // Assigned, not appended, so a repeated element replaces the earlier one. With val="5" the
        // third member is 5.0, without a readable "val" it is 10.0; "filterVal" has no default and
        // may stay none.
        column.rank = razad::RankFilter{isNotFalseAttribute(attributes.get("top")),
                                        isTrueAttribute(attributes.get("percent")),
                                        parseDouble(attributes.get("val")).value_or(10.0),
                                        parseDouble(attributes.get("filterVal"))};
    } else if (name == "dynamicFilter") {
        // An absent type is looked up as the word "null". A type that is not a known token leaves
        // the column's dynamicFilter as it was.
        const auto kind = token<razad::DynamicFilter::Kind>(attributes.get("type").value_or("null"));
        if (!kind) return true;
        column.dynamicFilter = razad::DynamicFilter{*kind, parseDouble(attributes.get("val")),
                                                    parseDouble(attributes.get("maxVal")),
                                                    text(attributes.get("valIso")), text(attributes.get("maxValIso"))};
    } else if (name == "colorFilter") {
        column.colorFilter = razad::ColorFilter{parseInteger(attributes.get("dxfId")),
                                                isNotFalseAttribute(attributes.get("cellColor"))};
    } else if (name == "iconFilter") {
        column.iconFilter = razad::IconFilter{std::string(attributes.get("iconSet").value_or("3TrafficLights1")),
                                              parseInteger(attributes.get("iconId"))};
    } else {
        return false;
    }
    return true;
}

std::optional<razad::SortState> sortStateFromAttributes(const XMLAttributes& attributes) {
    const auto ref = attributes.get("ref");
    const auto range = ref ? CellRange::fromA1(*ref) : std::nullopt;
    if (!range) return std::nullopt;
    // The second member starts empty, as the element's own attributes have nothing to fill it
    // with.
    return razad::SortState{*range, {}, isTrueAttribute(attributes.get("caseSensitive")),
                            isTrueAttribute(attributes.get("columnSort"))};
}

std::optional<razad::SortCondition> sortConditionFromAttributes(const XMLAttributes& attributes) {
    const auto ref = attributes.get("ref");
    const auto range = ref ? CellRange::fromA1(*ref) : std::nullopt;
    // Same rule as for the sort state: without a readable range there is no condition.
    if (!range) return std::nullopt;
    return razad::SortCondition{*range, isTrueAttribute(attributes.get("descending"))};
}

}  // namespace sheetxlsx
