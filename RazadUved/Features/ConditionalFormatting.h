#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The conditional formats of a worksheet as the xlsx vocabulary states them:
// blocks of rules over cell ranges, with their thresholds, colour scales, data
// bars and icon sets. The model holds, builds, compares and hashes rules; it
// does not apply them to cell values. Plain values; nothing here fails.
namespace razad {

// One threshold (the cfvo element).
struct ConditionalValue {
    enum class Kind { num, percent, max, min, formula, percentile };

    Kind kind = Kind::num;
    std::optional<std::string> value;  // a number, percentage, percentile or formula, as text
    bool greaterThanOrEqual = true;

    // {min or max, no value, greaterThanOrEqual}: the ends a data bar falls back to.
    static ConditionalValue min() { return {Kind::min, std::nullopt, true}; }
    static ConditionalValue max() { return {Kind::max, std::nullopt, true}; }
    // The decimal text of n ("50") with kind percent or percentile; text as given with kind num.
    static ConditionalValue percent(std::int64_t n);
    static ConditionalValue percentile(std::int64_t n);
    static ConditionalValue number(std::string text);

    bool operator==(const ConditionalValue&) const = default;
};

struct ColorScale {
    std::vector<ConditionalValue> values;  // from the low end of the scale
    std::vector<Color> colors;             // paired with values by position

    // [min, max] with the two colours.
    static ColorScale twoColor(Color minimum, Color maximum);
    // [min, midpoint, max]: the midpoint is kept as given.
    static ColorScale threeColor(Color minimum, Color middle, Color maximum, ConditionalValue midpoint);

    bool operator==(const ColorScale&) const = default;
};

struct DataBar {
    enum class AxisPosition { automatic, middle, none };
    enum class Direction { context, leftToRight, rightToLeft };

    ConditionalValue minimum;
    ConditionalValue maximum;
    Color color;
    std::optional<std::int64_t> minLength;
    std::optional<std::int64_t> maxLength;
    bool showsValue = true;
    // Options only the x14 extension can hold.
    std::optional<Color> negativeColor;
    std::optional<Color> axisColor;
    std::optional<AxisPosition> axisPosition;
    std::optional<Direction> direction;
    bool gradient = true;
    std::optional<Color> borderColor;

    // No x14 options, gradient on.
    DataBar(Color color, ConditionalValue minimum, ConditionalValue maximum, std::optional<std::int64_t> minLength,
            std::optional<std::int64_t> maxLength, bool showsValue);

    // Whether an x14 option is in use (a flat bar counts as one).
    bool needsExtension() const;

    bool operator==(const DataBar&) const = default;
};

struct IconSet {
    // One custom icon: the icon at `index` of the built-in set `setName`.
    struct Icon {
        std::string setName;
        std::int64_t index = 0;
        bool operator==(const Icon&) const = default;
    };

    std::string name;  // the built-in set ("3TrafficLights1"); not checked against any list
    std::vector<ConditionalValue> values;
    bool showsValue = true;
    bool percent = true;
    bool reverse = false;
    std::optional<std::vector<Icon>> customIcons;  // x14 only

    IconSet(std::string name, std::vector<ConditionalValue> values, bool showsValue, bool percent, bool reverse);
    // Thresholds 0, 33 and 67 percent whatever number of icons the name implies.
    explicit IconSet(std::string name);

    bool operator==(const IconSet&) const = default;
};

// One cfRule element.
struct ConditionalFormattingRule {
    enum class Kind {
        cellIs,
        expression,
        colorScale,
        dataBar,
        iconSet,
        top10,
        aboveAverage,
        uniqueValues,
        duplicateValues,
        containsText,
        notContainsText,
        beginsWith,
        endsWith,
        containsBlanks,
        notContainsBlanks,
        containsErrors,
        notContainsErrors,
        timePeriod,
    };
    enum class TimePeriod { today, yesterday, tomorrow, last7Days, thisMonth, lastMonth, nextMonth, thisWeek, lastWeek, nextWeek };
    enum class Operator {
        lessThan,
        lessThanOrEqual,
        equal,
        notEqual,
        greaterThanOrEqual,
        greaterThan,
        between,
        notBetween,
        containsText,
        notContains,
        beginsWith,
        endsWith,
    };

