/*
 * Checks what SheetParser makes of the parts of a worksheet around its cells, from views, columns
 * and page setup to filters, conditional formats and validations. Reader supplies empty string
 * tables, one differential style and one hyperlink relationship, wraps a snippet in a worksheet
 * element and returns the parsed sheet; for the corpus test it streams a part of a stored workbook
 * instead. Two outcomes are followed: what the model can hold is compared field by field, and what
 * it cannot hold has to turn up as raw XML in preserved.fragments. Reader catches nothing, so a
 * SheetError fails the test that caused it.
 */
#include "SheetXLSX/Reading/SheetParser.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellRange;
using razad::CellRef;
using razad::ConditionalFormattingRule;

namespace {

// The string tables stay empty, so snippets here use plain numbers in their cells. The
// relationship rId1 is the only one that resolves; rId9 in the link test is meant to miss.
struct Reader {
    std::vector<razad::CellValue> sst;
    std::vector<std::optional<razad::PhoneticText>> phonetics;
    StylesParser styles;
    std::vector<razad::Relationship> relationships{
        {"rId1", "http://x/relationships/hyperlink", "https://example.com/", "External"}};

    Reader() {
        // One bold differential style makes dxfId 0 valid and any higher number a miss, which the
        // conditional format test uses with dxfId 7.
        parseText(styles, "<styleSheet><dxfs><dxf><font><b/></font></dxf></dxfs></styleSheet>");
        styles.prepareSharedStyles();
    }

    razad::Sheet read(std::string_view body) {
        SheetParser parser("S", sst, phonetics, styles, razad::DateEpoch::system1900(), false, relationships);
        parseText(parser, "<worksheet xmlns=\"m\" xmlns:r=\"r\">" + std::string(body) + "</worksheet>");
        return parser.sheet;
    }

    // Reads one worksheet part out of a corpus workbook, with that workbook's own styles, because
    // the style numbers in the part refer to its xl/styles.xml. Shared strings and relationships
    // are not loaded, so the tests on it look at structure and not at cell texts or link targets.
    razad::Sheet readCorpus(const char* file, const std::string& part) {
        razad::ZipArchive archive = openCorpus(file);
        StylesParser corpusStyles;
        parseText(corpusStyles, corpusPart(file, "xl/styles.xml"));
        corpusStyles.prepareSharedStyles();
        SheetParser parser("S", sst, phonetics, corpusStyles, razad::DateEpoch::system1900(), false, {});
        // The part goes to the parser as a stream in pieces, not as one string. The archive stays
        // a local variable so that it is there until the parse ends.
        razad::ZipEntryStream stream = archive.entryStream(part);
        razad::SAXDriver::parsePieces(stream, part, parser);
        return parser.sheet;
    }
};

// Lists the names of the kept raw elements in their stored order, so one comparison checks both
// which were kept and in what order.
std::vector<std::string> elements(const razad::Sheet& sheet) {
    std::vector<std::string> names;
    for (const auto& f : sheet.preserved.fragments) names.push_back(f.element);
    return names;
}

// Meant for literals known to be valid: the optional is dereferenced without a check.
CellRange range(std::string_view a1) { return *CellRange::fromA1(a1); }

}  // namespace

// The fragments are expected in file order and with their markup unchanged, down to the r:id and
// the nested extension. tableParts is the exception and leaves no fragment.
TEST(SheetLayout, UnknownChildrenAreKeptAndTablePartsDropped) {
    Reader r;
    const auto sheet = r.read(
        "<sheetData/><drawing r:id=\"rId2\"/><legacyDrawing r:id=\"rId3\"/><tableParts count=\"1\">"
        "<tablePart r:id=\"rId4\"/></tableParts><extLst><ext uri=\"x\"><x14:sparklineGroups xmlns:x14=\"y\"/></ext></extLst>");
    EXPECT_EQ(elements(sheet), (std::vector<std::string>{"drawing", "legacyDrawing", "extLst"}));
    EXPECT_EQ(sheet.preserved.fragments[0].xml, "<drawing r:id=\"rId2\"/>");
    EXPECT_TRUE(sheet.preserved.fragments[2].xml.starts_with("<extLst><ext uri=\"x\">"));
}

