/*
 * Checks how pivot table and pivot cache parts turn from XML into the model: which attributes get
 * a field, which are kept as text, which defaults fill gaps and what is reported when a part does
 * not parse. Most tests feed inline XML through the two helpers, which fix the part path, the
 * relationship id and the sheet name or cache id. The LibreOffice test reads a fixture package
 * instead and parses the cache first, because the table reader takes the caches it may refer to as
 * a map keyed by id. One test drives the SAX parser directly to see the cache id, and the last one
 * hands a parsed table on to the writers' rejection check.
 */
#include "SheetXLSX/Pivots/PivotCacheParser.h"
#include "SheetXLSX/Pivots/PivotTableParser.h"
#include "SheetXLSX/Pivots/PivotWriters.h"

#include "../Comments/Fixtures.h"

#include "RazadUved/XML/SAXDriver.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

using razad::PivotDataField;
using razad::PivotField;
using razad::PivotItem;

// Reads with an empty cache map, so the returned table has a cache without fields whatever cacheId
// the XML names. EXPECT_FALSE does not leave the function, so the XML passed in has to yield a
// table for the dereference at the end.
razad::PivotTable table(const std::string& xml) {
    auto read = readPivotTablePart(razad::asBytes(xml), "xl/pivotTables/pivotTable1.xml", "rId3", {}, "S");
    // The streamed operand is evaluated only when the expectation fails, so the warning is
    // dereferenced only when there is one.
    EXPECT_FALSE(read.warning) << read.warning->message;
    return *read.table;
}

// Callers write just the children of the root. rootAttributes is pasted directly behind the
// closing quote of xmlns, so it has to begin with a space. The relationship id "rId9" and cache id
// 4 come from this call, not from the XML, and the tests compare against them.
razad::PivotCache cache(const std::string& body, const std::string& rootAttributes = "") {
    const std::string xml = "<pivotCacheDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"" +
                            rootAttributes + ">" + body + "</pivotCacheDefinition>";
    return *readPivotCacheDefinition(razad::asBytes(xml), "xl/pivotCache/pivotCacheDefinition1.xml", "rId9", 4).cache;
}

TEST(XlsxPivotParse, LibreOfficePivotReadsAsLibreOfficeShowsIt) {
    const auto package = testing::openFixture("lo-pivot.xlsx");
    const auto cacheRead = readPivotCacheDefinition(package.extract("xl/pivotCache/pivotCacheDefinition1.xml"),
                                                    "xl/pivotCache/pivotCacheDefinition1.xml", "rId2", 1);
    ASSERT_TRUE(cacheRead.cache);
    const razad::PivotCache& source = *cacheRead.cache;
    EXPECT_EQ(source.sourceSheet, "Data");
    // Five rows, the first of them the header, which agrees with the record count of 4.
    EXPECT_EQ(source.sourceRef.description(), "A1:C5");
    EXPECT_EQ(source.recordCount, 4);
    ASSERT_EQ(source.fields.size(), 3u);
    EXPECT_EQ(source.fields[1].name, "Product");
    EXPECT_EQ(source.fields[1].sharedItems, (std::vector<PivotItem>{PivotItem::text("Coffee"), PivotItem::text("Tea")}));
    EXPECT_EQ(source.fields[2].sharedItems[0], PivotItem::number(2.5));
    EXPECT_EQ(source.fields[2].sharedItemAttributes.at("maxValue"), "10");
    // The item count is not kept with the other attributes: the writer works it out from the
    // items, and a stored copy could contradict them after an edit.
    EXPECT_FALSE(source.fields[2].sharedItemAttributes.count("count"));

    // The key 1 is what the table's cacheId has to match for the cache to be attached; the
    // comparison of pivot.cache with source further down shows that it did.
    const auto read = readPivotTablePart(package.extract("xl/pivotTables/pivotTable1.xml"),
                                         "xl/pivotTables/pivotTable1.xml", "rId1", {{1, source}}, "Pivot");
    ASSERT_TRUE(read.table);
    const razad::PivotTable& pivot = *read.table;
    EXPECT_EQ(pivot.name, "Sales");
    EXPECT_EQ(pivot.location.ref.description(), "A3:D7");
    EXPECT_EQ(pivot.rowFields, std::vector<std::int64_t>{0});
    EXPECT_EQ(pivot.columnFields, std::vector<std::int64_t>{1});
    ASSERT_EQ(pivot.dataFields.size(), 1u);
    EXPECT_EQ(pivot.dataFields[0].name, "Sum - Amount");
    EXPECT_EQ(pivot.dataFields[0].field, 2);
    EXPECT_EQ(pivot.dataFields[0].numberFormatID, 164);
    ASSERT_EQ(pivot.fields.size(), 3u);
    EXPECT_EQ(pivot.fields[0].axis, PivotField::Axis::row);
    EXPECT_FALSE(pivot.fields[0].defaultSubtotal);
    // compact has no field of its own in the model, so its raw text is kept here for the writer to
    // put back.
    EXPECT_EQ(pivot.fields[0].otherAttributes.at("compact"), "0");
    EXPECT_TRUE(pivot.fields[2].isDataField);
    EXPECT_EQ(pivot.cache, source);
    EXPECT_EQ(pivot.partPath, "xl/pivotTables/pivotTable1.xml");
    EXPECT_EQ(pivot.relationshipId, "rId1");
    EXPECT_EQ(pivot.otherAttributes.at("compactData"), "0");
}

