// Checking sheet titles and making them unique among a workbook's titles.
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Sheets.h"

#include <gtest/gtest.h>

using namespace razad;

// An accepted title yields no value, a refused one the exact message. Length is not checked: 40
// characters pass, as do a lone space and quotes at both ends.
TEST(SheetTitles, ValidateTitle) {
    const std::string empty = "Title must have at least one character";
    // The message names only the refused character, so a combining mark that follows it is left
    // out.
    const auto refused = [](std::string c) { return "Invalid character " + c + " found in sheet title"; };
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", empty},
        {"Q1/Q2", refused("/")},
        {"a:b[c]", refused(":")},  // the first refused character
        {"x\\y", refused("\\")},
        {"*", refused("*")},
        {"why?", refused("?")},
        {"[draft]", refused("[")},
        {"end]", refused("]")},
        {"Ra\xCC\x8A/", refused("/")},  // after a combining mark
        {"/\xCC\x81", refused("/")},    // a mark after it hides nothing
        {std::string(40, 'x'), std::nullopt},
        {"'quoted'", std::nullopt},
        {"Données 2024 (v2)", std::nullopt},
        {" ", std::nullopt},
    };
    for (const auto& [title, message] : cases) EXPECT_EQ(Sheet::validateTitle(title), message) << title;
}

TEST(SheetTitles, UniqueName) {
    // The whole wanted title is the base, digits included, so a second Sheet1 becomes Sheet11. On
    // a clash the number is one above the largest that follows the base in a title in use: sheet
    // and Sheet3 give Sheet4. SHEET10x does not count because its rest is not all digits, and
    // Sheet007 counts as 7.
    const struct {
        std::string wanted;
        std::vector<std::string> inUse;
        std::string result;
    } cases[] = {
        {"Sheet", {"Sheet"}, "Sheet1"},
        {"Sheet", {"sheet", "Sheet3", "SHEET10x"}, "Sheet4"},
        {"Report", {"report"}, "Report1"},
        {"Sheet1", {"Sheet1"}, "Sheet11"},
        {"Data", {"Data", "Data-2"}, "Data1"},
        {"Data", {"data", "DATA7"}, "Data8"},
        {"Data7", {"Data", "Data3"}, "Data7"},  // no clash: unchanged, whatever its digits
        {"New", {}, "New"},
        // Only the digits 0-9 count, and only numbers whose successor fits 64 bits.
        {"Sheet", {"Sheet", "Sheet\xD9\xA3", "Sheet+4", "Sheet 5", "Sheet-6"}, "Sheet1"},
        {"Sheet", {"Sheet", "Sheet9223372036854775807", "Sheet99999999999999999999"}, "Sheet1"},
        {"Sheet", {"Sheet", "Sheet9223372036854775806"}, "Sheet9223372036854775807"},
        {"Sheet", {"Sheet", "Sheet007"}, "Sheet8"},
        // Case is compared with full Unicode lower-casing; characters are user-perceived.
        {"Ärger", {"ärger", "ÄRGER7"}, "Ärger8"},
        {"Cafe\xCC\x81", {"cafe\xCC\x81", "CAFE\xCC\x81" "5"}, "Cafe\xCC\x81" "6"},
    };
    for (const auto& c : cases) EXPECT_EQ(Sheets::uniqueName(c.wanted, c.inUse), c.result) << c.wanted;
}

TEST(SheetTitles, UniqueNameNeverClashes) {
    std::vector<std::string> titles;
    for (int i = 0; i < 30; ++i) {
        // The spellings differ in case and in base, yet their numbers meet. The list starts Sheet,
        // sheet1, SHEET2, Sheet3, sheet11, since sheet1 is a base of its own, and the next SHEET
        // follows 11 as SHEET12.
        const std::string wanted = i % 3 == 0 ? "Sheet" : i % 3 == 1 ? "sheet1" : "SHEET";
        const std::string title = Sheets::uniqueName(wanted, titles);
        for (const std::string& existing : titles)
            EXPECT_NE(text::lowerCased(existing), text::lowerCased(title)) << title;
        titles.push_back(title);
    }
}
