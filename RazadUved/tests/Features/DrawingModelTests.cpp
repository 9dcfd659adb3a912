/*
 * Checks the drawing model: where objects are anchored, when an anchor is only approximated, how
 * text bodies are read, which objects report unmodelled properties, and how anchors move when rows
 * or columns are inserted or deleted. Markers count columns and rows from 0, while cell references
 * and line shifts count from 1, so the tests cross between the two. The last tests run a table of
 * edits through shifted and compare the lines covered before and after.
 */
#include "RazadUved/Features/DrawingModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace razad;
using Marker = DrawingAnchor::Marker;

TEST(DrawingModelMarkers, CellsOfMarkers) {
    // A marker takes column before row, a CellRef row before column, and the cell is one higher in
    // both: column 16383 and row 1048575 become row 1048576, column 16384, the last cell of the
    // grid.
    EXPECT_EQ(Marker(16383, 1048575, 0, 0).cell(), (CellRef{1048576, 16384}));
    EXPECT_EQ(Marker(16383, 1048575, 0, 0).cell()->a1Text(), "XFD1048576");
    EXPECT_EQ(Marker(0, 0, 7, 7).cell(), (CellRef{1, 1}));
    // One step past either end of the grid, or below zero, gives no cell instead of the nearest
    // one.
    for (const Marker& outside : {Marker(16384, 0, 0, 0), Marker(0, 1048576, 0, 0), Marker(-1, 0, 0, 0), Marker(0, -1, 0, 0)})
        EXPECT_EQ(outside.cell(), std::nullopt) << outside.column << "," << outside.row;
    const Marker a1(CellRef{1, 1}, 3, 4);
    EXPECT_EQ(a1.column, 0);
    EXPECT_EQ(a1.row, 0);
    EXPECT_EQ(a1.columnOffset, 3);
    EXPECT_EQ(a1.rowOffset, 4);
    // C is the third column, so C7 becomes column 2, row 6.
    EXPECT_EQ(Marker(*CellRef::fromA1("C7"), 0, 0), Marker(2, 6, 0, 0));
}

TEST(DrawingModelAnchors, IsApproximated) {
    struct Case {
        const char* what;
        DrawingAnchor anchor;
        bool approximated;
    };
    const Marker at(1, 1, 0, 0);
    // A pixel is 9525 EMU, so 952500 by 190500 is 100 by 20 pixels and exact, while 952501 or 9526
    // leaves a remainder. A one-cell anchor also has to start at its cell's corner: an offset of
    // 9525, a whole pixel, still makes it approximate. A two-cell anchor is exact when its offsets
    // are zero and editAs is absent or spelled exactly "twoCell". The absolute anchors here are
    // exact whatever their numbers.
    const Case cases[] = {
        {"one-cell, whole pixels", DrawingAnchor::oneCell(at, 952500, 190500), false},
        {"one-cell, one EMU more", DrawingAnchor::oneCell(at, 952501, 190500), true},
        {"one-cell, height off", DrawingAnchor::oneCell(at, 952500, 9526), true},
        {"one-cell, zero size", DrawingAnchor::oneCell(at, 0, 0), false},
        {"one-cell, negative whole pixels", DrawingAnchor::oneCell(at, -9525, 9525), false},
        {"one-cell, column offset", DrawingAnchor::oneCell(Marker(1, 1, 1, 0), 9525, 9525), true},
        {"one-cell, row offset", DrawingAnchor::oneCell(Marker(1, 1, 0, 9525), 9525, 9525), true},
        {"two-cell plain", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), std::nullopt), false},
        {"two-cell editAs twoCell", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "twoCell"), false},
        {"two-cell editAs oneCell", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "oneCell"), true},
        {"two-cell editAs absolute", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "absolute"), true},
        {"two-cell editAs TwoCell", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "TwoCell"), true},
        {"two-cell to row offset", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 1), std::nullopt), true},
        {"two-cell from column offset", DrawingAnchor::twoCell(Marker(1, 1, 5, 0), Marker(3, 4, 0, 0), "twoCell"), true},
        {"absolute", DrawingAnchor::absolute(1, 2, 3, 4), false},
        {"absolute anywhere", DrawingAnchor::absolute(-7, 0, 952501, 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.anchor.isApproximated(), c.approximated) << c.what;
}

