/*
 * Checks the XML fragments that carry a worksheet's settings: views, columns, breaks, protection,
 * page setup, headers and footers, and sheet properties. Each test fills in a Sheet, passes it or
 * its primary table to one function of SheetSettings and compares the returned string, so
 * attribute order matters. The rule behind many cases is that a setting left at its default is not
 * written, and that an element with nothing to say comes back as an empty string. The columns also
 * need a StyleRegistry, because a column refers to its style by index.
 */
#include "SheetXLSX/Worksheet/SheetSettings.h"
#include "SheetXLSX/Writing/StyleRegistry.h"

#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sheetxlsx;
namespace settings = sheetxlsx::SheetSettings;

namespace {

// The cell given is the first one that scrolls, so the frozen counts are one less than its row and
// column: {3, 1} freezes 2 rows and no column. A count of zero is left out, and the active pane is
// the one that contains the cell.
TEST(XlsxSheetSettings, FrozenPanesSplitWhereTheCellSays) {
    struct Case {
        // Row, then column: {3, 1} is A3 and {1, 3} is C1.
        razad::CellRef cell;
        std::string view;
    };
    const Case cases[] = {
        {{2, 2},
         "<pane xSplit=\"1\" ySplit=\"1\" topLeftCell=\"B2\" activePane=\"bottomRight\" state=\"frozen\"/>"
         "<selection pane=\"topRight\"/><selection pane=\"bottomLeft\"/>"
         "<selection pane=\"bottomRight\" activeCell=\"A1\" sqref=\"A1\"/>"},
        {{3, 1},
         "<pane ySplit=\"2\" topLeftCell=\"A3\" activePane=\"bottomLeft\" state=\"frozen\"/>"
         "<selection pane=\"bottomLeft\" activeCell=\"A1\" sqref=\"A1\"/>"},
        {{1, 3},
         "<pane xSplit=\"2\" topLeftCell=\"C1\" activePane=\"topRight\" state=\"frozen\"/>"
         "<selection pane=\"topRight\" activeCell=\"A1\" sqref=\"A1\"/>"},
    };
    for (const auto& c : cases) {
        razad::Sheet sheet("S");
        sheet.setFreezePanes(c.cell);
        EXPECT_EQ(settings::sheetViewsXML(sheet, false),
                  "<sheetViews><sheetView workbookViewId=\"0\">" + c.view + "</sheetView></sheetViews>");
    }
}

// A split window is written with every pane's selection, the active pane's last.
TEST(XlsxSheetSettings, SplitPanesWithTheirSelections) {
    using Pane = razad::SheetView::Pane;
    razad::Sheet sheet("S");
    // The offsets may be fractions, and CellRef{5, 4} is D5. Unlike frozen panes, a split is
    // written without a state attribute.
    sheet.view.split = razad::SheetView::Split{2400.5, 1200, razad::CellRef{5, 4}, Pane::bottomRight};
    // The active pane, bottomRight, is not listed here: its selection comes from activeCell and
    // selectedRanges below. The topLeft entry with empty texts still gives a bare selection
    // element.
    sheet.view.paneSelections = {{Pane::topRight, "E1", "E1"}, {Pane::bottomLeft, "A7", "A7:B8"}, {Pane::topLeft, "", ""}};
    sheet.view.activeCell = "F9";
    sheet.view.selectedRanges = "F9:G10 H1";
    EXPECT_EQ(settings::sheetViewsXML(sheet, false),
              "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"2400.5\" ySplit=\"1200\" topLeftCell=\"D5\" "
              "activePane=\"bottomRight\"/><selection pane=\"topRight\" activeCell=\"E1\" sqref=\"E1\"/>"
              "<selection pane=\"bottomLeft\" activeCell=\"A7\" sqref=\"A7:B8\"/><selection/>"
              "<selection pane=\"bottomRight\" activeCell=\"F9\" sqref=\"F9:G10 H1\"/></sheetView></sheetViews>");
    // Frozen panes win over a split the view still holds.
    sheet.setFreezePanes(razad::CellRef{2, 1});
    // The split's offset appears nowhere else in the view, so its absence shows that the split was
    // not written.
    EXPECT_EQ(settings::sheetViewsXML(sheet, false).find("2400.5"), std::string::npos);
}

TEST(XlsxSheetSettings, ViewAttributesOnlyWhenTheyDifferFromTheDefault) {
    razad::Sheet sheet("S");
    // Even an untouched sheet gets a view, with its selection at A1.
    EXPECT_EQ(settings::sheetViewsXML(sheet, false),
              "<sheetViews><sheetView workbookViewId=\"0\"><selection activeCell=\"A1\" sqref=\"A1\"/></sheetView>"
              "</sheetViews>");
    sheet.view.zoomScale = 85;
    sheet.view.showsGridLines = false;
    sheet.view.kind = razad::SheetView::Kind::pageLayout;
    // The second argument alone brings in tabSelected; it is no setting of the sheet. The
    // comparison ends with the opening tag, as the selection is covered above.
    EXPECT_TRUE(
        settings::sheetViewsXML(sheet, true)
            .starts_with(
                "<sheetViews><sheetView workbookViewId=\"0\" showGridLines=\"0\" zoomScale=\"85\" tabSelected=\"1\" "
                "view=\"pageLayout\">"));
}

// Columns join in one col element only if they are adjacent and agree in all their settings; each
// case breaks or keeps one of these conditions.
TEST(XlsxSheetSettings, NeighbouringColumnsWithTheSameSettingsAreOneRun) {
    razad::CellStyle bold;
    bold.font.bold = true;
    struct Case {
        const char* what;
        std::function<void(razad::Sheet&)> set;
        const char* expected;
    };
    const Case cases[] = {
        {"two neighbours of one width",
         [](razad::Sheet& s) {
             // The width comes first, then the column: columns 3 and 4 both get 12.5.
             s.setColumnWidth(12.5, 3);
             s.setColumnWidth(12.5, 4);
         },
         "<cols><col min=\"3\" max=\"4\" width=\"12.5\" customWidth=\"1\"/></cols>"},
        {"a gap parts them, other settings part them",
         [&](razad::Sheet& s) {
             // Columns 3 and 5 have the same width but column 4 between them has no record, so
             // they stay apart; 5 and 6 touch but differ in width.
             s.setColumnWidth(12.5, 3);
             s.setColumnWidth(12.5, 5);
             s.setColumnWidth(9, 6);
             // A column with a style and no width is written without width or customWidth.
             s.modifyColumnDimension(7, [&](razad::ColumnDimension& d) { d.style = bold; });
         },
         "<cols><col min=\"3\" max=\"3\" width=\"12.5\" customWidth=\"1\"/>"
         "<col min=\"5\" max=\"5\" width=\"12.5\" customWidth=\"1\"/>"
         "<col min=\"6\" max=\"6\" width=\"9\" customWidth=\"1\"/><col min=\"7\" max=\"7\" style=\"1\"/></cols>"},
        {"every column from B, and past the grid",
         [](razad::Sheet& s) {
             razad::ColumnDimension hidden;
             hidden.hidden = true;
             // The record reaches column 20,000, but the grid ends at 16,384, and the run has to
             // be clipped there.
             s.modifyColumnDimensions([&](razad::ColumnDimensions& records) { records.assign(2, 20'000, hidden); });
         },
         "<cols><col min=\"2\" max=\"16384\" hidden=\"1\"/></cols>"},
        {"none", [](razad::Sheet&) {}, ""},
    };
    for (const Case& c : cases) {
        razad::Sheet sheet("S");
        c.set(sheet);
        // A fresh registry for each case keeps the style index predictable: bold is the first
        // style added and gets 1.
        StyleRegistry styles;
        EXPECT_EQ(settings::columnsXML(sheet.primaryTable(), styles), c.expected) << c.what;
    }
}

// The max of a break is the last zero-based index along it: 16383 for a row break across 16,384
// columns, 1048575 for a column break down 1,048,576 rows. The rows are given as 10, 5 and must
// come out ascending.
TEST(XlsxSheetSettings, BreaksAreSortedWithTheLastIndexAsMax) {
    razad::Sheet sheet("S");
    sheet.rowBreaks = {10, 5};
    sheet.columnBreaks = {3};
    EXPECT_EQ(settings::rowBreaksXML(sheet),
              "<rowBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"5\" max=\"16383\" man=\"1\"/>"
              "<brk id=\"10\" max=\"16383\" man=\"1\"/></rowBreaks>");
    EXPECT_EQ(settings::columnBreaksXML(sheet),
              "<colBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"3\" max=\"1048575\" man=\"1\"/></colBreaks>");
}

TEST(XlsxSheetSettings, ProtectionNamesWhatIsLocked) {
    razad::Sheet sheet("S");
    // Without protection there is no element at all, while a default SheetProtection, set next,
    // already gives sheet="1".
    EXPECT_EQ(settings::sheetProtectionXML(sheet), "");
    sheet.protection = razad::SheetProtection();
    EXPECT_EQ(settings::sheetProtectionXML(sheet), "<sheetProtection sheet=\"1\"/>");
    auto& p = sheet.protection;
    // The XML states what is locked and the model what is allowed, so each flag is inverted: false
    // here becomes objects="1", and allowsFormattingCells = true becomes formatCells="0". Each
    // flag set here leaves its default, which is why it is written.
    p.allowsEditingObjects = false;
    p.allowsEditingScenarios = false;
    p.allowsFormattingCells = true;
    p.allowsDeletingRows = true;
    p.allowsSelectingLockedCells = false;
    p.allowsSorting = true;
    p.allowsFiltering = true;
    p.allowsPivotTables = true;
    p.allowsSelectingUnlockedCells = false;
    p.algorithmName = "SHA-512";
    p.saltedHash = "aGFzaA==";
    p.saltValue = "c2FsdA==";
    p.spinCount = 100000;
    EXPECT_EQ(settings::sheetProtectionXML(sheet),
              "<sheetProtection algorithmName=\"SHA-512\" hashValue=\"aGFzaA==\" saltValue=\"c2FsdA==\" "
              "spinCount=\"100000\" sheet=\"1\" objects=\"1\" scenarios=\"1\" formatCells=\"0\" deleteRows=\"0\" "
              "selectLockedCells=\"1\" sort=\"0\" autoFilter=\"0\" pivotTables=\"0\" selectUnlockedCells=\"1\"/>");
}

// The id is written only if a kept relationship has it: rId4 is in the list and rId9 is not.
// Writing rId9 would leave the part pointing at a relationship that does not exist.
TEST(XlsxSheetSettings, AKeptPrinterSettingsIdIsWrittenOnlyWhileItsRelationshipSurvives) {
    razad::Sheet sheet("S");
    const std::vector<razad::Relationship> kept{
        {"rId4", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings",
         "../printerSettings/printerSettings1.bin", std::nullopt}};
    EXPECT_EQ(settings::pageSetupXML(sheet, std::string("rId4"), kept), "<pageSetup r:id=\"rId4\"/>");
    EXPECT_EQ(settings::pageSetupXML(sheet, std::string("rId9"), kept), "");
    sheet.pageSetup.orientation = razad::PageSetup::Orientation::landscape;
    // An explicit false is written as "0", which is not the same as leaving the setting unset.
    sheet.pageSetup.usesFirstPageNumber = false;
    // Only the id is dropped; the other page settings are still written.
    EXPECT_EQ(settings::pageSetupXML(sheet, std::string("rId9"), kept),
              "<pageSetup orientation=\"landscape\" useFirstPageNumber=\"0\"/>");
}

// Of the flags only scaleWithDoc is changed, so only it appears. The ampersands of the field codes
// are escaped like those of any XML text.
TEST(XlsxSheetSettings, HeaderFooterWritesOnlyTheFlagsThatLeaveTheirDefault) {
    razad::Sheet sheet("S");
    EXPECT_EQ(settings::headerFooterXML(sheet), "");
    sheet.headerFooter.scaleWithDoc = false;
    sheet.headerFooter.oddFooter = "&P of &N";
    EXPECT_EQ(settings::headerFooterXML(sheet),
              "<headerFooter scaleWithDoc=\"0\"><oddFooter>&amp;P of &amp;N</oddFooter></headerFooter>");
}

TEST(XlsxSheetSettings, PropertiesWriteAFilterModeThatIsSetEvenWhenFalse) {
    razad::Sheet sheet("S");
    // Setting it to false differs from not setting it: the attribute appears as "0".
    sheet.properties.filterMode = false;
    sheet.properties.tabColor = razad::Color::rgb("FF00AA00");
    // The outlinePr element is expected with both its values although the test sets neither.
    EXPECT_EQ(settings::sheetPropertiesXML(sheet),
              "<sheetPr filterMode=\"0\"><tabColor rgb=\"FF00AA00\"/><outlinePr summaryBelow=\"1\" "
              "summaryRight=\"1\"/></sheetPr>");
}

}  // namespace
