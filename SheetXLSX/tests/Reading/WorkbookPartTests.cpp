/*
 * Parses workbook and external-link XML and compares what the parsers keep with literal expected
 * values. Three tests read workbook parts from corpus files written by LibreOffice, libxlsxwriter
 * and openpyxl; the other two feed small inline documents built around awkward attributes. A test
 * makes its own parser, runs it to the end and then reads its public fields, so no state passes
 * between tests. Maps and lists are mostly compared whole, so an extra entry fails a test just as
 * a lost one does.
 */
#include "SheetXLSX/Reading/WorkbookPart.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::SheetState;
using SheetInfo = WorkbookXMLParser::SheetInfo;

namespace {

// Keeps the parser's order and any repeats, so comparing the result with a list also checks the
// order in which the elements were kept.
std::vector<std::string> fragmentNames(const WorkbookXMLParser& parser) {
    std::vector<std::string> names;
    for (const auto& f : parser.fragments) names.push_back(f.element);
    return names;
}

}  // namespace

TEST(WorkbookPart, LibreOfficeWorkbook) {
    WorkbookXMLParser parser;
    parseText(parser, corpusPart("lo_lxw_basic.xlsx", "xl/workbook.xml"));
    // LibreOffice numbers its sheets from rId2 (rId1 is the styles).
    EXPECT_EQ(parser.sheets, (std::vector<SheetInfo>{{"Values", "rId2", 1, SheetState::visible},
                                                     {"Second & More", "rId3", 2, SheetState::visible},
                                                     {"Hidden", "rId4", 3, SheetState::hidden}}));
    // The value is a position counted from 0, so 1 means the second sheet, "Second & More".
    EXPECT_EQ(parser.activeTab, 1);
    EXPECT_FALSE(parser.date1904);
    EXPECT_EQ(parser.definedNames, (std::map<std::string, std::string>{{"GlobalRange", "Values!$A$1:$C$3"}, {"Rate", "0.05"}}));
    // Names with a sheet scope are keyed by the sheet's position from 0, not by its sheetId: key 0
    // belongs to "Values", whose sheetId is 1. Using at() makes a missing key throw, where
    // operator[] would quietly add it.
    EXPECT_EQ(parser.localNames.at(0).at("_xlnm.Print_Area"), "Values!$A$1:$C$10");
    EXPECT_EQ(parser.localNames.at(1).at("LocalCell"), "'Second & More'!$B$2");
    EXPECT_EQ(parser.calcPrAttributes.at("iterateCount"), "100");
    EXPECT_EQ(parser.calcPrAttributes.at("iterateDelta"), "0.0001");
    EXPECT_EQ(fragmentNames(parser), (std::vector<std::string>{"fileVersion", "extLst"}));
    EXPECT_TRUE(parser.fragments[0].xml.starts_with("<fileVersion appName=\"Calc\""));
    // These attributes stay as raw text, so "false" is kept as a word. The date system has a field
    // of its own and must not show up here a second time.
    EXPECT_EQ(parser.workbookPrAttributes.at("backupFile"), "false");
    EXPECT_EQ(parser.workbookPrAttributes.count("date1904"), 0u);
    // LibreOffice writes hidden="false" and the like on every name: not a loss.
    EXPECT_TRUE(parser.namesWithUnkeptAttributes.empty());
}

TEST(WorkbookPart, LibxlsxwriterWorkbook) {
    WorkbookXMLParser parser;
    parseText(parser, corpusPart("lxw_basic.xlsx", "xl/workbook.xml"));
    EXPECT_EQ(parser.sheets, (std::vector<SheetInfo>{{"Values", "rId1", 1, SheetState::visible},
                                                     {"Second & More", "rId2", 2, SheetState::visible},
                                                     {"Hidden", "rId3", 3, SheetState::hidden}}));
    EXPECT_EQ(parser.activeTab, 1);
    EXPECT_EQ(parser.definedNames.size(), 2u);
    EXPECT_EQ(parser.localNames.at(0).at("_xlnm.Print_Titles"), "Values!$1:$1");
    // Compared as a whole map: a calcPr attribute that libxlsxwriter did not write must not appear
    // with a made-up default.
    EXPECT_EQ(parser.calcPrAttributes, (std::map<std::string, std::string>{{"calcId", "124519"}, {"fullCalcOnLoad", "1"}}));
    EXPECT_EQ(parser.workbookPrAttributes, (std::map<std::string, std::string>{{"defaultThemeVersion", "124226"}}));
    EXPECT_EQ(fragmentNames(parser), std::vector<std::string>{"fileVersion"});
}

TEST(WorkbookPart, OpenpyxlWorkbook) {
    WorkbookXMLParser parser;
    parseText(parser, corpusPart("opx_basic.xlsx", "xl/workbook.xml"));
    EXPECT_EQ(parser.sheets, (std::vector<SheetInfo>{{"Data", "rId1", 1, SheetState::visible},
                                                     {"Other sheet", "rId2", 2, SheetState::visible}}));
    EXPECT_EQ(parser.activeTab, 0);
    EXPECT_EQ(parser.definedNames, (std::map<std::string, std::string>{{"Amounts", "Data!$B$2:$B$5"}}));
    EXPECT_EQ(parser.localNames.at(1).at("Scoped"), "'Other sheet'!$B$2");
    EXPECT_TRUE(parser.protection.isDefault());
    EXPECT_TRUE(parser.fragments.empty());
}

