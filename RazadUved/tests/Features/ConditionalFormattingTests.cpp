/*
 * Checks the conditional formatting model: the formulas derived from text rules, the defaults set
 * by the rule factories, thresholds, colour scales, icon sets and data bars, equality and hashing,
 * the enumerations' text forms, and blocks built from a range list. Most tests build a value,
 * change one part and compare. A text rule keeps its kind, its text and a formula list side by
 * side, and textFormula rebuilds that list from the other two for a given cell.
 */
#include "RazadUved/Features/ConditionalFormatting.h"

#include <gtest/gtest.h>

using namespace razad;
using Rule = ConditionalFormattingRule;

namespace {

// Builds a rule with a text but no formula, since the public text factories would fill the formula
// in already.
Rule textRuleOf(Rule::Kind kind, std::optional<std::string> text) {
    Rule rule(kind, 1);
    rule.text = std::move(text);
    return rule;
}

}  // namespace

TEST(ConditionalFormatTextFormula, BuildsOneFormulaPerTextKind) {
    // The cell is the one named in the formula, and the text is UTF-8.
    struct Case {
        Rule::Kind kind;
        const char* text;
        const char* cell;
        const char* formula;
    };
    // LEFT and RIGHT take the number of characters a reader sees, not bytes: a flag followed by
    // "!" is nine bytes and counts 2, an e with a combining accent is three bytes and counts 1,
    // and a carriage return with its line feed counts 1, so "a\r\nb" gives 3. The count is taken
    // before quotes are doubled.
    const Case cases[] = {
        {Rule::Kind::containsText, "abc", "A1", "NOT(ISERROR(SEARCH(\"abc\",A1)))"},
        {Rule::Kind::notContainsText, "abc", "B3", "ISERROR(SEARCH(\"abc\",B3))"},
        {Rule::Kind::beginsWith, "abc", "A1", "LEFT(A1,3)=\"abc\""},
        {Rule::Kind::endsWith, "abc", "C2", "RIGHT(C2,3)=\"abc\""},
        {Rule::Kind::beginsWith, "", "A1", "LEFT(A1,0)=\"\""},
        // A quote counts once and is doubled in the literal.
        {Rule::Kind::beginsWith, "a\"b", "A1", "LEFT(A1,3)=\"a\"\"b\""},
        {Rule::Kind::containsText, "\"", "D4", "NOT(ISERROR(SEARCH(\"\"\"\",D4)))"},
        // User-perceived characters: e with a combining acute, a flag, a family emoji.
        {Rule::Kind::endsWith, "e\xcc\x81", "A1", "RIGHT(A1,1)=\"e\xcc\x81\""},
        {Rule::Kind::beginsWith, "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7!", "A1", "LEFT(A1,2)=\"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7!\""},
        {Rule::Kind::endsWith, "\xe4\xb8\xad\xe6\x96\x87", "AB100", "RIGHT(AB100,2)=\"\xe4\xb8\xad\xe6\x96\x87\""},
        {Rule::Kind::beginsWith, "a\r\nb", "A1", "LEFT(A1,3)=\"a\r\nb\""},
    };
    for (const auto& c : cases) {
        Rule rule = textRuleOf(c.kind, std::string(c.text));
        // Two stale formulas are put in first, so the comparison with a single formula shows that
        // the list is replaced and not added to.
        rule.formulas = {"OLD1", "OLD2"};
        rule.textFormula(c.cell);
        EXPECT_EQ(rule.formulas, std::vector<std::string>{c.formula}) << c.text;
    }
}

TEST(ConditionalFormatTextFormula, LeavesOtherRulesAlone) {
    // Without a text there is nothing to build from, so the existing formula has to survive. An
    // absent text differs from an empty one, which gives LEFT(A1,0)="" above.
    Rule noText = textRuleOf(Rule::Kind::containsText, std::nullopt);
    noText.formulas = {"KEEP"};
    noText.textFormula("A1");
    EXPECT_EQ(noText.formulas, std::vector<std::string>{"KEEP"});

    // A rule of a kind not based on text keeps its formula even though its text is set.
    Rule expression = textRuleOf(Rule::Kind::expression, std::string("abc"));
    expression.formulas = {"A1>0"};
    expression.textFormula("A1");
    EXPECT_EQ(expression.formulas, std::vector<std::string>{"A1>0"});

    // The kind decides, not the operator.
    Rule mixed = textRuleOf(Rule::Kind::endsWith, std::string("x"));
    // The operator says beginsWith, yet the result has to be RIGHT, as endsWith asks.
    mixed.ruleOperator = Rule::Operator::beginsWith;
    mixed.textFormula("A1");
    EXPECT_EQ(mixed.formulas, std::vector<std::string>{"RIGHT(A1,1)=\"x\""});
}