// One worksheet carries many settings, several of them wrong on purpose, to show that a bad or
// absent attribute falls back to its default and does not stop the read.
TEST(SheetLayout, PropertiesViewsColumnsAndPrinting) {
    Reader r;
    const auto sheet = r.read(
        "<sheetPr codeName=\"Sheet9\" filterMode=\"0\"><tabColor rgb=\"ff00b050\"/><outlinePr summaryBelow=\"0\"/>"
        "<pageSetUpPr fitToPage=\"true\"/></sheetPr><dimension ref=\"B2:D9\"/>"
        "<sheetViews><sheetView showGridLines=\"0\" zoomScale=\"x\" tabSelected=\"1\" topLeftCell=\"C3\" view=\"pageLayout\">"
        "<pane xSplit=\"1\" topLeftCell=\"B1\" state=\"split\"/><pane topLeftCell=\"A3\" state=\"frozen\"/>"
        "<selection activeCell=\"B4\" sqref=\"B4 C5:C6\"/></sheetView></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"12.5\" customHeight=\"1\"/>"
        "<cols><col min=\"2\" max=\"3\" width=\"20\" hidden=\"1\"/><col min=\"1\" max=\"20000\" bestFit=\"1\"/>"
        "<col min=\"0\" max=\"2\"/><col min=\"5\" max=\"4\" width=\"1\"/><col min=\"1000000000\" max=\"1000000005\"/></cols>"
        "<sheetData/><printOptions gridLines=\"1\"/><pageMargins left=\"1\"/>"
        "<pageSetup orientation=\"landscape\" paperSize=\"9\" useFirstPageNumber=\"true\" r:id=\"rId7\"/>"
        "<headerFooter differentFirst=\"1\"><oddHeader>&amp;CTitle</oddHeader><oddFooter></oddFooter></headerFooter>"
        "<rowBreaks><brk id=\"4\"/><brk id=\"0\"/></rowBreaks><colBreaks><brk id=\"3\" max=\"9\"/></colBreaks><brk id=\"7\"/>");
    EXPECT_EQ(sheet.properties.codeName, "Sheet9");
    EXPECT_EQ(sheet.properties.filterMode, false);
    // The file has the colour in small letters and the expected value in capitals; the two must
    // still compare equal.
    EXPECT_EQ(sheet.properties.tabColor, razad::Color::rgb("FF00B050"));
    EXPECT_FALSE(sheet.properties.summaryBelow);
    EXPECT_EQ(sheet.properties.fitsToPage, true);
    EXPECT_EQ(sheet.declaredDimension, range("B2:D9"));
    EXPECT_FALSE(sheet.view.showsGridLines);
    // "x" is no number, so the zoom falls back to 100.
    EXPECT_EQ(sheet.view.zoomScale, 100);
    EXPECT_TRUE(sheet.view.tabSelected);
    EXPECT_EQ(sheet.view.topLeftCell, (CellRef{3, 3}));
    EXPECT_EQ(sheet.view.kind, razad::SheetView::Kind::pageLayout);
    EXPECT_EQ(sheet.view.activeCell, "B4");
    EXPECT_EQ(sheet.view.selectedRanges, "B4 C5:C6");
    // The frozen pane names A3 as its first scrolling cell, which is row 3, column 1. This is a
    // different thing from the C3 of the sheetView, which is kept as view.topLeftCell.
    EXPECT_EQ(sheet.freezePanes(), (CellRef{3, 1}));  // the split pane does not freeze
    EXPECT_EQ(sheet.sheetFormat.defaultRowHeight, 12.5);
    EXPECT_EQ(sheet.sheetFormat.baseColumnWidth, 8);
    EXPECT_TRUE(sheet.sheetFormat.customHeight);
    // 1..20000 covers the grid's 16384 columns; spans off the grid or reversed add nothing.
    const auto& columns = sheet.columnDimensions();
    // The second col element runs to 20000 and is cut at 16384. The element starting at 0, the one
    // from 5 to 4 and the one at a billion leave this count as it is.
    EXPECT_EQ(columns.columnCount(), 16384);
    EXPECT_TRUE(columns.at(16384).bestFit);
    // The later col element replaces the earlier one as a whole, without merging: column 2 loses
    // hidden="1" although the second element does not mention it.
    EXPECT_FALSE(columns.at(2).hidden);  // the later element replaced it
    EXPECT_TRUE(sheet.printOptions.gridLines);
    // The XML gives only left, so the other five numbers are defaults.
    EXPECT_EQ(sheet.pageMargins, (razad::PageMargins{1.0, 0.75, 1.0, 1.0, 0.5, 0.5}));
    EXPECT_EQ(sheet.pageSetup.orientation, razad::PageSetup::Orientation::landscape);
    EXPECT_EQ(sheet.pageSetup.paperSize, 9);
    // Here "true" does not count as true, though it does for fitToPage above. The separate read
    // further down shows that "1" does.
    EXPECT_EQ(sheet.pageSetup.usesFirstPageNumber, false);
    // The r:id points to a part outside this sheet's XML, so it is kept as text and not resolved.
    EXPECT_EQ(sheet.preserved.pageSetupRelationshipId, "rId7");
    EXPECT_TRUE(sheet.headerFooter.differentFirst);
    EXPECT_EQ(sheet.headerFooter.oddHeader, "&CTitle");
    // An oddFooter that is present but empty gives an empty string, while the absent evenHeader
    // gives nullopt. A writer can tell the two apart.
    EXPECT_EQ(sheet.headerFooter.oddFooter, "");
    EXPECT_EQ(sheet.headerFooter.evenHeader, std::nullopt);
    // Break id 0 is dropped, and the brk outside rowBreaks and colBreaks, with id 7, ends up in
    // neither list.
    EXPECT_EQ(sheet.rowBreaks, std::vector<std::int64_t>{4});
    EXPECT_EQ(sheet.columnBreaks, std::vector<std::int64_t>{3});

    EXPECT_EQ(r.read("<pageSetup useFirstPageNumber=\"1\"/>").pageSetup.usesFirstPageNumber, true);
    // A freeze at A1 leaves no row above and no column to the left, so it counts as no freeze.
    EXPECT_EQ(r.read("<sheetViews><sheetView><pane topLeftCell=\"A1\" state=\"frozen\"/></sheetView></sheetViews>")
                  .freezePanes(),
              std::nullopt);
}

