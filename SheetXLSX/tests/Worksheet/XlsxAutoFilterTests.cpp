/*
 * Pins the exact XML that autoFilterXML produces for filter columns and sort states. The tests
 * build model values, pass them in with an optional sort state, a sheet name and an optional
 * warning sink, and compare the whole returned string, so attribute order and omitted defaults
 * matter as much as the values. An auto-filter's outer element is not part of the result, just its
 * children.
 */
#include "SheetXLSX/Worksheet/AutoFilter.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;

namespace {

// Dereferences the parse result unchecked, so the text must be a valid A1 range.
razad::CellRange range(std::string_view text) { return *razad::CellRange::fromA1(text); }

TEST(XlsxAutoFilter, ColumnsInOffsetOrderAndTheFirstKindOnlyWithAWarning) {
    razad::FilterColumn three;
    three.columnOffset = 3;
    three.includesBlanks = true;
    razad::FilterColumn one;
    one.columnOffset = 1;
    one.buttonShown = false;
    razad::FilterColumn zero;
    zero.columnOffset = 0;
    zero.values = {"a&b"};
    // Gives column 0 a second kind of filter beside its value list. The list is what gets written,
    // and the rank filter shows up only as the count of 2 in the warning.
    zero.rank = razad::RankFilter{true, false, 10, std::nullopt};
    WarningSink warnings;
    // The columns go in as 3, 1, 0 and must come out as 0, 1, 3. Column 1 has no criterion but is
    // still written, because its hidden button has to be recorded.
    EXPECT_EQ(autoFilterXML({three, one, zero}, std::nullopt, "S", &warnings),
              "<filterColumn colId=\"0\"><filters><filter val=\"a&amp;b\"/></filters></filterColumn>"
              "<filterColumn colId=\"1\" showButton=\"0\"/>"
              "<filterColumn colId=\"3\"><filters blank=\"1\"/></filterColumn>");
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0].message,
              "auto-filter column 0 sets 2 kinds of filter; a column filters one way, so only the first was written");
}

TEST(XlsxAutoFilter, EachKindOfCriterion) {
    struct Case {
        razad::FilterColumn column;
        std::string xml;
    };
    // Each block fills one kind of criterion on a fresh column. The column offset stays at its
    // default, which the loop below expects to be written as 0.
    std::vector<Case> cases;
    {
        razad::FilterColumn c;
        c.conditions = {{razad::FilterCondition::Comparison::equal, "x"},
                        {razad::FilterCondition::Comparison::greaterThan, "5"}};
        c.matchesAllConditions = true;
        cases.push_back({c,
                         "<customFilters and=\"1\"><customFilter operator=\"equal\" val=\"x\"/>"
                         "<customFilter operator=\"greaterThan\" val=\"5\"/></customFilters>"});
    }
    {
        razad::FilterColumn c;
        // The fields are top, percent, value and filter value, in that order. The fraction in 10.5
        // must survive, and a false top is written out as 0.
        c.rank = razad::RankFilter{false, true, 10.5, 3};
        cases.push_back({c, "<top10 top=\"0\" percent=\"1\" val=\"10.5\" filterVal=\"3\"/>"});
    }
    {
        razad::FilterColumn c;
        c.dynamicFilter = razad::DynamicFilter{razad::DynamicFilter::Kind::quarter1, std::nullopt, std::nullopt,
                                               std::nullopt, std::nullopt};
        cases.push_back({c, "<dynamicFilter type=\"Q1\"/>"});
    }
    {
        razad::FilterColumn c;
        c.colorFilter = razad::ColorFilter{4, false};
        cases.push_back({c, "<colorFilter dxfId=\"4\" cellColor=\"0\"/>"});
    }
    {
        razad::FilterColumn c;
        c.iconFilter = razad::IconFilter{"3Arrows", 2};
        cases.push_back({c, "<iconFilter iconSet=\"3Arrows\" iconId=\"2\"/>"});
    }
    {
        razad::FilterColumn c;
        c.dateGroups = {
            {razad::DateGroup::Grouping::month, 2024, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
        cases.push_back(
            {c, "<filters><dateGroupItem year=\"2024\" month=\"3\" dateTimeGrouping=\"month\"/></filters>"});
    }
    // The sink is null here, so a single kind of criterion must be writable without one.
    for (const auto& c : cases) {
        EXPECT_EQ(autoFilterXML({c.column}, std::nullopt, "S", nullptr),
                  "<filterColumn colId=\"0\">" + c.xml + "</filterColumn>");
    }
}

TEST(XlsxAutoFilter, SortStates) {
    // A sort state with a range and no conditions still gives an element, closed at once.
    razad::SortState empty;
    empty.range = range("A1:C9");
    EXPECT_EQ(autoFilterXML({}, empty, "S", nullptr), "<sortState ref=\"A1:C9\"/>");
    razad::SortState sorted = empty;
    sorted.caseSensitive = true;
    sorted.conditions = {{range("B1:B9"), true}};
    EXPECT_EQ(autoFilterXML({}, sorted, "S", nullptr),
              "<sortState ref=\"A1:C9\" caseSensitive=\"1\"><sortCondition descending=\"1\" ref=\"B1:B9\"/>"
              "</sortState>");
    // With neither columns nor a sort state the result is an empty string.
    EXPECT_EQ(autoFilterXML({}, std::nullopt, "S", nullptr), "");
}

}  // namespace
