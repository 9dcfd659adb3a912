#pragma once

#include "RazadUved/Model/Alignment.h"
#include "RazadUved/Model/Border.h"
#include "RazadUved/Model/Fill.h"
#include "RazadUved/Model/Font.h"

#include <optional>
#include <string>

namespace razad {

// A font in which every member may be absent; flags have three states.
struct DifferentialFont {
    std::optional<std::string> name;
    std::optional<double> size;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> strikethrough;
    std::optional<Font::Underline> underline;
    std::optional<Color> color;
    std::optional<Font::VerticalAlignment> verticalAlignment;

    bool isEmpty() const { return *this == DifferentialFont{}; }
    bool operator==(const DifferentialFont&) const = default;
};

// A partial cell format: only the parts present say something.
struct DifferentialStyle {
    std::optional<DifferentialFont> font;
    std::optional<Fill> fill;
    std::optional<Border> border;
    std::optional<std::string> numberFormat;
    std::optional<Alignment> alignment;
    std::optional<Protection> protection;

    // A solid fill of the fill colour and a font of the font colour, each when given.
    static DifferentialStyle withColors(const std::optional<Color>& fillColor, const std::optional<Color>& fontColor);
    bool isEmpty() const { return *this == DifferentialStyle{}; }
    bool operator==(const DifferentialStyle&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::DifferentialFont> {
    std::size_t operator()(const razad::DifferentialFont& f) const noexcept;
};
template <>
struct std::hash<razad::DifferentialStyle> {
    std::size_t operator()(const razad::DifferentialStyle& s) const noexcept;
};
