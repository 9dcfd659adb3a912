/*
 * Pins the conversions between pixels, points, twips, EMU, inches, centimetres and angles,
 * together with the trimming of ARGB colour text. The expected numbers fix how each conversion
 * rounds, and the ways differ: some cut toward zero, some take halves to even, and the cell sizes
 * take halves away from zero. Changing a rounding step therefore shows up here even where ordinary
 * inputs still agree.
 */
#include "RazadUved/Features/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace razad;

TEST(Units, CellPixels) {
    EXPECT_EQ(CellPixels::defaultColumnWidth, 8.43);
    EXPECT_EQ(CellPixels::defaultRowHeight, 15.0);
    // The width becomes pixels as width * 7 + 5: 8.43 * 7 + 5 = 64.01, which rounds to 64.
    EXPECT_EQ(CellPixels::columnWidthPixels(CellPixels::defaultColumnWidth), 64);
    EXPECT_EQ(CellPixels::rowHeightPixels(CellPixels::defaultRowHeight), 20);
    EXPECT_EQ(CellPixels::columnWidthPixels(0.5), 9);    // 8.5 away from zero
    EXPECT_EQ(CellPixels::rowHeightPixels(0.375), 1);    // 0.5 away from zero
    EXPECT_EQ(CellPixels::columnWidthPixels(-1.5), -6);  // -5.5 away from zero
    EXPECT_EQ(CellPixels::columnWidth(64), 59.0 / 7);
    // The reverse takes off the 5 pixels of padding first, so 5 gives 0 and 2 is held at 0 instead
    // of going negative.
    EXPECT_EQ(CellPixels::columnWidth(5), 0);
    EXPECT_EQ(CellPixels::columnWidth(2), 0);
    EXPECT_EQ(CellPixels::rowHeight(20), 15);
}

TEST(Units, NumericCases) {
    // 1.5 * 9525 is 14287.5 and the fraction is cut, toward zero for negative input too.
    EXPECT_EQ(Units::emuFromPixels(1.5), 14287);
    EXPECT_EQ(Units::emuFromPixels(-1.5), -14287);
    EXPECT_EQ(Units::pixelsFromEMU(14287.5), 2);  // 1.5 to even
    EXPECT_EQ(Units::pixelsFromEMU(23812.5), 2);  // 2.5 to even
    EXPECT_EQ(Units::pixelsFromEMU(952500), 100);
    // 0.1 point at 96 dpi is about 0.13 pixel and still gives a whole pixel.
    EXPECT_EQ(Units::pixelsFromPoints(0.1, 96), 1);
    EXPECT_EQ(Units::pixelsFromPoints(72, 96), 96);
    EXPECT_EQ(Units::pointsFromPixels(96, 96), 72);
    EXPECT_EQ(Units::twipsFromInches(1), 1440);
    EXPECT_EQ(Units::twipsFromInches(0.0009), 1);
    EXPECT_EQ(Units::inchesFromTwips(720), 0.5);
    EXPECT_DOUBLE_EQ(Units::centimetresFromTwips(1440), 2.54);
    EXPECT_EQ(Units::emuFromCentimetres(2.54), 914400);
    EXPECT_EQ(Units::twipsFromCentimetres(2.54), 1440);
    EXPECT_EQ(Units::twipsFromCentimetres(1), 566);  // 360000 EMU is 0.3937 in
    EXPECT_EQ(Units::centimetresFromEMU(360000), 1);
    EXPECT_EQ(Units::centimetresFromEMU(18), 0.0000);  // 0.00005 to even
    EXPECT_EQ(Units::centimetresFromEMU(-18), 0);      // -0.5 to even
    EXPECT_EQ(Units::emuFromInches(1.5), 1371600);
    EXPECT_EQ(Units::inchesFromEMU(457200), 0.5);
    EXPECT_EQ(Units::angleFromDegrees(45), 2700000);
    EXPECT_EQ(Units::angleFromDegrees(0.0000250), 2);  // 1.5 to even
    EXPECT_EQ(Units::degreesFromAngle(5400000), 90);
    // 1234567 / 60000 is 20.576..., kept to two decimals.
    EXPECT_EQ(Units::degreesFromAngle(1234567), 20.58);
}

TEST(Units, IntegerResultsOutsideTheRangeGiveNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    // Converting NaN, infinity or an oversized double to an integer is undefined in C++, so the
    // range has to be checked before the cast.
    EXPECT_EQ(Units::emuFromPixels(NAN), std::nullopt);
    EXPECT_EQ(Units::emuFromPixels(inf), std::nullopt);
    EXPECT_EQ(Units::emuFromInches(1e30), std::nullopt);
    EXPECT_EQ(Units::pixelsFromEMU(-inf), std::nullopt);
    EXPECT_EQ(Units::pixelsFromPoints(1e300, 1e300), std::nullopt);
    EXPECT_EQ(Units::angleFromDegrees(1e300), std::nullopt);
    EXPECT_EQ(Units::twipsFromCentimetres(NAN), std::nullopt);
}

TEST(Units, RgbFromArgb) {
    EXPECT_EQ(Units::rgbFromARGB("FF112233"), "112233");
    EXPECT_EQ(Units::rgbFromARGB("112233"), "112233");
    // Seven characters lose their first two and leave five: longer text drops a two-character
    // prefix, it is not cut to its last six.
    EXPECT_EQ(Units::rgbFromARGB("A112233"), "12233");
    EXPECT_EQ(Units::rgbFromARGB(""), "");
}
