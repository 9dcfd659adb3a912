// Merging cells: what the covered cells lose, how the anchor's outer sides
// and protection spread over the range, the 65,536-position caps, and that
// a merge applied twice leaves the grid as the first one did.
#include "RazadUved/Sheet/Table.h"

#include "SheetTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace razad;
using namespace sheettest;

namespace {

const Side thin{Side::Style::thin, std::nullopt};
const Side thick{Side::Style::thick, std::nullopt};
const Side mediumRed{Side::Style::medium, Color::rgb("FFFF0000")};

// The sides a test names, every other member at its default.
struct Sides {
    // Initialisers without names fill top, left, right, bottom in this order, and named ones must
    // follow it too. Reordering the members would silently change the meaning of lists such as
    // {thin, thin, thick, thick}.
    Side top{}, left{}, right{}, bottom{};
};

Border borderOf(const Sides& sides) {
    Border border;
    border.top = sides.top;
    border.left = sides.left;
    border.right = sides.right;
    border.bottom = sides.bottom;
    return border;
}

Cell bordered(const Sides& sides) {
    Cell cell;
    cell.setBorder(borderOf(sides));
    return cell;
}

// Every stored position with its border.
std::map<std::string, Border> storedBorders(const Table& table) {
    // Positions that are not stored are missing from the map, so comparing it with an expected map
    // also proves that no further cell was created.
    std::map<std::string, Border> out;
    for (const auto& [ref, cell] : table.cells()) out.emplace(ref.description(), cell.border());
    return out;
}

}  // namespace

namespace razad {
// Failures name the sides: "top thin, right medium (coloured)".
void PrintTo(const Border& border, std::ostream* out) {
    // GoogleTest finds this printer by argument-dependent lookup, which is why it sits in the
    // namespace of Border. The pointers refer to the caller's border and last for this call. A
    // side with a colour but no style prints "-".
    const std::pair<const char*, const Side*> sides[] = {
        {"top", &border.top}, {"left", &border.left}, {"right", &border.right}, {"bottom", &border.bottom}};
    for (const auto& [name, side] : sides)
        if (!side->isEmpty())
            *out << name << " " << (side->style ? rawValue(*side->style) : "-") << (side->color ? " (coloured)" : "")
                 << ", ";
    *out << (border.outline ? "outline" : "no outline");
}
}  // namespace razad

TEST(TableMerge, BordersOfTheRangeComeFromTheAnchorAndTheCorner) {
    Table table;
    table.setCell(bordered({.top = thin}), 2, 2);                                    // B2
    // The bottom right corner of the range to be merged. Its right and bottom sides are the ones
    // the merged area ends up with.
    table.setCell(bordered({.right = mediumRed, .bottom = mediumRed}), 4, 4);       // D4
    table.setCell(bordered({.right = thick}), 2, 4);                                // D2
    Cell c3(CellValue::integer(5));
    c3.setFill(Fill::solid(Color::rgb("FF00FF00")));
    table.setCell(c3, 3, 3);
    Cell b3;
    b3.setNote(CellNote{"look", "me"});
    table.setCell(b3, 3, 2);

    // B2 first takes the right and bottom sides of D4, then its sides spread: the top along row 2,
    // the right down column D, the bottom along row 4. No left side exists, so B3 on the left edge
    // receives nothing.
    table.mergeCells(range("B2:D4"));

    // C3 lies inside the range and gets no side; it is listed because its fill keeps it stored.
    const std::map<std::string, Border> expected{
        {"B2", borderOf({.top = thin, .right = mediumRed, .bottom = mediumRed})},
        {"C2", borderOf({.top = thin})},
        // Its own thick style stays; the colour it lacked comes from the anchor's side.
        {"D2", borderOf({.top = thin, .right = {Side::Style::thick, Color::rgb("FFFF0000")}})},
        {"C3", Border::standard()},
        {"D3", borderOf({.right = mediumRed})},
        {"B4", borderOf({.bottom = mediumRed})},
        {"C4", borderOf({.bottom = mediumRed})},
        {"D4", borderOf({.right = mediumRed, .bottom = mediumRed})},
    };
    EXPECT_EQ(storedBorders(table), expected);
    EXPECT_FALSE(table.cell("B3"));  // only a note: nothing left of it
    EXPECT_FALSE(table.value("C3"));
    EXPECT_EQ(table.style("C3").fill, Fill::solid(Color::rgb("FF00FF00")));
    EXPECT_EQ(table.merges, std::vector<CellRange>{range("B2:D4")});
}