// A link takes its target from the relationship if r:id resolves, otherwise from location,
// otherwise from display; with none of them it is dropped. The target "nonsense" of the second
// merge is no range, and that merge is left out.
TEST(SheetLayout, MergesAndHyperlinks) {
    Reader r;
    const auto sheet = r.read(
        "<sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\"><v>2</v></c></row></sheetData>"
        "<mergeCells><mergeCell ref=\"B2:D4\"/><mergeCell ref=\"nonsense\"/></mergeCells>"
        "<hyperlinks><hyperlink ref=\"C3\" r:id=\"rId1\" tooltip=\"tip\"/><hyperlink ref=\"F6\" r:id=\"rId9\" location=\"'S'!A1\"/>"
        "<hyperlink ref=\"G7\" display=\"shown\"/><hyperlink ref=\"H8\"/><hyperlink ref=\"I9:J10\" x:id=\"rId1\" xmlns:x=\"x\"/>"
        "<hyperlink ref=\"K11\" r:id=\"rId1\" location=\"Far!B3\"/></hyperlinks>");
    EXPECT_EQ(sheet.merges(), std::vector<CellRange>{range("B2:D4")});
    EXPECT_EQ(sheet.value("C2"), razad::CellValue::integer(2));  // covered by the merge, and kept
    // The link was written for C3, which lies inside the merge B2:D4, so it moves to the merge's
    // top-left cell B2. No cell is made at C3.
    const auto onMerge = sheet.cell("B2")->hyperlink();
    ASSERT_TRUE(onMerge);
    EXPECT_EQ(onMerge->target, "https://example.com/");
    EXPECT_EQ(onMerge->tooltip, "tip");
    EXPECT_EQ(sheet.cell("C3"), std::nullopt);
    // rId9 matches no relationship, so location becomes the target and the flag marks a place
    // inside the workbook.
    EXPECT_EQ(sheet.cell("F6")->hyperlink(), (razad::Hyperlink{"'S'!A1", std::nullopt, std::nullopt, true}));
    // With neither an id nor a location, the display text serves as the target too, and the link
    // is not marked as internal.
    EXPECT_EQ(sheet.cell("G7")->hyperlink(), (razad::Hyperlink{"shown", std::nullopt, "shown", false}));
    // A link with nothing to point to does not create a cell.
    EXPECT_EQ(sheet.cell("H8"), std::nullopt);
    // The id is found under the prefix x, bound to another namespace than r, so neither the prefix
    // nor the namespace decides. The range's link is looked up at its top-left cell, I9.
    EXPECT_EQ(sheet.cell("I9")->hyperlink()->target, "https://example.com/");
    // An address with a place inside it keeps both.
    EXPECT_EQ(sheet.cell("K11")->hyperlink(),
              (razad::Hyperlink{"https://example.com/", std::nullopt, std::nullopt, false, "Far!B3"}));
}