TEST(ConditionalFormatConstructors, SetTheirKindOperatorAndDefaults) {
    const DifferentialStyle red = DifferentialStyle::withColors(Color::rgb("FFFF0000"), std::nullopt);
    // The cell given to the factory ends up in the formula, so no separate call to textFormula is
    // needed.
    const Rule contains = Rule::containsTextRule("ok", red, "B2", 3);
    EXPECT_EQ(contains.kind, Rule::Kind::containsText);
    EXPECT_EQ(contains.ruleOperator, Rule::Operator::containsText);
    EXPECT_EQ(contains.text, "ok");
    EXPECT_EQ(contains.formulas, std::vector<std::string>{"NOT(ISERROR(SEARCH(\"ok\",B2)))"});
    EXPECT_EQ(contains.style, red);
    EXPECT_EQ(contains.priority, 3);
    // aboveAverage is the one flag here that starts true; code that builds a rule by hand must not
    // expect all flags to start false.
    EXPECT_TRUE(contains.aboveAverage);
    EXPECT_FALSE(contains.stopIfTrue || contains.bottom || contains.percent || contains.equalAverage);
    EXPECT_FALSE(contains.sourceStyleID || contains.extensionID || contains.rank || contains.timePeriod);

    EXPECT_EQ(Rule::beginsWithRule("a", red, "A1", 1).ruleOperator, Rule::Operator::beginsWith);
    EXPECT_EQ(Rule::endsWithRule("a", red, "A1", 1).kind, Rule::Kind::endsWith);

    // The two bounds become two formulas in the order given, while a single comparison such as
    // greaterThan has one.
    const Rule between = Rule::betweenRule("1", "10", red, 2);
    EXPECT_EQ(between.kind, Rule::Kind::cellIs);
    EXPECT_EQ(between.ruleOperator, Rule::Operator::between);
    EXPECT_EQ(between.formulas, (std::vector<std::string>{"1", "10"}));
    EXPECT_EQ(Rule::cellValueRule(Rule::Operator::greaterThan, "5", red, 1).formulas, std::vector<std::string>{"5"});
    // An expression rule leaves the operator unset, since the formula itself is the condition.
    EXPECT_FALSE(Rule::expressionRule("A1>1", red, 1).ruleOperator);

    const Rule top = Rule::top10Rule(5, red, true, true, 4);
    EXPECT_EQ(top.kind, Rule::Kind::top10);
    EXPECT_EQ(top.rank, 5);
    EXPECT_TRUE(top.bottom && top.percent);
    EXPECT_FALSE(Rule::aboveAverageRule(false, red, 1).aboveAverage);
    // The flag picks the kind: true asks for values that occur once, false for repeated ones.
    EXPECT_EQ(Rule::duplicatesRule(red, true, 1).kind, Rule::Kind::uniqueValues);
    EXPECT_EQ(Rule::duplicatesRule(red, false, 1).kind, Rule::Kind::duplicateValues);

    const Rule scale = Rule::colorScaleRule(ColorScale::twoColor(Color::rgb("FF000000"), Color::rgb("FFFFFFFF")), 1);
    EXPECT_EQ(scale.kind, Rule::Kind::colorScale);
    // A colour scale carries its colours in its own member, so the rule has no differential style.
    EXPECT_FALSE(scale.style);
    ASSERT_TRUE(scale.colorScale);
    // Two colours given without thresholds run from the lowest value to the highest.
    EXPECT_EQ(scale.colorScale->values, (std::vector<ConditionalValue>{ConditionalValue::min(), ConditionalValue::max()}));
    EXPECT_EQ(Rule::iconSetRule(IconSet("3Arrows"), 1).kind, Rule::Kind::iconSet);
}

