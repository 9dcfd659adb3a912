#pragma once

#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/RawEnum.h"

#include <optional>

namespace razad {

struct Side {
    // No "none": a side without a line has no style.
    enum class Style {
        thin, medium, thick, double_, hair, dotted, dashed, dashDot, dashDotDot, mediumDashed, mediumDashDot,
        mediumDashDotDot, slantDashDot
    };
    std::optional<Style> style;
    std::optional<Color> color;

    bool isEmpty() const { return !style && !color; }
    bool operator==(const Side&) const = default;
};

struct Border {
    Side left, right, top, bottom, diagonal;
    bool diagonalUp = false;
    bool diagonalDown = false;
    bool outline = true;

    // Five empty sides, outline on.
    static const Border& standard();
    // The side on left, right, top and bottom.
    static Border all(const Side& side);
    // Per side, style and colour each from this border when present, else
    // from the other; the flags are or-ed.
    Border merged(const Border& other) const;

    bool operator==(const Border&) const = default;
};

template <>
struct EnumNames<Side::Style> {
    static constexpr std::array<std::string_view, 13> values{
        "thin", "medium", "thick", "double", "hair", "dotted", "dashed", "dashDot", "dashDotDot", "mediumDashed",
        "mediumDashDot", "mediumDashDotDot", "slantDashDot"};
};

}  // namespace razad

template <>
struct std::hash<razad::Side> {
    std::size_t operator()(const razad::Side& side) const noexcept;
};
template <>
struct std::hash<razad::Border> {
    std::size_t operator()(const razad::Border& border) const noexcept;
};
