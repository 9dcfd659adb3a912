// Print titles and the print area as defined-name reference text.
#include "RazadUved/Sheet/Sheet.h"

#include <gtest/gtest.h>

using namespace razad;

namespace {

// Checks print titles and the print area in both directions: spans and ranges written out as
// reference text, and text read back into them. Reading replaces what the sheet held before, so
// the tests first store a value that must disappear. Pieces that don't fit are dropped one by one
// without an error. This helper dereferences the parse result unchecked, so its text must be a
// valid reference.
CellRange range(std::string_view text) { return *CellRange::fromReference(text); }

}  // namespace

// The sheet name is quoted in each piece, even when it is as plain as Data, and an apostrophe
// inside it is doubled. Rows come before columns, and column numbers become letters: 27 to 28
// gives $AA:$AB.
TEST(PrintTitles, SpansToText) {
    const struct {
        std::string name;
        std::optional<IndexSpan> rows, columns;
        std::optional<std::string> text;
    } cases[] = {
        {"Data", IndexSpan{1, 1}, std::nullopt, "'Data'!$1:$1"},
        {"Data", IndexSpan{1, 1}, IndexSpan{3, 4}, "'Data'!$1:$1,'Data'!$C:$D"},
        {"Sheet 1", IndexSpan{1, 2}, IndexSpan{1, 2}, "'Sheet 1'!$1:$2,'Sheet 1'!$A:$B"},
        {"O'Neil", std::nullopt, IndexSpan{27, 28}, "'O''Neil'!$AA:$AB"},
        {"Data", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Sheet sheet(c.name);
        sheet.printTitleRows = c.rows;
        sheet.printTitleColumns = c.columns;
        // With neither span set the text is absent, not an empty string.
        EXPECT_EQ(sheet.printTitlesText(), c.text) << c.name;
        // What the text gives back is what made it.
        Sheet back(c.name);
        // A leftover span that no case uses. Cases without rows pass only if `setPrintTitles`
        // clears it.
        back.printTitleRows = IndexSpan{9, 9};
        back.setPrintTitles(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        EXPECT_EQ(back.printTitleRows, c.rows) << c.name;
        EXPECT_EQ(back.printTitleColumns, c.columns) << c.name;
    }
}

TEST(PrintTitles, SpansFromText) {
    // Each comma-separated piece is judged alone. In the case starting with C:D, the empty piece
    // and the word are skipped, C:D gives columns 3 to 4, and 1:1 still gives row 1 after a quoted
    // sheet name with a doubled apostrophe.
    const struct {
        std::string_view text;
        std::optional<IndexSpan> rows, columns;
    } cases[] = {
        // The sheet named in the text is not checked.
        {"'Other sheet'!$A:$B,Data!$2:$3", IndexSpan{2, 3}, IndexSpan{1, 2}},
        {"$A$1:$B$2", std::nullopt, std::nullopt},        // a cell range sets nothing
        {"$A$1", std::nullopt, std::nullopt},
        {"$1:$2,$5:$6", IndexSpan{5, 6}, std::nullopt},  // the later piece wins
        {"$3:$2,$C:$A", std::nullopt, std::nullopt},     // reversed spans are ignored
        {"$2", IndexSpan{2, 2}, std::nullopt},
        {"C:D,,nonsense,'Q''s'!1:1", IndexSpan{1, 1}, IndexSpan{3, 4}},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Sheet sheet("Data");
        // Both spans start out set, so an expected absent value shows that the call cleared the
        // old one and did not merely leave it alone.
        sheet.printTitleRows = IndexSpan{7, 8};
        sheet.printTitleColumns = IndexSpan{7, 8};
        sheet.setPrintTitles(c.text);
        EXPECT_EQ(sheet.printTitleRows, c.rows) << c.text;
        EXPECT_EQ(sheet.printTitleColumns, c.columns) << c.text;
    }
    Sheet sheet("Data");
    sheet.printTitleRows = IndexSpan{1, 1};
    // Absent text clears the titles just as the empty text above does.
    sheet.setPrintTitles(std::nullopt);
    EXPECT_FALSE(sheet.printTitleRows);
}

TEST(PrintTitles, AreaToAndFromText) {
    Sheet q1("Q1");
    q1.printArea = {range("A1:B2"), range("Other!D4")};  // a stored sheet qualifier is not written
    // A range of one cell is written without a colon, and both pieces carry the name of the sheet
    // that owns the area.
    EXPECT_EQ(q1.printAreaText(), "'Q1'!$A$1:$B$2,'Q1'!$D$4");
    q1.printArea.clear();
    EXPECT_EQ(q1.printAreaText(), std::nullopt);

    // Only cells and cell ranges in ascending order are kept. C3:B4 is dropped because its columns
    // run backwards although its rows do not, while A1 and B2 around it survive.
    const struct {
        std::string_view text;
        std::vector<CellRange> area;
    } cases[] = {
        {"Data!$A$1:$B$2,$D$4:$E$5", {range("A1:B2"), range("D4:E5")}},
        {"'Q1'!$A$1:$B$2,'Q1'!$D$4", {range("A1:B2"), range("D4")}},
        {"$A:$B", {}},
        {"$1:$3", {}},
        {"$B$2:$A$1", {}},
        {"A1,,junk,C3:B4,'It''s'!B2", {range("A1"), range("B2")}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Sheet sheet("Data");
        // Stored beforehand so that the cases expecting an empty area prove that the old one is
        // replaced.
        sheet.printArea = {range("Z9")};
        sheet.setPrintArea(c.text);
        EXPECT_EQ(sheet.printArea, c.area) << c.text;
        // The qualifier in the text is read past and not stored, whichever sheet it names.
        for (const CellRange& kept : sheet.printArea) EXPECT_FALSE(kept.sheet);
    }
    Sheet sheet("Data");
    sheet.printArea = {range("Z9")};
    sheet.setPrintArea(std::nullopt);
    EXPECT_TRUE(sheet.printArea.empty());
}

TEST(PrintTitles, InPlaceChangesGoThroughTheText) {
    Sheet sheet("Data");
    // The callback gets the current text, absent when nothing is set, and whatever it leaves there
    // is read back into the spans.
    sheet.modifyPrintTitlesText([](std::optional<std::string>& text) {
        EXPECT_FALSE(text);
        text = "Data!$1:$1";
    });
    EXPECT_EQ(sheet.printTitleRows, (IndexSpan{1, 1}));
    sheet.modifyPrintAreaText([](std::optional<std::string>& text) { text = "$A$1:$C$3"; });
    // Dereferencing is fine here because the call before has set an area. The appended piece names
    // no sheet, yet the final text qualifies both pieces, since it is written anew from the stored
    // ranges.
    sheet.modifyPrintAreaText([](std::optional<std::string>& text) { *text += ",$E$5"; });
    EXPECT_EQ(sheet.printAreaText(), "'Data'!$A$1:$C$3,'Data'!$E$5");
}
