#pragma once

#include "RazadUved/Model/Color.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// The workbook theme: colours in theme-index order (0 lt1, 1 dk1, 2 lt2,
// 3 dk2, 4-9 accent1-6, 10 hlink, 11 folHlink), each held normalised as
// AARRGGBB text, and the two theme fonts.
class Theme {
public:
    Theme(std::vector<std::string> colors, std::optional<std::string> majorFont, std::optional<std::string> minorFont);

    // Office's default theme; built once, thread-safe.
    static const Theme& standard();

    const std::vector<std::string>& colors() const { return colors_; }
    void setColors(std::vector<std::string> colors);
    void setColor(std::size_t index, std::string_view color);
    const std::optional<std::string>& majorFont() const { return majorFont_; }
    const std::optional<std::string>& minorFont() const { return minorFont_; }

    // The colour at the index with the tint applied; nullopt outside the list.
    std::optional<std::string> argb(std::int64_t index, double tint) const;

    bool operator==(const Theme&) const = default;

private:
    std::vector<std::string> colors_;
    std::optional<std::string> majorFont_;
    std::optional<std::string> minorFont_;
};

// The 64 legacy indexed colours, then black (64) and white (65), as AARRGGBB.
const std::vector<std::string>& indexedPalette();

// Lightens (tint > 0) or darkens (tint < 0) AARRGGBB text through hue,
// lightness and saturation, keeping the alpha byte. Text that is not eight
// hex digits, and a tint that is not finite, give the normalised text.
std::string applyTint(std::string_view argb, double tint);

// A colour as AARRGGBB text against a theme (the default theme when none) and
// a workbook's own indexed colours; nullopt when it cannot be resolved.
std::optional<std::string> resolveArgb(const Color& color, const Theme* theme,
                                       const std::vector<std::string>& indexedColors);

}  // namespace razad

template <>
struct std::hash<razad::Theme> {
    std::size_t operator()(const razad::Theme& theme) const noexcept;
};