TEST(DrawingModelAnchors, EqualityAndHashingByCaseAndPayload) {
    const DrawingAnchor a = DrawingAnchor::absolute(1, 2, 3, 4);
    EXPECT_EQ(a, DrawingAnchor::absolute(1, 2, 3, 4));
    EXPECT_EQ(std::hash<DrawingAnchor>{}(a), std::hash<DrawingAnchor>{}(DrawingAnchor::absolute(1, 2, 3, 4)));
    EXPECT_NE(a, DrawingAnchor::absolute(1, 2, 3, 5));
    // An absent editAs and "twoCell" are told apart here, although isApproximated treats them
    // alike.
    EXPECT_NE(DrawingAnchor::twoCell(Marker(0, 0, 0, 0), Marker(1, 1, 0, 0), std::nullopt),
              DrawingAnchor::twoCell(Marker(0, 0, 0, 0), Marker(1, 1, 0, 0), "twoCell"));
}

TEST(DrawingModelText, InsetsParse) {
    DrawingTextBody body;
    // A sign is allowed, and "+5" reads as 5. The leading space in " 7" makes that inset absent,
    // while the other three are still read.
    body.attributes = {{"lIns", "91440"}, {"rIns", "+5"}, {"tIns", "-12"}, {"bIns", " 7"}};
    EXPECT_EQ(body.insets(), (DrawingTextBody::Insets{91440, 5, -12, std::nullopt}));
    // The text must be a whole decimal number in ASCII digits: fractions, trailing spaces, a sign
    // alone, hex, exponents and the full-width digit at the end are refused. 9223372036854775808
    // is one more than a signed 64-bit number holds, and it gives no value instead of being
    // clamped.
    const char* absent[] = {"", "1.5", "7 ", "+", "-", "0x10", "1e3", "+-1", "9223372036854775808", "\xef\xbc\x91"};
    for (const char* text : absent) {
        body.attributes = {{"lIns", text}};
        EXPECT_EQ(body.insets().left, std::nullopt) << text;
    }
    // Both ends of the 64-bit range are still read, so a parser must not build the lowest value by
    // negating a positive one. "007" is decimal 7.
    body.attributes = {{"lIns", "-9223372036854775808"}, {"rIns", "9223372036854775807"}, {"tIns", "007"}};
    EXPECT_EQ(body.insets(), (DrawingTextBody::Insets{INT64_MIN, INT64_MAX, 7, std::nullopt}));
    EXPECT_EQ(DrawingTextBody().insets(), DrawingTextBody::Insets{});
}

TEST(DrawingModelText, AnchorAndAlignmentLetters) {
    // The letters are matched exactly: neither "CTR" nor the full word "center" is accepted, and
    // an empty attribute gives the same answer as a missing one.
    const std::pair<const char*, std::optional<Alignment::Vertical>> anchors[] = {
        {"t", Alignment::Vertical::top},          {"ctr", Alignment::Vertical::center},
        {"b", Alignment::Vertical::bottom},       {"just", Alignment::Vertical::justify},
        {"dist", Alignment::Vertical::distributed}, {"CTR", std::nullopt},
        {"center", std::nullopt},                 {"", std::nullopt}};
    for (const auto& [text, expected] : anchors) {
        DrawingTextBody body;
        body.attributes["anchor"] = text;
        EXPECT_EQ(body.verticalAnchor(), expected) << text;
    }
    EXPECT_EQ(DrawingTextBody().verticalAnchor(), std::nullopt);

    // "thaiDist" and "justLow" get no alignment instead of the nearest one such as distributed or
    // justify.
    const std::pair<const char*, std::optional<Alignment::Horizontal>> alignments[] = {
        {"l", Alignment::Horizontal::left},       {"ctr", Alignment::Horizontal::center},
        {"r", Alignment::Horizontal::right},      {"just", Alignment::Horizontal::justify},
        {"dist", Alignment::Horizontal::distributed}, {"thaiDist", std::nullopt},
        {"justLow", std::nullopt},                {"L", std::nullopt}};
    for (const auto& [text, expected] : alignments) {
        DrawingTextBody::Paragraph paragraph;
        paragraph.attributes["algn"] = text;
        EXPECT_EQ(paragraph.alignment(), expected) << text;
    }
}

