/*
 * Fills the input structs of the workbook writer by hand and compares the XML from workbookPartXML
 * and workbookRelationshipsXML with literal text. OneSheet owns the sheets and derives matching
 * inputs from them; a test then adjusts those inputs, renders them, and often uses body to look at
 * the root's children alone. The inputs hold pointers into the sheet list, so sheets have to be
 * added before inputs() is called, and the book must outlive the result.
 */
#include "SheetXLSX/Writing/WorkbookPart.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "WritingTestSupport.h"

#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::WorkbookWriter;
using razad::CellRange;

namespace {

// Cuts out what lies between the root's tags. The search for '>' starts at "<workbook", so the end
// of the XML declaration is not mistaken for the end of the root tag. The part must have separate
// opening and closing root tags.
std::string body(const std::string& part) {
    const auto start = part.find('>', part.find("<workbook")) + 1;
    return part.substr(start, part.rfind("</workbook>") - start);
}

struct OneSheet {
    std::vector<razad::Sheet> sheets{razad::Sheet("Sheet1")};
    WorkbookPartInputs inputs() const {
        WorkbookPartInputs in;
        // Stores the address of the vector's element: growing sheets afterwards could move the
        // elements and leave these pointers dangling. Editing a sheet in place is fine.
        for (const auto& sheet : sheets) in.sheets.push_back(&sheet);
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            // Plans run parallel to the sheets by index, with numbers starting at one: index 0
            // gets sheet1.xml, rId1 and sheet id 1.
            in.sheetPlans.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                                     "rId" + std::to_string(i + 1), std::int64_t(i + 1)});
        }
        return in;
    }
};

// The range is dereferenced unchecked, so ref must be valid A1 text. The two texts fit the two
// columns of the ranges used below.
razad::StructuredTable table(const std::string& name, const std::string& ref) {
    return razad::StructuredTable::build(name, *CellRange::fromA1(ref),
                                         {razad::CellValue::text("A"), razad::CellValue::text("B")}, std::nullopt, 0,
                                         std::nullopt);
}

