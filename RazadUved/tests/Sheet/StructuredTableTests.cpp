// Named tables: names, the builder's column names, validation, equality.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/StructuredTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace razad;

namespace {

// The parse result is dereferenced without a check, so the text must be a well-formed reference;
// the tests below pass literals.
CellRange range(std::string_view text) { return *CellRange::fromReference(text); }

StructuredTableColumn column(std::int64_t id, std::string name) {
    return {id, std::move(name), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

StructuredTable table(std::string name, std::string_view ref, std::vector<std::string> names,
                      std::int64_t totals = 0) {
    // Ids follow position, 1 to n. The header count is fixed at 1 and the number of names may
    // disagree with the width of the range, because the constructor accepts such a table and
    // leaves the complaint to validate().
    std::vector<StructuredTableColumn> columns;
    for (std::size_t i = 0; i < names.size(); ++i) columns.push_back(column(std::int64_t(i) + 1, names[i]));
    return StructuredTable(std::move(name), range(ref), std::move(columns), std::nullopt, 1, totals, false,
                           std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
}

std::vector<std::string> namesOf(const StructuredTable& t) {
    std::vector<std::string> out;
    for (const auto& c : t.columns) out.push_back(c.name);
    return out;
}

std::optional<CellValue> text(std::string s) { return CellValue::text(std::move(s)); }

}  // namespace

TEST(StructuredTable, SanitizedName) {
    // Each character that is not allowed becomes one underscore, so "%%" gives two. A leading
    // digit gets an underscore in front, and that holds for the Arabic digit too, not just for 0
    // to 9. An empty request falls back to "Table1".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Sales 2024", "Sales_2024"}, {"2024", "_2024"}, {"9 Lives", "_9_Lives"}, {"", "Table1"},
        {"%%", "__"}, {"a.b_c", "a.b_c"}, {"Über-Größe", "Über_Größe"}, {"売上", "売上"},
        // A letter with a combining mark is one character; an emoji flag is one character.
        {"Cafe\u0301 Bar", "Cafe\u0301_Bar"}, {"\U0001F1EB\U0001F1F7x", "_x"},
        {"٣ things", "_٣_things"}, {"a\tb", "a_b"},
    };
    for (const auto& [requested, name] : cases) EXPECT_EQ(StructuredTable::sanitizedName(requested), name) << requested;
}

TEST(StructuredTable, UniqueNameIgnoresCase) {
    EXPECT_EQ(StructuredTable::uniqueName("Sales", {}), "Sales");
    EXPECT_EQ(StructuredTable::uniqueName("Sales", {"Sales"}), "Sales2");
    EXPECT_EQ(StructuredTable::uniqueName("Sales", {"Sales", "Sales2"}), "Sales3");
    // The suffix is the lowest free number from 2 up. "SALES3" does not matter here because
    // "sales2" is free, and the result keeps the spelling that was asked for.
    EXPECT_EQ(StructuredTable::uniqueName("sales", {"Sales", "SALES3"}), "sales2");
    // "straße" differs from the request by case alone, which is enough for a clash, so the suffix
    // 2 is added.
    EXPECT_EQ(StructuredTable::uniqueName("Straße", {"STRASSE", "straße"}), "Straße2");
}

TEST(StructuredTable, BuildNamesColumns) {
    // Names are settled from left to right and compared without case. In the first row the third
    // header tries "Name2", meets "name2" and moves on to "Name3". In the second, "total2" clashes
    // with the generated "TOTAL2", so the suffix goes on the whole name and gives "total22". A
    // missing or empty header takes "Column" plus its position before the same clash rule applies,
    // hence "Column22".
    const std::vector<std::pair<std::vector<std::optional<CellValue>>, std::vector<std::string>>> cases{
        {{text("Name"), text("name"), text("Name")}, {"Name", "name2", "Name3"}},
        {{text("Total"), text("TOTAL"), text("total2")}, {"Total", "TOTAL2", "total22"}},
        {{text("Column2"), std::nullopt}, {"Column2", "Column22"}},
        {{std::nullopt, std::nullopt, text("")}, {"Column1", "Column2", "Column3"}},
        {{CellValue::integer(2024), CellValue::boolean(true)}, {"2024", CellValue::boolean(true).displayText()}},
    };
    for (const auto& [headers, names] : cases) {
        // Some cases give two headers for this three-column range. The builder takes its columns
        // from the headers, and validate() is not called on these tables.
        const auto built = StructuredTable::build("T", range("A1:C9"), headers, std::nullopt, 0, std::nullopt);
        EXPECT_EQ(namesOf(built), names);
        for (std::size_t i = 0; i < built.columns.size(); ++i) EXPECT_EQ(built.columns[i].id, std::int64_t(i) + 1);
    }

    const auto built = StructuredTable::build("Sales", range("B2:D5"), {text("a"), text("b"), text("c")}, std::nullopt,
                                              0, TableStyleInfo::standard());
    EXPECT_EQ(built.displayName, "Sales");
    EXPECT_EQ(built.headerRowCount, 1);
    EXPECT_EQ(built.totalsRowCount, 0);
    EXPECT_FALSE(built.totalsRowShown);
    EXPECT_EQ(built.autoFilter, range("B2:D5"));
    EXPECT_EQ(built.styleInfo, TableStyleInfo::standard());
    // One header row and no totals row: the data of B2:D5 starts at 2 + 1 = 3 and runs to row 5.
    EXPECT_EQ(built.dataRows(), (std::pair<std::int64_t, std::int64_t>{3, 5}));
    EXPECT_NO_THROW(built.validate());

    // Many equal headers stay quick and distinct.
    const std::vector<std::optional<CellValue>> same(5000, text("x"));
    const auto wide = StructuredTable::build("W", CellRange{1, 1, 2, 5000, std::nullopt}, same, std::nullopt, 0,
                                             std::nullopt);
    // The first column keeps "x" and the second becomes "x2", so the number matches the position
    // and the last one is "x5000".
    EXPECT_EQ(wide.columns.back().name, "x5000");
    EXPECT_NO_THROW(wide.validate());
}

TEST(StructuredTable, ConstructorDefaults) {
    const auto noHeader = StructuredTable("T", range("A1:B3"), {column(1, "a"), column(2, "b")}, std::nullopt, 0, 0,
                                          false, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
    // With no header row there is no filter by default; with one, the filter defaults to the
    // table's own range, as checked further down.
    EXPECT_FALSE(noHeader.autoFilter);
    EXPECT_EQ(noHeader.displayName, "T");
    EXPECT_EQ(noHeader.dataRows(), (std::pair<std::int64_t, std::int64_t>{1, 3}));
    const auto withHeader = table("T", "A1:B3", {"a", "b"});
    EXPECT_EQ(withHeader.autoFilter, range("A1:B3"));
    EXPECT_EQ(TableStyleInfo::standard(), (TableStyleInfo{"TableStyleMedium9", false, false, true, false}));
}

TEST(StructuredTable, ValidateMessages) {
    // Several of these tables break two rules at once, which pins the order of the checks. This
    // one has neither a name nor columns, and the missing name is reported.
    auto noName = table("", "A1:A2", {});
    auto tooWide = table("Sales", "A1:C3", {"a", "b"});
    // One row cannot hold the header row and the totals row, which need two.
    auto tooShort = table("Sales", "A1:C1", {"a", "b", "c"}, 1);
    // Columns are checked from left to right. Here the empty second name is met before the
    // repeated "a"; in the next table the repeat comes before the empty name and is reported
    // instead, in the spelling of the later column.
    auto unnamed = table("Sales", "A1:C3", {"a", "", "a"});
    auto twice = table("Sales", "A1:C3", {"Amount", "amount", ""});
    const std::vector<std::pair<StructuredTable, std::string>> cases{
        {noName, "a table needs a name"},
        {table("Sales", "A1:A2", {}), "table \"Sales\" has no columns"},
        {tooWide, "table \"Sales\" covers 3 column(s) but names 2"},
        {tooShort, "table \"Sales\" is too short for its header and totals rows"},
        {unnamed, "table \"Sales\" has an unnamed column"},
        {twice, "table \"Sales\" names the column \"amount\" twice"},
    };
    for (const auto& [t, message] : cases) {
        // Caught by hand because the kind and the detail text are compared, which EXPECT_THROW
        // alone cannot do.
        try {
            t.validate();
            ADD_FAILURE() << "no error for " << message;
        } catch (const SheetError& e) {
            EXPECT_EQ(e.kind(), SheetError::Kind::invalidWorkbook);
            EXPECT_EQ(e.detail(), message);
        }
    }
    EXPECT_NO_THROW(table("Sales", "A1:C1", {"a", "b", "c"}).validate());  // a header and no data rows

    // Counts from a file can be anything; the checks do not overflow.
    auto huge = table("Big", "A1:A2", {"a"});
    huge.headerRowCount = INT64_MAX;
    // The sum of the two counts does not fit in 64 bits, and signed overflow is undefined
    // behaviour. dataRows() answers with nothing for such counts.
    huge.totalsRowCount = INT64_MAX;
    EXPECT_THROW(huge.validate(), SheetError);
    EXPECT_FALSE(huge.dataRows());
}

TEST(StructuredTable, EqualityIgnoresWhereItWasReadFrom) {
    auto a = table("T", "A1:B3", {"a", "b"});
    auto b = a;
    b.partPath = "xl/tables/table1.xml";
    b.relationshipId = "rId3";
    b.sourceID = 7;
    EXPECT_EQ(a, b);
    // Equal tables must hash alike, so a field left out of the comparison has to be left out of
    // the hash as well.
    EXPECT_EQ(std::hash<StructuredTable>{}(a), std::hash<StructuredTable>{}(b));
    // Kept XML fragments and unknown attributes are part of the table's content, so a difference
    // in either makes the tables unequal.
    b.fragments.push_back({"extLst", "<extLst/>"});
    EXPECT_NE(a, b);
    auto c = a;
    c.otherAttributes["insertRow"] = "1";
    EXPECT_NE(a, c);
}

TEST(StructuredTable, TotalsRowFunctionWords) {
    // The words stand in the order in which allCases returns the enumerators, since the loop pairs
    // them by index. The size assertion keeps that index in range when an enumerator is added.
    const std::vector<std::string_view> words{"sum", "min", "max", "average", "count", "countNums", "stdDev", "var",
                                              "custom"};
    const auto cases = allCases<StructuredTableColumn::TotalsRowFunction>();
    ASSERT_EQ(cases.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), words[i]);
        EXPECT_EQ(fromRawValue<StructuredTableColumn::TotalsRowFunction>(words[i]), cases[i]);
    }
    // The enumerator is named countNumbers while its raw value is "countNums", so the stored word
    // must be used for the lookup.
    EXPECT_EQ(fromRawValue<StructuredTableColumn::TotalsRowFunction>("countNums"),
              StructuredTableColumn::TotalsRowFunction::countNumbers);
    // The lookup is case-sensitive, and a word without an enumerator gives an empty result.
    EXPECT_FALSE(fromRawValue<StructuredTableColumn::TotalsRowFunction>("CountNums"));
    EXPECT_FALSE(fromRawValue<StructuredTableColumn::TotalsRowFunction>("none"));
}
