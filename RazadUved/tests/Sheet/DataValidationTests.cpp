// Data validation records and the literal lists of list validations.
#include "RazadUved/Sheet/DataValidation.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace razad;

namespace {

using Items = std::vector<std::string>;

// Covers how list items become one quoted, comma-joined formula and come back from it, which lists
// are refused, and how the records compare and hash. This helper serves the reading side: it puts
// any text straight into a validation as its formula, so `listItems()` can be tried on text that
// `listFormula` would not produce. `listFormula` and the overload taking items cover the writing
// side, and both give back an optional that is empty when the list can't be written.
DataValidation listOf(std::string formula) {
    return DataValidation::listValidation(std::move(formula), MultiCellRange(), true, true);
}

}  // namespace

TEST(DataValidation, ListFormulaRoundTripsEveryAcceptedList) {
    // Pieces with spaces, non-ASCII letters, marks and emoji; some lists are
    // refused (commas, quotes, too long) and are checked to stay refused.
    const std::vector<std::string> pieces{"",           "Yes", " no ", "é", "e\u0301", "東京",
                                          "\U0001F600", "a;b", "'",    ",", "\"",      std::string(40, 'x')};
    // The fixed seed repeats the same lists on every run with one standard library. The
    // distributions may map the engine's numbers differently in another library, so the checks
    // rely on no particular list.
    std::mt19937 random(7);
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        // Zero to twelve items, each starting as an empty string. An item that then draws zero
        // pieces stays empty, so empty items are covered in every position.
        Items items(std::size_t(std::uniform_int_distribution<int>(0, 12)(random)));
        for (auto& item : items) {
            const int parts = std::uniform_int_distribution<int>(0, 3)(random);
            for (int p = 0; p < parts; ++p)
                item += pieces[std::size_t(std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(random))];
        }
        const auto formula = DataValidation::listFormula(items);
        // A comma would split an item in two on reading and a double quote would clash with the
        // enclosing quotes, so one such item refuses the whole list. An empty list is refused as
        // well.
        const bool refusable = items.empty() || std::any_of(items.begin(), items.end(), [](const std::string& i) {
            return i.find_first_of(",\"") != std::string::npos;
        });
        // Only this direction is asserted. A list that passes the test above may still be refused
        // for its length, for instance when several 40-character pieces are joined.
        if (refusable) {
            EXPECT_FALSE(formula);
        }
        if (!formula) continue;
        ++accepted;
        EXPECT_EQ(listOf(*formula).listItems(), items) << *formula;
        // The overload taking items returns an optional, unlike the one taking formula text, so it
        // has to be checked before it is dereferenced.
        const auto validation = DataValidation::listValidation(items, MultiCellRange(), false, false);
        ASSERT_TRUE(validation);
        EXPECT_EQ(validation->listItems(), items);
    }
    // Refused lists skip the round trip, so without this floor the test could pass having compared
    // almost nothing.
    EXPECT_GT(accepted, 500);
}

// The limit is 255 characters including the commas between items but not the two enclosing quotes.
// That is why the accepted formula below is 257 long.
TEST(DataValidation, TheLimitCountsCharactersOfTheJoinedText) {
    const Items exact{std::string(127, 'a'), std::string(127, 'b')};  // 127 + 1 + 127
    const auto formula = DataValidation::listFormula(exact);
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->size(), 257u);
    // One more letter gives 128 + 1 + 127 = 256, the first length refused.
    EXPECT_FALSE(DataValidation::listFormula({std::string(128, 'a'), std::string(127, 'b')}));

    // A letter and its combining mark count once.
    std::string marked;
    // Each turn adds two code points in three bytes but one counted character. The result is 765
    // bytes long and still exactly at the limit of 255, so counting bytes or code points would
    // refuse it.
    for (int i = 0; i < 255; ++i) marked += "e\u0301";
    EXPECT_TRUE(DataValidation::listFormula({marked}));
    EXPECT_FALSE(DataValidation::listFormula({marked + "x"}));
}