TEST(DrawingModelText, TextJoinsRunsAndParagraphs) {
    using Run = DrawingTextBody::Run;
    // Fills the other members of a run with empty values, so that only the text and the kind vary.
    const auto run = [](const char* text, Run::Kind kind = Run::Kind::text()) {
        return Run{kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt};
    };
    DrawingTextBody body;
    // Runs join without a separator and paragraphs with one line feed, so the empty second
    // paragraph leaves two line feeds in a row after "ab". The line break inside the third
    // paragraph comes from its run's own text.
    body.paragraphs = {{{run("a"), run("b")}, {}}, {{}, {}}, {{run("c"), run("\n", Run::Kind::lineBreak()), run("d")}, {}}};
    EXPECT_EQ(body.text(), "ab\n\nc\nd");
    EXPECT_EQ(body.paragraphs[0].text(), "ab");
    EXPECT_EQ(DrawingTextBody().text(), "");
    // A kind can be built from text and compares by it, with case counting.
    EXPECT_EQ(Run::Kind("fld"), Run::Kind("fld"));
    EXPECT_NE(Run::Kind::field(), Run::Kind("Field"));
}

TEST(DrawingModelInfo, HasUnmodelledPropertiesLooksOnlyAtTopLevelNonGroups) {
    using Object = DrawingInfo::Object;
    // Only the kind, the list of unmodelled names and the children vary between the objects built
    // here.
    const auto object = [](Object::Kind kind, std::vector<std::string> unmodelled, std::vector<Object> children = {}) {
        return Object(std::move(kind), "sp", std::nullopt, std::nullopt, DrawingTransform(), std::nullopt, std::nullopt,
                      std::move(children), {}, std::move(unmodelled));
    };
    DrawingInfo info{"xl/drawings/drawing1.xml", {}};
    EXPECT_FALSE(info.hasUnmodelledProperties());
    // Both the group and the shape inside it carry unmodelled names, and neither counts: groups
    // are passed over and their children are not looked into.
    info.objects = {object(Object::Kind::group(), {"rotation or reflection"},
                           {object(Object::Kind::shape(), {"custom geometry"})}),
                    object(Object::Kind::image(), {})};
    EXPECT_FALSE(info.hasUnmodelledProperties());
    EXPECT_FALSE(info.objects[0].anchor);
    // An object of unknown kind at the top level is not a group, so its single name is enough to
    // turn the answer.
    info.objects.push_back(object(Object::Kind("unknown"), {"geometry (gear6)"}));
    EXPECT_TRUE(info.hasUnmodelledProperties());

    // The order of the names matters.
    EXPECT_NE(object(Object::Kind::shape(), {"a", "b"}), object(Object::Kind::shape(), {"b", "a"}));
    Object anchored = object(Object::Kind::chart(), {});
    // A copy taken before the change, so that the two objects differ in the anchor alone.
    const Object before = anchored;
    anchored.anchor = DrawingAnchor::absolute(0, 0, 1, 1);
    EXPECT_NE(anchored, before);
    EXPECT_NE(std::hash<Object>{}(anchored), std::hash<Object>{}(before));
}

TEST(DrawingModelTransform, StartsEmpty) {
    const DrawingTransform t;
    EXPECT_FALSE(t.offset || t.extent || t.childOffset || t.childExtent || t.rotation);
    EXPECT_FALSE(t.isHorizontallyFlipped || t.isVerticallyFlipped);
    DrawingTransform rotated;
    // The format counts rotation in 60,000ths of a degree, so this is 90 degrees. The divisor is a
    // floating-point number, so a fraction of a degree would not be cut off.
    rotated.rotation = 5400000 / 60000.0;
    EXPECT_NE(t, rotated);
}

namespace {

// The lines an anchor covers along one axis, 0-based as the drawing part
// counts them: "first-last" for a two-cell anchor (the last is the one its
// far edge lies in, or the one before when the edge is on a border), the
// first alone for a one-cell anchor, "gone" when the shift takes it.
std::string covered(const std::optional<DrawingAnchor>& anchor, bool rows) {
    if (!anchor) return "gone";
    // The two lambdas pick the row or the column side, so the rest of the function works for
    // either axis.
    const auto line = [rows](const Marker& m) { return rows ? m.row : m.column; };
    const auto offset = [rows](const Marker& m) { return rows ? m.rowOffset : m.columnOffset; };
    if (const auto* one = std::get_if<DrawingAnchor::OneCell>(&anchor->value())) return std::to_string(line(one->from));
    if (const auto* two = std::get_if<DrawingAnchor::TwoCell>(&anchor->value())) {
        // A far edge at row 9 with offset 0 lies on the border above row 9, so the last covered
        // row is 8; with any offset above 0 row 9 itself is covered.
        const std::int64_t last = offset(two->to) > 0 ? line(two->to) : line(two->to) - 1;
        return std::to_string(line(two->from)) + "-" + std::to_string(last);
    }
    return "absolute";
}

}  // namespace