TEST(ConditionalFormatThresholds, FactoriesAndScales) {
    // Numbers are kept as text, so 50 becomes "50" without decimals. Values are not clamped: a
    // percentile of -3 is held as "-3".
    EXPECT_EQ(ConditionalValue::percent(50), (ConditionalValue{ConditionalValue::Kind::percent, "50", true}));
    EXPECT_EQ(ConditionalValue::percentile(-3), (ConditionalValue{ConditionalValue::Kind::percentile, "-3", true}));
    EXPECT_EQ(ConditionalValue::number("1.5"), (ConditionalValue{ConditionalValue::Kind::num, "1.5", true}));
    // The lowest value needs no number, so its text is absent rather than empty.
    EXPECT_EQ(ConditionalValue::min(), (ConditionalValue{ConditionalValue::Kind::min, std::nullopt, true}));

    // The midpoint is taken over unchanged as the second of three thresholds, with its formula and
    // its false flag, and goes with the second colour.
    const ConditionalValue midpoint{ConditionalValue::Kind::formula, "$A$1", false};
    const ColorScale three =
        ColorScale::threeColor(Color::rgb("FF0000FF"), Color::theme(4, 0.5), Color::rgb("FFFF0000"), midpoint);
    ASSERT_EQ(three.values.size(), 3u);
    EXPECT_EQ(three.values[1], midpoint);
    EXPECT_EQ(three.colors[1], Color::theme(4, 0.5));

    // A set built from its name alone gets three thresholds, 0, 33 and 67 percent, whatever number
    // the name begins with. Code that needs other thresholds has to set them itself.
    const IconSet five("5Quarters");
    EXPECT_EQ(five.values, (std::vector<ConditionalValue>{ConditionalValue::percent(0), ConditionalValue::percent(33),
                                                          ConditionalValue::percent(67)}));
    EXPECT_TRUE(five.showsValue && five.percent);
    EXPECT_FALSE(five.reverse || five.customIcons);
}

TEST(ConditionalFormatDataBar, NeedsTheExtensionOnlyForX14Options) {
    // The base for the cases below: a gradient bar with no border, axis or direction set, which
    // the plain form can hold.
    const DataBar plain(Color::rgb("FF638EC6"), ConditionalValue::min(), ConditionalValue::max(), std::nullopt,
                        std::nullopt, true);
    EXPECT_TRUE(plain.gradient);
    EXPECT_FALSE(plain.needsExtension());
    // Each entry makes one change that has to be enough by itself. Setting an option counts even
    // when its value is the automatic colour, so presence decides. The lambdas capture nothing,
    // which lets them convert to function pointers.
    const std::vector<std::pair<const char*, void (*)(DataBar&)>> changes{
        {"negative colour", [](DataBar& b) { b.negativeColor = Color::rgb("FFFF0000"); }},
        {"axis colour", [](DataBar& b) { b.axisColor = Color::automatic(); }},
        {"axis position", [](DataBar& b) { b.axisPosition = DataBar::AxisPosition::none; }},
        {"direction", [](DataBar& b) { b.direction = DataBar::Direction::context; }},
        {"flat fill", [](DataBar& b) { b.gradient = false; }},
        {"border colour", [](DataBar& b) { b.borderColor = Color::indexed(8); }},
    };
    for (const auto& [what, change] : changes) {
        // A fresh copy per pass keeps an earlier change from answering for a later one.
        DataBar bar = plain;
        change(bar);
        EXPECT_TRUE(bar.needsExtension()) << what;
    }
    // Lengths, the hidden value and another minimum are changed together, and even all at once
    // they must not call for the extension.
    DataBar lengths = plain;
    lengths.minLength = 10;
    lengths.maxLength = 90;
    lengths.showsValue = false;
    lengths.minimum = ConditionalValue::number("0");
    EXPECT_FALSE(lengths.needsExtension());
}

