/*
 * Checks the sparkline group as a plain value: which fields a new group leaves unset, how its open
 * and closed kinds compare, and what its equality and hash take in. Most cases copy a base group,
 * change one field and compare again, so a failure points at the field that was changed.
 */
#include "RazadUved/Features/Sparklines.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace razad;
using Group = SparklineGroup;

TEST(Sparkline, GroupsStartAtTheirDefaults) {
    const Group one(Group::Kind::line(), "Sheet1!A1:E1", CellRef{1, 6});
    const Group many(Group::Kind::column(), std::vector<Group::Sparkline>{{"Sheet1!A1:E1", CellRef{1, 6}}});
    for (const Group& g : {one, many}) {
        EXPECT_FALSE(g.color || g.negativeColor || g.axisColor || g.highColor || g.lowColor || g.firstColor ||
                     g.lastColor || g.markersColor);
        EXPECT_FALSE(g.showsHighPoint || g.showsLowPoint || g.showsFirstPoint || g.showsLastPoint ||
                     g.showsNegativePoints || g.showsMarkers || g.showsAxis);
        EXPECT_FALSE(g.lineWidth);
        EXPECT_EQ(g.emptyCells, Group::EmptyCells::zero);
        ASSERT_EQ(g.sparklines.size(), 1u);
    }
    // Both constructors end in the same one-entry list, so the inequality on the next line can
    // only come from the kind, line against column.
    EXPECT_EQ(one.sparklines, many.sparklines);
    EXPECT_NE(one, many);
}

TEST(Sparkline, OpenKindsCompareByText) {
    EXPECT_EQ(Group::Kind::line(), Group::Kind("line"));
    // An open kind is just its text, so letter case counts and an unlisted word such as "winLoss"
    // is still a value.
    EXPECT_NE(Group::Kind::line(), Group::Kind("Line"));
    EXPECT_EQ(Group::Kind("winLoss").rawValue(), "winLoss");
    EXPECT_EQ(Group::Kind("winLoss"), Group::Kind("winLoss"));
    EXPECT_EQ(Group::Kind::stacked().description(), "stacked");
    EXPECT_EQ(fromRawValue<Group::EmptyCells>("Gap"), std::nullopt);
    EXPECT_EQ(fromRawValue<Group::EmptyCells>("gap"), Group::EmptyCells::gap);
    EXPECT_EQ(allCases<Group::EmptyCells>().size(), 3u);
}

TEST(Sparkline, EqualityCoversEveryField) {
    const Group base(Group::Kind::line(),
                     std::vector<Group::Sparkline>{{"S!A1:E1", CellRef{1, 6}}, {"S!A2:E2", CellRef{2, 6}}});
    Group widths = base;
    widths.lineWidth = 0.75;
    EXPECT_NE(widths, base);
    Group reordered = base;
    std::swap(reordered.sparklines[0], reordered.sparklines[1]);
    EXPECT_NE(reordered, base);
    Group nan = base;
    nan.lineWidth = NAN;
    // NaN never equals itself, so neither does a group holding one; a same-object shortcut in the
    // comparison would break this.
    EXPECT_NE(nan, nan);
    Group zero = base, negativeZero = base;
    zero.lineWidth = 0.0;
    negativeZero.lineWidth = -0.0;
    EXPECT_EQ(zero, negativeZero);
    // The two zeros compare equal but differ in their bits, so the hash must not be taken from the
    // raw bytes of the width.
    EXPECT_EQ(std::hash<Group>{}(zero), std::hash<Group>{}(negativeZero));
    Group coloured = base;
    coloured.highColor = Color::theme(5);
    EXPECT_NE(coloured, base);
    EXPECT_NE(std::hash<Group>{}(coloured), std::hash<Group>{}(base));
}
