/*
 * Checks the table part that tablePartXML builds from a StructuredTable, with or without a filter
 * taken over from the sheet. The function returns the XML and reports what it had to leave out or
 * decide to a WarningSink, so the tests look at both. They all start from table() and change their
 * own copy step by step; a later expectation in a test therefore rests on the changes made before
 * it.
 */
#include "SheetXLSX/Worksheet/TablePart.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include "../Writing/WritingTestSupport.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;

namespace {

// The root tag is left open on purpose, so that an expectation can continue with the attributes.
constexpr std::string_view main = "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// A two-column table with the awkward content built in: a control character in a column name, and
// a formula with an ampersand and quotes. The name is split after \x01 since the "fe" of "feed"
// would otherwise count as hex digits.
razad::StructuredTable table() {
    std::vector<razad::StructuredTableColumn> columns{
        {1, "Name", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {2,
         "Line\x01"
         "feed",
         "Total", razad::StructuredTableColumn::TotalsRowFunction::countNumbers, std::nullopt, "[@Name]&\"!\""}};
    razad::StructuredTable t("Sales", *razad::CellRange::fromA1("A1:B4"), columns, "Sales", 1, 0, true, std::nullopt,
                             std::nullopt, {}, std::nullopt, std::nullopt);
    // The first test expects no autoFilter element; the filter test sets a range of its own.
    t.autoFilter.reset();
    return t;
}

TEST(XlsxTablePart, CountsColumnsAndStyleInTheirForm) {
    auto t = table();
    WarningSink warnings;
    EXPECT_EQ(tablePartXML(t, 3, "S", nullptr, warnings),
              std::string(main) +
                  " id=\"3\" name=\"Sales\" displayName=\"Sales\" ref=\"A1:B4\"><tableColumns count=\"2\">"
                  "<tableColumn id=\"1\" name=\"Name\"/><tableColumn id=\"2\" name=\"Line_x0001_feed\" "
                  "totalsRowLabel=\"Total\" totalsRowFunction=\"countNums\"><calculatedColumnFormula>[@Name]&amp;"
                  "&quot;!&quot;</calculatedColumnFormula></tableColumn></tableColumns></table>");
    t.totalsRowShown = false;
    EXPECT_NE(tablePartXML(t, 3, "S", nullptr, warnings).find("ref=\"A1:B4\" totalsRowShown=\"0\">"),
              std::string::npos);
    // totalsRowShown is still false from the step before, yet with a totals row counted only
    // totalsRowCount is written.
    t.totalsRowCount = 1;
    EXPECT_NE(tablePartXML(t, 3, "S", nullptr, warnings).find("ref=\"A1:B4\" totalsRowCount=\"1\">"),
              std::string::npos);
    // All four flags are written, the false ones as "0", and the element closes the table.
    t.styleInfo = razad::TableStyleInfo{"TableStyleMedium2", false, false, true, false};
    EXPECT_NE(tablePartXML(t, 3, "S", nullptr, warnings)
                  .find("<tableStyleInfo name=\"TableStyleMedium2\" showFirstColumn=\"0\" showLastColumn=\"0\" "
                        "showRowStripes=\"1\" showColumnStripes=\"0\"/></table>"),
              std::string::npos);
}

TEST(XlsxTablePart, KeptPrefixedAttributesHaveTheirNamespacesDeclared) {
    auto t = table();
    // The attributes come out sorted by name, so xr3:uid precedes xr:uid ("3" sorts before ":").
    // The prefix zz has no known namespace: its attribute is dropped with a warning, and its name
    // is also taken out of mc:Ignorable, where an undeclared prefix would be an error.
    t.otherAttributes = {
        {"xr:uid", "{1}"}, {"mc:Ignorable", "xr xr3 zz"}, {"xr3:uid", "{2}"}, {"zz:odd", "1"}, {"aaa", "first"}};
    WarningSink warnings;
    const auto xml = tablePartXML(t, 1, "S", nullptr, warnings);
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt) << xml;
    EXPECT_TRUE(xml.starts_with(
        std::string(main) +
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
        " xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\""
        " xmlns:xr3=\"http://schemas.microsoft.com/office/spreadsheetml/2016/revision3\" id=\"1\" name=\"Sales\""
        " displayName=\"Sales\" ref=\"A1:B4\" aaa=\"first\" mc:Ignorable=\"xr xr3\" xr3:uid=\"{2}\" xr:uid=\"{1}\">"))
        << xml;
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0].message,
              "table Sales: attribute(s) zz:odd not written: their namespace is not known");
}

// Columns are merged by offset: both filters have column 0, where the table's "a" beats the
// sheet's "b" with a warning, and column 1 is added from the sheet. For the sort it is the other
// way round: the sheet's B2:B4 replaces the table's A2:B4.
TEST(XlsxTablePart, AnOwnedSheetFilterJoinsTheTablesAndItsSortWins) {
    auto t = table();
    t.autoFilter = t.ref;
    razad::FilterColumn tableColumn;
    tableColumn.columnOffset = 0;
    tableColumn.values = {"a"};
    t.filterColumns = {tableColumn};
    razad::SortState tableSort;
    tableSort.range = *razad::CellRange::fromA1("A2:B4");
    t.autoFilterSortState = tableSort;
    // The fragments are given out of order and each must find its own place: sortState before
    // tableColumns, extLst at the very end.
    t.fragments = {{"extLst", "<extLst/>"}, {"sortState", "<sortState ref=\"A2:A4\"/>"}};

    SheetFilter sheetFilter;
    razad::FilterColumn disagrees = tableColumn;
    disagrees.values = {"b"};
    razad::FilterColumn added;
    added.columnOffset = 1;
    // A column that filters for blanks only is written as filters with blank="1" and no values.
    added.includesBlanks = true;
    sheetFilter.columns = {disagrees, added};
    razad::SortState sheetSort;
    sheetSort.range = *razad::CellRange::fromA1("B2:B4");
    sheetFilter.sortState = sheetSort;

    WarningSink warnings;
    const auto xml = tablePartXML(t, 1, "S", &sheetFilter, warnings);
    EXPECT_NE(xml.find("<autoFilter ref=\"A1:B4\"><filterColumn colId=\"0\"><filters><filter val=\"a\"/></filters>"
                       "</filterColumn><filterColumn colId=\"1\"><filters blank=\"1\"/></filterColumn>"
                       "<sortState ref=\"B2:B4\"/></autoFilter><sortState ref=\"A2:A4\"/><tableColumns"),
              std::string::npos)
        << xml;
    EXPECT_TRUE(xml.ends_with("</tableColumns><extLst/></table>")) << xml;
    // Only the disagreement is reported; the added column and the replaced sort give no warning.
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0].message,
              "the sheet and table filters disagree on column 0; the table criterion was kept");

    // With no criteria, no sort and no sheet filter, the autoFilter remains as an empty element
    // with its range.
    t.filterColumns.clear();
    t.autoFilterSortState.reset();
    EXPECT_NE(tablePartXML(t, 1, "S", nullptr, warnings).find("<autoFilter ref=\"A1:B4\"/>"), std::string::npos);
}

}  // namespace
