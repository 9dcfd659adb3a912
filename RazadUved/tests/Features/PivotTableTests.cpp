/*
 * Checks the pivot table records themselves, built by hand without the builder. Small helpers make
 * a table with a chosen number of fields and cache fields, and the tests then set the row, column,
 * data and page lists directly, which allows combinations that must be rejected. The validation
 * tests fix both the order of the checks and their exact messages. The remaining tests pin
 * constants, raw enumeration names, and how equality and hashing treat nested and optional parts.
 */
#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace razad;
using Function = PivotDataField::Function;

namespace {

PivotCache cacheOf(std::vector<std::string> names) {
    std::vector<PivotCacheField> fields;
    for (auto& n : names) fields.emplace_back(std::move(n), std::nullopt, std::vector<PivotItem>{});
    return PivotCache(*CellRange::fromReference("A1:C10"), "Data", std::move(fields));
}

// The two counts are separate so that a table can disagree with its cache. The fields have no role
// and the four placement lists are empty, so a test must place something before the table can
// validate.
PivotTable tableOf(std::string name, std::size_t fieldCount, std::size_t cacheFieldCount) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cacheFieldCount; ++i) names.push_back("F" + std::to_string(i));
    std::vector<PivotField> fields;
    for (std::size_t i = 0; i < fieldCount; ++i) fields.emplace_back(std::nullopt, std::nullopt, false, false, true, std::vector<PivotFieldItem>{});
    return PivotTable(std::move(name), PivotLocation{*CellRange::fromReference("E1:F4"), 1, 2, 1, std::nullopt, std::nullopt},
                      std::move(fields), cacheOf(names), {}, {}, {}, {}, "Values", true, true, std::nullopt);
}

PivotDataField dataOn(std::int64_t field) {
    return {std::nullopt, field, Function::sum, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// Turns the outcome of validate into a string, so that one table of cases can hold passing and
// failing tables alike. An exception of another type is not caught and fails the test.
std::string failure(const PivotTable& table) {
    try {
        table.validate();
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::invalidWorkbook);
        return error.detail();
    }
    return "valid";
}

}  // namespace

TEST(PivotValidate, ReportsTheFirstFailingCheck) {
    struct Case {
        const char* what;
        PivotTable table;
        const char* message;
    };
    std::vector<Case> cases;
    // Name and cache are both empty here, and the expected message shows that the name is checked
    // first.
    cases.push_back({"empty name and cache", tableOf("", 0, 0), "a pivot table needs a name"});
    cases.push_back({"empty cache", tableOf("P", 0, 0), "pivot table \"P\" has no source fields"});
    cases.push_back({"field count", tableOf("P", 2, 3), "pivot table \"P\" has 2 field(s) but its cache has 3"});
    {
        PivotTable t = tableOf("P", 3, 3);
        // Index 0 exists among the three fields, so the message must name 5, the first index out
        // of range.
        t.rowFields = {0, 5};
        // The case stores a copy of t, so the changes made to t below do not reach the cases
        // already listed.
        cases.push_back({"row index too high", t, "pivot table \"P\" places a field (5) it does not have"});
        t.rowFields = {-1};
        cases.push_back({"row index -1", t, "pivot table \"P\" places a field (-1) it does not have"});
        t.rowFields = {0};
        // The values index -2 is accepted on the columns, so the check goes on and reports 3.
        t.columnFields = {-2, 3};
        cases.push_back({"column after values", t, "pivot table \"P\" places a field (3) it does not have"});
    }
    {
        PivotTable t = tableOf("P", 3, 3);
        t.rowFields = {0};
        // The same index is refused as the source of a data field, although it may be placed on an
        // axis.
        t.dataFields = {dataOn(2), dataOn(PivotTable::valuesFieldIndex)};
        cases.push_back({"data on values", t, "pivot table \"P\" summarises a field (-2) it does not have"});
        // The data list has to be valid again, or its message would come before the one about the
        // page field.
        t.dataFields = {dataOn(1)};
        t.pageFields = {{1, std::nullopt, std::nullopt}, {4, std::nullopt, std::nullopt}};
        cases.push_back({"page too high", t, "pivot table \"P\" filters on a field (4) it does not have"});
    }
    {
        PivotTable t = tableOf("P", 3, 3);
        // A page field alone does not count as placing a field, even though its index 0 exists.
        t.pageFields = {{0, 1, std::nullopt}};
        cases.push_back({"pages only", t, "pivot table \"P\" places no fields at all"});
    }
    {
        PivotTable t = tableOf("Q \"x\"", 2, 2);
        t.columnFields = {PivotTable::valuesFieldIndex};
        t.dataFields = {dataOn(1)};
        cases.push_back({"values on columns", t, "valid"});
    }
    for (const auto& c : cases) EXPECT_EQ(failure(c.table), c.message) << c.what;
}