// A pane without a state counts as a split. The selection of the active pane, bottomRight, becomes
// the sheet's own; the others go to paneSelections in file order, and one without a pane attribute
// belongs to topLeft.
TEST(SheetLayout, SplitPanesKeepEveryPanesSelection) {
    Reader r;
    using Pane = razad::SheetView::Pane;
    const auto sheet = r.read(
        "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"2400.5\" ySplit=\"1200\" topLeftCell=\"D5\" "
        "activePane=\"bottomRight\"/><selection pane=\"topRight\" activeCell=\"E1\" sqref=\"E1\"/>"
        "<selection pane=\"bottomLeft\" activeCell=\"A7\" sqref=\"A7:B8\"/><selection activeCell=\"C2\" sqref=\"C2\"/>"
        "<selection pane=\"bottomRight\" activeCell=\"F9\" sqref=\"F9:G10 H1\"/></sheetView></sheetViews>");
    ASSERT_TRUE(sheet.view.split);
    // The distances may have fractions, as 2400.5 does. CellRef{5, 4} is D5, row first.
    EXPECT_EQ(*sheet.view.split, (razad::SheetView::Split{2400.5, 1200, CellRef{5, 4}, Pane::bottomRight}));
    EXPECT_EQ(sheet.view.paneSelections,
              (std::vector<razad::SheetView::PaneSelection>{
                  {Pane::topRight, "E1", "E1"}, {Pane::bottomLeft, "A7", "A7:B8"}, {Pane::topLeft, "C2", "C2"}}));
    EXPECT_EQ(sheet.view.activeCell, "F9");
    EXPECT_EQ(sheet.view.selectedRanges, "F9:G10 H1");
    EXPECT_EQ(sheet.freezePanes(), std::nullopt);

    // A split at no distance splits nothing; one way only keeps the other at 0.
    const auto none = r.read("<sheetViews><sheetView><pane xSplit=\"0\" ySplit=\"-5\" state=\"split\"/>"
                             "<selection pane=\"topRight\" activeCell=\"B2\" sqref=\"B2\"/></sheetView></sheetViews>");
    // With 0 and -5 there is no distance to split at, so the split disappears and no pane
    // selection is kept. The selection written for topRight then becomes the sheet's.
    EXPECT_EQ(none.view.split, std::nullopt);
    EXPECT_TRUE(none.view.paneSelections.empty());
    EXPECT_EQ(none.view.activeCell, "B2");
    const auto rows = r.read("<sheetViews><sheetView><pane ySplit=\"600\" topLeftCell=\"A3\" activePane=\"bottomLeft\" "
                             "state=\"split\"/></sheetView></sheetViews>");
    EXPECT_EQ(rows.view.split, (razad::SheetView::Split{0, 600, CellRef{3, 1}, Pane::bottomLeft}));
    // Frozen panes stay the freeze-pane cell, their selections the sheet's.
    const auto frozen = r.read("<sheetViews><sheetView><pane xSplit=\"1\" topLeftCell=\"B1\" activePane=\"topRight\" "
                               "state=\"frozen\"/><selection pane=\"topRight\" activeCell=\"C1\" sqref=\"C1\"/>"
                               "</sheetView></sheetViews>");
    EXPECT_EQ(frozen.view.split, std::nullopt);
    EXPECT_EQ(frozen.view.activeCell, "C1");
    EXPECT_EQ(frozen.freezePanes(), (CellRef{1, 2}));
}

