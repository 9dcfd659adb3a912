/*
 * Builds conditional formatting rules and the values they hold, and compares and hashes them. The
 * factories go through one long constructor that stores what it is given; each picks the kind and
 * fills only the fields that kind uses. Text rules also get a formula, made by textFormula from
 * the kind, the text and the first cell. Scales, bars and icon sets are attached after
 * construction. A ConditionalFormatting then joins a list of rules to the ranges parsed from a
 * reference string.
 */
#include "RazadUved/Features/ConditionalFormatting.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

namespace razad {

// The number is kept as decimal text, so percent(33) holds "33".
ConditionalValue ConditionalValue::percent(std::int64_t n) { return {Kind::percent, std::to_string(n), true}; }
ConditionalValue ConditionalValue::percentile(std::int64_t n) { return {Kind::percentile, std::to_string(n), true}; }
// The text is stored as given, with no check that it is a number.
ConditionalValue ConditionalValue::number(std::string text) { return {Kind::num, std::move(text), true}; }

// Values and colors are parallel lists: the color at a position belongs to the value at the same
// position, so both must have the same length and order.
ColorScale ColorScale::twoColor(Color minimum, Color maximum) {
    return {{ConditionalValue::min(), ConditionalValue::max()}, {std::move(minimum), std::move(maximum)}};
}

// The midpoint goes second in the values just as the middle color does in the colors; only this
// stop is the caller's choice, the outer two being the minimum and maximum.
ColorScale ColorScale::threeColor(Color minimum, Color middle, Color maximum, ConditionalValue midpoint) {
    return {{ConditionalValue::min(), std::move(midpoint), ConditionalValue::max()},
            {std::move(minimum), std::move(middle), std::move(maximum)}};
}

// Sets only what the basic bar has. The fields needsExtension looks at keep their declared
// defaults and are assigned afterwards by whoever wants them.
DataBar::DataBar(Color color, ConditionalValue minimum, ConditionalValue maximum,
                 std::optional<std::int64_t> minLength, std::optional<std::int64_t> maxLength, bool showsValue)
    : minimum(std::move(minimum)),
      maximum(std::move(maximum)),
      color(std::move(color)),
      minLength(minLength),
      maxLength(maxLength),
      showsValue(showsValue) {}

// The plain dataBar element of SpreadsheetML has no place for these settings. One of them being
// set is enough, and so is the gradient being switched off; the lengths and showsValue do not
// count.
bool DataBar::needsExtension() const {
    return negativeColor || axisColor || axisPosition || direction || !gradient || borderColor;
}

IconSet::IconSet(std::string name, std::vector<ConditionalValue> values, bool showsValue, bool percent, bool reverse)
    : name(std::move(name)), values(std::move(values)), showsValue(showsValue), percent(percent), reverse(reverse) {}

// Three thresholds whatever the name says: on cells running from 0 to 200 they fall at 0, 66 and
// 134. A set with another number of icons needs the constructor that takes the values.
IconSet::IconSet(std::string name)
    : IconSet(std::move(name), {ConditionalValue::percent(0), ConditionalValue::percent(33), ConditionalValue::percent(67)},
              true, true, false) {}

// Nothing here checks that the fields suit the kind; that is left to the caller. Most arguments
// are optional and several neighbours are bools, so the factories below pass std::nullopt and
// false merely to reach a later position.
ConditionalFormattingRule::ConditionalFormattingRule(
    Kind kind, std::int64_t priority, bool stopIfTrue, std::optional<DifferentialStyle> style,
    std::vector<std::string> formulas, std::optional<Operator> ruleOperator, std::optional<std::string> text,
    std::optional<TimePeriod> timePeriod, std::optional<std::int64_t> rank, bool bottom, bool percent, bool aboveAverage,
    bool equalAverage, std::optional<std::int64_t> standardDeviation, std::optional<ColorScale> colorScale,
    std::optional<DataBar> dataBar, std::optional<IconSet> iconSet)
    : kind(kind),
      priority(priority),
      stopIfTrue(stopIfTrue),
      style(std::move(style)),
      formulas(std::move(formulas)),
      ruleOperator(ruleOperator),
      text(std::move(text)),
      timePeriod(timePeriod),
      rank(rank),
      bottom(bottom),
      percent(percent),
      aboveAverage(aboveAverage),
      equalAverage(equalAverage),
      standardDeviation(standardDeviation),
      colorScale(std::move(colorScale)),
      dataBar(std::move(dataBar)),
      iconSet(std::move(iconSet)) {}

// Stores a single formula, so an operator with two bounds does not fit here; betweenRule stores
// the pair.
ConditionalFormattingRule ConditionalFormattingRule::cellValueRule(Operator op, std::string formula,
                                                                   std::optional<DifferentialStyle> style,
                                                                   std::int64_t priority) {
    return ConditionalFormattingRule(Kind::cellIs, priority, false, std::move(style), {std::move(formula)}, op);
}

ConditionalFormattingRule ConditionalFormattingRule::betweenRule(std::string formula1, std::string formula2,
                                                                 std::optional<DifferentialStyle> style,
                                                                 std::int64_t priority) {
    // The operator is fixed, and the order of the formulas is the order of the bounds as given.
    return ConditionalFormattingRule(Kind::cellIs, priority, false, std::move(style),
                                     {std::move(formula1), std::move(formula2)}, Operator::between);
}

ConditionalFormattingRule ConditionalFormattingRule::expressionRule(std::string formula,
                                                                    std::optional<DifferentialStyle> style,
                                                                    std::int64_t priority) {
    return ConditionalFormattingRule(Kind::expression, priority, false, std::move(style), {std::move(formula)});
}

ConditionalFormattingRule ConditionalFormattingRule::textRule(Kind kind, Operator op, std::string text,
                                                              std::optional<DifferentialStyle> style,
                                                              std::string_view firstCell, std::int64_t priority) {
    // The rule keeps the text raw; quoting happens only inside the formula. The formula list
    // starts empty and must be filled after construction, since textFormula reads the kind and
    // text from the rule itself.
    ConditionalFormattingRule rule(kind, priority, false, std::move(style), {}, op, std::move(text));
    rule.textFormula(firstCell);
    return rule;
}

ConditionalFormattingRule ConditionalFormattingRule::containsTextRule(std::string text,
                                                                      std::optional<DifferentialStyle> style,
                                                                      std::string_view firstCell,
                                                                      std::int64_t priority) {
    return textRule(Kind::containsText, Operator::containsText, std::move(text), std::move(style), firstCell, priority);
}

ConditionalFormattingRule ConditionalFormattingRule::beginsWithRule(std::string text,
                                                                    std::optional<DifferentialStyle> style,
                                                                    std::string_view firstCell, std::int64_t priority) {
    return textRule(Kind::beginsWith, Operator::beginsWith, std::move(text), std::move(style), firstCell, priority);
}

ConditionalFormattingRule ConditionalFormattingRule::endsWithRule(std::string text,
                                                                  std::optional<DifferentialStyle> style,
                                                                  std::string_view firstCell, std::int64_t priority) {
    return textRule(Kind::endsWith, Operator::endsWith, std::move(text), std::move(style), firstCell, priority);
}

// The kind is top10 for every rank and direction: rank 5 with bottom and percent set means the
// lowest 5 percent, not the lowest five cells.
ConditionalFormattingRule ConditionalFormattingRule::top10Rule(std::int64_t rank,
                                                               std::optional<DifferentialStyle> style, bool bottom,
                                                               bool percent, std::int64_t priority) {
    return ConditionalFormattingRule(Kind::top10, priority, false, std::move(style), {}, std::nullopt, std::nullopt,
                                     std::nullopt, rank, bottom, percent);
}

ConditionalFormattingRule ConditionalFormattingRule::aboveAverageRule(bool above,
                                                                      std::optional<DifferentialStyle> style,
                                                                      std::int64_t priority) {
    // Below average is the same kind with the flag false. The two false values before it fill the
    // places of bottom and percent.
    return ConditionalFormattingRule(Kind::aboveAverage, priority, false, std::move(style), {}, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, false, false, above);
}

ConditionalFormattingRule ConditionalFormattingRule::duplicatesRule(std::optional<DifferentialStyle> style,
                                                                    bool unique, std::int64_t priority) {
    // Unique and duplicate are separate kinds rather than a flag, and neither needs a formula or
    // an operator.
    return ConditionalFormattingRule(unique ? Kind::uniqueValues : Kind::duplicateValues, priority, false,
                                     std::move(style));
}

// Takes no style, because the colors come from the scale. The scale is assigned afterwards, which
// spares listing the unused arguments before it; the bar and icon set factories do the same.
ConditionalFormattingRule ConditionalFormattingRule::colorScaleRule(ColorScale scale, std::int64_t priority) {
    ConditionalFormattingRule rule(Kind::colorScale, priority);
    rule.colorScale = std::move(scale);
    return rule;
}

ConditionalFormattingRule ConditionalFormattingRule::dataBarRule(DataBar bar, std::int64_t priority) {
    ConditionalFormattingRule rule(Kind::dataBar, priority);
    rule.dataBar = std::move(bar);
    return rule;
}

ConditionalFormattingRule ConditionalFormattingRule::iconSetRule(IconSet iconSet, std::int64_t priority) {
    ConditionalFormattingRule rule(Kind::iconSet, priority);
    rule.iconSet = std::move(iconSet);
    return rule;
}

// Replaces all formulas with the one that tests firstCell. It does not run by itself when the
// kind, text or first cell changes, so it has to be called again then. A rule without text, or of
// a kind not listed in the switch, keeps the formulas it has.
void ConditionalFormattingRule::textFormula(std::string_view firstCell) {
    if (!text) return;
    std::string quoted = "\"";
    for (char c : *text) {
        quoted += c;
        // A quote inside a formula string is written twice: say "hi" becomes "say ""hi""".
        if (c == '"') quoted += '"';
    }
    quoted += '"';
    const std::string cell(firstCell);
    std::string formula;
    switch (kind) {
    // SEARCH gives an error when the text is absent, so ISERROR alone means "does not contain" and
    // NOT turns it round.
    case Kind::containsText: formula = "NOT(ISERROR(SEARCH(" + quoted + "," + cell + ")))"; break;
    case Kind::notContainsText: formula = "ISERROR(SEARCH(" + quoted + "," + cell + "))"; break;
    case Kind::beginsWith:
        // The length is in graphemes, not bytes, so an accented letter stored as several bytes
        // counts once. "Total" with A1 gives LEFT(A1,5)="Total".
        formula = "LEFT(" + cell + "," + std::to_string(text::graphemeCount(*text)) + ")=" + quoted;
        break;
    case Kind::endsWith:
        formula = "RIGHT(" + cell + "," + std::to_string(text::graphemeCount(*text)) + ")=" + quoted;
        break;
    default: return;
    }
    formulas = {std::move(formula)};
}

// Written out field by field, so a new field is ignored until it is added here. Priority takes
// part: two rules that differ only in it are unequal.
bool ConditionalFormattingRule::operator==(const ConditionalFormattingRule& o) const {
    return kind == o.kind && priority == o.priority && stopIfTrue == o.stopIfTrue && style == o.style &&
           formulas == o.formulas && ruleOperator == o.ruleOperator && text == o.text && timePeriod == o.timePeriod &&
           rank == o.rank && bottom == o.bottom && percent == o.percent && aboveAverage == o.aboveAverage &&
           equalAverage == o.equalAverage && standardDeviation == o.standardDeviation &&
           colorScale == o.colorScale && dataBar == o.dataBar && iconSet == o.iconSet;
}

std::optional<ConditionalFormatting> ConditionalFormatting::fromSqref(std::string_view sqref,
                                                                      std::vector<ConditionalFormattingRule> rules,
                                                                      bool pivot) {
    // When the ranges do not parse, the result is nullopt and the rules passed in are lost with
    // it. The rules are not looked at, so an empty list is accepted.
    auto ranges = MultiCellRange::parseRanges(sqref);
    if (!ranges) return std::nullopt;
    return ConditionalFormatting{std::move(*ranges), std::move(rules), pivot};
}

}  // namespace razad

