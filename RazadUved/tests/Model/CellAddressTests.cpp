/*
 * Checks the conversion between A1 text and numeric cells, ranges and range lists, in both
 * directions. Tables from OracleTables.h supply values to agree with, and hand-written cases cover
 * the limits, refused texts and overflow. The tests share no state and can run in any order; the
 * two show overloads turn optional results into text, so that a refusal compares as "none".
 * Argument order needs care throughout, because cells and ranges put the row first while
 * RangeBounds puts the column first.
 */
#include "RazadUved/Model/CellAddress.h"

#include "OracleTables.h"

#include <gtest/gtest.h>

using namespace razad;

namespace {

std::string show(const std::optional<CellRef>& ref) {
    return ref ? "(" + std::to_string(ref->row) + "," + std::to_string(ref->column) + ")" : "none";
}

// Uses the qualified form, so a wrong or lost sheet name makes the comparison fail too.
std::string show(const std::optional<CellRange>& range) {
    return range ? range->qualifiedText() : "none";
}

}  // namespace

TEST(ColumnLetters, AgreeWithOpenpyxlSample) {
    for (const auto& c : oracle::columns) {
        EXPECT_EQ(columnLetters(c.index), c.letters) << c.index;
        EXPECT_EQ(CellRef::columnIndex(c.letters), c.index) << c.letters;
    }
}

// One to three letters give 26 + 676 + 17,576 = 18,278 columns, ending at ZZZ. Writing goes
// further than reading: 18279 becomes AAAA, which is refused when read back.
TEST(ColumnLetters, RoundTripEveryThreeLetterColumn) {
    for (std::int64_t c = 1; c <= maxLetterColumn; ++c) {
        const std::string letters = columnLetters(c);
        ASSERT_EQ(CellRef::columnIndex(letters), c) << letters;
    }
    EXPECT_EQ(columnLetters(18279), "AAAA");
    EXPECT_EQ(CellRef::columnIndex("AAAA"), std::nullopt);
}

// Numbers below 1 have no letters and give an empty text, and the largest integer must still come
// to an end. Reading ignores letter case but accepts no dollar sign, space, digit or fourth
// letter.
TEST(ColumnLetters, EdgeTexts) {
    EXPECT_EQ(columnLetters(0), "");
    EXPECT_EQ(columnLetters(-5), "");
    EXPECT_EQ(columnLetters(INT64_MIN), "");
    EXPECT_FALSE(columnLetters(INT64_MAX).empty());
    EXPECT_EQ(CellRef::columnIndex("a"), 1);
    EXPECT_EQ(CellRef::columnIndex("zzz"), 18278);
    for (const char* bad : {"", "A1", "$A", "AAAA", " A", "\xC3\xA9"}) EXPECT_EQ(CellRef::columnIndex(bad), std::nullopt) << bad;
    // Both ends are included, and a reversed pair gives an empty list.
    EXPECT_EQ(columnLetters(3, 5), (std::vector<std::string>{"C", "D", "E"}));
    EXPECT_TRUE(columnLetters(5, 3).empty());
}

TEST(CellRefA1, AgreesWithOpenpyxl) {
    for (const auto& c : oracle::a1Cells) {
        const auto ref = CellRef::fromA1(c.text);
        ASSERT_TRUE(ref) << c.text;
        EXPECT_EQ(ref->row, c.row) << c.text;
        EXPECT_EQ(ref->column, c.column) << c.text;
    }
    // The table writes 0 for a missing bound. That is unambiguous because rows and columns count
    // from 1.
    auto opt = [](std::int64_t v) { return v == 0 ? std::nullopt : std::optional<std::int64_t>(v); };
    for (const auto& c : oracle::rangeBodies)
        EXPECT_EQ(CellRange::parseBody(c.text), (RangeBounds{opt(c.minColumn), opt(c.minRow), opt(c.maxColumn), opt(c.maxRow)}))
            << c.text;
}