// The XML attributes are locks and the model holds permissions, so the values turn round:
// formatCells="0" allows formatting, and selectLockedCells="1" forbids selecting.
TEST(SheetFeatures, ProtectionFlags) {
    Reader r;
    const auto bare = r.read("<sheetProtection sheet=\"1\"/>").protection;
    // With only sheet="1" the defaults show: protection is on, both kinds of selecting are
    // allowed, the eleven editing actions from formatting to pivot tables are not, and objects and
    // scenarios stay editable.
    const razad::SheetProtection expected(true, true, true, false, false, false, false, false, false, false, false, false,
                                          false, false, true, true);
    EXPECT_EQ(bare, expected);
    const auto open = r.read(
        "<sheetProtection sheet=\"true\" selectLockedCells=\"1\" formatCells=\"0\" formatColumns=\"false\" "
        "formatRows=\"FALSE\" insertColumns=\"0\" insertRows=\"0\" insertHyperlinks=\"0\" deleteColumns=\"0\" "
        "deleteRows=\"0\" sort=\"0\" autoFilter=\"0\" pivotTables=\"0\" objects=\"1\" scenarios=\"true\" "
        "algorithmName=\"SHA-512\" hashValue=\"h==\" saltValue=\"s==\" spinCount=\"100000\" password=\"CBEB\"/>")
                          .protection;
    EXPECT_TRUE(open.enabled);
    EXPECT_FALSE(open.allowsSelectingLockedCells);
    EXPECT_TRUE(open.allowsSelectingUnlockedCells);
    EXPECT_TRUE(open.allowsFormattingCells);
    EXPECT_TRUE(open.allowsFormattingColumns);
    EXPECT_FALSE(open.allowsFormattingRows);  // FALSE in capitals is not false
    EXPECT_TRUE(open.allowsPivotTables);
    EXPECT_FALSE(open.allowsEditingObjects);
    EXPECT_FALSE(open.allowsEditingScenarios);
    // The salted hash and the short password hash are separate fields, and a sheet may carry both.
    EXPECT_EQ(open.saltedHash, "h==");
    EXPECT_EQ(open.passwordHash, "CBEB");
    EXPECT_EQ(open.spinCount, 100000);
}

