#pragma once

#include "RazadUved/Model/CellValue.h"

#include <cstdint>
#include <string_view>

// Font-free pixel widths of shown text, the same on every platform: a digit
// is 7 px, East Asian wide characters 16, anything else outside ASCII 8.
namespace razad::TextWidth {

std::int64_t scalarWidth(char32_t scalar);
// The widest line (lines end at line feeds; CR LF counts as its two scalars).
std::int64_t textWidth(std::string_view text);
// Text kinds by their text, numbers 7 per character, true 31, false 36,
// temporal values 68, formulas by their cached value (0 without).
std::int64_t valueWidth(const CellValue& value);

// Column width for a pixel width: (px + 7 - 5) / 7.
inline double columnWidthForPixels(std::int64_t pixels) {
    const double w = (double(pixels) + 7 - 5) / 7;
    return w <= 0 ? 0 : w;
}

}  // namespace razad::TextWidth