// Dollar signs are dropped, also a trailing one, and leading zeros are ignored. Rows stop at
// 1,048,576, while columns go on past XFD to ZZZ. A digit run too long for an integer must be
// refused, not wrapped into a valid row.
TEST(CellRefA1, ReadsTheDocumentedTexts) {
    struct Case { const char* text; std::optional<CellRef> expected; };
    const Case cases[] = {
        {"$b$12", CellRef{12, 2}}, {"B$12", CellRef{12, 2}}, {"b12$", CellRef{12, 2}}, {"B012", CellRef{12, 2}},
        {"a1", CellRef{1, 1}}, {"$A$1", CellRef{1, 1}}, {"A$1$", CellRef{1, 1}},
        {"XFE1", CellRef{1, 16385}}, {"ZZZ1", CellRef{1, 18278}}, {"ZZZ1048576", CellRef{1048576, 18278}},
        {"A1048576", CellRef{1048576, 1}},
        {"A0", std::nullopt}, {"12", std::nullopt}, {"AB", std::nullopt}, {"AAAA1", std::nullopt},
        {"A1048577", std::nullopt}, {" A1", std::nullopt}, {"1A", std::nullopt}, {"A-1", std::nullopt},
        {"A1B", std::nullopt}, {"A 1", std::nullopt}, {"", std::nullopt},
        {"A99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(show(CellRef::fromA1(c.text)), show(c.expected)) << c.text;
    EXPECT_EQ((CellRef{7, 3}).a1Text(), "C7");
    EXPECT_EQ((CellRef{7, 0}).a1Text(), "7");
    // Order goes by row before column: B1 comes before A2.
    EXPECT_LT((CellRef{1, 2}), (CellRef{2, 1}));
}

// Splitting keeps digits as text, so "007" retains its zeros, and it takes at most three letters
// and ten digits. It is stricter than fromA1 about a trailing dollar sign but lets either part be
// missing.
TEST(SplitA1Text, Pieces) {
    EXPECT_EQ(splitA1Text("$A$1"), (A1Parts{"A", "1"}));
    EXPECT_EQ(splitA1Text("A1$"), std::nullopt);
    EXPECT_EQ(splitA1Text("AB"), (A1Parts{"AB", std::nullopt}));
    EXPECT_EQ(splitA1Text("007"), (A1Parts{std::nullopt, "007"}));
    EXPECT_EQ(splitA1Text(""), (A1Parts{}));
    EXPECT_EQ(splitA1Text("ABCD1"), std::nullopt);
    EXPECT_EQ(splitA1Text("A12345678901"), std::nullopt);
    EXPECT_EQ(splitA1Text("A1234567890"), (A1Parts{"A", "1234567890"}));
}

// Bounds are neither sorted nor checked against the sheet's size here: "C:A" stays 3 to 1. A
// single part sets both ends, and both ends must be of the same form, so "A1:3" is refused.
TEST(RangeBody, KeepsBoundsAsRead) {
    EXPECT_EQ(CellRange::parseBody("A:C"), (RangeBounds{1, std::nullopt, 3, std::nullopt}));
    EXPECT_EQ(CellRange::parseBody("C:A"), (RangeBounds{3, std::nullopt, 1, std::nullopt}));
    EXPECT_EQ(CellRange::parseBody("3:1"), (RangeBounds{std::nullopt, 3, std::nullopt, 1}));
    EXPECT_EQ(CellRange::parseBody("A01:B02"), (RangeBounds{1, 1, 2, 2}));
    EXPECT_EQ(CellRange::parseBody("B"), (RangeBounds{2, std::nullopt, 2, std::nullopt}));
    EXPECT_EQ(CellRange::parseBody("9999999999"), (RangeBounds{std::nullopt, 9999999999, std::nullopt, 9999999999}));
    for (const char* bad : {"A1:3", "A:3", "A0", "A1:B2:C3", "A1:", ":", ""})
        EXPECT_EQ(CellRange::parseBody(bad), std::nullopt) << bad;
}

// Unlike parseBody, this wants complete cells in the right order, so "A:C" and "D4:B2" are
// refused. A sheet name with a space needs quotes on reading, and the output always quotes it.
TEST(CellRangeReference, ReadsAndRefuses) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"Sheet1!B2:D4", "'Sheet1'!B2:D4"}, {"'My Sheet'!$B$2:$D$4", "'My Sheet'!B2:D4"}, {"b2", "B2"},
        {"'It''s'!A1", "'It''s'!A1"}, {"''!A1", "''!A1"}, {"A1:A1", "A1"},
        {"D4:B2", "none"}, {"B2:A1", "none"}, {"My Sheet!A1", "none"}, {"A1:B2:C3", "none"}, {"A1:", "none"},
        {"A1:C", "none"}, {"A:C", "none"}, {"1:3", "none"}, {"'Sheet1'A1", "none"}, {"!A1", "none"},
        {"'unterminated!A1", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(CellRange::fromReference(c.text)), c.expected) << c.text;
    auto quoted = CellRange::fromReference("'It''s'!A1");
    ASSERT_TRUE(quoted);
    // The field holds the name with the doubled apostrophe undone; qualifiedText doubles it again.
    EXPECT_EQ(quoted->sheet, "It's");
}

TEST(CellRangeText, Forms) {
    // The corners given are A2 and B1, neither of them the top left one, so the range has to take
    // the smaller and larger value of each axis.
    const CellRange r = CellRange::fromCorners({2, 1}, {1, 2}, "Bob's");
    EXPECT_EQ(r.description(), "A1:B2");
    EXPECT_EQ(r.qualifiedText(), "'Bob''s'!A1:B2");
    EXPECT_EQ(r.absoluteText(), "$A$1:$B$2");
    EXPECT_EQ(CellRange::ofCell({3, 3}).absoluteText(), "$C$3");
    // The fields run row, column, row, column: the last row is 1,048,576 and the last column 3.
    EXPECT_EQ((CellRange{1, 1, 1048576, 3, std::nullopt}).description(), "A1:C1048576");
    EXPECT_EQ(r.size(), (std::pair<std::int64_t, std::int64_t>{2, 2}));
}