// An entry whose reference does not parse is left out alone: the range "bad range" and the input
// cell "?" vanish, while their neighbours stay.
TEST(SheetFeatures, ScenariosAndProtectedRanges) {
    Reader r;
    const auto sheet = r.read(
        "<protectedRanges><protectedRange name=\"Edit\" sqref=\"A1:B2 D4\" securityDescriptor=\"O:WD\"/>"
        "<protectedRange sqref=\"bad range\"/></protectedRanges>"
        "<scenarios current=\"0\" show=\"1\" sqref=\"B2\"><scenario name=\"Best\" locked=\"1\" user=\"me\">"
        "<inputCells r=\"B2\" val=\"10\" numFmtId=\"3\"/><inputCells r=\"?\" val=\"0\"/></scenario></scenarios>");
    ASSERT_EQ(sheet.protectedRanges.size(), 1u);
    EXPECT_EQ(sheet.protectedRanges[0].name, "Edit");
    EXPECT_EQ(sheet.protectedRanges[0].securityDescriptor, "O:WD");
    EXPECT_EQ(sheet.scenarios.current, 0);
    // shown is kept as 1 although only scenario 0 exists, so the number is not checked against the
    // list.
    EXPECT_EQ(sheet.scenarios.shown, 1);
    ASSERT_EQ(sheet.scenarios.size(), 1u);
    EXPECT_TRUE(sheet.scenarios[0].locked);
    // The value of an input cell stays the text "10" and is not turned into a number.
    EXPECT_EQ(sheet.scenarios[0].cells,
              (std::vector<razad::Scenario::InputCell>{{CellRef{2, 2}, "10", false, false, 3}}));
}