// Anchors follow inserted and deleted rows and columns as LibreOffice moves
// them. The LibreOffice column is what LibreOffice 7.4 wrote after the same
// edit of a file holding these five objects (made by openpyxl, edited through
// LibreOffice's own API and saved as xlsx, its anchors read back by openpyxl):
// a chart that moves and sizes with its cells over J2:M9, a chart edited as
// one cell over D12:F19, a picture that moves and sizes over F5:G7, a picture
// anchored at D3 with its own size (40 by 30 pixels) and one on the page.
// Where the reading departs, the reason says why. LibreOffice places the far
// edge of a resized object by the heights of the rows it covers, so only the
// edits whose far edges it kept on whole lines are listed.
TEST(DrawingModelAnchors, AnchorsFollowInsertedAndDeletedLinesAsLibreOfficeMovesThem) {
    // As covered prints them, sizing spans rows 1-8 and columns 9-12, moving rows 11-18 and
    // columns 3-5, and picture rows 4-6 and columns 5-6. atCell starts at row 2, column 3.
    const DrawingAnchor sizing = DrawingAnchor::twoCell(Marker(9, 1, 0, 0), Marker(13, 9, 0, 0), "twoCell");
    const DrawingAnchor moving = DrawingAnchor::twoCell(Marker(3, 11, 0, 0), Marker(6, 19, 0, 0), "oneCell");
    const DrawingAnchor picture = DrawingAnchor::twoCell(Marker(5, 4, 0, 0), Marker(7, 7, 0, 0), std::nullopt);
    const DrawingAnchor atCell = DrawingAnchor::oneCell(Marker(3, 2, 0, 0), 381000, 285750);
    const DrawingAnchor page = DrawingAnchor::absolute(2857500, 3810000, 381000, 285750);
    const char* const cutOut =
        "a deletion cuts its lines out of an object that sizes with its cells, as out of a range: its edges move "
        "to where the deleted lines were (LibreOffice leaves such an object as it was when the deletion reaches "
        "its far edge, and its start where it was when the deletion reaches its start)";
    const char* const ownSize =
        "an object at one cell with its own size is never taken, as its far edge lies where its size ends "
        "(LibreOffice removes it when every line it covers goes)";
    // A case without a departure expects the LibreOffice result itself; one with a departure has
    // to fill in ours too, as that is compared instead.
    struct Case {
        const char* edit;  // "ir", "dr", "ic" or "dc", the 0-based line, the count
        const DrawingAnchor* anchor;
        const char* libreOffice;
        const char* departure = nullptr;
        const char* ours = nullptr;
    };
    // An example of a cut: "dr 3 2" deletes rows 3 and 4, so the picture over 4-6 keeps its last
    // two rows, which now lie at 3-4. The object edited as one cell keeps its eight rows instead:
    // "dr 5 4" moves it from 11-18 to 7-14, and "dr 9 3", which deletes its first row, leaves it
    // at 11-18.
    const Case cases[] = {
        {"ir 5 2", &sizing, "1-10"}, {"ir 5 2", &moving, "13-20"}, {"ir 5 2", &picture, "4-8"},
        {"ir 5 2", &atCell, "2"},
        {"dr 5 1", &sizing, "1-7"}, {"dr 5 1", &moving, "10-17"}, {"dr 5 1", &picture, "4-5"}, {"dr 5 1", &atCell, "2"},
        {"dr 2 1", &moving, "10-17"}, {"dr 2 1", &picture, "3-5"}, {"dr 2 1", &atCell, "2"},
        {"dr 3 6", &sizing, "1-8", cutOut, "1-2"}, {"dr 3 6", &moving, "5-12"}, {"dr 3 6", &picture, "gone"},
        {"dr 3 6", &atCell, "2"},
        {"dr 9 3", &moving, "11-18"}, {"dr 9 3", &picture, "4-6"},
        {"dr 3 2", &picture, "4-4", cutOut, "3-4"}, {"dr 5 4", &sizing, "1-8", cutOut, "1-4"},
        {"dr 5 4", &picture, "4-6", cutOut, "4-4"}, {"dr 5 4", &moving, "7-14"},
        {"dr 0 30", &sizing, "gone"}, {"dr 0 30", &moving, "gone"}, {"dr 0 30", &picture, "gone"},
        {"dr 0 30", &atCell, "gone", ownSize, "2"},
        {"ic 4 1", &sizing, "10-13"}, {"ic 4 1", &moving, "3-5"}, {"ic 4 1", &picture, "6-7"}, {"ic 4 1", &atCell, "3"},
        {"ic 10 2", &sizing, "9-14"}, {"ic 6 1", &sizing, "10-13"}, {"ic 6 1", &picture, "5-7"},
        {"dc 10 1", &sizing, "9-11"}, {"dc 9 5", &sizing, "gone"}, {"dc 9 5", &moving, "3-5"},
        {"dc 3 1", &sizing, "8-11"}, {"dc 3 1", &moving, "3-5"}, {"dc 3 1", &picture, "4-5"},
        {"dc 3 1", &atCell, "gone", ownSize, "3"},
        {"dc 4 2", &sizing, "7-10"}, {"dc 4 2", &moving, "3-5"}, {"dc 4 2", &picture, "4-5", cutOut, "4-4"},
    };
    for (const Case& c : cases) {
        char kind[3] = {};
        long long line = 0, count = 0;
        // The width in %2s matches the buffer of three: two letters and the terminator.
        ASSERT_EQ(std::sscanf(c.edit, "%2s %lld %lld", kind, &line, &count), 3) << c.edit;
        const bool rows = kind[1] == 'r';
        const LineShift shift{rows, line + 1, kind[0] == 'i' ? count : -count};
        SCOPED_TRACE(std::string(c.edit) + " on " + covered(*c.anchor, rows) + (c.departure ? " (departs)" : ""));
        EXPECT_EQ(covered(c.anchor->shifted(shift), rows), c.departure ? c.ours : c.libreOffice) << c.departure;
        // The other axis is left as it was.
        EXPECT_EQ(covered(c.anchor->shifted(shift), !rows), c.libreOffice == std::string("gone") && !c.departure
                                                                  ? "gone"
                                                                  : covered(*c.anchor, !rows));
        // What stands on the page stays there.
        EXPECT_EQ(page.shifted(shift), page);
    }
}