TEST(WorkbookPart, ANewWorkbookHasTheFourFixedChildren) {
    OneSheet book;
    const std::string xml = workbookPartXML(book.inputs());
    EXPECT_TRUE(xml.starts_with(std::string(xmlDeclaration) +
                                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"))
        << xml;
    EXPECT_EQ(body(xml),
              "<workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
              "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
              "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>");
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
}

TEST(WorkbookPart, KeptAttributesAreUpdatedByTheModel) {
    OneSheet book;
    auto in = book.inputs();
    // With a default model, iterate and date1904 must vanish, because the model's iteration
    // setting and epoch win over what was kept. calcId, calcMode and defaultThemeVersion are
    // passed on, since nothing in the model replaces them here.
    in.keptCalcPrAttributes = {{"calcId", "191029"}, {"iterate", "1"}, {"calcMode", "manual"}};
    in.keptWorkbookPrAttributes = {{"date1904", "1"}, {"defaultThemeVersion", "166925"}};
    EXPECT_NE(body(workbookPartXML(in)).find("<workbookPr defaultThemeVersion=\"166925\"/>"), std::string::npos);
    EXPECT_NE(body(workbookPartXML(in)).find("<calcPr calcId=\"191029\" calcMode=\"manual\" fullCalcOnLoad=\"1\"/>"),
              std::string::npos);
    in.epoch = razad::DateEpoch::system1904();
    in.codeName = "ThisWorkbook";
    in.calculation.iterationEnabled = true;
    in.calculation.iterationSteps = 50;
    in.calculation.iterationMaximumDifference = 0.001;
    // The meaning is inverted on output: true here becomes fullPrecision="0".
    in.calculation.precisionAsShown = true;
    // Once the model sets a mode, it replaces the kept "manual" with "auto".
    in.calculation.calcMode = razad::CalculationSettings::CalcMode::automatic;
    const std::string xml = body(workbookPartXML(in));
    // Kept and model attributes are merged into one alphabetical sequence, so codeName and
    // date1904 come before the kept defaultThemeVersion.
    EXPECT_NE(xml.find("<workbookPr codeName=\"ThisWorkbook\" date1904=\"1\" defaultThemeVersion=\"166925\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<calcPr calcId=\"191029\" calcMode=\"auto\" fullCalcOnLoad=\"1\" fullPrecision=\"0\" "
                       "iterate=\"1\" iterateCount=\"50\" iterateDelta=\"0.001\"/>"),
              std::string::npos)
        << xml;
}

TEST(WorkbookPart, ProtectionStateActiveTabAndKeptChildrenInSchemaOrder) {
    OneSheet book;
    // Added before inputs() is called, as the new element may move the first sheet.
    book.sheets.emplace_back("Hidden & \"odd\"");
    book.sheets[1].state = razad::SheetState::veryHidden;
    auto in = book.inputs();
    in.activeSheetIndex = 1;
    // The first and third flags come out as lockStructure and lockRevision; the false one in the
    // middle writes no attribute at all.
    in.protection = razad::WorkbookProtection(true, false, true);
    in.protection.algorithmName = "SHA-512";
    in.protection.spinCount = 100000;
    // Listed out of schema order on purpose: fileVersion must come out first and extLst last. The
    // kept calcPr must not appear, as the writer produces its own and a second one would break the
    // schema.
    in.keptFragments = {{"extLst", "<extLst/>"}, {"calcPr", "<calcPr kept=\"1\"/>"},
                        {"fileVersion", "<fileVersion appName=\"xl\"/>"}};
    // Only the cache id 7 and the relationship id rId9 reach the workbook part; the path does not
    // show up in it.
    in.cachePlans.push_back(
        {razad::PivotCache(CellRange{}, "S", {}), 7, "xl/pivotCache/pivotCacheDefinition1.xml", std::nullopt, "rId9"});
    const std::string xml = workbookPartXML(in);
    EXPECT_EQ(body(xml),
              "<fileVersion appName=\"xl\"/><workbookPr/>"
              "<workbookProtection workbookAlgorithmName=\"SHA-512\" workbookSpinCount=\"100000\" "
              "lockStructure=\"1\" lockRevision=\"1\"/>"
              "<bookViews><workbookView activeTab=\"1\"/></bookViews>"
              "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
              "<sheet name=\"Hidden &amp; &quot;odd&quot;\" sheetId=\"2\" state=\"veryHidden\" r:id=\"rId2\"/></sheets>"
              "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>"
              "<pivotCaches><pivotCache cacheId=\"7\" r:id=\"rId9\"/></pivotCaches><extLst/>");
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
}

TEST(WorkbookPart, DefinedNames) {
    OneSheet book;
    book.sheets[0].name = "Data";
    // Plain cell or row ranges gain the quoted sheet name, so 1:3 becomes 'Data'!1:3. A reference
    // that already names a sheet, a function call and a bare name such as Total stay untouched.
    book.sheets[0].definedNames = {{"Block", "$A$1:$B$2"}, {"Rows", "1:3"}, {"Other", "Sheet2!A1"},
                                   {"Total", "SUM(A1:A3)"}, {"Word", "Total"}};
    book.sheets[0].autoFilter = CellRange::fromA1("A1:B9");
    auto in = book.inputs();
    // Names of the workbook come before those of the sheet and carry no localSheetId. Each group
    // is in name order, so A&B precedes Rate although it is listed second.
    in.definedNames = {{"Rate", "0.2"}, {"A&B", "Data!$C$1"}};
    const std::string xml = body(workbookPartXML(in));
    EXPECT_NE(xml.find("<definedNames><definedName name=\"A&amp;B\">Data!$C$1</definedName>"
                       "<definedName name=\"Rate\">0.2</definedName>"
                       "<definedName name=\"Block\" localSheetId=\"0\">'Data'!$A$1:$B$2</definedName>"
                       "<definedName name=\"Other\" localSheetId=\"0\">Sheet2!A1</definedName>"
                       "<definedName name=\"Rows\" localSheetId=\"0\">'Data'!1:3</definedName>"
                       "<definedName name=\"Total\" localSheetId=\"0\">SUM(A1:A3)</definedName>"
                       "<definedName name=\"Word\" localSheetId=\"0\">Total</definedName>"
                       "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">"
                       "'Data'!$A$1:$B$9</definedName></definedNames>"),
              std::string::npos)
        << xml;
}

TEST(WorkbookPart, AFilterOwnedByExactlyOneTableNeedsNoFilterDatabase) {
    OneSheet book;
    book.sheets[0].autoFilter = CellRange::fromA1("A1:B9");
    auto in = book.inputs();
    // The key is the sheet's index. The table covers exactly the range of the sheet's filter, so
    // the filter counts as the table's and needs no hidden name.
    in.tablePlans[0].push_back({table("One", "A1:B9"), "xl/tables/table1.xml", "", 1});
    EXPECT_EQ(body(workbookPartXML(in)).find("_FilterDatabase"), std::string::npos);
    // The answer is the plan's last number, 1, not its position in the list, which is 0.
    EXPECT_EQ(tableOwningAutoFilter(book.sheets[0], in.tablePlans[0]), 1);
    in.tablePlans[0].push_back({table("Two", "A1:B9"), "xl/tables/table2.xml", "", 2});
    // With two tables on the same range the owner is ambiguous, so there is none and the hidden
    // name returns.
    EXPECT_EQ(tableOwningAutoFilter(book.sheets[0], in.tablePlans[0]), std::nullopt);
    EXPECT_NE(body(workbookPartXML(in)).find("_FilterDatabase"), std::string::npos);
}

TEST(WorkbookPart, PrintTitlesAndAreasStayAsTheyAre) {
    OneSheet book;
    book.sheets[0].setPrintTitles("Sheet1!$1:$2");
    book.sheets[0].setPrintArea("Sheet1!$A$1:$C$20");
    const std::string xml = body(workbookPartXML(book.inputs()));
    EXPECT_NE(xml.find("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">"), std::string::npos) << xml;
    // These values already carry their sheet name; a second prefix would give
    // 'Sheet1'!Sheet1!$1:$2.
    EXPECT_EQ(xml.find("'Sheet1'!Sheet1"), std::string::npos) << xml;
}

TEST(WorkbookRelationships, EntriesInTheirFixedOrder) {
    WorkbookRelationshipsInputs in;
    // Targets are written relative to the xl folder, so xl/worksheets/sheet1.xml becomes
    // worksheets/sheet1.xml.
    in.sheetPlans = {{"xl/worksheets/sheet1.xml", "rId1", 1}, {"xl/chartsheets/sheet1.xml", "rId2", 2}};
    // Overrides the relationship type for the sheet at index 1; index 0 has no entry and gets the
    // worksheet type.
    in.rawSheetTypes[1] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
    // The ids are deliberately out of step with the output: theme (rId4) precedes styles (rId3),
    // and the kept rId8 precedes persons (rId6), so the order follows the kind of entry and not
    // the id.
    in.newThemeID = "rId4";
    in.stylesID = "rId3";
    in.sharedStringsID = "rId5";
    in.keptRelationships = {{"rId8", "urn:x/externalLink", "externalLinks/externalLink1.xml", std::nullopt}};
    in.personsID = "rId6";
    const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    EXPECT_EQ(workbookRelationshipsXML(in),
              std::string(xmlDeclaration) +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" Type=\"" + r + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId2\" Type=\"" + r + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId4\" Type=\"" + r + "/theme\" Target=\"theme/theme1.xml\"/>"
                  "<Relationship Id=\"rId3\" Type=\"" + r + "/styles\" Target=\"styles.xml\"/>"
                  "<Relationship Id=\"rId5\" Type=\"" + r + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                  "<Relationship Id=\"rId8\" Type=\"urn:x/externalLink\" Target=\"externalLinks/externalLink1.xml\"/>"
                  "<Relationship Id=\"rId6\" Type=\"http://schemas.microsoft.com/office/2017/10/relationships/person\" "
                  "Target=\"persons/person.xml\"/></Relationships>");
}

TEST(WorkbookPart, HostileNamesAndKeptAttributesStillParse) {
    OneSheet book;
    // XML 1.0 forbids the control character 0x01 even when escaped, and 0xFF never occurs in
    // UTF-8, so escaping markup characters is not enough. The test asks only that the result
    // parses, not which text survives.
    book.sheets[0].name = "<&\"'\x01\xff>";
    book.sheets[0].definedNames = {{"n\x02<", "\"&<\xc3"}};
    auto in = book.inputs();
    // A space cannot be part of an attribute name, nor can "=" on the next line be one, so these
    // names cannot be copied as they are.
    in.keptWorkbookPrAttributes = {{"bad name", "x"}, {"ok", "\x01<\xfe"}};
    in.keptCalcPrAttributes = {{"=", "1"}};
    // The name is U+FFFF, correctly encoded but not an XML character; "]]>" may not stand
    // unescaped in element text.
    in.definedNames = {{"\xef\xbf\xbf", "]]>"}};
    EXPECT_EQ(writingtest::xmlProblem(workbookPartXML(in)), std::nullopt);
}

}  // namespace
