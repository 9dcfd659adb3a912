/*
 * Resolves cell colours to AARRGGBB text. A theme keeps its colours normalised from construction
 * on, so a lookup only has to check the index and apply the tint. Tinting converts the colour to
 * hue, saturation and lightness, moves the lightness and converts back, while the resolver picks
 * between literal, theme and indexed colours. The default theme and the legacy palette are
 * function-local statics, built once on first use.
 */
#include "RazadUved/Model/Theme.h"

#include "RazadUved/Model/Hashing.h"

#include <cmath>
#include <cstdio>

namespace razad {

Theme::Theme(std::vector<std::string> colors, std::optional<std::string> majorFont,
             std::optional<std::string> minorFont)
    : majorFont_(std::move(majorFont)), minorFont_(std::move(minorFont)) {
    // Goes through the setter so that constructed and replaced colours are normalised alike.
    setColors(std::move(colors));
}

void Theme::setColors(std::vector<std::string> colors) {
    for (auto& c : colors) c = Color::normalizedHex(c);
    colors_ = std::move(colors);
}

// An index past the end is ignored; the list never grows here.
void Theme::setColor(std::size_t index, std::string_view color) {
    if (index < colors_.size()) colors_[index] = Color::normalizedHex(color);
}

const Theme& Theme::standard() {
    static const Theme value({"FFFFFF", "000000", "E7E6E6", "44546A", "4472C4", "ED7D31", "A5A5A5", "FFC000",
                              "5B9BD5", "70AD47", "0563C1", "954F72"},
                             "Calibri Light", "Calibri");
    return value;
}

std::optional<std::string> Theme::argb(std::int64_t index, double tint) const {
    // The sign is tested first, because a negative index cast to unsigned would become a huge
    // number.
    if (index < 0 || std::uint64_t(index) >= colors_.size()) return std::nullopt;
    return applyTint(colors_[std::size_t(index)], tint);
}

const std::vector<std::string>& indexedPalette() {
    // ECMA-376 Part 1 legacy indexedColors (the same 64 as openpyxl's
    // styles.colors.COLOR_INDEX), then the system foreground and background.
    static const std::vector<std::string> palette = [] {
        const char* rgb[] = {
            "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", "000000", "FFFFFF",
            "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", "800000", "008000", "000080", "808000",
            "800080", "008080", "C0C0C0", "808080", "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080",
            "0066CC", "CCCCFF", "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",
            "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99", "3366FF", "33CCCC",
            "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696", "003366", "339966", "003300", "333300",
            "993300", "993366", "333399", "333333", "000000", "FFFFFF"};
        std::vector<std::string> out;
        // The table holds RRGGBB only; the prefix makes each entry fully opaque.
        for (const char* c : rgb) out.push_back(std::string("FF") + c);
        return out;
    }();
    return palette;
}

namespace {

std::optional<std::uint32_t> parseHex32(const std::string& text) {
    // An unsigned radix-16 read: one optional "+", or a "-" before zeros only.
    std::size_t i = 0;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + std::uint64_t(d);
        // Checked after every digit, so the 64-bit accumulator cannot overflow however long the
        // text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (minus && value != 0) return std::nullopt;
    return std::uint32_t(value);
}

// One RGB channel at hue position x, between the lowest level m1 and the highest m2: it rises over
// the first sixth, stays at m2 up to a half, falls until two thirds and then rests at m1. Callers
// shift a hue in 0..1 by a third at most, so a single wrap brings x back into range.
double hueChannel(double m1, double m2, double x) {
    if (x < 0) x += 1;
    if (x > 1) x -= 1;
    if (x < 1.0 / 6) return m1 + (m2 - m1) * 6 * x;
    if (x < 0.5) return m2;
    if (x < 2.0 / 3) return m1 + (m2 - m1) * (2.0 / 3 - x) * 6;
    return m1;
}

// Clamps before scaling, since a tint outside -1..1 can push a channel out of range. 0.5 gives
// 127.5, which rounds to 128.
int toByte(double c) {
    if (!(c > 0)) return 0;  // also NaN
    return int(std::round(std::min(c, 1.0) * 255));
}

}  // namespace

std::string applyTint(std::string_view text, double tint) {
    const std::string normalized = Color::normalizedHex(text);
    // A zero tint returns early and so avoids the rounding of the trip through floating point.
    if (tint == 0 || normalized.size() != 8 || !std::isfinite(tint)) return normalized;
    const auto value = parseHex32(normalized);
    if (!value) return normalized;
    const int alpha = int(*value >> 24);
    const double r = double((*value >> 16) & 0xFF) / 255, g = double((*value >> 8) & 0xFF) / 255,
                 b = double(*value & 0xFF) / 255;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    double h = 0, s = 0;
    if (mx != mn) {
        const double d = mx - mn;
        // Neither divisor can be zero here, because mx and mn differ and both lie in 0..1.
        s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        // Hue is counted in sixths of the circle from red. Six is added when blue exceeds green so
        // that it stays positive; pure blue gives 4, which becomes 2/3 after the division.
        if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
        else if (mx == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h /= 6;
    }
    // A negative tint scales lightness towards 0, a positive one moves it towards 1. Black at tint
    // 0.5 goes from 0 to 0.5, so FF000000 becomes FF808080; white at -0.25 drops to 0.75 and
    // becomes FFBFBFBF.
    const double l2 = tint < 0 ? l * (1 + tint) : tint + (1 - tint) * l;
    double r2 = l2, g2 = l2, b2 = l2;
    // A grey has no saturation and keeps the new lightness in all three channels.
    if (s != 0) {
        const double m2 = l2 < 0.5 ? l2 * (1 + s) : l2 + s - s * l2;
        const double m1 = 2 * l2 - m2;
        r2 = hueChannel(m1, m2, h + 1.0 / 3);
        g2 = hueChannel(m1, m2, h);
        b2 = hueChannel(m1, m2, h - 1.0 / 3);
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X", alpha, toByte(r2), toByte(g2), toByte(b2));
    return buffer;
}

std::optional<std::string> resolveArgb(const Color& color, const Theme* theme,
                                       const std::vector<std::string>& indexedColors) {
    switch (color.form()) {
    case Color::Form::rgb: return Color::normalizedHex(color.rgbText());
    case Color::Form::theme: return (theme ? *theme : Theme::standard()).argb(color.index(), color.tint());
    case Color::Form::indexed: {
        const std::int64_t i = color.index();
        if (i < 0) return std::nullopt;
        // The workbook's own list wins, but only for the indexes it covers. With a list of 8
        // colours, index 10 still comes from the built-in palette as FFFF0000.
        if (std::uint64_t(i) < indexedColors.size()) return Color::normalizedHex(indexedColors[std::size_t(i)]);
        // The bound equals the built-in palette's size, 64 colours and two system entries; change
        // them together.
        if (i < 66) return indexedPalette()[std::size_t(i)];
        return std::nullopt;
    }
    case Color::Form::automatic: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace razad

// Covers the same members that equality compares, so equal themes hash alike.
std::size_t std::hash<razad::Theme>::operator()(const razad::Theme& t) const noexcept {
    std::size_t seed = t.colors().size();
    for (const auto& c : t.colors()) razad::hashing::combine(seed, razad::hashing::of(c));
    razad::hashing::combine(seed, razad::hashing::all(t.majorFont(), t.minorFont()));
    return seed;
}