// A root without namespace, attributes or children is still a table, and the helper also checks
// that it raises no warning.
TEST(XlsxPivotParse, ARootWithoutAttributesTakesTheDefaults) {
    const auto pivot = table("<pivotTableDefinition/>");
    EXPECT_EQ(pivot.name, "PivotTable");
    EXPECT_EQ(pivot.dataCaption, "Values");
    EXPECT_TRUE(pivot.showsRowGrandTotals);
    EXPECT_TRUE(pivot.showsColumnGrandTotals);
    // Cell A1 with header row 1, first data row 2 and first data column 1; the two page counts are
    // absent, not zero.
    EXPECT_EQ(pivot.location, (razad::PivotLocation{razad::CellRange{1, 1, 1, 1}, 1, 2, 1, std::nullopt, std::nullopt}));
    EXPECT_TRUE(pivot.cache.fields.empty());
}

// Integers are judged as a whole: "+5" gives 5 and "-3" gives -3, while a leading space or a
// trailing letter makes the id absent instead of a partial 5. Flags know certain words only:
// "false" and "0" switch the totals off, but "no" is not recognised and leaves the default of
// true.
TEST(XlsxPivotParse, CacheIdsAndGrandTotalsReadByTheirExactText) {
    struct Case {
        std::string attributes;
        std::optional<std::int64_t> cacheId;
        bool rowTotals;
    };
    const std::vector<Case> cases{{"cacheId=\"+5\"", 5, true},
                                  {"cacheId=\" 5\" rowGrandTotals=\"false\"", std::nullopt, false},
                                  {"cacheId=\"5a\" rowGrandTotals=\"no\"", std::nullopt, true},
                                  {"cacheId=\"-3\" rowGrandTotals=\"0\"", -3, false}};
    for (const auto& c : cases) {
        // The raw cacheId is read from the parser, so the SAX driver is called directly. A new
        // parser for each case keeps a value from the previous one from showing through.
        PivotTableParser parser;
        razad::SAXDriver::parse(razad::asBytes("<pivotTableDefinition " + c.attributes + "/>"), "p.xml", parser);
        EXPECT_EQ(parser.cacheId, c.cacheId) << c.attributes;
        EXPECT_EQ(parser.table->showsRowGrandTotals, c.rowTotals) << c.attributes;
    }
}

