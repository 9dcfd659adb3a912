/*
 * Checks the parsers for the core, application and custom document properties and for table parts,
 * on files from several producers and on small inline XML. The parsed helper returns the parser
 * after its run, so results are read from its members; parseText fills a parser that the test
 * owns, which matters when parsing throws and the partial result is still wanted. The expected
 * values settle which malformed input falls back to a default, which is dropped and which is kept
 * as text.
 */
#include "SheetXLSX/Reading/PropertiesParts.h"
#include "SheetXLSX/Reading/TablePart.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellRange;
using razad::CustomDocumentProperty;
using razad::Instant;
using Value = CustomDocumentProperty::Value;

TEST(DocumentProperties, CorePartsOfLibreOfficeAndOpenpyxl) {
    const auto lo = parsed<CorePropertiesParser>(corpusPart("lo_lxw_basic.xlsx", "docProps/core.xml"));
    EXPECT_TRUE(lo.props.created.has_value());
    const auto opx = parsed<CorePropertiesParser>(corpusPart("opx_basic.xlsx", "docProps/core.xml"));
    EXPECT_EQ(opx.props.creator, "openpyxl");
    EXPECT_TRUE(opx.props.created.has_value());
    EXPECT_TRUE(opx.props.modified.has_value());
    const auto lxw = parsed<CorePropertiesParser>(corpusPart("lxw_macro.xlsm", "docProps/core.xml"));
    EXPECT_EQ(lxw.props.creator, "  Corpus Author  ");  // kept as written
    EXPECT_EQ(lxw.props.title, "Corpus title");
    EXPECT_EQ(lxw.props.keywords, "alpha, beta");
    EXPECT_EQ(lxw.props.created, (Instant{1700000000, 0}));
}

TEST(DocumentProperties, CoreDates) {
    // The namespace URIs are made up and the elements are still recognised, so recognition does
    // not depend on the real URIs.
    const auto parser = parsed<CorePropertiesParser>(
        "<cp:coreProperties xmlns:cp=\"c\" xmlns:dcterms=\"d\"><dcterms:created>\n 2024-01-02T03:04:05Z </dcterms:created>"
        "<dcterms:modified>2024-01-02T03:04:05.5Z</dcterms:modified><dcterms:lastPrinted>2024-01-02T04:04:05+01:00"
        "</dcterms:lastPrinted><dc:title xmlns:dc=\"e\"></dc:title></cp:coreProperties>");
    EXPECT_EQ(parser.props.creator, "Gridwell");
    // The line break and spaces around the time are trimmed before it is parsed.
    EXPECT_EQ(parser.props.created, (Instant{1704164645, 0}));
    EXPECT_EQ(parser.props.modified, std::nullopt);  // fractional seconds
    // 04:04:05 at an offset of +01:00 is 03:04:05 in UTC, so this is the same instant as created.
    EXPECT_EQ(parser.props.lastPrinted, (Instant{1704164645, 0}));
    // An empty element gives an empty string, which is not the same as an absent title.
    EXPECT_EQ(parser.props.title, "");
    // A time without a zone is not assumed to be UTC, and a day that the month does not have is
    // refused instead of rolling over into the next month.
    EXPECT_EQ(parseInternetDateTime("2024-01-02T03:04:05", false), std::nullopt);
    EXPECT_EQ(parseInternetDateTime("2024-02-30T03:04:05Z", false), std::nullopt);
    // The flag admits fractional seconds, held as nanoseconds: .250 becomes 250,000,000.
    EXPECT_EQ(parseInternetDateTime("2024-01-02T03:04:05.250Z", true), (Instant{1704164645, 250'000'000}));
}

TEST(DocumentProperties, ApplicationNameAndVersion) {
    const auto parser = parsed<AppPropertiesParser>(
        "<Properties><Application>\n  Microsoft Excel \n</Application><Company>x</Company><AppVersion>16.0300</AppVersion>"
        "</Properties>");
    EXPECT_EQ(parser.application, "Microsoft Excel");
    // The version stays text, so its trailing zeros survive; as a number it would read 16.03.
    EXPECT_EQ(parser.version, "16.0300");
}

