/*
 * Checks the planning step of workbook writing, which settles part paths, relationship ids and
 * numeric ids for sheets, named tables and pivot tables. The planners share a set of taken paths,
 * a set of used relationship ids and a next number, all passed by reference, so an earlier claim
 * is visible to a later one. An identity from the source file is reused when the source is kept
 * and the name is still free; otherwise the next free one is handed out. Items that cannot be
 * written yield a warning instead of a plan. The last tests cover shared differential style ids
 * and the removal of metadata relationships.
 */
#include "SheetXLSX/Writing/PartPlans.h"

#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::WorkbookWriter;
using razad::CellRange;
using razad::CellValue;

namespace {

// Builds a table with two fixed columns, so ref should span two columns. It must also parse as an
// A1 range, because the parsed result is dereferenced without a check.
razad::StructuredTable table(const std::string& name, const std::string& ref) {
    return razad::StructuredTable::build(name, *CellRange::fromA1(ref),
                                         {CellValue::text("Item"), CellValue::text("Price")}, std::nullopt, 0,
                                         std::nullopt);
}

// Gives a pivot table over a two-column source with no records bytes in its cache. Tests that need
// a cache from a file set its id, paths and records themselves.
razad::PivotTable pivot(const std::string& name) {
    auto built = razad::PivotTable::build(*CellRange::fromA1("A1:B9"), "Data",
                                          {CellValue::text("Item"), CellValue::text("Price")}, name, 3, 5, {"Item"},
                                          {}, {{"Price", razad::PivotDataField::Function::sum}}, {});
    return *built;
}

// The result points into the caller's vector, so that vector must outlive it and must not grow
// while the pointers are in use.
std::vector<const razad::Sheet*> pointers(const std::vector<razad::Sheet>& sheets) {
    std::vector<const razad::Sheet*> out;
    for (const auto& sheet : sheets) out.push_back(&sheet);
    return out;
}

TEST(PartPlans, RelationshipIDsSkipTakenNumbers) {
    std::set<std::string> used{"rId2"};
    std::int64_t next = 1;
    // The counter starts at 1 and rId1 is free. The second call finds rId2 used and moves on to
    // rId3, which leaves the counter at 4, one past the last id handed out.
    EXPECT_EQ(newRelationshipID(used, next), "rId1");
    EXPECT_EQ(newRelationshipID(used, next), "rId3");
    EXPECT_EQ(next, 4);
    EXPECT_EQ(relationshipNumber("rId12"), 12);
    // A number is read only from "rId" followed by digits; a bare prefix, a minus sign or another
    // prefix gives none.
    EXPECT_EQ(relationshipNumber("rId"), std::nullopt);
    EXPECT_EQ(relationshipNumber("rId-3"), std::nullopt);
    EXPECT_EQ(relationshipNumber("R1"), std::nullopt);
    // The next number is one past the highest, 7 + 1 = 8. The gap between 2 and 7 is not filled,
    // and "custom" does not count.
    EXPECT_EQ(nextRelationshipNumber({{"rId7", "t", "a", {}}, {"custom", "t", "b", {}}, {"rId2", "t", "c", {}}}), 8);
    EXPECT_EQ(nextRelationshipNumber({}), 1);
}

TEST(PartPlans, ReuseOnlyFromAKeptSourceAndOnlyWhenFree) {
    std::set<std::string> taken{"xl/tables/table1.xml"};
    // Reuse needs both conditions: a path that is not taken and a source that is kept. The next
    // two checks break one condition each.
    EXPECT_EQ(reusableName("xl/tables/table2.xml", true, taken), "xl/tables/table2.xml");
    EXPECT_EQ(reusableName("xl/tables/table1.xml", true, taken), std::nullopt);
    EXPECT_EQ(reusableName("xl/tables/table2.xml", false, taken), std::nullopt);
    EXPECT_EQ(reusableNumber(4, true, {4}), std::nullopt);
    EXPECT_EQ(reusableNumber(4, true, {3}), 4);
    const auto pattern = [](std::int64_t n) { return "xl/tables/table" + std::to_string(n) + ".xml"; };
    // Without a preferred path the pattern is tried from 1 upwards; table1.xml is taken, so
    // table2.xml is the result.
    EXPECT_EQ(allocatePartPath(std::nullopt, taken, pattern), "xl/tables/table2.xml");
    // A preferred path wins over the pattern and is entered in the taken set, so a later call
    // cannot hand it out again.
    EXPECT_EQ(allocatePartPath("kept/path.xml", taken, pattern), "kept/path.xml");
    EXPECT_TRUE(taken.contains("kept/path.xml"));
}

TEST(PartPlans, NewSheetsAreNumberedFromOne) {
    std::set<std::string> taken;
    std::set<std::string> used;
    std::int64_t next = 1;
    const auto plans = planSheets({{}, {}, {}}, false, taken, used, next);
    EXPECT_EQ(plans, (std::vector<SheetPlan>{{"xl/worksheets/sheet1.xml", "rId1", 1},
                                             {"xl/worksheets/sheet2.xml", "rId2", 2},
                                             {"xl/worksheets/sheet3.xml", "rId3", 3}}));
}

TEST(PartPlans, SourceSheetsKeepTheirIdentityAndNewOnesTakeTheNextFree) {
    std::set<std::string> taken{"xl/worksheets/sheet1.xml"};
    std::set<std::string> used{"rId9"};
    std::int64_t next = 10;
    // The first sheet keeps its path, rId4 and id 4. The second claims the same identity, now used
    // up, so it gets sheet2.xml (sheet1.xml is taken), rId10 from the counter and id 5, one past
    // the highest. The empty third follows with sheet3.xml, rId11 and 6.
    const auto plans =
        planSheets({{"xl/worksheets/sheet7.xml", "rId4", 4}, {"xl/worksheets/sheet7.xml", "rId4", 4}, {}}, true,
                   taken, used, next);
    EXPECT_EQ(plans, (std::vector<SheetPlan>{{"xl/worksheets/sheet7.xml", "rId4", 4},
                                             {"xl/worksheets/sheet2.xml", "rId10", 5},
                                             {"xl/worksheets/sheet3.xml", "rId11", 6}}));
    // The same identities from a workbook that is not kept source are ignored.
    std::set<std::string> freshTaken;
    std::set<std::string> freshUsed;
    std::int64_t freshNext = 1;
    EXPECT_EQ(planSheets({{"xl/worksheets/sheet7.xml", "rId4", 4}}, false, freshTaken, freshUsed, freshNext),
              (std::vector<SheetPlan>{{"xl/worksheets/sheet1.xml", "rId1", 1}}));
}

TEST(PartPlans, TablesWithDuplicateOrInvalidNamesAreLeftOutAndTakeNothing) {
    std::vector<razad::Sheet> sheets{razad::Sheet("Data"), razad::Sheet("More")};
    sheets[0].structuredTables.push_back(table("Sales", "A1:B5"));
    // The range D1:E5 is two columns wide but one column is removed from the list, so the table no
    // longer fits its range and is refused.
    auto broken = table("Broken", "D1:E5");
    broken.columns.pop_back();
    sheets[0].structuredTables.push_back(broken);
    // Differs from "Sales" on the other sheet by case alone. Table names must be unique across the
    // workbook without regard to case, and the first one met wins.
    sheets[1].structuredTables.push_back(table("SALES", "A1:B5"));
    auto kept = table("Costs", "A8:B9");
    kept.partPath = "xl/tables/table5.xml";
    kept.sourceID = 7;
    kept.relationshipId = "rId3";
    sheets[1].structuredTables.push_back(kept);
    std::set<std::string> taken;
    WarningSink warnings;
    const auto plans = planTables(pointers(sheets), true, taken, warnings);
    ASSERT_EQ(plans.at(0).size(), 1u);
    EXPECT_EQ(plans.at(0)[0].path, "xl/tables/table1.xml");
    // The kept table on the second sheet holds id 7, yet this earlier table already gets 8. Source
    // ids therefore have to be gathered from the whole workbook before new ones are given out.
    EXPECT_EQ(plans.at(0)[0].id, 8);
    EXPECT_EQ(plans.at(0)[0].relationshipId, "");
    ASSERT_EQ(plans.at(1).size(), 1u);
    EXPECT_EQ(plans.at(1)[0].path, "xl/tables/table5.xml");
    EXPECT_EQ(plans.at(1)[0].id, 7);
    EXPECT_EQ(plans.at(1)[0].relationshipId, "rId3");
    // The two refused tables reserve no path, so numbering has no holes because of them.
    EXPECT_EQ(taken, (std::set<std::string>{"xl/tables/table1.xml", "xl/tables/table5.xml"}));
    ASSERT_EQ(warnings.warnings().size(), 2u);
    EXPECT_TRUE(warnings.warnings()[0].message.starts_with("named table not written: ")) << warnings.warnings()[0].message;
    EXPECT_EQ(warnings.warnings()[0].sheet, "Data");
    EXPECT_EQ(warnings.warnings()[1].message,
              "named table \"SALES\" not written: another table in this workbook already has that name");
    EXPECT_EQ(warnings.warnings()[1].sheet, "More");
    EXPECT_EQ(warnings.warnings()[1].subject, razad::ConversionWarning::Subject::tables);
}

// Tables that stand on one cache of the file share one cache plan; a table
// whose copy of that cache was changed since gets a cache of its own.
TEST(PartPlans, PivotTablesOnOneCacheShareItsPlan) {
    std::vector<razad::Sheet> sheets{razad::Sheet("Report")};
    auto first = pivot("First");
    first.cache.cacheId = 3;
    first.cache.definitionPath = "xl/pivotCache/pivotCacheDefinition1.xml";
    first.cache.relationshipId = "rId5";
    first.cache.recordsXML = razad::Bytes{'<', 'r', '/', '>'};
    first.cache.recordsPath = "xl/pivotCache/pivotCacheRecords1.xml";
    sheets[0].pivotTables.push_back(first);
    // The copy carries the same cache id, paths, source and records, which is what lets both
    // tables stand on one cache plan.
    auto second = first;  // on the same cache
    second.name = "Second";
    sheets[0].pivotTables.push_back(second);
    auto unnamed = pivot("x");
    unnamed.name.clear();
    sheets[0].pivotTables.push_back(unnamed);
    // Still claims cache id 3 and the same paths as the first table, but with a different source
    // range. Sharing the plan would lose that range, so the claim is refused.
    auto moved = first;  // its cache's source changed
    moved.name = "Moved";
    moved.cache.sourceRef = razad::CellRange{1, 1, 12, 2, std::nullopt};
    sheets[0].pivotTables.push_back(moved);
    std::set<std::string> taken;
    std::set<std::string> used{"rId1"};
    std::int64_t next = 2;
    WarningSink warnings;
    const auto plans = planPivotTables(pointers(sheets), true, taken, used, next, warnings);
    ASSERT_EQ(plans.caches.size(), 2u);
    EXPECT_EQ(plans.caches[0].cacheId, 3);
    EXPECT_EQ(plans.caches[0].definitionPath, "xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_EQ(plans.caches[0].recordsPath, "xl/pivotCache/pivotCacheRecords1.xml");
    EXPECT_EQ(plans.caches[0].relationshipId, "rId5");
    // The id is one past the cache id in use, 3 + 1, and the paths take the next free number. The
    // relationship id comes from the counter, which starts at 2, and not from the rId5 of the
    // first cache.
    EXPECT_EQ(plans.caches[1].cacheId, 4);
    EXPECT_EQ(plans.caches[1].definitionPath, "xl/pivotCache/pivotCacheDefinition2.xml");
    EXPECT_EQ(plans.caches[1].recordsPath, "xl/pivotCache/pivotCacheRecords2.xml");
    EXPECT_EQ(plans.caches[1].relationshipId, "rId2");
    EXPECT_EQ(plans.caches[1].cache.sourceRef, moved.cache.sourceRef);
    // Four pivot tables went in and the unnamed one was dropped, so index 1 is "Second" and index
    // 2 is "Moved".
    ASSERT_EQ(plans.bySheet.at(0).size(), 3u);
    EXPECT_EQ(plans.bySheet.at(0)[1].path, "xl/pivotTables/pivotTable2.xml");
    EXPECT_EQ(plans.bySheet.at(0)[1].cacheId, 3);
    EXPECT_EQ(plans.bySheet.at(0)[1].cacheDefinitionPath, "xl/pivotCache/pivotCacheDefinition1.xml");
    EXPECT_EQ(plans.bySheet.at(0)[2].cacheId, 4);
    EXPECT_EQ(plans.bySheet.at(0)[2].cacheDefinitionPath, "xl/pivotCache/pivotCacheDefinition2.xml");
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_TRUE(warnings.warnings()[0].message.starts_with("pivot table not written: "));

    // A cache without records bytes gets no records path.
    std::vector<razad::Sheet> fresh{razad::Sheet("New")};
    fresh[0].pivotTables.push_back(pivot("Fresh"));
    std::set<std::string> freshTaken;
    std::set<std::string> freshUsed;
    std::int64_t freshNext = 1;
    const auto freshPlans = planPivotTables(pointers(fresh), false, freshTaken, freshUsed, freshNext, warnings);
    ASSERT_EQ(freshPlans.caches.size(), 1u);
    EXPECT_EQ(freshPlans.caches[0].recordsPath, std::nullopt);
    EXPECT_EQ(freshPlans.caches[0].cacheId, 1);
}

TEST(PartPlans, DifferentialStyleIDsUsedMoreThanOnce) {
    std::vector<razad::Sheet> sheets{razad::Sheet("A"), razad::Sheet("B")};
    razad::FilterColumn column;
    // Style id 2 is used by a sheet filter here and by a table filter on the other sheet, so it
    // counts as shared. Id 5 is used once and stays out.
    column.colorFilter = razad::ColorFilter{2, true};
    sheets[0].filterColumns.push_back(column);
    auto owned = table("Owned", "A1:B4");
    owned.filterColumns.push_back(column);
    sheets[1].structuredTables.push_back(owned);
    column.colorFilter = razad::ColorFilter{5, true};
    sheets[1].filterColumns.push_back(column);
    EXPECT_EQ(sharedDifferentialStyleIDs(pointers(sheets)), std::set<std::int64_t>{2});
}

TEST(PartPlans, SheetMetadataRelationships) {
    std::vector<razad::Relationship> relationships{
        {"rId1", "urn:r/sheetMetadata", "metadata.xml", {}},
        {"rId2", "urn:r/sheetMetadata", "http://elsewhere/metadata.xml", "External"},
        {"rId3", "urn:r/styles", "styles.xml", {}}};
    EXPECT_TRUE(hasInternalSheetMetadataRelationship(relationships));
    // Removal drops the internal metadata relationship and leaves the external one, rId2, and the
    // styles one. The check afterwards is false although an external metadata entry remains.
    removeSheetMetadataRelationships(relationships);
    ASSERT_EQ(relationships.size(), 2u);
    EXPECT_EQ(relationships[0].id, "rId2");
    EXPECT_FALSE(hasInternalSheetMetadataRelationship(relationships));
}

}  // namespace