TEST(TableMerge, AnchorSidesReachEveryEdgeCell) {
    Table table;
    table.setCell(bordered({thin, thin, thin, thin}), 1, 1);
    table.mergeCells(range("A1:C3"));
    // Eight entries for nine positions: B2 in the middle touches no edge, so no cell is made for
    // it.
    const std::map<std::string, Border> expected{
        {"A1", borderOf({thin, thin, thin, thin})},
        {"B1", borderOf({.top = thin})},
        {"C1", borderOf({.top = thin, .right = thin})},
        {"A2", borderOf({.left = thin})},
        {"C2", borderOf({.right = thin})},
        {"A3", borderOf({.left = thin, .bottom = thin})},
        {"B3", borderOf({.bottom = thin})},
        {"C3", borderOf({.right = thin, .bottom = thin})},
    };
    EXPECT_EQ(storedBorders(table), expected);

    // A side with a colour but no style spreads nothing; a receiving edge cell ends with outline on.
    Table colourOnly;
    Border anchor;
    anchor.top.color = Color::rgb("FF0000FF");
    Cell a1;
    a1.setBorder(anchor);
    colourOnly.setCell(a1, 1, 1);
    Border noOutline;
    // A2 starts with outline off, so the check at the end can tell that receiving a side turned it
    // on.
    noOutline.outline = false;
    Cell a2;
    a2.setBorder(noOutline);
    a2.setValue(CellValue::integer(1));
    colourOnly.setCell(a2, 2, 1);
    Border withLeft = anchor;
    // Only the left side has a style now. It reaches A2 on the left edge, while B1 on the top edge
    // would get nothing but the bare colour and is therefore not stored.
    withLeft.left = thin;
    a1.setBorder(withLeft);
    colourOnly.setCell(a1, 1, 1);
    colourOnly.mergeCells(range("A1:B2"));
    EXPECT_FALSE(colourOnly.cell("B1"));
    EXPECT_EQ(colourOnly.style("A2").border.left, thin);
    EXPECT_TRUE(colourOnly.style("A2").border.outline);
}

TEST(TableMerge, CoveredCellsLoseTheirContentButKeepThreads) {
    Table table;
    table.setValue(CellValue::text("keep"), "A1");
    table.setValue(CellValue::integer(1), "B1");
    Cell linked(CellValue::integer(2));
    linked.setHyperlink(Hyperlink{"https://example.org"});
    table.setCell(linked, 1, 3);
    // This cell has a thread as well as a value, a note and a link, which shows that the thread
    // alone survives and is enough to keep the cell stored.
    Cell threaded(CellValue::integer(3));
    threaded.setThread(CommentThread{"ann", "why?"});
    threaded.setNote(CellNote{"note", "ann"});
    threaded.setHyperlink(Hyperlink{"https://example.org"});
    table.setCell(threaded, 2, 1);
    Cell defaultStyled(CellValue::integer(4));
    // A style holder that equals the default look does not save a covered cell: once its value is
    // gone, B2 is removed.
    defaultStyled.setStyleRef(StyleRef::make(CellStyle::standard()));
    table.setCell(defaultStyled, 2, 2);

    table.mergeCells(range("A1:C2"));
    EXPECT_EQ(table.value("A1"), CellValue::text("keep"));
    EXPECT_FALSE(table.cell("B1"));
    EXPECT_FALSE(table.cell("C1"));
    EXPECT_FALSE(table.cell("B2"));
    const auto kept = table.cell("A2");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->value());
    EXPECT_TRUE(kept->thread());
    EXPECT_FALSE(kept->note());
    EXPECT_FALSE(kept->hyperlink());
}

TEST(TableMerge, AMergeInAnEmptyTableStoresOnlyItsAnchor) {
    // A range of a single position is accepted as a merge too.
    for (const char* text : {"A1:A1", "C3:E5"}) {
        Table table;
        table.mergeCells(range(text));
        const CellRange anchor = CellRange::fromCorners(range(text).topLeft(), range(text).topLeft(), std::nullopt);
        EXPECT_EQ(table.cells().size(), 1u) << text;
        EXPECT_EQ(table.usedRange(), anchor) << text;
        // The anchor is stored although it is blank, and adding it to an empty table leaves a
        // known extent of that one position.
        EXPECT_EQ(table.extentState(), Table::ExtentState::known(anchor)) << text;
    }
}