using razad::hashing::all;

std::size_t std::hash<razad::ConditionalValue>::operator()(const razad::ConditionalValue& v) const noexcept {
    return all(v.kind, v.value, v.greaterThanOrEqual);
}
std::size_t std::hash<razad::ColorScale>::operator()(const razad::ColorScale& s) const noexcept {
    return all(s.values, s.colors);
}
// Includes the extension settings, so bars that differ only in, say, axis color can hash apart.
std::size_t std::hash<razad::DataBar>::operator()(const razad::DataBar& b) const noexcept {
    return all(b.minimum, b.maximum, b.color, b.minLength, b.maxLength, b.showsValue, b.negativeColor, b.axisColor,
                  b.axisPosition, b.direction, b.gradient, b.borderColor);
}
std::size_t std::hash<razad::IconSet::Icon>::operator()(const razad::IconSet::Icon& i) const noexcept {
    return all(i.setName, i.index);
}
std::size_t std::hash<razad::IconSet>::operator()(const razad::IconSet& s) const noexcept {
    return all(s.name, s.values, s.showsValue, s.percent, s.reverse, s.customIcons);
}
// Covers the same fields as operator== above. Equal rules must hash alike, so a field may be
// hashed only if it is also compared.
std::size_t std::hash<razad::ConditionalFormattingRule>::operator()(
    const razad::ConditionalFormattingRule& r) const noexcept {
    return all(r.kind, r.priority, r.stopIfTrue, r.style, r.formulas, r.ruleOperator, r.text, r.timePeriod, r.rank,
                  r.bottom, r.percent, r.aboveAverage, r.equalAverage, r.standardDeviation, r.colorScale, r.dataBar,
                  r.iconSet);
}
// The order of the rules counts, as they are held in a vector.
std::size_t std::hash<razad::ConditionalFormatting>::operator()(const razad::ConditionalFormatting& f) const noexcept {
    return all(f.ranges, f.rules, f.pivot);
}