TEST(DocumentProperties, LibxlsxwriterCustomPropertiesOfEveryType) {
    const auto parser = parsed<CustomPropertiesParser>(corpusPart("lxw_macro.xlsm", "docProps/custom.xml"));
    const auto& p = parser.properties;
    // The names come in an order that is not alphabetical, so a sorted container would not do for
    // them.
    EXPECT_EQ(p.names(), (std::vector<std::string>{"Checked by", "Ratio", "Count", "Approved", "Checked on"}));
    EXPECT_EQ(p["Checked by"], Value::text("Eve"));
    EXPECT_EQ(p["Ratio"], Value::number(12.5));
    EXPECT_EQ(p["Count"], Value::integer(12));
    EXPECT_EQ(p["Approved"], Value::boolean(true));
    EXPECT_EQ(p["Checked on"], Value::date(Instant{1481583600, 0}));
}

TEST(DocumentProperties, CustomValueRules) {
    const auto parser = parsed<CustomPropertiesParser>(
        "<Properties xmlns:vt=\"v\"><property name=\"i\"><vt:i4>12</vt:i4></property>"
        "<property name=\"half\"><vt:i4>1.5</vt:i4></property>"
        "<property name=\"yes\"><vt:bool>TRUE</vt:bool></property><property name=\"no\"><vt:bool>yes</vt:bool></property>"
        "<property name=\"ft\"><vt:filetime>2020-01-01T00:00:00.5Z</vt:filetime></property>"
        "<property name=\"dt\"><vt:date>2020-01-01T00:00:00Z</vt:date></property>"
        "<property name=\"day\"><vt:date>2020-01-01</vt:date></property>"
        "<property name=\"link\" linkTarget=\"Cell\"><vt:lpwstr>ignored</vt:lpwstr></property>"
        "<property name=\"\"><vt:lpwstr>nameless</vt:lpwstr></property><property name=\"empty\"/>"
        "<property name=\"vec\"><vt:vector><vt:lpwstr>a</vt:lpwstr><vt:lpwstr>b</vt:lpwstr></vt:vector></property>"
        "<property name=\"i\"><vt:lpwstr> again </vt:lpwstr></property></Properties>");
    const auto& p = parser.properties;
    // Twelve property elements leave nine names: the one with an empty name and the one without a
    // value are dropped, and the second "i" goes into the entry of the first.
    EXPECT_EQ(p.names(), (std::vector<std::string>{"i", "half", "yes", "no", "ft", "dt", "day", "link", "vec"}));
    EXPECT_EQ(p["i"], Value::text("again"));  // the first position, the last value
    // An i4 that is no whole number is kept as text, neither rounded nor lost.
    EXPECT_EQ(p["half"], Value::text("1.5"));
    // Case does not matter for the word "true". "yes" is not understood and reads as false, with
    // no fallback to text as for numbers and dates.
    EXPECT_EQ(p["yes"], Value::boolean(true));
    EXPECT_EQ(p["no"], Value::boolean(false));
    // Fractional seconds are accepted here, .5 being 500,000,000 nanoseconds, whereas the core
    // properties refuse them.
    EXPECT_EQ(p["ft"], Value::date(Instant{1577836800, 500'000'000}));
    EXPECT_EQ(p["dt"], Value::date(Instant{1577836800, 0}));
    // A day without a time is no instant, so its text is kept.
    EXPECT_EQ(p["day"], Value::text("2020-01-01"));
    // linkTarget decides the kind of the value, and the content of the element is passed over.
    EXPECT_EQ(p["link"], Value::link("Cell"));
    // Each value inside the vector replaces the one before, so the last remains.
    EXPECT_EQ(p["vec"], Value::text("b"));
}