TEST(TableMerge, ProtectionSpreadsUpToTheCap) {
    Cell unlocked;
    // The first member is the locked flag, which the checks below read back as false.
    unlocked.setProtection(Protection{false, false});

    Table small;
    small.setCell(unlocked, 1, 1);
    small.mergeCells(range("A1:B2"));
    // Four positions are below the cap, so the three missing cells are made in order to carry the
    // anchor's protection.
    EXPECT_EQ(small.cells().size(), 4u);
    for (const char* a1 : {"A2", "B1", "B2"}) EXPECT_FALSE(small.style(a1).protection.locked) << a1;

    // 78,000 positions: only the stored cells of the range change.
    Table large;
    large.setCell(unlocked, 1, 1);
    Cell filled;  // a covered cell with only a value would be removed
    filled.setFill(Fill::solid(Color::rgb("FF00FF00")));
    large.setCell(filled, 3000, 26);
    large.setValue(CellValue::integer(2), "AA1");
    // 26 columns by 3,000 rows make 78,000 positions, which is over 65,536.
    large.mergeCells(range("A1:Z3000"));
    // A1, Z3000 and AA1. The last one stands in column 27, outside the merge, and keeps its
    // default lock.
    EXPECT_EQ(large.cells().size(), 3u);
    EXPECT_FALSE(large.style("Z3000").protection.locked);
    EXPECT_TRUE(large.style("AA1").protection.locked);
    // refsToStyle follows the same cap: above it the stored positions of the range are returned,
    // below it every position, stored or not.
    EXPECT_EQ(large.refsToStyle(range("A1:Z3000")).size(), 2u);
    EXPECT_EQ(large.refsToStyle(range("A1:B2")).size(), 4u);

    // A default protection on the anchor spreads nothing, whatever the covered cells hold.
    Table lockedAnchor;
    lockedAnchor.setValue(CellValue::integer(1), "A1");
    lockedAnchor.setCell(unlocked, 2, 2);
    lockedAnchor.mergeCells(range("A1:B2"));
    EXPECT_FALSE(lockedAnchor.style("B2").protection.locked);
    EXPECT_FALSE(lockedAnchor.cell("A2"));
}

TEST(TableMerge, LongEdgesReachStoredCellsOnly) {
    Table table;
    table.setCell(bordered({.left = thin}), 1, 1);
    Cell filled;
    filled.setFill(Fill::solid(Color::rgb("FF00FF00")));
    table.setCell(filled, 500, 1);
    // The left edge has 70,000 positions, over the cap, so the side reaches A500, which is stored,
    // and no missing cell is made.
    table.mergeCells(range("A1:A70000"));
    EXPECT_EQ(table.cells().size(), 2u);
    EXPECT_EQ(table.style("A500").border.left, thin);

    // Up to the cap the missing cells are made.
    Table shorter;
    shorter.setCell(bordered({.left = thin}), 1, 1);
    // Exactly at the cap, which therefore still counts as within it.
    shorter.mergeCells(range("A1:A65536"));
    EXPECT_EQ(shorter.cells().size(), 65536u);
}

TEST(TableMerge, OverlappingAndRepeatedMerges) {
    Table table;
    table.mergeCells(range("A1:B2"));
    table.setValue(CellValue::integer(7), "B2");
    for (const char* a1 : {"B3", "C2", "C3"}) table.setValue(CellValue::integer(1), a1);
    // B2 is covered by the first merge and is the anchor of the second. Overlaps are not refused,
    // and as anchor it keeps its 7 while the cells the new merge covers are cleared.
    table.mergeCells(range("B2:C3"));
    EXPECT_EQ(table.merges, (std::vector<CellRange>{range("A1:B2"), range("B2:C3")}));
    EXPECT_EQ(table.value("B2"), CellValue::integer(7));
    for (const char* a1 : {"B3", "C2", "C3"}) EXPECT_FALSE(table.value(a1)) << a1;

    Table once;
    once.setCell(bordered({thin, thin, thick, thick}), 2, 2);
    Cell unlocked = *once.cell(2, 2);
    unlocked.setProtection(Protection{false, true});
    once.setCell(unlocked, 2, 2);
    once.setValue(CellValue::integer(3), "C3");
    once.mergeCells(range("B2:D5"));
    Table twice = once;
    twice.mergeCells(range("B2:D5"));
    // Merging the same range again adds a second record. It is taken off below so that the rest of
    // the two tables can be compared as a whole.
    EXPECT_EQ(twice.merges.size(), 2u);
    EXPECT_EQ(storedBorders(twice), storedBorders(once));
    twice.merges.pop_back();
    EXPECT_EQ(twice, once);
}

TEST(TableMerge, RemovingAnEdgeCellOfTheExtentLeavesItUnknown) {
    Table table;
    table.setValue(CellValue::integer(1), "A1");
    table.setValue(CellValue::integer(2), "C5");
    table.setValue(CellValue::integer(3), "B2");
    ASSERT_EQ(table.extentState().kind, Table::ExtentState::Kind::range);
    // C5 alone held the last row and the last column of A1:C5. The merge removes it, so the bounds
    // become unknown and usedRange has to scan to arrive at A1:B2.
    table.mergeCells(range("B2:C5"));
    EXPECT_EQ(table.extentState().kind, Table::ExtentState::Kind::unknown);
    EXPECT_EQ(table.usedRange(), range("A1:B2"));
}