// Elements carry the x: prefix and are recognised all the same. The XML mixes usable entries with
// ones that lack a required attribute or hold an unknown word, to show which are dropped whole and
// which lose just the bad value.
TEST(XlsxPivotParse, FieldsAxesAndDataFieldsKeepWhatTheModelCanSay) {
    const auto pivot = table(
        "<x:pivotTableDefinition xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"xr\""
        " xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" xr:uid=\"{U}\" name=\"T\">"
        "<x:location ref=\"nope\" firstHeaderRow=\"7\"/><x:location ref=\"B2:C9\" firstDataRow=\"x\" rowPageCount=\"1\"/>"
        "<x:rowItems count=\"1\"><x:i/></x:rowItems>"
        "<x:pivotFields><x:pivotField axis=\"axisPage\" showAll=\"1\" compact=\"0\"><x:items><x:item t=\"default\"/>"
        "<x:item x=\"3\" h=\"true\"/></x:items><x:extLst><x:ext/></x:extLst></x:pivotField>"
        "<x:pivotField axis=\"sideways\"/></x:pivotFields>"
        "<x:rowFields><x:field x=\"-2\"/><x:field x=\"z\"/></x:rowFields><x:colFields><x:field x=\"1\"/></x:colFields>"
        "<x:pageFields><x:pageField fld=\"0\" item=\"2\" hier=\"-1\"/><x:pageField/></x:pageFields>"
        "<x:dataFields><x:dataField fld=\"1\" subtotal=\"median\"/><x:dataField name=\"n\" subtotal=\"countNums\""
        " fld=\"0\" baseField=\"0\" baseItem=\"1048832\"/><x:dataField name=\"no field\"/></x:dataFields>"
        "<x:pivotTableStyleInfo name=\"A\"/><x:pivotTableStyleInfo name=\"B\" showRowHeaders=\"1\"/>"
        "<x:extLst><x:ext uri=\"u\"/></x:extLst></x:pivotTableDefinition>");
    EXPECT_EQ(pivot.location.ref.description(), "B2:C9");
    EXPECT_EQ(pivot.location.firstHeaderRow, 1);  // the rejected location leaves no trace
    // The accepted location says firstDataRow="x", which is no integer, so the default of 2
    // stands.
    EXPECT_EQ(pivot.location.firstDataRow, 2);
    EXPECT_EQ(pivot.location.rowPageCount, 1);
    ASSERT_EQ(pivot.fields.size(), 2u);
    EXPECT_EQ(pivot.fields[0].axis, PivotField::Axis::page);
    EXPECT_TRUE(pivot.fields[0].showsAll);
    EXPECT_FALSE(pivot.fields[1].showsAll);  // absent reads as false
    // "sideways" names no axis. The field stays, since dropping it would shift the indexes that
    // rowFields and dataFields use.
    EXPECT_FALSE(pivot.fields[1].axis);
    EXPECT_EQ(pivot.fields[0].items, (std::vector<razad::PivotFieldItem>{{std::nullopt, "default", false}, {3, std::nullopt, true}}));
    EXPECT_EQ(pivot.fields[0].otherAttributes, (razad::AttributeMap{{"compact", "0"}}));
    // -2 is kept although no field has that position; "z" is no integer, so that entry is dropped.
    EXPECT_EQ(pivot.rowFields, std::vector<std::int64_t>{-2});
    EXPECT_EQ(pivot.columnFields, std::vector<std::int64_t>{1});
    // The second pageField has no fld and therefore names no field to place, so it is dropped.
    EXPECT_EQ(pivot.pageFields, (std::vector<razad::PivotPageField>{{0, 2, std::nullopt}}));
    // Three dataField elements give two entries, because the one named "no field" lacks fld.
    ASSERT_EQ(pivot.dataFields.size(), 2u);
    // "median" is not a known function, so the data field stays and falls back to sum.
    EXPECT_EQ(pivot.dataFields[0].function, PivotDataField::Function::sum);
    EXPECT_EQ(pivot.dataFields[1].function, PivotDataField::Function::countNums);
    EXPECT_EQ(pivot.dataFields[1].baseItem, 1048832);
    // The later of the two style elements counts, and the flags it leaves out read as false.
    EXPECT_EQ(pivot.styleInfo, (razad::PivotStyleInfo{"B", true, false, false, false, false}));
    // Just the root's own unmodelled children land here, rowItems and the outer extLst; the extLst
    // inside the first pivotField is not among them.
    ASSERT_EQ(pivot.fragments.size(), 2u);
    EXPECT_EQ(pivot.fragments[0], (razad::XMLFragment{"x:rowItems", "<x:rowItems count=\"1\"><x:i/></x:rowItems>"}));
    EXPECT_EQ(pivot.fragments[1].xml, "<x:extLst><x:ext uri=\"u\"/></x:extLst>");
    // Prefixed declarations stay for the kept attributes that use them; the default one goes.
    EXPECT_EQ(pivot.otherAttributes.at("xr:uid"), "{U}");
    EXPECT_EQ(pivot.otherAttributes.at("xmlns:xr"), "http://schemas.microsoft.com/office/spreadsheetml/2014/revision");
    // The prefix of the main namespace stays too: the kept fragments are raw text that uses x:.
    EXPECT_EQ(pivot.otherAttributes.count("xmlns:x"), 1u);
    // name has a field in the model, so no second copy is kept that could go stale.
    EXPECT_FALSE(pivot.otherAttributes.count("name"));
}