// The first conditionalFormatting block mixes complete rules with ones that lack a priority, a
// style or a child element. All five stay in the model, because gaps are filled with defaults and
// only content without a place in the model sends a block to the raw fragments.
TEST(SheetFeatures, FiltersConditionalFormatsAndValidations) {
    Reader r;
    const auto sheet = r.read(
        "<sheetData/><autoFilter ref=\"A1:C9\"><filterColumn colId=\"2\"><dynamicFilter type=\"M10\"/></filterColumn>"
        "<filterColumn colId=\"0\"><colorFilter dxfId=\"0\" cellColor=\"0\"/></filterColumn>"
        "<filterColumn colId=\"1\"><iconFilter/></filterColumn><sortState ref=\"A2:C9\" caseSensitive=\"1\">"
        "<sortCondition ref=\"B2:B9\" descending=\"1\"/></sortState></autoFilter>"
        "<conditionalFormatting sqref=\"A1:A9\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"2\" operator=\"between\">"
        "<formula>1</formula><formula> 5 </formula></cfRule><cfRule type=\"iconSet\"><iconSet iconSet=\"3Arrows\" reverse=\"1\">"
        "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"50\"/></iconSet></cfRule>"
        "<cfRule type=\"dataBar\" priority=\"x\"><dataBar minLength=\"5\"><cfvo type=\"min\"/><cfvo type=\"max\"/>"
        "<color rgb=\"FF638EC6\"/></dataBar><extLst><ext><x14:id xmlns:x14=\"y\">\n {1234} \n</x14:id></ext></extLst></cfRule>"
        "<cfRule type=\"timePeriod\" timePeriod=\"lastYear\"/><cfRule type=\"dataBar\" dxfId=\"7\"/></conditionalFormatting>"
        "<conditionalFormatting sqref=\"B1\"><cfRule type=\"novelty\"/></conditionalFormatting>"
        "<conditionalFormatting sqref=\"C1\"><cfRule type=\"expression\"><formula>TRUE</formula>"
        "<extLst><ext><other/></ext></extLst></cfRule></conditionalFormatting>"
        "<dataValidations count=\"2\"><dataValidation type=\"whole\" operator=\"between\" allowBlank=\"1\" sqref=\"D1:D5\">"
        "<formula1>1</formula1><formula2>10</formula2></dataValidation><dataValidation type=\"list\" sqref=\"E1\">"
        "<formula1>\"a,b\"</formula1></dataValidation></dataValidations>");
    EXPECT_EQ(sheet.autoFilter, range("A1:C9"));
    EXPECT_FALSE(sheet.hasUnmodelledFilters);
    ASSERT_EQ(sheet.filterColumns.size(), 3u);
    // The columns keep file order, 2, 0, 1, and are not sorted by colId, so index 0 is the column
    // with the M10 filter.
    EXPECT_EQ(sheet.filterColumns[0].dynamicFilter->kind, razad::DynamicFilter::Kind::month10);
    EXPECT_EQ(sheet.filterColumns[1].colorFilter, (razad::ColorFilter{0, false}));
    // An iconFilter without attributes gets the default icon set and no icon number.
    EXPECT_EQ(sheet.filterColumns[2].iconFilter, (razad::IconFilter{"3TrafficLights1", std::nullopt}));
    ASSERT_TRUE(sheet.sortState);
    EXPECT_TRUE(sheet.sortState->caseSensitive);
    EXPECT_EQ(sheet.sortState->conditions.size(), 1u);

    // The unknown rule type keeps only its own block raw; the extension with
    // more than an id keeps its block raw too.
    ASSERT_EQ(sheet.conditionalFormatting.size(), 1u);
    EXPECT_TRUE(sheet.hasUnmodelledConditionalFormats);
    EXPECT_EQ(elements(sheet), (std::vector<std::string>{"conditionalFormatting", "conditionalFormatting"}));
    const auto& rules = sheet.conditionalFormatting[0].rules;
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0].priority, 2);
    // The blanks around the second formula are kept, whereas the extension id further down is
    // trimmed.
    EXPECT_EQ(rules[0].formulas, (std::vector<std::string>{"1", " 5 "}));
    EXPECT_EQ(rules[0].sourceStyleID, 0);
    EXPECT_TRUE(rules[0].style->font->bold);
    EXPECT_EQ(rules[1].iconSet->name, "3Arrows");
    EXPECT_TRUE(rules[1].iconSet->reverse);
    // The set is named 3Arrows but has two thresholds; they are kept as read, without a check
    // against the name.
    EXPECT_EQ(rules[1].iconSet->values.size(), 2u);
    // The priority "x" is no number and falls back to 1.
    EXPECT_EQ(rules[2].priority, 1);
    EXPECT_EQ(rules[2].dataBar->minLength, 5);
    EXPECT_EQ(rules[2].dataBar->color, razad::Color::rgb("FF638EC6"));
    EXPECT_EQ(rules[2].extensionID, "{1234}");
    EXPECT_EQ(rules[3].timePeriod, std::nullopt);  // unknown period: none
    // This rule has no dataBar child, yet a bar with the default colour must exist, or the
    // dereference here would fail.
    EXPECT_EQ(rules[4].dataBar->color, razad::Color::rgb("FF000000"));
    // dxfId 7 is past the single style in the table, which gives an empty style and not an error.
    EXPECT_EQ(rules[4].style, razad::DifferentialStyle());

    ASSERT_EQ(sheet.dataValidations.size(), 2u);
    EXPECT_EQ(sheet.dataValidations[0].kind, razad::DataValidation::Kind::whole);
    EXPECT_EQ(sheet.dataValidations[0].formula2, "10");
    EXPECT_TRUE(sheet.dataValidations[0].allowsBlank);
    // The quotes belong to the formula text: they mark a literal list and are not stripped.
    EXPECT_EQ(sheet.dataValidations[1].formula1, "\"a,b\"");
}

