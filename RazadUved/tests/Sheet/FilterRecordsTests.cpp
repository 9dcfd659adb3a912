// Auto-filter criteria and sort states.
#include "RazadUved/Sheet/FilterRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace razad;

// Checks the filter and sort records: how many criteria a column counts, which words its
// enumerations read and write, and how the records compare and hash. The words matter in both
// directions, since a value has to be written with the same spelling it is read from. Equality
// follows the numbers and the order of lists, and equal records must hash alike.
TEST(FilterRecords, CriterionCount) {
    FilterColumn nothing;
    EXPECT_EQ(nothing.criterionCount(), 0);
    FilterColumn onlyButton;
    // A hidden button and a calendar type are settings of the column and filter nothing by
    // themselves, so the count stays 0.
    onlyButton.buttonHidden = true;
    onlyButton.calendarType = "gregorian";
    EXPECT_EQ(onlyButton.criterionCount(), 0);

    // Values, the blanks flag and date groups together make up one criterion, however many of them
    // are set.
    FilterColumn filters;
    filters.values = {"North"};
    filters.includesBlanks = true;
    filters.dateGroups = {
        DateGroup{DateGroup::Grouping::month, 2024, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(filters.criterionCount(), 1);
    // Conditions are a criterion of their own, which takes the count from 1 to 2.
    filters.conditions = {{FilterCondition::Comparison::greaterThan, "5"}};
    EXPECT_EQ(filters.criterionCount(), 2);

    // Starting from the two criteria above, rank, dynamic, colour and icon filters add one each: 2
    // + 4 = 6.
    FilterColumn every = filters;
    every.rank = RankFilter{true, false, 10, std::nullopt};
    every.dynamicFilter =
        DynamicFilter{DynamicFilter::Kind::today, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    every.colorFilter = ColorFilter{3, true};
    every.iconFilter = IconFilter{"3Arrows", 1};
    EXPECT_EQ(every.criterionCount(), 6);

    // The blanks flag is enough for the values criterion even when no value is listed.
    FilterColumn blanks;
    blanks.includesBlanks = true;
    EXPECT_EQ(blanks.criterionCount(), 1);
}

TEST(FilterRecords, DynamicFilterKinds) {
    const std::vector<std::string_view> words{
        "null",      "aboveAverage", "belowAverage", "tomorrow",    "today",       "yesterday", "nextWeek",
        "thisWeek",  "lastWeek",     "nextMonth",    "thisMonth",   "lastMonth",   "nextQuarter", "thisQuarter",
        "lastQuarter", "nextYear",   "thisYear",     "lastYear",    "yearToDate",  "Q1",        "Q2",
        "Q3",        "Q4",           "M1",           "M2",          "M3",          "M4",        "M5",
        "M6",        "M7",           "M8",           "M9",          "M10",         "M11",       "M12"};
    // The words are matched to the kinds by position, so reordering the enumeration fails this
    // test even if each word still converts correctly.
    const auto kinds = allCases<DynamicFilter::Kind>();
    // This has to stop the test on a mismatch, because the loop indexes `kinds` by the length of
    // `words`.
    ASSERT_EQ(kinds.size(), 35u);
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(rawValue(kinds[i]), words[i]);
        EXPECT_EQ(fromRawValue<DynamicFilter::Kind>(words[i]), kinds[i]) << words[i];
    }
    // For quarters and months the enumerator's name differs from its word. The list below makes
    // sure that the names, and the words in another case, are not accepted.
    EXPECT_EQ(fromRawValue<DynamicFilter::Kind>("Q1"), DynamicFilter::Kind::quarter1);
    EXPECT_EQ(fromRawValue<DynamicFilter::Kind>("M12"), DynamicFilter::Kind::month12);
    for (const char* bad : {"quarter1", "m1", "month1", "Today", "q1"})
        EXPECT_FALSE(fromRawValue<DynamicFilter::Kind>(bad)) << bad;
}

TEST(FilterRecords, OtherWords) {
    EXPECT_EQ(allCases<DateGroup::Grouping>().size(), 6u);
    EXPECT_EQ(fromRawValue<DateGroup::Grouping>("minute"), DateGroup::Grouping::minute);
    EXPECT_EQ(rawValue(FilterCondition::Comparison::greaterThanOrEqual), "greaterThanOrEqual");
    EXPECT_FALSE(fromRawValue<FilterCondition::Comparison>("Equal"));
}

TEST(FilterRecords, EqualityAndHashing) {
    const RankFilter nan{true, false, std::nan(""), std::nullopt};
    // Fields compare as floating-point numbers do, so a record holding NaN is not equal even to
    // itself. A shortcut that treats the same object as equal would break this.
    EXPECT_NE(nan, nan);
    const RankFilter zero{true, false, 5, 0.0};
    const RankFilter minusZero{true, false, 5, -0.0};
    EXPECT_EQ(zero, minusZero);
    // The two zeros compare equal but differ in their bits, so a hash taken from the raw bits
    // would put equal records in different buckets.
    EXPECT_EQ(std::hash<RankFilter>{}(zero), std::hash<RankFilter>{}(minusZero));

    const CellRange a1 = *CellRange::fromReference("A1:A9");
    const CellRange qualified = *CellRange::fromReference("Data!A1:A9");
    // The sheet qualifier is part of a range's identity, even when the cells are the same.
    EXPECT_NE((SortCondition{a1, false}), (SortCondition{qualified, false}));
    const SortState state{a1, {{a1, true}}, false, false};
    SortState same = state;
    EXPECT_EQ(std::hash<SortState>{}(state), std::hash<SortState>{}(same));
    same.conditions.push_back({a1, false});
    EXPECT_NE(state, same);

    FilterColumn c1, c2;
    c1.values = {"a", "b"};
    c2.values = {"b", "a"};
    EXPECT_NE(c1, c2);  // lists keep their order
    c2.values = c1.values;
    // Both columns now hold the lists in the same order, so they are equal and their hashes have
    // to match.
    EXPECT_EQ(std::hash<FilterColumn>{}(c1), std::hash<FilterColumn>{}(c2));
}