// Attributes that are missing, repeated, oddly spelled or under another prefix. The parser must
// come through without an error and settle on one value for them, which the checks below pin down.
TEST(WorkbookPart, AttributeRules) {
    WorkbookXMLParser parser;
    parseText(parser,
              "<workbook xmlns:r=\"r\" xmlns:x=\"x\"><workbookPr date1904=\"TRUE\" codeName=\"ThisWorkbook\" filterPrivacy=\"1\"/>"
              "<workbookProtection lockStructure=\"TRUE\" lockWindows=\"1\" workbookAlgorithmName=\"SHA-512\" "
              "workbookHashValue=\"aGFzaA==\" workbookSaltValue=\"c2FsdA==\" workbookSpinCount=\"100000\"/>"
              "<bookViews><workbookView activeTab=\"2\"/><workbookView activeTab=\"0\"/></bookViews>"
              "<sheets><sheet name=\"A\" sheetId=\"x\" state=\"VeryHidden\" x:id=\"rId9\"/>"
              "<sheet name=\"B\" id=\"rId4\" state=\"veryHidden\"/><sheet/></sheets>"
              "<definedNames><definedName name=\"N\">1</definedName><definedName name=\"N\">2</definedName>"
              "<definedName name=\"L\" localSheetId=\"1\">Sheet!A1</definedName>"
              "<definedName name=\"G\" localSheetId=\"one\">A&amp;B</definedName>"
              "<definedName name=\"H\" hidden=\"1\" comment=\"\">x</definedName><definedName>lost</definedName></definedNames>"
              "<pivotCaches><pivotCache cacheId=\"3\" r:id=\"rId7\"/><pivotCache r:id=\"rId8\"/><pivotCache cacheId=\"4\"/></pivotCaches>"
              "<extLst><ext/></extLst></workbook>");
    EXPECT_TRUE(parser.date1904);
    EXPECT_EQ(parser.codeName, "ThisWorkbook");
    EXPECT_EQ(parser.workbookPrAttributes, (std::map<std::string, std::string>{{"filterPrivacy", "1"}}));
    // The two flags follow different rules: "TRUE" in capitals counts as true for date1904 above
    // but not for lockStructure, while "1" turns lockWindows on. Sharing one boolean reader
    // between them would change a result here.
    EXPECT_FALSE(parser.protection.locksStructure);
    EXPECT_TRUE(parser.protection.locksWindows);
    EXPECT_EQ(parser.protection.saltedHash, "aGFzaA==");
    EXPECT_EQ(parser.protection.spinCount, 100000);
    // With two workbookView elements the result is the second one's 0, not the first one's 2.
    EXPECT_EQ(parser.activeTab, 0);
    // The relationship id is found under the prefix x and with no prefix at all. State names are
    // case-sensitive, so "VeryHidden" falls back to visible, and the sheetId "x" is no number and
    // gives nullopt. The empty sheet element still gets an entry, which keeps the positions that
    // local names refer to from shifting.
    EXPECT_EQ(parser.sheets, (std::vector<SheetInfo>{{"A", "rId9", std::nullopt, SheetState::visible},
                                                     {"B", "rId4", std::nullopt, SheetState::veryHidden},
                                                     {"", "", std::nullopt, SheetState::visible}}));
    // The second N replaces the first. The localSheetId "one" is not a number, so G counts as a
    // workbook-wide name, while L has a valid one and is missing here. The definedName without a
    // name is dropped together with its text.
    EXPECT_EQ(parser.definedNames,
              (std::map<std::string, std::string>{{"N", "2"}, {"G", "A&B"}, {"H", "x"}}));
    EXPECT_EQ(parser.localNames.at(1).at("L"), "Sheet!A1");
    // A cache without a cacheId is dropped, but one without a relationship id is kept with an
    // empty string.
    EXPECT_EQ(parser.pivotCaches,
              (std::vector<std::pair<std::int64_t, std::string>>{{3, "rId7"}, {4, ""}}));
    // H also has comment="", which is not listed: an empty attribute loses nothing.
    EXPECT_EQ(parser.namesWithUnkeptAttributes,
              (std::vector<std::pair<std::string, std::vector<std::string>>>{{"H", {"hidden"}}}));
    // Elements whose content went into fields above leave no fragment, so extLst is the single
    // one. The assertion stops the test before an empty vector could be indexed.
    ASSERT_EQ(parser.fragments.size(), 1u);
    EXPECT_EQ(parser.fragments[0].xml, "<extLst><ext/></extLst>");
}

TEST(WorkbookPart, ExternalLinks) {
    const auto parser = parsed<ExternalLinkParser>(
        "<externalLink xmlns:r=\"r\" xmlns:o=\"o\"><externalBook o:id=\"rId5\" r:id=\"rId1\"><sheetNames>"
        "<sheetName val=\"One\"/><sheetName/><sheetName val=\"Two\"/><sheetName val=\"Three\"/></sheetNames>"
        "<sheetDataSet><sheetData sheetId=\"0\"/></sheetDataSet></externalBook></externalLink>");
    // Both attributes have the local name id and o:id comes first, yet the one under r is the
    // result.
    EXPECT_EQ(parser.bookRelID, "rId1");
    // Four sheetName elements give three names: the one without val adds no empty entry, so "Two"
    // stands at index 1.
    EXPECT_EQ(parser.sheetNames, (std::vector<std::string>{"One", "Two", "Three"}));
}