// Validations are kept all or nothing: xr:uid on the second rule sends the first, otherwise plain
// rule to the raw block too, so no rule is held twice. The filter behaves differently: its
// extension has the element kept raw, and the range is still read into autoFilter.
TEST(SheetFeatures, OneUnknownValidationAttributeKeepsTheWholeBlockRaw) {
    Reader r;
    const auto sheet = r.read(
        "<sheetData/><autoFilter ref=\"A1:B2\"><extLst><ext/></extLst></autoFilter><dataValidations>"
        "<dataValidation type=\"whole\" sqref=\"A1\"/><dataValidation type=\"list\" sqref=\"B1\" xr:uid=\"{9}\" "
        "xmlns:xr=\"xr\"/></dataValidations>");
    EXPECT_TRUE(sheet.dataValidations.empty());
    EXPECT_TRUE(sheet.hasUnmodelledValidations);
    EXPECT_TRUE(sheet.hasUnmodelledFilters);
    EXPECT_EQ(sheet.autoFilter, range("A1:B2"));
    EXPECT_EQ(elements(sheet), (std::vector<std::string>{"autoFilter", "dataValidations"}));
}

// Reads two sheets of a workbook from the corpus, so that the parts checked singly above are also
// met together.
TEST(SheetFeatures, LibxlsxwriterFeatureSheets) {
    Reader r;
    const auto filtered = r.readCorpus("lxw_features.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_EQ(filtered.autoFilter, range("A1:B6"));
    ASSERT_EQ(filtered.filterColumns.size(), 2u);
    EXPECT_EQ(filtered.filterColumns[0].values, std::vector<std::string>{"East"});
    EXPECT_TRUE(filtered.filterColumns[1].matchesAllConditions);
    // Both conditions must hold for a row to match, which is why the flag above is checked along
    // with their number.
    EXPECT_EQ(filtered.filterColumns[1].conditions.size(), 2u);
    ASSERT_EQ(filtered.dataValidations.size(), 2u);
    EXPECT_EQ(filtered.dataValidations[0].kind, razad::DataValidation::Kind::whole);
    EXPECT_EQ(filtered.dataValidations[0].prompt, "A whole number from 1 to 10");
    EXPECT_EQ(filtered.dataValidations[1].formula1, "\"open,high,closed\"");
    // Row 2, column 1 is A2, which freezes the top row alone.
    EXPECT_EQ(filtered.freezePanes(), (CellRef{2, 1}));
    EXPECT_TRUE(filtered.rowDimensions().at(10).hidden);
    // The width is exactly 5302/256, so a double holds it without rounding and an exact comparison
    // works.
    EXPECT_EQ(filtered.columnDimensions().at(1).width, 20.7109375);
    EXPECT_EQ(filtered.pageSetup.orientation, razad::PageSetup::Orientation::landscape);
    EXPECT_EQ(filtered.headerFooter.oddHeader, "&CPage &P of &N");
    EXPECT_TRUE(filtered.protection.enabled);
    EXPECT_TRUE(filtered.protection.passwordHash.has_value());

    const auto formats = r.readCorpus("lxw_features.xlsx", "xl/worksheets/sheet2.xml");
    ASSERT_EQ(formats.conditionalFormatting.size(), 3u);
    EXPECT_EQ(formats.conditionalFormatting[0].rules[0].kind, ConditionalFormattingRule::Kind::cellIs);
    const auto& bar = formats.conditionalFormatting[1].rules[0];
    EXPECT_EQ(bar.kind, ConditionalFormattingRule::Kind::dataBar);
    EXPECT_TRUE(bar.extensionID.has_value());  // the x14 half waits in the kept extLst
    EXPECT_EQ(formats.conditionalFormatting[2].rules[0].colorScale->colors.size(), 3u);
    // back() on an empty vector is undefined, so the assertion has to stop the test first. extLst
    // is the last element a worksheet may have, which is why it is looked for at the end.
    ASSERT_FALSE(formats.preserved.fragments.empty());
    EXPECT_EQ(formats.preserved.fragments.back().element, "extLst");
    EXPECT_NE(formats.preserved.fragments.back().xml.find("{78C0D931-6437-407d-A8EE-F0AAD7539E65}"), std::string::npos);
}
