#include "RazadUved/Features/Units.h"

#include "RazadUved/Model/UnicodeText.h"

#include <cmath>

namespace razad {

namespace {

double roundHalfAwayFromZero(double value) { return std::round(value); }

double roundTiesToEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5) return floor;
    if (fraction > 0.5) return floor + 1;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

double roundToPlaces(double value, int places) {
    const double scale = std::pow(10.0, places);
    return roundTiesToEven(value * scale) / scale;
}

// 2^63 is the first double that no longer fits.
std::optional<std::int64_t> wholeNumber(double value) {
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> truncated(double value) { return wholeNumber(std::trunc(value)); }

}  // namespace

namespace CellPixels {

double columnWidthPixels(double width) { return roundHalfAwayFromZero(width * 7 + 5); }
double rowHeightPixels(double height) { return roundHalfAwayFromZero(height / 0.75); }
double columnWidth(double pixels) {
    const double width = (pixels - 5) / 7;
    return width > 0 ? width : 0;
}
double rowHeight(double pixels) { return pixels * 0.75; }

}  // namespace CellPixels

namespace Units {

std::optional<std::int64_t> twipsFromInches(double inches) { return truncated(inches * 20 * 72); }
double inchesFromTwips(double twips) { return twips / 72 / 20; }
double centimetresFromTwips(double twips) { return twips / 72 / 20 * 2.54; }

std::optional<std::int64_t> twipsFromCentimetres(double centimetres) {
    const auto emu = emuFromCentimetres(centimetres);
    if (!emu) return std::nullopt;
    const double inches = roundToPlaces(double(*emu) / 914400, 4);
    return truncated(inches * 20 * 72);
}

std::optional<std::int64_t> emuFromCentimetres(double centimetres) { return truncated(centimetres * 360000); }
double centimetresFromEMU(double emu) { return roundToPlaces(emu / 360000, 4); }
std::optional<std::int64_t> emuFromInches(double inches) { return truncated(inches * 914400); }
double inchesFromEMU(double emu) { return roundToPlaces(emu / 914400, 4); }
std::optional<std::int64_t> emuFromPixels(double pixels) { return truncated(pixels * 9525); }
std::optional<std::int64_t> pixelsFromEMU(double emu) { return wholeNumber(roundTiesToEven(emu / 9525)); }
double pointsFromPixels(double pixels, double dpi) { return pixels * 72 / dpi; }
std::optional<std::int64_t> pixelsFromPoints(double points, double dpi) {
    return wholeNumber(std::ceil(points * dpi / 72));
}
std::optional<std::int64_t> angleFromDegrees(double degrees) { return wholeNumber(roundTiesToEven(degrees * 60000)); }
double degreesFromAngle(double angle) { return roundToPlaces(angle / 60000, 2); }

std::string rgbFromARGB(std::string_view argb) {
    const std::vector<char32_t> scalars = text::scalars(argb);
    if (scalars.size() < 7) return std::string(argb);
    // Skip the bytes of the first two scalars.
    std::size_t at = 0;
    for (int skipped = 0; skipped < 2; ++skipped) {
        ++at;
        while (at < argb.size() && (static_cast<unsigned char>(argb[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(argb.substr(at));
}

}  // namespace Units

}  // namespace razad