TEST(CellRangeGeometry, MembershipAndCombination) {
    const auto a1b2 = *CellRange::fromReference("A1:B2");
    const auto c3Sheet = *CellRange::fromReference("S!C3");
    // The sheet rule is one-sided: a range without a sheet cannot take in one that has a sheet,
    // but a range on S accepts one without and keeps S.
    EXPECT_EQ(a1b2.unionWith(c3Sheet), std::nullopt);
    auto onSheet = *CellRange::fromReference("S!A1:B2");
    EXPECT_EQ(show(onSheet.unionWith(*CellRange::fromReference("C3"))), "'S'!A1:C3");
    EXPECT_EQ(show(a1b2.intersection(*CellRange::fromReference("B2:C3"))), "B2");
    EXPECT_EQ(a1b2.intersection(*CellRange::fromReference("C3:D4")), std::nullopt);
    EXPECT_TRUE(a1b2.containsA1("b2"));
    EXPECT_FALSE(a1b2.containsA1("nonsense"));
    EXPECT_TRUE(a1b2.strictlyContains(CellRange::ofCell({1, 1})));
    EXPECT_FALSE(a1b2.strictlyContains(a1b2));
    // Moving off the grid gives nothing, and so does a shift that would overflow.
    EXPECT_EQ(CellRange::ofCell({1, 1}).offsetBy(-1, 0), std::nullopt);
    EXPECT_EQ(CellRange::ofCell({1, 1}).offsetBy(INT64_MAX, 0), std::nullopt);
    // The last two arguments grow the range to the left and upwards and stop at 1, so five steps
    // from B2 reach A1.
    EXPECT_EQ(CellRange::ofCell({2, 2}).expanded(0, 0, 5, 5).description(), "A1:B2");
    EXPECT_EQ(CellRange::ofCell({2, 2}).expanded(INT64_MAX, 0, INT64_MAX, 0).minColumn, 1);
    // Taking one column from each side of a two-column range leaves nothing.
    EXPECT_EQ(a1b2.inset(1, 0, 1, 0), std::nullopt);
    EXPECT_EQ(show(a1b2.inset(1, 1, 0, 0)), "A1");
    const auto refs = a1b2.allRefs();
    ASSERT_EQ(refs.size(), 4u);
    // Cells are listed row by row, so B1 comes second, before A2.
    EXPECT_EQ(refs[1], (CellRef{1, 2}));
    // Filling the fields directly skips the ordering of corners; such a reversed range lists no
    // cells.
    EXPECT_TRUE((CellRange{5, 5, 1, 1, std::nullopt}).allRefs().empty());
    EXPECT_EQ(a1b2.rightColumnRefs(), (std::vector<CellRef>{{1, 2}, {2, 2}}));
}

TEST(MultiCellRangeText, ReadsSortsAndInserts) {
    auto two = MultiCellRange::parseRanges("  A1   B2 ");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->ranges().size(), 2u);
    EXPECT_EQ(MultiCellRange::parseRanges("A1 A1")->ranges().size(), 1u);
    // One unreadable piece refuses the whole text instead of being skipped.
    EXPECT_EQ(MultiCellRange::parseRanges("A1 XYZ"), std::nullopt);
    EXPECT_EQ(MultiCellRange::parseRanges("")->description(), "");
    EXPECT_EQ(MultiCellRange::parseRanges("C3 A1:B2 B1")->description(), "A1:B2 B1 C3");
    // Ties on the first cell are ordered as text, where "A1:B10" comes before "A1:B2".
    EXPECT_EQ(MultiCellRange::parseRanges("A1:B2 A1:B10")->description(), "A1:B10 A1:B2");

    MultiCellRange big(std::vector<CellRange>{*CellRange::fromReference("A1:D4")});
    // A range already covered by a member is not added.
    big.insertA1("B2:C3");
    EXPECT_EQ(big.description(), "A1:D4");
    MultiCellRange small(std::vector<CellRange>{*CellRange::fromReference("B2:C3")});
    // The reverse does not hold: a larger range joins without removing the smaller ones it covers.
    small.insertA1("A1:D4");
    EXPECT_EQ(small.description(), "A1:D4 B2:C3");
    EXPECT_TRUE(small.removeA1("B2:C3"));
    // Removal looks for an equal member, so the second call fails even though A1:D4 still covers
    // these cells.
    EXPECT_FALSE(small.removeA1("B2:C3"));
    EXPECT_TRUE(small.containsA1("D4"));
    EXPECT_FALSE(small.containsA1("E5"));
    // Lists that differ only in input order are the same list and must hash alike.
    EXPECT_EQ(std::hash<MultiCellRange>{}(*MultiCellRange::parseRanges("A1 B2")),
              std::hash<MultiCellRange>{}(*MultiCellRange::parseRanges("B2 A1")));
}
