/*
 * Pins down how scenario input cells are parsed, how a scenario list works out the ranges it
 * covers, and how it is searched and compared. A helper builds scenarios from A1 references and
 * the tests put them into lists; ranges set on a list replace those derived from its cells.
 */
#include "RazadUved/Features/Scenarios.h"

#include <gtest/gtest.h>

using namespace razad;

namespace {

Scenario scenario(std::string name, std::vector<const char*> cells) {
    Scenario s{std::move(name), {}, false, false, std::nullopt, std::nullopt};
    // The parse result is dereferenced unchecked, so callers must pass only valid single-cell
    // references.
    for (const char* cell : cells) s.cells.push_back(*Scenario::InputCell::fromReference(cell, "1"));
    return s;
}

}  // namespace

TEST(Scenarios, InputCellsReadA1References) {
    const auto lower = Scenario::InputCell::fromReference("$b$12", "7");
    ASSERT_TRUE(lower);
    // CellRef takes the row first: $b$12 is row 12, column 2, whatever the letter case or dollar
    // signs.
    EXPECT_EQ(lower->ref, (CellRef{12, 2}));
    EXPECT_EQ(lower->value, "7");
    EXPECT_FALSE(lower->deleted || lower->undone || lower->numberFormatID);
    EXPECT_TRUE(Scenario::InputCell::fromReference("XFD1048576", ""));
    for (const char* bad : {"A1048577", "", "A0", "1A", "A1:B2", "Sheet1!A1"})
        EXPECT_FALSE(Scenario::InputCell::fromReference(bad, "")) << bad;
}

TEST(Scenarios, EffectiveRangesCollectInputCellsUnlessStated) {
    ScenarioList list{scenario("Best", {"A1", "B2"}), scenario("Worst", {"A1"})};
    const MultiCellRange derived = list.effectiveRanges();
    // A1 is an input of both scenarios but appears once in the derived ranges.
    EXPECT_EQ(derived, *MultiCellRange::parseRanges("A1 B2"));
    EXPECT_TRUE(ScenarioList{scenario("Empty", {})}.effectiveRanges().empty());

    list.ranges = MultiCellRange::parseRanges("C3:D4");
    EXPECT_EQ(list.effectiveRanges(), *MultiCellRange::parseRanges("C3:D4"));
}

TEST(Scenarios, ListsAreCollectionsInFileOrder) {
    ScenarioList list;
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(list.current || list.shown || list.ranges);
    list.append(scenario("One", {"A1"}));
    list.append(scenario("Two", {"B1"}));
    list.append(scenario("One", {"C1"}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].name, "Two");
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Two", "One"}));

    ASSERT_TRUE(list.scenario("One"));
    // Two scenarios share this name; lookup returns the earlier one, whose cell is A1 and not C1.
    EXPECT_EQ(list.scenario("One")->cells[0].ref, (CellRef{1, 1}));
    EXPECT_FALSE(list.scenario("one"));
    EXPECT_FALSE(list.scenario("Three"));
}

TEST(Scenarios, EqualityCoversTheListAttributes) {
    const ScenarioList a{scenario("S", {"A1"})};
    ScenarioList b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ScenarioList>{}(a), std::hash<ScenarioList>{}(b));
    b.ranges = MultiCellRange::parseRanges("A1");
    EXPECT_NE(a, b);
    ScenarioList c = a;
    c[0].cells[0].undone = true;
    EXPECT_NE(a, c);
}
