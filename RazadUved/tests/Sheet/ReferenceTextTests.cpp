// Sheet names and cell references as formulas write them.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Sheet/ReferenceText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace razad;

// Checks how sheet names and cell references are spelled in formula text: when a name needs
// quotes, how references turn absolute, and how column numbers and letters convert. Text that is
// no valid reference gives an absent result, while the calls that require a valid number throw.
TEST(ReferenceText, SheetNameInAReference) {
    // Names that look like a cell or a column are quoted, so that they are not read as one. The
    // shape counts and not the sheet's limits: XFD1048577 is one row past the last and still
    // quoted. A followed by eleven digits is left bare.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Sheet1", "Sheet1"},
        {"Data", "Data"},
        {"Résumé", "Résumé"},
        {"A.B", "A.B"},
        {"_x", "_x"},
        {"Q1", "'Q1'"},
        {"ab", "'ab'"},
        {"ABC", "'ABC'"},
        {"XFD1048577", "'XFD1048577'"},
        {"A12345678901", "A12345678901"},
        {"2024", "'2024'"},
        {"My Sheet", "'My Sheet'"},
        {"a-b", "'a-b'"},
        {"O'Brien", "'O''Brien'"},
        {"", "''"},
        // ß upper-cases to SS, which is of the cell shape.
        {"ß", "'ß'"},
        // A numeric character other than 0-9 at the start; a letter with a mark.
        {"٣rd", "'٣rd'"},
        {"Ⅻx", "'Ⅻx'"},
        {"Cafe\u0301s", "Cafe\u0301s"},
    };
    for (const auto& [name, written] : cases) EXPECT_EQ(referenceSheetName(name), written) << name;
}

TEST(ReferenceText, QuotingRules) {
    EXPECT_EQ(quotedSheetName("Sheet1"), "'Sheet1'");
    EXPECT_EQ(quotedSheetName("it's"), "'it''s'");
    // This function does not ask for quotes on an empty name, yet `referenceSheetName` above
    // writes two apostrophes for it, so that case is decided separately.
    EXPECT_FALSE(sheetNameNeedsQuotes(""));
    EXPECT_FALSE(sheetNameNeedsQuotes("データ_1.x"));
    EXPECT_TRUE(sheetNameNeedsQuotes("a b"));
    EXPECT_TRUE(sheetNameNeedsQuotes("a!"));
}

TEST(ReferenceText, AbsoluteReferenceText) {
    // Each side of the colon gets its own dollar signs, whether it is a cell, a column or a row,
    // and signs already there are not doubled. More than two parts, a sheet name, an empty side or
    // a fourth column letter give no result.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"A1", "$A$1"},       {"b2:c3", "$B$2:$C$3"}, {"A:C", "$A:$C"},   {"2:5", "$2:$5"},
        {"$A$1:B", "$A$1:$B"}, {"A1:B2:C3", std::nullopt}, {"Sheet1!A1", std::nullopt},
        {"A1:", std::nullopt}, {"", std::nullopt},      {"$", std::nullopt}, {"AAAA1", std::nullopt},
        {"A1$", std::nullopt},
    };
    for (const auto& [text, result] : cases) EXPECT_EQ(absoluteReferenceText(text), result) << text;
}

TEST(ReferenceText, CellTexts) {
    // The row comes first. Column 28 is 26 + 2, hence AB, and column 0 in the next check writes no
    // letters at all.
    EXPECT_EQ(a1Text(3, 28), "AB3");
    EXPECT_EQ(a1Text(5, 0), "5");
    EXPECT_EQ(absoluteText(CellRef{1, 1}), "$A$1");
    // There are 26 one-letter and 676 two-letter columns, so 703 is the first with three letters.
    EXPECT_EQ(columnLetters(CellRef{7, 703}), "AAA");
    EXPECT_EQ(CellRef::rowLimit, 1'048'576);
    EXPECT_EQ(CellRef::columnLimit, 16'384);
    EXPECT_EQ(columnLetters(CellRef::columnLimit), "XFD");
    // Cells are ordered by row before column, so E1 comes before A2.
    EXPECT_TRUE((CellRef{1, 5} < CellRef{2, 1}));
    EXPECT_TRUE((CellRef{2, 1} < CellRef{2, 3}));
}

TEST(ReferenceText, ColumnLetterForms) {
    // The last three-letter column: 26 + 676 + 17,576 = 18,278. This conversion goes well past the
    // sheet's own limit of 16,384.
    EXPECT_EQ(columnLettersIfValid(18'278), "ZZZ");
    EXPECT_FALSE(columnLettersIfValid(18'279));
    EXPECT_FALSE(columnLettersIfValid(0));
    EXPECT_EQ(columnLettersRequiringPositive(27), "AA");
    EXPECT_THROW(columnLettersRequiringPositive(0), SheetError);
    // Valid letters in reverse order give an empty list, which is a present result. Letters that
    // are no column, as in the last two checks, give an absent one.
    EXPECT_EQ(columnLettersFromTo("C", "A"), std::vector<std::string>{});
    EXPECT_EQ(columnLettersFromTo("y", "AB"), (std::vector<std::string>{"Y", "Z", "AA", "AB"}));
    EXPECT_FALSE(columnLettersFromTo("A", "AAAA"));
    EXPECT_FALSE(columnLettersFromTo("", "B"));
}

TEST(ReferenceText, OffsetRefusesOverflowOnly) {
    // The result may leave the sheet, here 5 - 10 = -5. Only a sum that does not fit in 64 bits
    // throws.
    EXPECT_EQ(offset(CellRef{5, 5}, -10, 2), (CellRef{-5, 7}));
    EXPECT_THROW(offset(CellRef{INT64_MAX, 1}, 1, 0), SheetError);
    EXPECT_THROW(offset(CellRef{1, INT64_MIN}, 0, -1), SheetError);
}
