#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Column widths and row heights in screen pixels, and the unit conversions of
// the spreadsheet formats: twips (1440 per inch), EMU (914400 per inch, 9525
// per pixel at 96 dpi, 360000 per centimetre), points at a resolution,
// angles in 60000ths of a degree, and colour text. Pure functions.
namespace razad {

namespace CellPixels {

inline constexpr double defaultColumnWidth = 8.43;  // characters
inline constexpr double defaultRowHeight = 15.0;    // points

// width x 7 + 5, rounded half away from zero (8.43 gives 64).
double columnWidthPixels(double width);
// height / 0.75, rounded half away from zero (15 gives 20).
double rowHeightPixels(double height);
// (pixels - 5) / 7, and 0 when that is not above 0.
double columnWidth(double pixels);
double rowHeight(double pixels);

}  // namespace CellPixels

// "Truncated" cuts the fraction toward zero; "ties to even" rounds halves to
// the even neighbour. The integer results are nullopt when the result is not
// finite or does not fit 64 bits (a caller error).
namespace Units {

std::optional<std::int64_t> twipsFromInches(double inches);          // truncated
double inchesFromTwips(double twips);
double centimetresFromTwips(double twips);
// Through whole EMU and inches rounded to 4 places, as the formats round-trip it.
std::optional<std::int64_t> twipsFromCentimetres(double centimetres);
std::optional<std::int64_t> emuFromCentimetres(double centimetres);  // truncated
double centimetresFromEMU(double emu);                               // 4 places, ties to even
std::optional<std::int64_t> emuFromInches(double inches);            // truncated
double inchesFromEMU(double emu);                                    // 4 places, ties to even
std::optional<std::int64_t> emuFromPixels(double pixels);            // truncated: 1.5 gives 14287
std::optional<std::int64_t> pixelsFromEMU(double emu);               // ties to even: 14287.5 gives 2
double pointsFromPixels(double pixels, double dpi = 96);
std::optional<std::int64_t> pixelsFromPoints(double points, double dpi = 96);  // rounded up
std::optional<std::int64_t> angleFromDegrees(double degrees);             // ties to even
double degreesFromAngle(double angle);                                    // 2 places, ties to even
// "FF112233" gives "112233": 7 or more characters lose their first two; shorter text is kept.
std::string rgbFromARGB(std::string_view argb);

}  // namespace Units

}  // namespace razad
