/*
 * Counts the kinds of criterion in a filter column and defines the std::hash bodies for the filter
 * and sort records. Each hash passes all the fields of its record to hashing::all, matching the
 * defaulted operator==, so a new field should be added to its hash as well. Enumerations go in
 * through rawValue.
 */
#include "RazadUved/Sheet/FilterRecords.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

// Each group adds 0 or 1, however many entries it holds: two values, includesBlanks and a rank
// give 1 + 1 = 2. calendarType, matchesAllConditions and the button flags only qualify the column,
// so they add nothing.
int FilterColumn::criterionCount() const {
    return int(!values.empty() || includesBlanks || !dateGroups.empty()) + int(!conditions.empty()) +
           int(rank.has_value()) + int(dynamicFilter.has_value()) + int(colorFilter.has_value()) +
           int(iconFilter.has_value());
}

}  // namespace razad

namespace h = razad::hashing;
using razad::rawValue;

// count and boundary are doubles, for which 0.0 equals -0.0, so equal filters hash alike only if
// hashing::all treats those two the same.
std::size_t std::hash<razad::RankFilter>::operator()(const razad::RankFilter& v) const noexcept {
    return h::all(v.top, v.percent, v.count, v.boundary);
}
std::size_t std::hash<razad::DynamicFilter>::operator()(const razad::DynamicFilter& v) const noexcept {
    return h::all(rawValue(v.kind), v.value, v.maxValue, v.valueISO, v.maxValueISO);
}
std::size_t std::hash<razad::ColorFilter>::operator()(const razad::ColorFilter& v) const noexcept {
    return h::all(v.differentialStyleID, v.byCellColor);
}
std::size_t std::hash<razad::IconFilter>::operator()(const razad::IconFilter& v) const noexcept {
    return h::all(v.iconSet, v.iconID);
}
std::size_t std::hash<razad::DateGroup>::operator()(const razad::DateGroup& v) const noexcept {
    return h::all(rawValue(v.grouping), v.year, v.month, v.day, v.hour, v.minute, v.second);
}
std::size_t std::hash<razad::FilterCondition>::operator()(const razad::FilterCondition& v) const noexcept {
    return h::all(rawValue(v.comparison), v.value);
}
// The vectors compare element by element, so the same values in another order make a different
// column.
std::size_t std::hash<razad::FilterColumn>::operator()(const razad::FilterColumn& v) const noexcept {
    return h::all(v.columnOffset, v.values, v.includesBlanks, v.dateGroups, v.calendarType, v.conditions,
                  v.matchesAllConditions, v.rank, v.dynamicFilter, v.colorFilter, v.iconFilter, v.buttonHidden,
                  v.buttonShown);
}
std::size_t std::hash<razad::SortCondition>::operator()(const razad::SortCondition& v) const noexcept {
    return h::all(v.range, v.descending);
}
std::size_t std::hash<razad::SortState>::operator()(const razad::SortState& v) const noexcept {
    return h::all(v.range, v.conditions, v.caseSensitive, v.byColumn);
}