TEST(TableParts, LibxlsxwriterTableWithTotals) {
    TablePartParser parser;
    parseText(parser, corpusPart("lxw_features.xlsx", "xl/tables/table1.xml"));
    ASSERT_TRUE(parser.table);
    const auto& t = *parser.table;
    EXPECT_EQ(t.name, "Fruit");
    EXPECT_EQ(t.ref, *CellRange::fromA1("A1:B5"));
    EXPECT_EQ(t.totalsRowCount, 1);
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.columns[0].totalsRowLabel, "Total");
    EXPECT_EQ(t.columns[1].totalsRowFunction, razad::StructuredTableColumn::TotalsRowFunction::sum);
    // The filter ends one row above the table, because row 5 is the totals row.
    EXPECT_EQ(t.autoFilter, *CellRange::fromA1("A1:B4"));
    ASSERT_TRUE(t.styleInfo);
    EXPECT_TRUE(t.styleInfo->showsRowStripes);
    EXPECT_EQ(t.sourceID, 1);
}

TEST(TableParts, RootDefaultsAndKeptParts) {
    const auto bare = parsed<TablePartParser>("<table ref=\"A1:C10\"/>");
    ASSERT_TRUE(bare.table);
    EXPECT_EQ(bare.table->name, "Table");
    EXPECT_EQ(bare.table->displayName, "Table");
    EXPECT_EQ(bare.table->headerRowCount, 1);
    // Without an autoFilter element the filter covers the whole table, provided there is a header
    // row to hold its buttons; the next check sets headerRowCount to 0 and gets none.
    EXPECT_EQ(bare.table->autoFilter, *CellRange::fromA1("A1:C10"));
    EXPECT_EQ(parsed<TablePartParser>("<table ref=\"A1:C10\" headerRowCount=\"0\"/>").table->autoFilter, std::nullopt);
    // ref is the one attribute a table cannot do without: when it is missing or unreadable there
    // is no table, even if children follow.
    EXPECT_FALSE(parsed<TablePartParser>("<table name=\"x\"/>").table);
    EXPECT_FALSE(parsed<TablePartParser>("<table ref=\"nowhere\"><extLst/></table>").table);

    const auto full = parsed<TablePartParser>(
        "<table xmlns=\"m\" xmlns:xr=\"xr\" xr:uid=\"{1}\" displayName=\"Shown\" ref=\"A1:C4\" headerRowCount=\"x\" "
        "totalsRowCount=\"-1\"><autoFilter/><sortState ref=\"A2:C4\"><sortCondition descending=\"1\" ref=\"B2:B4\"/>"
        "<sortCondition ref=\"bad\"/></sortState><tableColumns><tableColumn id=\"1\" name=\"A_x0041_\" totalsRowFunction=\"countNums\"/>"
        "<tableColumn id=\"2\" name=\"B\" totalsRowFunction=\"Sum\"><calculatedColumnFormula>[@A]*2</calculatedColumnFormula>"
        "</tableColumn><tableColumn id=\"3\" name=\"C\" totalsRowFunction=\"none\"><totalsRowFormula></totalsRowFormula>"
        "</tableColumn></tableColumns><extLst><ext/></extLst></table>");
    ASSERT_TRUE(full.table);
    const auto& t = *full.table;
    // The part has no name attribute, so displayName stands in for it.
    EXPECT_EQ(t.name, "Shown");
    // "x" is no integer and leaves the default of 1, while -1 is one and is kept as read, without
    // a range check.
    EXPECT_EQ(t.headerRowCount, 1);
    EXPECT_EQ(t.totalsRowCount, -1);
    EXPECT_EQ(t.autoFilter, std::nullopt);  // an autoFilter without ref removes it
    EXPECT_EQ(t.autoFilterSortState, std::nullopt);  // a sortState outside autoFilter is kept raw
    ASSERT_EQ(t.fragments.size(), 2u);
    EXPECT_EQ(t.fragments[0].element, "sortState");
    EXPECT_NE(t.fragments[0].xml.find("<sortCondition descending=\"1\""), std::string::npos);
    EXPECT_EQ(t.fragments[1].xml, "<extLst><ext/></extLst>");
    // Attributes with a field of their own and the namespace declarations are not repeated here.
    EXPECT_EQ(t.otherAttributes, (std::map<std::string, std::string>{{"xr:uid", "{1}"}}));
    EXPECT_EQ(t.columns.size(), 3u);
    // _x0041_ is the escaped form of the character with hexadecimal code 41, the letter A, so
    // "A_x0041_" becomes "AA".
    EXPECT_EQ(t.columns[0].name, "AA");
    EXPECT_EQ(t.columns[0].totalsRowFunction, razad::StructuredTableColumn::TotalsRowFunction::countNumbers);
    // Function names are matched with their case, so "Sum" is not sum and the column is left
    // without a function.
    EXPECT_EQ(t.columns[1].totalsRowFunction, std::nullopt);
    EXPECT_EQ(t.columns[1].calculatedColumnFormula, "[@A]*2");
    // An empty formula element gives an empty string and not an absent formula.
    EXPECT_EQ(t.columns[2].totalsRowFormula, "");
    // Unknown names are listed with their column, so that a caller can report them. "none" on
    // column C is a known word and is not listed.
    EXPECT_EQ(full.unknownTotalsRowFunctions, (std::vector<std::pair<std::string, std::string>>{{"B", "Sum"}}));
}