    Kind kind;
    std::int64_t priority;
    bool stopIfTrue = false;
    std::optional<DifferentialStyle> style;
    // Where the rule came from in a file read: its dxfId and its x14 link.
    // Neither takes part in equality or hashing.
    std::optional<std::int64_t> sourceStyleID;
    std::optional<std::string> extensionID;
    std::vector<std::string> formulas;  // without a leading "="
    std::optional<Operator> ruleOperator;
    std::optional<std::string> text;
    std::optional<TimePeriod> timePeriod;
    std::optional<std::int64_t> rank;
    bool bottom = false;
    bool percent = false;
    bool aboveAverage = true;
    bool equalAverage = false;
    std::optional<std::int64_t> standardDeviation;
    std::optional<ColorScale> colorScale;
    std::optional<DataBar> dataBar;
    std::optional<IconSet> iconSet;

    // Every field but sourceStyleID and extensionID, which start absent.
    ConditionalFormattingRule(Kind kind, std::int64_t priority, bool stopIfTrue = false,
                              std::optional<DifferentialStyle> style = std::nullopt,
                              std::vector<std::string> formulas = {}, std::optional<Operator> ruleOperator = std::nullopt,
                              std::optional<std::string> text = std::nullopt,
                              std::optional<TimePeriod> timePeriod = std::nullopt,
                              std::optional<std::int64_t> rank = std::nullopt, bool bottom = false, bool percent = false,
                              bool aboveAverage = true, bool equalAverage = false,
                              std::optional<std::int64_t> standardDeviation = std::nullopt,
                              std::optional<ColorScale> colorScale = std::nullopt,
                              std::optional<DataBar> dataBar = std::nullopt,
                              std::optional<IconSet> iconSet = std::nullopt);

    static ConditionalFormattingRule cellValueRule(Operator op, std::string formula,
                                                   std::optional<DifferentialStyle> style, std::int64_t priority);
    static ConditionalFormattingRule betweenRule(std::string formula1, std::string formula2,
                                                 std::optional<DifferentialStyle> style, std::int64_t priority);
    static ConditionalFormattingRule expressionRule(std::string formula, std::optional<DifferentialStyle> style,
                                                    std::int64_t priority);
    // The text rules take the first cell of their range as relative A1 text ("B3").
    static ConditionalFormattingRule textRule(Kind kind, Operator op, std::string text,
                                              std::optional<DifferentialStyle> style, std::string_view firstCell,
                                              std::int64_t priority);
    static ConditionalFormattingRule containsTextRule(std::string text, std::optional<DifferentialStyle> style,
                                                      std::string_view firstCell, std::int64_t priority);
    static ConditionalFormattingRule beginsWithRule(std::string text, std::optional<DifferentialStyle> style,
                                                    std::string_view firstCell, std::int64_t priority);
    static ConditionalFormattingRule endsWithRule(std::string text, std::optional<DifferentialStyle> style,
                                                  std::string_view firstCell, std::int64_t priority);
    static ConditionalFormattingRule top10Rule(std::int64_t rank, std::optional<DifferentialStyle> style, bool bottom,
                                               bool percent, std::int64_t priority);
    static ConditionalFormattingRule aboveAverageRule(bool above, std::optional<DifferentialStyle> style,
                                                      std::int64_t priority);
    // uniqueValues when `unique`, else duplicateValues.
    static ConditionalFormattingRule duplicatesRule(std::optional<DifferentialStyle> style, bool unique,
                                                    std::int64_t priority);
    static ConditionalFormattingRule colorScaleRule(ColorScale scale, std::int64_t priority);
    static ConditionalFormattingRule dataBarRule(DataBar bar, std::int64_t priority);
    static ConditionalFormattingRule iconSetRule(IconSet iconSet, std::int64_t priority);