TEST(DataValidation, FormulaAndItemsEdgeCases) {
    EXPECT_EQ(DataValidation::listFormula({"Yes", "No"}), "\"Yes,No\"");
    EXPECT_EQ(DataValidation::listFormula({"a", "", "b"}), "\"a,,b\"");
    // Empty pieces between commas are kept as items, so positions in the list do not shift.
    EXPECT_EQ(listOf("\"a,,b\"").listItems(), (Items{"a", "", "b"}));
    // An empty list has no text of its own: two bare quotes already stand for a list of one empty
    // item, as checked further down.
    EXPECT_FALSE(DataValidation::listFormula({}));
    EXPECT_FALSE(DataValidation::listFormula({"a,b"}));
    EXPECT_FALSE(DataValidation::listFormula({"say \"hi\""}));
    EXPECT_FALSE(DataValidation::listValidation(Items{}, MultiCellRange(), true, true));

    EXPECT_EQ(listOf("\"\"").listItems(), (Items{""}));
    // A single quote mark can't serve as both the opening and the closing one, so this is not a
    // literal list.
    EXPECT_FALSE(listOf("\"").listItems());
    // A reference to cells is a valid source for a list, but its items are not in the text, so the
    // result is absent rather than empty.
    EXPECT_FALSE(listOf("$A$1:$A$3").listItems());
    // Spaces after a comma belong to the item and are not trimmed.
    EXPECT_EQ(listOf("\"a, b\"").listItems(), (Items{"a", " b"}));
    EXPECT_EQ(listOf("\"a\"\"b\"").listItems(), (Items{"a\"\"b"}));  // doubled quotes stay
    DataValidation whole = listOf("\"1,2\"");
    // The text would read as a list of two, but `listItems()` also looks at the kind and answers
    // only for list validations.
    whole.kind = DataValidation::Kind::whole;
    EXPECT_FALSE(whole.listItems());
    DataValidation noFormula = listOf("x");
    noFormula.formula1.reset();
    EXPECT_FALSE(noFormula.listItems());
}

TEST(DataValidation, ListValidationFields) {
    const auto ranges = *MultiCellRange::parseRanges("A1:A9 C1");
    // The third argument ends up in `allowsBlank`. The fourth decides whether an error style is
    // set: false leaves it absent, true gives `stop` and turns the error message on.
    const auto quiet = DataValidation::listValidation("$B$1:$B$4", ranges, true, false);
    EXPECT_EQ(quiet.kind, DataValidation::Kind::list);
    EXPECT_EQ(quiet.formula1, "$B$1:$B$4");
    EXPECT_EQ(quiet.ranges, ranges);
    EXPECT_FALSE(quiet.errorStyle);
    EXPECT_FALSE(quiet.formula2);
    EXPECT_FALSE(quiet.op);
    EXPECT_TRUE(quiet.allowsBlank);
    EXPECT_FALSE(quiet.hidesDropDown);
    EXPECT_FALSE(quiet.showsInputMessage);
    EXPECT_FALSE(quiet.prompt);
    const auto strict = DataValidation::listValidation("$B$1:$B$4", ranges, false, true);
    EXPECT_EQ(strict.errorStyle, DataValidation::ErrorStyle::stop);
    EXPECT_TRUE(strict.showsErrorMessage);
}

TEST(DataValidation, WordsEqualityAndHashing) {
    EXPECT_EQ(fromRawValue<DataValidation::Kind>("list"), DataValidation::Kind::list);
    // Words are matched with their exact case.
    EXPECT_FALSE(fromRawValue<DataValidation::Kind>("List"));
    EXPECT_EQ(rawValue(DataValidation::Kind::textLength), "textLength");
    EXPECT_EQ(allCases<DataValidation::Kind>().size(), 8u);
    EXPECT_EQ(allCases<DataValidation::Operator>().size(), 8u);
    EXPECT_EQ(rawValue(DataValidation::Operator::greaterThanOrEqual), "greaterThanOrEqual");
    EXPECT_EQ(fromRawValue<DataValidation::ErrorStyle>("information"), DataValidation::ErrorStyle::information);

    DataValidation a = listOf("\"x\"");
    DataValidation b = a;
    EXPECT_EQ(std::hash<DataValidation>{}(a), std::hash<DataValidation>{}(b));
    b.imeMode = "hiragana";
    // Only equality is checked here, since unequal records are allowed to share a hash.
    EXPECT_NE(a, b);
    // The ranges are a set: order in the text does not matter.
    a.ranges = *MultiCellRange::parseRanges("A1 B2");
    // Copying again drops the `imeMode` set above, so that the order of the ranges is the only
    // difference left.
    b = a;
    b.ranges = *MultiCellRange::parseRanges("B2 A1");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DataValidation>{}(a), std::hash<DataValidation>{}(b));
}