TEST(XlsxPivotParse, CachesReadSourcesItemsAndKeepTheirUnmodelledParts) {
    const auto read = cache(
        "<cacheSource type=\"worksheet\"><worksheetSource name=\"Sales\"/></cacheSource><cacheFields count=\"2\">"
        "<cacheField name=\"When\" numFmtId=\"14\"><sharedItems count=\"9\" containsBlank=\"1\">"
        "<n v=\"1e3\"/><n/><n v=\" 1\"/><d v=\"2024-03-05T00:00:00\"/><d v=\"2024-03-05\"/><d v=\"12:30:00\"/>"
        "<b v=\"true\"/><e v=\"#N/A\"/><m/></sharedItems>"
        "<fieldGroup base=\"0\"><rangePr groupBy=\"months\"/><groupItems count=\"1\"><s v=\"Jan\"/></groupItems>"
        "</fieldGroup></cacheField>"
        "<cacheField name=\"Calc\" formula=\"When*2\" databaseField=\"0\"/></cacheFields>"
        "<extLst><ext uri=\"x\"/></extLst>",
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId1\""
        " refreshedBy=\"Ann\" recordCount=\"12\" upgradeOnRefresh=\"1\"");
    EXPECT_FALSE(read.refreshesOnLoad);
    EXPECT_EQ(read.recordCount, 12);
    EXPECT_EQ(read.refreshedBy, "Ann");
    // r:id is not kept, since the relationship id is the caller's: "rId9" below, not the "rId1" of
    // the XML. The xmlns:r declaration does stay.
    EXPECT_EQ(read.otherAttributes, (razad::AttributeMap{{"upgradeOnRefresh", "1"},
                                                         {"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}}));
    EXPECT_EQ(read.sourceName, "Sales");
    EXPECT_EQ(read.sourceSheet, "");
    // A source given by name carries no ref or sheet, so the range falls back to A1 and the sheet
    // to an empty string.
    EXPECT_EQ(read.sourceRef.description(), "A1");
    EXPECT_EQ(read.cacheId, 4);
    EXPECT_EQ(read.relationshipId, "rId9");
    ASSERT_EQ(read.fields.size(), 2u);
    const razad::CivilDateTime march5{{2024, 3, 5}, {}};
    // Nine items in document order. "1e3" reads as 1000; a number without v and one with a leading
    // space both become 0, so the positions that records refer to do not shift. A date with or
    // without midnight gives the same value, while a time alone is no date and stays text.
    EXPECT_EQ(read.fields[0].sharedItems,
              (std::vector<PivotItem>{PivotItem::number(1000), PivotItem::number(0), PivotItem::number(0),
                                      PivotItem::date(march5), PivotItem::date(march5), PivotItem::text("12:30:00"),
                                      PivotItem::boolean(true), PivotItem::error("#N/A"), PivotItem::missing()}));
    EXPECT_EQ(read.fields[0].sharedItemAttributes, (razad::AttributeMap{{"containsBlank", "1"}}));
    EXPECT_EQ(read.fields[0].numberFormatID, 14);
    // The group and the calculated field's formula travel with their fields, for the records that rely on them.
    ASSERT_EQ(read.fields[0].fragments.size(), 1u);
    EXPECT_EQ(read.fields[0].fragments[0].element, "fieldGroup");
    EXPECT_EQ(read.fields[1].otherAttributes, (razad::AttributeMap{{"databaseField", "0"}, {"formula", "When*2"}}));
    EXPECT_EQ(read.fragments, (std::vector<razad::XMLFragment>{{"extLst", "<extLst><ext uri=\"x\"/></extLst>"}}));
}

// Three kinds of failure: a part cut off inside a tag, a part without a root element and tags that
// do not match. Each gives no result, and a warning in its place.
TEST(XlsxPivotParse, PartsThatCannotBeReadAreReported) {
    const auto broken = readPivotTablePart(razad::asBytes("<pivotTableDefinition><location"), "xl/p.xml", "rId1", {}, "S");
    EXPECT_FALSE(broken.table);
    EXPECT_EQ(broken.warning->message, "xl/p.xml could not be parsed; the pivot table it describes was skipped");
    EXPECT_EQ(broken.warning->sheet, "S");
    const auto empty = readPivotTablePart(razad::asBytes("<?xml version=\"1.0\"?>"), "xl/p.xml", "rId1", {}, "S");
    EXPECT_FALSE(empty.table);
    ASSERT_TRUE(empty.warning);
    const auto badCache = readPivotCacheDefinition(razad::asBytes("<a><b></a>"), "xl/c.xml", "rId1", 1);
    EXPECT_FALSE(badCache.cache);
    EXPECT_EQ(badCache.warning->message, "xl/c.xml could not be parsed; the pivot cache it describes was skipped");
    // The cache reader is given no sheet name, so its warning has none, unlike that of the table
    // reader.
    EXPECT_FALSE(badCache.warning->sheet);
}

TEST(XlsxPivotParse, CountsAndReferencesOfAHostilePartAreNotBelieved) {
    const auto pivot = table(
        "<pivotTableDefinition name=\"T\" cacheId=\"99999999999999999999\"><location ref=\"A1:ABCD2\"/>"
        "<pivotFields count=\"18446744073709551616\"><pivotField><items count=\"-1\"><item x=\"99999999999999999999\"/>"
        "</items></pivotField></pivotFields><rowFields count=\"1000000000\"><field x=\"7\"/></rowFields>"
        "<dataFields count=\"1\"><dataField fld=\"-5\"/></dataFields></pivotTableDefinition>");
    EXPECT_EQ(pivot.location.ref.description(), "A1");  // four column letters name no cell: the default stays
    ASSERT_EQ(pivot.fields.size(), 1u);
    // The index is above the largest signed 64-bit value, about 9.2e18, so it reads as absent
    // while the item itself stays. The declared count of -1 has no say in how many items are read.
    EXPECT_EQ(pivot.fields[0].items, (std::vector<razad::PivotFieldItem>{{std::nullopt, std::nullopt, false}}));
    // Indexes out of the cache's reach are kept as read and refused on save.
    auto withCache = pivot;
    // The cache gets a field because a cache without any is rejected for that reason first. The
    // table has one field, so row field 7 and data field -5 both point nowhere; the message names
    // the row field.
    withCache.cache = razad::PivotCache(razad::CellRange{1, 1, 2, 1}, "D", {{"a", 0, {}}});
    EXPECT_EQ(pivotTableRejection(withCache), "pivot table not written: pivot table \"T\" places a field (7) it does not have");
}

}  // namespace
}  // namespace sheetxlsx