    // Rewrites `formulas` of a text rule (containsText, notContainsText,
    // beginsWith, endsWith; chosen by kind, not operator) as the one formula
    // that tests the first cell for `text`; the length counts user-perceived
    // characters. Does nothing when `text` is absent or the kind is another.
    void textFormula(std::string_view firstCell);

    // Every field but sourceStyleID and extensionID.
    bool operator==(const ConditionalFormattingRule& other) const;
};

// One conditionalFormatting element: rules in stored order over a set of ranges.
// Priorities are kept as given, never sorted or renumbered.
struct ConditionalFormatting {
    MultiCellRange ranges;
    std::vector<ConditionalFormattingRule> rules;
    bool pivot = false;

    // Space-separated A1 ranges ("A1:B2 D4"); nullopt when a piece does not
    // read; "" gives a block without ranges.
    static std::optional<ConditionalFormatting> fromSqref(std::string_view sqref,
                                                          std::vector<ConditionalFormattingRule> rules,
                                                          bool pivot = false);

    bool operator==(const ConditionalFormatting&) const = default;
};

template <>
struct EnumNames<ConditionalValue::Kind> {
    static constexpr std::array<std::string_view, 6> values{"num", "percent", "max", "min", "formula", "percentile"};
};
template <>
struct EnumNames<DataBar::AxisPosition> {
    static constexpr std::array<std::string_view, 3> values{"automatic", "middle", "none"};
};
template <>
struct EnumNames<DataBar::Direction> {
    static constexpr std::array<std::string_view, 3> values{"context", "leftToRight", "rightToLeft"};
};
template <>
struct EnumNames<ConditionalFormattingRule::Kind> {
    static constexpr std::array<std::string_view, 18> values{
        "cellIs",        "expression",      "colorScale",     "dataBar",        "iconSet",
        "top10",         "aboveAverage",    "uniqueValues",   "duplicateValues", "containsText",
        "notContainsText", "beginsWith",    "endsWith",       "containsBlanks", "notContainsBlanks",
        "containsErrors", "notContainsErrors", "timePeriod"};
};
template <>
struct EnumNames<ConditionalFormattingRule::TimePeriod> {
    static constexpr std::array<std::string_view, 10> values{"today",     "yesterday", "tomorrow", "last7Days",
                                                             "thisMonth", "lastMonth", "nextMonth", "thisWeek",
                                                             "lastWeek",  "nextWeek"};
};
template <>
struct EnumNames<ConditionalFormattingRule::Operator> {
    static constexpr std::array<std::string_view, 12> values{
        "lessThan",    "lessThanOrEqual", "equal",        "notEqual",    "greaterThanOrEqual", "greaterThan",
        "between",     "notBetween",      "containsText", "notContains", "beginsWith",         "endsWith"};
};

}  // namespace razad

template <>
struct std::hash<razad::ConditionalValue> {
    std::size_t operator()(const razad::ConditionalValue& v) const noexcept;
};
template <>
struct std::hash<razad::ColorScale> {
    std::size_t operator()(const razad::ColorScale& s) const noexcept;
};
template <>
struct std::hash<razad::DataBar> {
    std::size_t operator()(const razad::DataBar& b) const noexcept;
};
template <>
struct std::hash<razad::IconSet::Icon> {
    std::size_t operator()(const razad::IconSet::Icon& i) const noexcept;
};
template <>
struct std::hash<razad::IconSet> {
    std::size_t operator()(const razad::IconSet& s) const noexcept;
};
template <>
struct std::hash<razad::ConditionalFormattingRule> {
    std::size_t operator()(const razad::ConditionalFormattingRule& r) const noexcept;
};
template <>
struct std::hash<razad::ConditionalFormatting> {
    std::size_t operator()(const razad::ConditionalFormatting& f) const noexcept;
};