// Offsets within cells come along; edits that reach no object leave it as it
// was; a shift past the grid's last line cuts an object off there or takes it.
TEST(DrawingModelAnchors, ShiftsKeepOffsetsAndTheGrid) {
    // Four different offsets, so that a swapped or lost one shows up in the comparisons.
    const DrawingAnchor anchor = DrawingAnchor::twoCell(Marker(2, 3, 100, 200), Marker(4, 6, 300, 400), std::nullopt);
    const auto moved = anchor.shifted({true, 1, 5});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, DrawingAnchor::twoCell(Marker(2, 8, 100, 200), Marker(4, 11, 300, 400), std::nullopt));
    EXPECT_EQ(anchor.shifted({true, 20, 5}), anchor);
    EXPECT_EQ(anchor.shifted({false, 20, -5}), anchor);
    EXPECT_EQ(anchor.shifted({true, 0, 5}), anchor);
    EXPECT_EQ(anchor.shifted({true, 4, 0}), anchor);
    // Deleting the rows of its first line moves the start to where they were.
    EXPECT_EQ(*anchor.shifted({true, 4, -1}),
              DrawingAnchor::twoCell(Marker(2, 3, 100, 0), Marker(4, 5, 300, 400), std::nullopt));
    const DrawingAnchor nearTheEnd =
        DrawingAnchor::twoCell(Marker(0, 1048570, 0, 0), Marker(1, 1048575, 0, 50), std::nullopt);
    // The start moves to row 1048573, still inside the grid. The far edge would reach 1048578, so
    // it is held at 1048576 with offset 0, the lower border of the last row.
    EXPECT_EQ(*nearTheEnd.shifted({true, 1, 3}),
              DrawingAnchor::twoCell(Marker(0, 1048573, 0, 0), Marker(1, 1048576, 0, 0), std::nullopt));
    // Ten more rows put the start itself at 1048580, past the grid, so nothing of the object is
    // left.
    EXPECT_EQ(nearTheEnd.shifted({true, 1, 10}), std::nullopt);
    // The same holds for columns: an object in the last column, 16383, is taken when one column is
    // inserted before it.
    EXPECT_EQ(DrawingAnchor::oneCell(Marker(16383, 0, 0, 0), 10, 10).shifted({false, 1, 1}), std::nullopt);
}