TEST(ConditionalFormatEquality, IgnoresWhereARuleCameFrom) {
    Rule a = Rule::expressionRule("A1>0", std::nullopt, 1);
    Rule b = a;
    // These two fields are left out of both equality and the hash. The two have to agree, since
    // equal rules with different hashes would break unordered containers.
    b.sourceStyleID = 7;
    b.extensionID = "{00000000-0000-0000-0000-000000000001}";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Rule>{}(a), std::hash<Rule>{}(b));
    b.stopIfTrue = true;
    EXPECT_NE(a, b);
    Rule c = a;
    // A trailing empty formula counts, so lists of different length are different rules. The
    // differing hashes show that the formulas take part in the hash.
    c.formulas = {"A1>0", ""};
    EXPECT_NE(a, c);
    EXPECT_NE(std::hash<Rule>{}(a), std::hash<Rule>{}(c));
}

TEST(ConditionalFormatEnumerations, ExactTextAndDeclarationOrder) {
    // The counts and positions fix the declaration order, so adding, removing or moving a value
    // fails here.
    EXPECT_EQ(allCases<Rule::Kind>().size(), 18u);
    EXPECT_EQ(rawValue(Rule::Kind::notContainsText), "notContainsText");
    EXPECT_EQ(fromRawValue<Rule::Kind>("cellIs"), Rule::Kind::cellIs);
    // Text is matched exactly: a capital letter gives no value instead of a near match.
    EXPECT_EQ(fromRawValue<Rule::Kind>("CellIs"), std::nullopt);
    EXPECT_EQ(rawValue(allCases<Rule::Kind>().back()), "timePeriod");

    EXPECT_EQ(allCases<Rule::Operator>().size(), 12u);
    EXPECT_EQ(rawValue(allCases<Rule::Operator>()[4]), "greaterThanOrEqual");
    EXPECT_EQ(rawValue(allCases<Rule::Operator>()[5]), "greaterThan");
    EXPECT_EQ(fromRawValue<Rule::Operator>("notContains"), Rule::Operator::notContains);
    // The operator is spelled "notContains" and the rule kind "notContainsText"; neither
    // enumeration may accept the other's form.
    EXPECT_EQ(fromRawValue<Rule::Operator>("notContainsText"), std::nullopt);

    EXPECT_EQ(allCases<Rule::TimePeriod>().size(), 10u);
    EXPECT_EQ(fromRawValue<Rule::TimePeriod>("last7Days"), Rule::TimePeriod::last7Days);
    EXPECT_EQ(allCases<ConditionalValue::Kind>().size(), 6u);
    EXPECT_EQ(rawValue(ConditionalValue::Kind::percentile), "percentile");
    EXPECT_EQ(fromRawValue<DataBar::AxisPosition>("middle"), DataBar::AxisPosition::middle);
    EXPECT_EQ(fromRawValue<DataBar::Direction>("RightToLeft"), std::nullopt);
}

TEST(ConditionalFormatBlocks, ReadTheirSqref) {
    // A space separates the ranges, so this text gives the block A1:B2 and the single cell D4. D4
    // is row 4 and column 4, which is why the check below reads the same in either argument order.
    const auto two = ConditionalFormatting::fromSqref("A1:B2 D4", {Rule::expressionRule("TRUE", std::nullopt, 1)});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->ranges.ranges().size(), 2u);
    EXPECT_TRUE(two->ranges.contains(4, 4));
    EXPECT_FALSE(two->pivot);
    // One unreadable piece rejects the whole text, and the good range before it is not kept.
    EXPECT_FALSE(ConditionalFormatting::fromSqref("A1:B2 nope", {}));
    // A whole-column reference without row numbers is refused as well.
    EXPECT_FALSE(ConditionalFormatting::fromSqref("A:A", {}));
    // An empty text is valid and gives a block without ranges, unlike a text that cannot be read.
    // The third argument sets the pivot mark, which is false when left out.
    const auto empty = ConditionalFormatting::fromSqref("", {}, true);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ranges.empty());
    EXPECT_TRUE(empty->pivot);

    // Rules keep their order; priorities are not sorted.
    const Rule first = Rule::expressionRule("A", std::nullopt, 9), second = Rule::expressionRule("B", std::nullopt, 1);
    const auto ab = ConditionalFormatting::fromSqref("A1", {first, second});
    const auto ba = ConditionalFormatting::fromSqref("A1", {second, first});
    // The same two rules in another order make a different block, so a caller must not reorder
    // them and expect equality.
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab->rules[0].priority, 9);
}
