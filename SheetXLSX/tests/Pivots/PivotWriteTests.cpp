/*
 * Checks the text that the pivot writers produce and the places that the workbook writer plans for
 * it. Tables and caches, read from XML or built in memory, are written and then compared with
 * exact strings, read back through the parsers and, where the tools are present, given to xmllint
 * and LibreOffice. The writers return the root element alone, so the XML declaration is put in
 * front wherever the text becomes a file. The rejection check gives the reason why a table cannot
 * be written, and planning leaves such a table out and reports that reason as a warning.
 */
#include "SheetXLSX/Pivots/PivotCacheParser.h"
#include "SheetXLSX/Pivots/PivotTableParser.h"
#include "SheetXLSX/Extensions/PartText.h"
#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/PartPlans.h"

#include "RazadUved/Sheet/Sheet.h"
#include "SheetXLSX/Pivots/PivotWriters.h"

#include "../Comments/Fixtures.h"

#include "RazadUved/IO/SheetError.h"

#include "RazadUved/XML/SAXDriver.h"
#include "OutsidePeers.h"

#include <gtest/gtest.h>

#include <regex>

namespace sheetxlsx {
namespace {

using razad::PivotItem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Offers the cache under id 1, the id that the round-trip test also writes into its table XML, so
// that the reread table can find it. Neither this helper nor readCache checks the result before
// the dereference, so both need XML that parses.
razad::PivotTable readTable(const std::string& xml, const razad::PivotCache& cache) {
    return *readPivotTablePart(razad::asBytes(xml), "t.xml", "rId1", {{1, cache}}, "S").table;
}

razad::PivotCache readCache(const std::string& xml) {
    return *readPivotCacheDefinition(razad::asBytes(xml), "c.xml", "rId1", 1).cache;
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// What xmllint says of a part on stderr (namespace errors included); none
// when xmllint is not installed, which fails the test under CI.
std::optional<std::string> xmllintComplaints(const std::string& xml) {
    // command -v exits with 0 when the shell finds the program, and std::system then returns 0, so
    // the comparison tells whether xmllint can be run.
    if (!orvel::test::peerPresent(std::system("command -v xmllint >/dev/null 2>&1") == 0, "xmllint")) return std::nullopt;
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side from overwriting each other's
    // file. Calls within one process share the name, which works because they run in turn and each
    // removes its files.
    const fs::path file = fs::temp_directory_path() / ("sheetxlsx-pivot-" + std::to_string(::getpid()) + ".xml");
    const fs::path errors = file.string() + ".err";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xmllint opens the file.
    std::ofstream(file) << declaration << xml;
    // --noout holds back the document itself, and stderr goes to the second file. The result is
    // judged by that text and not by the exit status, so that complaints which do not fail the run
    // still count. The quotes allow for spaces in the temporary path.
    std::system(("xmllint --noout '" + file.string() + "' 2>'" + errors.string() + "'").c_str());
    std::ifstream in(errors);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration. The text has to be taken before the files are removed.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    fs::remove(errors);
    return text;
}

TEST(XlsxPivotWrite, LibreOfficePivotRoundTripsAndLibreOfficeReopensIt) {
    const auto package = testing::openFixture("lo-pivot.xlsx");
    const std::string cachePath = "xl/pivotCache/pivotCacheDefinition1.xml";
    const std::string tablePath = "xl/pivotTables/pivotTable1.xml";
    auto cache = *readPivotCacheDefinition(package.extract(cachePath), cachePath, "rId2", 1).cache;
    // The records are a part of their own that the definition reader does not see, so they are
    // attached by hand before the cache goes into the map.
    cache.recordsXML = package.extract("xl/pivotCache/pivotCacheRecords1.xml");
    const auto table = *readPivotTablePart(package.extract(tablePath), tablePath, "rId1", {{1, cache}}, "Pivot").table;
    // An empty result means that there is no reason against writing the table.
    ASSERT_FALSE(pivotTableRejection(table));
    const std::string tableXML = pivotTableDefinitionXML(table, 1);
    const std::string cacheXML = pivotCacheDefinitionXML(table.cache, std::string("rId1"));
    // What was written reads back as what was read.
    auto reread = readTable(tableXML, table.cache);
    reread.partPath = table.partPath;
    reread.otherAttributes = table.otherAttributes;  // the fixed root attributes took the place of some
    // A field without items is written with the one default item.
    auto expectedFields = table.fields;
    expectedFields[2].items = {razad::PivotFieldItem::defaultSubtotalItem()};
    EXPECT_EQ(reread.fields, expectedFields);
    EXPECT_EQ(reread.dataFields, table.dataFields);
    auto rereadCache = readCache(cacheXML);
    EXPECT_EQ(rereadCache.fields, cache.fields);
    // With a records relationship the root carries r:id and no saveData; without one it says
    // saveData="0", as the cache test below shows.
    EXPECT_TRUE(contains(cacheXML, " r:id=\"rId1\"") && !contains(cacheXML, "saveData"));
    // Fixed root attributes win over the kept ones of the same name; kept flags stay explicit.
    EXPECT_TRUE(contains(tableXML, " applyWidthHeightFormats=\"1\""));
    EXPECT_FALSE(contains(tableXML, "applyWidthHeightFormats=\"0\""));
    // The flags of the model are written out even when they are off, and the kept compact follows
    // after them.
    EXPECT_TRUE(contains(tableXML, "<pivotField axis=\"axisRow\" showAll=\"0\" defaultSubtotal=\"0\" compact=\"0\">"));
    EXPECT_TRUE(contains(tableXML, " compact=\"0\" compactData=\"0\""));

    // An installed xmllint has to stay silent on both parts. When it is missing the optional is
    // empty and the comparison is passed over.
    for (const auto* part : {&tableXML, &cacheXML}) {
        if (const auto complaints = xmllintComplaints(*part)) { EXPECT_EQ(*complaints, ""); }
    }
    // The checks above do without LibreOffice and therefore come first; the rest of the test needs
    // it.
    OB_REQUIRE_PEER(testing::hasLibreOffice(), "LibreOffice");
    // The new text goes to the paths the parts were read from, so the relationships of the package
    // still lead to it.
    const auto rewritten = testing::rewritePackage(
        package, {{tablePath, declaration + tableXML}, {cachePath, declaration + cacheXML}});
    const auto content = testing::libreOfficeContent(rewritten, "pivot");
    ASSERT_TRUE(content);
    EXPECT_TRUE(contains(*content, "<table:data-pilot-table table:name=\"Sales\""));
    EXPECT_TRUE(contains(*content, "table:source-field-name=\"Region\" table:orientation=\"row\""));
    // Other attributes may stand between these three, hence the pattern. [^>]* cannot run past the
    // end of a tag, so all three have to belong to the same element.
    EXPECT_TRUE(std::regex_search(*content, std::regex("source-field-name=\"Amount\"[^>]*orientation=\"data\"[^>]*function=\"sum\"")));
}

TEST(XlsxPivotWrite, TablesWriteTheirModelWithFixedAttributesAndKeptElementsInOrder) {
    // The children come in the wrong order on purpose: extLst, an unknown element and rowItems
    // stand before pivotFields, so the written order cannot simply be that of the source.
    auto table = readTable(
        "<pivotTableDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"xr\""
        " xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" xr:uid=\"{U}\""
        " name=\"P&amp;L\" applyNumberFormats=\"1\" updatedVersion=\"6\" colGrandTotals=\"0\" zzz=\"kept\">"
        "<extLst><ext uri=\"e\"/></extLst><unknownThing/><rowItems><i/></rowItems>"
        "<pivotFields><pivotField dataField=\"1\"/><pivotField axis=\"axisRow\"><items count=\"1\"><item x=\"0\"/>"
        "</items></pivotField></pivotFields><rowFields><field x=\"1\"/><field x=\"-2\"/></rowFields>"
        "<pageFields><pageField fld=\"1\" hier=\"3\"/></pageFields>"
        "<dataFields><dataField fld=\"0\"/><dataField fld=\"0\" subtotal=\"countNums\" numFmtId=\"3\"/></dataFields>"
        "</pivotTableDefinition>",
        razad::PivotCache(razad::CellRange{1, 1, 1, 1}, "D", {{"a", 0, {}}, {"b", 0, {}}}));
    const std::string xml = pivotTableDefinitionXML(table, 7);
    // The cache id 7 comes from the argument. The kept applyNumberFormats="1" and
    // updatedVersion="6" give way to the fixed 0 and 8, each name appearing once, as a repeated
    // attribute would make the XML ill-formed. The other kept attributes follow at the end in
    // alphabetical order, from mc:Ignorable to zzz.
    EXPECT_EQ(xml.substr(0, xml.find('>') + 1),
              "<pivotTableDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
              " name=\"P&amp;L\" cacheId=\"7\" applyNumberFormats=\"0\" applyBorderFormats=\"0\" applyFontFormats=\"0\""
              " applyPatternFormats=\"0\" applyAlignmentFormats=\"0\" applyWidthHeightFormats=\"1\""
              " dataCaption=\"Values\" updatedVersion=\"8\" minRefreshableVersion=\"3\" createdVersion=\"8\""
              " itemPrintTitles=\"1\" useAutoFormatting=\"1\" indent=\"0\" outline=\"1\" outlineData=\"1\""
              " multipleFieldFilters=\"0\" colGrandTotals=\"0\" mc:Ignorable=\"xr\""
              " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
              " xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" xr:uid=\"{U}\" zzz=\"kept\">");
    // The source has no location, so the default one is written.
    EXPECT_TRUE(contains(xml, "<location ref=\"A1\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"1\"/>"
                              "<pivotFields count=\"2\"><pivotField dataField=\"1\" showAll=\"0\"><items count=\"1\">"
                              "<item t=\"default\"/></items></pivotField>"));
    // rowItems moves between rowFields and pageFields, extLst goes behind dataFields, and the
    // unknown element comes last. The first data field sums and has no number format, so it needs
    // neither attribute. The page field came in with hier="3" and goes out with hier="-1".
    EXPECT_TRUE(contains(xml, "</pivotFields><rowFields count=\"2\"><field x=\"1\"/><field x=\"-2\"/></rowFields>"
                              "<rowItems><i/></rowItems><pageFields count=\"1\"><pageField fld=\"1\" hier=\"-1\"/>"
                              "</pageFields><dataFields count=\"2\"><dataField fld=\"0\"/><dataField fld=\"0\""
                              " subtotal=\"countNums\" numFmtId=\"3\"/></dataFields>"
                              "<extLst><ext uri=\"e\"/></extLst><unknownThing/></pivotTableDefinition>"));
    // Row totals are on, which is what a reader assumes when the attribute is absent, so nothing
    // is written; the column totals were off and needed their explicit 0.
    EXPECT_FALSE(contains(xml, "rowGrandTotals"));
    // An empty list writes no element at all, not one with a count of 0.
    EXPECT_FALSE(contains(xml, "colFields"));
    // The written part is namespace-well-formed: every prefix it uses is declared.
    PivotTableParser parser;
    EXPECT_NO_THROW(razad::SAXDriver::parse(razad::asBytes(xml), "t.xml", parser));
    if (const auto complaints = xmllintComplaints(xml)) { EXPECT_EQ(*complaints, ""); }
}

TEST(XlsxPivotWrite, CachesWriteTheirSourceItemsAndRecordsRelationship) {
    // Three shapes of field: one without items, one with an item of each kind, and one that
    // carries kept attributes and a fragment.
    razad::PivotCacheField empty("Empty", std::nullopt, {});
    razad::PivotCacheField items("Items", 14, {PivotItem::number(3), PivotItem::number(2.5), PivotItem::boolean(false),
                                               PivotItem::date({{2024, 3, 5}, {}}), PivotItem::text("<&>"),
                                               PivotItem::error("#N/A"), PivotItem::missing()});
    items.sharedItemAttributes = {{"containsBlank", "1"}};
    razad::PivotCacheField grouped("Calc", std::nullopt, {});
    grouped.otherAttributes = {{"databaseField", "0"}, {"formula", "Items*2"}};
    grouped.fragments = {{"fieldGroup", "<fieldGroup base=\"1\"/>"}};
    razad::PivotCache cache(razad::CellRange{1, 1, 9, 3}, "Data", {empty, items, grouped}, "Sales");
    // xmlns:r and refreshedVersion collide with attributes that the writer sets itself and must
    // appear once, with the writer's value. upgradeOnRefresh collides with nothing and comes out
    // at the end of the root.
    cache.otherAttributes = {{"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
                             {"refreshedVersion", "6"}, {"upgradeOnRefresh", "1"}};
    cache.fragments = {{"extLst", "<extLst/>"}};
    const std::string xml = pivotCacheDefinitionXML(cache, std::nullopt);
    // No relationship is given, so there is no r:id and saveData is 0. The source has a name, so
    // the name is written in place of the range. A field without a number format gets
    // numFmtId="0", and the seven items give count="7" behind the kept containsBlank. The fragment
    // stays inside its own field, after sharedItems.
    EXPECT_EQ(xml,
              "<pivotCacheDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
              " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" refreshedBy=\"Gridwell\""
              " recordCount=\"0\" createdVersion=\"8\" refreshedVersion=\"8\" minRefreshableVersion=\"3\""
              " saveData=\"0\" upgradeOnRefresh=\"1\"><cacheSource type=\"worksheet\"><worksheetSource name=\"Sales\""
              " sheet=\"Data\"/></cacheSource><cacheFields count=\"3\"><cacheField name=\"Empty\" numFmtId=\"0\">"
              "<sharedItems containsSemiMixedTypes=\"0\" containsString=\"0\"/></cacheField>"
              "<cacheField name=\"Items\" numFmtId=\"14\"><sharedItems containsBlank=\"1\" count=\"7\"><n v=\"3\"/>"
              "<n v=\"2.5\"/><b v=\"0\"/><d v=\"2024-03-05T00:00:00\"/><s v=\"&lt;&amp;&gt;\"/><e v=\"#N/A\"/><m/>"
              "</sharedItems></cacheField><cacheField name=\"Calc\" numFmtId=\"0\" databaseField=\"0\""
              " formula=\"Items*2\"><sharedItems containsSemiMixedTypes=\"0\" containsString=\"0\"/>"
              "<fieldGroup base=\"1\"/></cacheField></cacheFields><extLst/></pivotCacheDefinition>");
    const auto reread = readCache(xml);
    EXPECT_EQ(reread.fields[1], cache.fields[1]);
    // Calc is compared piece by piece because its written form has gained a numFmtId and two
    // sharedItems flags that the field in memory does not have.
    EXPECT_EQ(reread.fields[2].otherAttributes, cache.fields[2].otherAttributes);
    EXPECT_EQ(reread.fields[2].fragments, cache.fields[2].fragments);
    // Without a name the source is written by its range: rows 1 to 9 and columns 1 to 3 give
    // A1:C9.
    cache.sourceName.reset();
    cache.refreshesOnLoad = true;
    const std::string withRecords = pivotCacheDefinitionXML(cache, std::string("rId1"));
    EXPECT_TRUE(contains(withRecords, " r:id=\"rId1\" refreshedBy=\"Gridwell\""));
    // The attribute appears once the flag is set; the exact text above, written before that, has
    // none.
    EXPECT_TRUE(contains(withRecords, " refreshOnLoad=\"1\""));
    EXPECT_FALSE(contains(withRecords, "saveData"));
    EXPECT_TRUE(contains(withRecords, "<worksheetSource ref=\"A1:C9\" sheet=\"Data\"/>"));
}

// The placeholder has a name but no source fields. With the name cleared both reasons apply and
// the missing name is reported, so the name is checked first.
TEST(XlsxPivotWrite, ThePlaceholderCacheIsRejectedWithItsReason) {
    EXPECT_EQ(pivotTableRejection(placeholderPivotTable()),
              "pivot table not written: pivot table \"PivotTable\" has no source fields");
    auto unnamed = placeholderPivotTable();
    unnamed.name.clear();
    EXPECT_EQ(pivotTableRejection(unnamed), "pivot table not written: a pivot table needs a name");
}

TEST(XlsxPivotWrite, ChildrenMergeIntoSchemaOrder) {
    const std::vector<std::string_view> order{"a", "b", "c", "extLst"};
    // The first list holds the children written from the model, the second the kept ones. Both are
    // ranked by the name without its prefix, so x:c takes the place of c. On equal rank the
    // model's child goes first, as the two a elements show, and zz, which is not in the order
    // list, goes last.
    EXPECT_EQ(mergeChildElementsInOrder({{"b", "<b/>"}, {"a", "<a/>"}},
                                                        {{"x:c", "<x:c/>"}, {"zz", "<zz/>"}, {"a", "<a k=\"1\"/>"}},
                                                        order),
              "<a/><a k=\"1\"/><b/><x:c/><zz/>");
}

// Tables on one cache write one cache, in the places the source had.
TEST(XlsxPivotWrite, TablesSharingACacheWriteOneCacheInTheSourcesPlaces) {
    // The part number 3, rId7 and cache id 5 differ from what numbering from 1 would give, so a
    // reused place can be told from a new one.
    razad::PivotCache cache(razad::CellRange{1, 1, 5, 3}, "Data", {{"a", 0, {}}, {"b", 0, {}}});
    cache.definitionPath = "xl/pivotCache/pivotCacheDefinition3.xml";
    cache.recordsPath = "xl/pivotCache/pivotCacheRecords3.xml";
    cache.recordsXML = razad::Bytes{'<', 'r', '/', '>'};
    cache.relationshipId = "rId7";
    cache.cacheId = 5;
    auto table = placeholderPivotTable();
    table.cache = cache;
    // Two pivot fields for the two fields of the cache; the first lies on the row axis, in line
    // with rowFields below.
    table.fields = {razad::PivotField(std::nullopt, razad::PivotField::Axis::row, false, false, true, {}),
                    razad::PivotField(std::nullopt, std::nullopt, true, false, true, {})};
    table.rowFields = {0};
    table.partPath = "xl/pivotTables/pivotTable2.xml";
    table.relationshipId = "rId1";
    razad::Sheet sheet("P");
    // The same table twice asks for one path and one relationship id twice, and the placeholder is
    // there to be rejected.
    sheet.pivotTables = {table, table, placeholderPivotTable()};
    // pivotTable1.xml is in use from the start, so the search for a free name has to pass over it.
    std::set<std::string> taken{"xl/pivotTables/pivotTable1.xml"};
    std::set<std::string> usedIDs;
    std::int64_t next = 1;
    WarningSink warnings;
    // true lets tables and caches keep the places they were read from; the second call passes
    // false and gets new ones.
    const auto planning = WorkbookWriter::planPivotTables({&sheet}, true, taken, usedIDs, next, warnings);
    ASSERT_EQ(planning.caches.size(), 1u);
    ASSERT_EQ(planning.bySheet.at(0).size(), 2u);
    const auto& first = planning.bySheet.at(0)[0];
    EXPECT_EQ(first.path, "xl/pivotTables/pivotTable2.xml");
    EXPECT_EQ(first.cacheId, 5);
    EXPECT_EQ(first.cacheDefinitionPath, "xl/pivotCache/pivotCacheDefinition3.xml");
    EXPECT_EQ(planning.caches[0].recordsPath, "xl/pivotCache/pivotCacheRecords3.xml");
    EXPECT_EQ(planning.caches[0].relationshipId, "rId7");
    EXPECT_EQ(first.relationshipId, "rId1");
    const auto& second = planning.bySheet.at(0)[1];
    // The first table has taken its own path, number 2, and number 1 was in use, so the copy gets
    // 3. It still shares cache id 5 and the definition path, since the cache is written once.
    EXPECT_EQ(second.path, "xl/pivotTables/pivotTable3.xml");
    EXPECT_EQ(second.cacheId, 5);
    EXPECT_EQ(second.cacheDefinitionPath, "xl/pivotCache/pivotCacheDefinition3.xml");
    const auto reported = warnings.take();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].message, "pivot table not written: pivot table \"PivotTable\" has no source fields");
    EXPECT_EQ(reported[0].sheet, "P");
    // A workbook made in memory takes new places throughout.
    std::set<std::string> none;
    // next carries on from the first call, where id 5 was given out, so the new cache gets 6; both
    // tables refer to it. The set of taken paths is a new one, so the part numbers begin at 1
    // again.
    const auto fresh = WorkbookWriter::planPivotTables({&sheet}, false, none, usedIDs, next, warnings);
    EXPECT_EQ(fresh.bySheet.at(0)[0].path, "xl/pivotTables/pivotTable1.xml");
    EXPECT_EQ(fresh.bySheet.at(0)[0].cacheId, 6);
    // The table's own rId1 is not carried over; an empty string stands for no id.
    EXPECT_EQ(fresh.bySheet.at(0)[0].relationshipId, "");
    EXPECT_EQ(fresh.bySheet.at(0)[1].cacheId, 6);
    EXPECT_EQ(fresh.caches.size(), 1u);
}

}  // namespace
}  // namespace sheetxlsx