TEST(TableParts, FilterColumnsAndTruncation) {
    const auto parsedFilters = parsed<TablePartParser>(
        "<table ref=\"A1:B9\"><autoFilter ref=\"A1:B9\"><filterColumn colId=\"1\" hiddenButton=\"1\"><filters blank=\"1\">"
        "<filter val=\"a\"/><filter/><filter val=\"b\"/><dateGroupItem year=\"2020\" month=\"3\" dateTimeGrouping=\"month\"/>"
        "</filters></filterColumn><filterColumn colId=\"0\"><customFilters and=\"1\"><customFilter operator=\"between\"/>"
        "<customFilter operator=\"lessThan\" val=\"5\"/></customFilters></filterColumn><filterColumn colId=\"0\">"
        "<top10 top=\"0\" percent=\"1\"/></filterColumn><sortState ref=\"A2:B9\"><sortCondition ref=\"A2:A9\"/></sortState>"
        "</autoFilter></table>");
    const auto& t = *parsedFilters.table;
    // Two of the elements have colId 0 and both stay, in document order: entries are not merged by
    // column.
    ASSERT_EQ(t.filterColumns.size(), 3u);
    EXPECT_EQ(t.filterColumns[0].columnOffset, 1);
    EXPECT_TRUE(t.filterColumns[0].buttonHidden);
    EXPECT_TRUE(t.filterColumns[0].includesBlanks);
    // The filter element without val adds nothing, not even an empty string.
    EXPECT_EQ(t.filterColumns[0].values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t.filterColumns[0].dateGroups.size(), 1u);
    EXPECT_TRUE(t.filterColumns[1].matchesAllConditions);
    // "between" is not a known operator and reads as equal, and the missing val becomes an empty
    // string; the condition stays in the list.
    EXPECT_EQ(t.filterColumns[1].conditions,
              (std::vector<razad::FilterCondition>{{razad::FilterCondition::Comparison::equal, ""},
                                                   {razad::FilterCondition::Comparison::lessThan, "5"}}));
    // top="0" turns the rank around to the lowest entries, and percent is on. val is left out and
    // reads as 10.
    EXPECT_EQ(t.filterColumns[2].rank, (razad::RankFilter{false, true, 10.0, std::nullopt}));
    // Inside autoFilter the sortState is read into the model; the one beside it in the test above
    // was kept as raw text.
    ASSERT_TRUE(t.autoFilterSortState);
    EXPECT_EQ(t.autoFilterSortState->conditions.size(), 1u);

    // The parser lives outside the call that throws, so what it had read up to that point can
    // still be looked at.
    TablePartParser truncated;
    EXPECT_ANY_THROW(parseText(truncated, "<table ref=\"A1:B2\"><tableColumns><tableColumn id=\"1\" name=\"a\"/>"
                                          "<tableColumn id=\"2\" name=\"b\">"));
    ASSERT_TRUE(truncated.table);
    // A column counts once its element is closed. "a" was complete, but the input ends inside "b",
    // so one column is left.
    EXPECT_EQ(truncated.table->columns.size(), 1u);
}