TEST(PivotValidate, LeavesTheTableUnchanged) {
    // One field against two cache fields makes validate throw; the copy then shows that the failed
    // call changed nothing.
    PivotTable t = tableOf("P", 1, 2);
    const PivotTable before = t;
    EXPECT_THROW(t.validate(), SheetError);
    EXPECT_EQ(t, before);
}

TEST(PivotRecords, ConstantsAndDefaults) {
    EXPECT_EQ(PivotTable::valuesFieldIndex, -2);
    const PivotStyleInfo style = PivotStyleInfo::standard();
    EXPECT_EQ(style.name, "PivotStyleLight16");
    EXPECT_TRUE(style.showsRowHeaders && style.showsColumnHeaders && style.showsLastColumn);
    EXPECT_FALSE(style.showsRowStripes || style.showsColumnStripes);
    EXPECT_EQ(PivotFieldItem::defaultSubtotalItem(), (PivotFieldItem{std::nullopt, "default", false}));

    const PivotTable t = tableOf("P", 1, 1);
    EXPECT_TRUE(t.otherAttributes.empty() && t.fragments.empty());
    EXPECT_FALSE(t.partPath || t.relationshipId);
    EXPECT_FALSE(t.cache.refreshedBy || t.cache.definitionPath || t.cache.recordsPath || t.cache.relationshipId ||
                 t.cache.cacheId || t.cache.recordsXML);
}

TEST(PivotRecords, EnumerationsAndCaptions) {
    EXPECT_EQ(fromRawValue<Function>("countNums"), Function::countNums);
    // Raw names are matched with their exact letter case, and an unknown one gives an empty
    // optional instead of an exception.
    EXPECT_EQ(fromRawValue<Function>("CountNums"), std::nullopt);
    EXPECT_EQ(fromRawValue<PivotField::Axis>("axisValues"), PivotField::Axis::values);
    EXPECT_EQ(rawValue(PivotField::Axis::column), "axisCol");
    EXPECT_EQ(allCases<Function>().size(), 11u);
    const char* captions[] = {"Sum", "Count", "Average", "Max", "Min", "Product", "Count Numbers",
                              "StdDev", "StdDevp", "Var", "Varp"};
    // Captions are paired with cases by position, so reordering the enumeration breaks this test
    // even if each caption is still right.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(PivotDataField::caption(allCases<Function>()[i]), captions[i]);
}

TEST(PivotRecords, EqualityCoversWhereTheTableCameFrom) {
    PivotTable a = tableOf("P", 1, 1), b = a;
    b.partPath = "xl/pivotTables/pivotTable1.xml";
    EXPECT_NE(a, b);
    PivotTable c = a;
    // The change lies inside the nested cache, so it is seen only if the table's equality and hash
    // both descend into it.
    c.cache.recordsXML = Bytes{'<', '/', '>'};
    EXPECT_NE(a, c);
    EXPECT_NE(std::hash<PivotTable>{}(a), std::hash<PivotTable>{}(c));
    PivotTable d = a;
    d.fragments.push_back({"extLst", "<extLst/>"});
    EXPECT_NE(a, d);
    EXPECT_EQ(a, PivotTable(a));
    EXPECT_EQ(std::hash<PivotTable>{}(a), std::hash<PivotTable>{}(PivotTable(a)));
}

TEST(PivotItems, CompareByCaseAndPayload) {
    // The two zeros compare equal but differ in their sign bit, so a hash of the raw bits would
    // break the rule that equal values hash alike.
    EXPECT_EQ(PivotItem::number(0.0), PivotItem::number(-0.0));
    EXPECT_EQ(std::hash<PivotItem>{}(PivotItem::number(0.0)), std::hash<PivotItem>{}(PivotItem::number(-0.0)));
    // NaN keeps its floating-point meaning, so an item holding it is unequal even to another built
    // the same way.
    EXPECT_NE(PivotItem::number(NAN), PivotItem::number(NAN));
    // The payload text is identical; only the kind tells the two items apart.
    EXPECT_NE(PivotItem::text("#N/A"), PivotItem::error("#N/A"));
    EXPECT_NE(PivotItem::number(1), PivotItem::boolean(true));
    EXPECT_EQ(PivotItem::missing(), PivotItem::missing());
    EXPECT_EQ(PivotItem::error("#REF!").errorValue(), "#REF!");
    // An accessor for another kind gives an empty optional, not the payload.
    EXPECT_EQ(PivotItem::error("#REF!").textValue(), std::nullopt);
    EXPECT_EQ(PivotItem::date(CivilDateTime{{2024, 2, 29}, {}}).kind(), PivotItem::Kind::date);
}
