#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The criteria of an auto-filter's columns and the state of a sort, as the
// worksheet and table parts of an xlsx package write them. Plain values;
// doubles compare as numbers, enumerations keep the file's attribute words.
namespace razad {

// top10
struct RankFilter {
    bool top = true;
    bool percent = false;
    double count = 0;                // items, or a percentage
    std::optional<double> boundary;  // the cut-off computed when applied
    bool operator==(const RankFilter&) const = default;
};

// dynamicFilter
struct DynamicFilter {
    enum class Kind {
        null, aboveAverage, belowAverage, tomorrow, today, yesterday, nextWeek, thisWeek, lastWeek,
        nextMonth, thisMonth, lastMonth, nextQuarter, thisQuarter, lastQuarter, nextYear, thisYear, lastYear,
        yearToDate, quarter1, quarter2, quarter3, quarter4, month1, month2, month3, month4, month5, month6,
        month7, month8, month9, month10, month11, month12,
    };

    Kind kind = Kind::null;
    std::optional<double> value;
    std::optional<double> maxValue;
    std::optional<std::string> valueISO;
    std::optional<std::string> maxValueISO;
    bool operator==(const DynamicFilter&) const = default;
};

// colorFilter
struct ColorFilter {
    std::optional<std::int64_t> differentialStyleID;
    bool byCellColor = true;  // the fill colour rather than the font colour
    bool operator==(const ColorFilter&) const = default;
};

// iconFilter
struct IconFilter {
    std::string iconSet;
    std::optional<std::int64_t> iconID;
    bool operator==(const IconFilter&) const = default;
};

// dateGroupItem
struct DateGroup {
    enum class Grouping { year, month, day, hour, minute, second };

    Grouping grouping = Grouping::year;
    std::int64_t year = 0;
    std::optional<std::int64_t> month;
    std::optional<std::int64_t> day;
    std::optional<std::int64_t> hour;
    std::optional<std::int64_t> minute;
    std::optional<std::int64_t> second;
    bool operator==(const DateGroup&) const = default;
};

// customFilter
struct FilterCondition {
    enum class Comparison { equal, notEqual, greaterThan, greaterThanOrEqual, lessThan, lessThanOrEqual };

    Comparison comparison = Comparison::equal;
    std::string value;  // compared as the file stores it, as text
    bool operator==(const FilterCondition&) const = default;
};

// filterColumn: the criteria of one column of the filtered range.
struct FilterColumn {
    std::int64_t columnOffset = 0;  // 0 for the range's first column
    std::vector<std::string> values;
    bool includesBlanks = false;
    std::vector<DateGroup> dateGroups;
    std::optional<std::string> calendarType;
    std::vector<FilterCondition> conditions;
    bool matchesAllConditions = false;  // AND rather than OR
    std::optional<RankFilter> rank;
    std::optional<DynamicFilter> dynamicFilter;
    std::optional<ColorFilter> colorFilter;
    std::optional<IconFilter> iconFilter;
    bool buttonHidden = false;
    bool buttonShown = true;

    // How many kinds of criterion the column holds, 0 to 6: the values, blanks
    // and date groups count as one (one filters element), then the
    // conditions, rank, dynamic, colour and icon filters one each. A file's
    // column carries one kind; writers keep the first.
    int criterionCount() const;
    bool operator==(const FilterColumn&) const = default;
};

// sortCondition
struct SortCondition {
    CellRange range;  // the key range
    bool descending = false;
    bool operator==(const SortCondition&) const = default;
};

// sortState
struct SortState {
    CellRange range;
    std::vector<SortCondition> conditions;  // in priority order
    bool caseSensitive = false;
    bool byColumn = false;  // left to right across columns
    bool operator==(const SortState&) const = default;
};

template <>
struct EnumNames<DynamicFilter::Kind> {
    static constexpr std::array<std::string_view, 35> values{
        "null",        "aboveAverage", "belowAverage", "tomorrow",    "today",     "yesterday", "nextWeek",
        "thisWeek",    "lastWeek",     "nextMonth",    "thisMonth",   "lastMonth", "nextQuarter", "thisQuarter",
        "lastQuarter", "nextYear",     "thisYear",     "lastYear",    "yearToDate", "Q1",        "Q2",
        "Q3",          "Q4",           "M1",           "M2",          "M3",        "M4",        "M5",
        "M6",          "M7",           "M8",           "M9",          "M10",       "M11",       "M12",
    };
};
template <>
struct EnumNames<DateGroup::Grouping> {
    static constexpr std::array<std::string_view, 6> values{"year", "month", "day", "hour", "minute", "second"};
};
template <>
struct EnumNames<FilterCondition::Comparison> {
    static constexpr std::array<std::string_view, 6> values{"equal",    "notEqual",        "greaterThan",
                                                            "greaterThanOrEqual", "lessThan", "lessThanOrEqual"};
};

}  // namespace razad

RAZAD_DECLARE_HASH(RankFilter)
RAZAD_DECLARE_HASH(DynamicFilter)
RAZAD_DECLARE_HASH(ColorFilter)
RAZAD_DECLARE_HASH(IconFilter)
RAZAD_DECLARE_HASH(DateGroup)
RAZAD_DECLARE_HASH(FilterCondition)
RAZAD_DECLARE_HASH(FilterColumn)
RAZAD_DECLARE_HASH(SortCondition)
RAZAD_DECLARE_HASH(SortState)
