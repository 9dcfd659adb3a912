// The sheet list's title rules: sheets that enter get valid, unique titles;
// a renamed sheet takes every formula and record naming it along; removal
// renames nothing; copies stay apart.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/Sheets.h"

#include "SheetTestSupport.h"

#include <gtest/gtest.h>

using namespace razad;
using namespace sheettest;

namespace {

std::vector<Sheet> named(std::initializer_list<std::string> names) {
    std::vector<Sheet> out;
    for (const std::string& name : names) out.emplace_back(name);
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(SheetsNaming, EnteringSheetsGetValidUniqueTitles) {
    EXPECT_EQ(Sheets(named({"Data", "data", "DATA"})).names(), (Names{"Data", "data1", "DATA2"}));
    EXPECT_EQ(Sheets(named({"A", "a", "", "x/y"})).names(), (Names{"A", "a1", "Sheet", "Sheet1"}));
    EXPECT_EQ(Sheets::repeated(Sheet("Data"), 3).names(), (Names{"Data", "Data1", "Data2"}));

    Sheets sheets(named({"Sheet", "sheet2"}));
    sheets.insert(Sheet(""), 0);
    EXPECT_EQ(sheets.names(), (Names{"Sheet3", "Sheet", "sheet2"}));
    sheets.append(Sheet("a/b"));
    EXPECT_EQ(sheets.back().name, "Sheet4");

    // The replaced sheet's name does not count against the ones that enter.
    Sheets alone(named({"Data"}));
    alone.replaceSubrange(0, 1, named({"data"}));
    EXPECT_EQ(alone.names(), (Names{"data"}));
    // Entering sheets count against each other, in order.
    alone.replaceSubrange(1, 1, named({"x", "X", "x"}));
    EXPECT_EQ(alone.names(), (Names{"data", "x", "X1", "x2"}));

    EXPECT_THROW(alone.replaceSubrange(2, 1, {}), SheetError);
    EXPECT_THROW(alone.set(4, Sheet("y")), SheetError);
    EXPECT_THROW(alone.remove(-1), SheetError);
    EXPECT_EQ(alone.names(), (Names{"data", "x", "X1", "x2"}));
}

TEST(SheetsNaming, RenamingRewritesEveryFormulaNamingTheFormerTitle) {
    Sheets sheets({sheetWith("summary", {{"A1", "Data!B2*2"}, {"A2", "data!B2"}}),
                   sheetWith("Data", {{"A1", "SUM(Data!B1:B3)+B1"}}), sheetWith("Other", {{"A1", "Data!A1&\"Data!\""}})});

    // Setting a position with another name is a rename: made unique, then every sheet follows.
    sheets.set(1, sheetWith("Summary", {{"A1", "SUM(Data!B1:B3)+B1"}}));
    EXPECT_EQ(sheets[1].name, "Summary1");
    EXPECT_EQ(formulaAt(sheets[0], "A1"), "Summary1!B2*2");
    EXPECT_EQ(formulaAt(sheets[0], "A2"), "data!B2");  // names compare with their letter case
    EXPECT_EQ(formulaAt(sheets[1], "A1"), "SUM(Summary1!B1:B3)+B1");
    EXPECT_EQ(formulaAt(sheets[2], "A1"), "Summary1!A1&\"Data!\"");

    // A change of case alone is a rename.
    sheets.modify(1, [](Sheet& sheet) { sheet.name = "SUMMARY1"; });
    EXPECT_EQ(sheets[1].name, "SUMMARY1");
    EXPECT_EQ(formulaAt(sheets[0], "A1"), "SUMMARY1!B2*2");

    // A refused title brings the former name back and rewrites nothing.
    const Sheets before = sheets;
    sheets.modify(1, [](Sheet& sheet) { sheet.name = "a/b"; });
    EXPECT_EQ(sheets, before);
}

TEST(SheetsNaming, ANumberedNameCanComeBackUnchanged) {
    Sheets sheets({Sheet("data"), sheetWith("Data1", {{"A1", "Data1!B1"}}), sheetWith("Other", {{"A1", "Data1!B1"}})});
    const Sheets before = sheets;
    sheets.modify(1, [](Sheet& sheet) { sheet.name = "Data"; });
    EXPECT_EQ(sheets[1].name, "Data1");
    EXPECT_EQ(sheets, before);
}

TEST(SheetsNaming, RenamingRewritesTheRecordsOfEverySheet) {
    Sheet data("Data");
    data.definedNames["Local"] = "Data!$A$1:$A$3";
    data.addConditionalFormat(ConditionalFormattingRule::expressionRule("Data!$B$1>0", std::nullopt, 1), "A1:A3");
    Sheet report("Report");
    report.dataValidations.push_back(
        DataValidation::listValidation("'Data'!$A$1:$A$9", MultiCellRange({range("B1:B5")}), true, true));
    Chart chart(Chart::Kind::line(), "Trend");
    chart.addSeries("Data!$B$2:$B$9", "Data!$A$2:$A$9", std::nullopt, "Data!$B$1");
    report.charts.push_back(chart);
    report.addSparkline(SparklineGroup::Kind::line(), "Data!A1:E1", "F1");
    report.setValue(CellValue::text("Region"), "A1");
    ASSERT_TRUE(report.addPivotTable("Pivot", range("A1:A4"), "Data", {CellValue::text("Region")}, 1, 3, {"Region"},
                                     {}, {}, {}));

    Sheets sheets({data, report});
    sheets.modify(0, [](Sheet& sheet) { sheet.name = "Sales 2024"; });
    EXPECT_EQ(sheets[0].definedNames.at("Local"), "'Sales 2024'!$A$1:$A$3");
    EXPECT_EQ(sheets[0].conditionalFormatting.at(0).rules.at(0).formulas.at(0), "'Sales 2024'!$B$1>0");
    const Sheet& after = sheets[1];
    EXPECT_EQ(after.dataValidations.at(0).formula1, "'Sales 2024'!$A$1:$A$9");
    EXPECT_EQ(after.charts.at(0).series.at(0).values, "'Sales 2024'!$B$2:$B$9");
    EXPECT_EQ(after.charts.at(0).series.at(0).categories, "'Sales 2024'!$A$2:$A$9");
    EXPECT_EQ(after.charts.at(0).series.at(0).nameReference, "'Sales 2024'!$B$1");
    EXPECT_EQ(after.sparklines.at(0).sparklines.at(0).dataRange, "'Sales 2024'!A1:E1");
    EXPECT_EQ(after.pivotTables.at(0).cache.sourceSheet, "Sales 2024");
}

TEST(SheetsNaming, RemovingRenamesNothing) {
    Sheets sheets({Sheet("Data"), sheetWith("Report", {{"A1", "Data!A1"}})});
    sheets.setNamed("Data", std::nullopt);
    EXPECT_EQ(sheets.names(), (Names{"Report"}));
    EXPECT_EQ(formulaAt(sheets[0], "A1"), "Data!A1");
    sheets.append(Sheet("Report"));
    EXPECT_EQ(sheets.names(), (Names{"Report", "Report1"}));  // entering, not renaming
    EXPECT_EQ(sheets.removeLast().name, "Report1");
}

TEST(SheetsNaming, WritingByNameAppendsOrReplaces) {
    Sheets sheets({Sheet("Data"), sheetWith("Report", {{"A1", "Data!A1"}})});
    EXPECT_FALSE(sheets.index("data"));
    EXPECT_EQ(sheets.named("data"), nullptr);
    EXPECT_EQ(sheets.index("Report"), 1);

    sheets.setNamed("Missing", Sheet("Other"));
    EXPECT_EQ(sheets.names(), (Names{"Data", "Report", "Missing"}));
    sheets.setNamed("Absent", std::nullopt);
    EXPECT_EQ(sheets.size(), 3);

    // Writing another sheet under an existing name renames that position.
    sheets.setNamed("Data", Sheet("Other"));
    EXPECT_EQ(sheets.names(), (Names{"Other", "Report", "Missing"}));
    EXPECT_EQ(formulaAt(sheets[1], "A1"), "Other!A1");
}

TEST(SheetsNaming, InPlaceAccessByName) {
    Sheets sheets({Sheet("Data"), sheetWith("Report", {{"A1", "Data!A1"}})});
    // The sheet is out of the list while the access runs, and goes back to its place.
    sheets.modifyNamed("Data", [&](std::optional<Sheet>& sheet) {
        EXPECT_FALSE(sheets.contains("Data"));
        ASSERT_TRUE(sheet);
        sheet->name = "Facts";
        sheet->setValue(CellValue::integer(1), "A1");
    });
    EXPECT_EQ(sheets.names(), (Names{"Facts", "Report"}));
    EXPECT_EQ(formulaAt(sheets[1], "A1"), "Facts!A1");
    EXPECT_EQ(sheets[0].value("A1"), CellValue::integer(1));

    // A missing name starts from none; a sheet left there is appended under the name.
    sheets.modifyNamed("New", [](std::optional<Sheet>& sheet) {
        EXPECT_FALSE(sheet);
        sheet = Sheet("Ignored");
    });
    EXPECT_EQ(sheets.names(), (Names{"Facts", "Report", "New"}));
    // Left none, it stays removed.
    sheets.modifyNamed("Report", [](std::optional<Sheet>& sheet) { sheet.reset(); });
    EXPECT_EQ(sheets.names(), (Names{"Facts", "New"}));

    // A failing access leaves the list as it was.
    const Sheets before = sheets;
    EXPECT_THROW(sheets.modifyNamed("Facts",
                                    [](std::optional<Sheet>& sheet) {
                                        sheet->name = "Gone";
                                        throw SheetError::invalidWorkbook("stop");
                                    }),
                 SheetError);
    EXPECT_EQ(sheets, before);
}

TEST(SheetsNaming, CopiesStayApart) {
    Sheets original({sheetWith("Data", {{"A1", "1+1"}}), sheetWith("Report", {{"A1", "Data!A1"}})});
    Sheets copy = original;
    copy.modify(0, [](Sheet& sheet) {
        sheet.name = "Facts";
        sheet.setValue(CellValue::integer(9), "B1");
    });
    EXPECT_EQ(original.names(), (Names{"Data", "Report"}));
    EXPECT_EQ(formulaAt(original[1], "A1"), "Data!A1");
    EXPECT_FALSE(original[0].value("B1"));
    EXPECT_EQ(formulaAt(copy[1], "A1"), "Facts!A1");
    EXPECT_NE(original, copy);
}
