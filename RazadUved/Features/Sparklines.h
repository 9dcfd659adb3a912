#pragma once

#include "RazadUved/Features/OpenKind.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/RawEnum.h"

#include <optional>
#include <string>
#include <vector>

namespace razad {

// Tiny in-cell charts, in groups that share one set of display settings
// (the x14 sparklineGroup element). Plain values; nothing here fails.
struct SparklineGroup {
    // Any text is a kind, so kinds the library does not name survive.
    class Kind : public OpenKind<Kind> {
    public:
        using OpenKind::OpenKind;
        static Kind line() { return Kind("line"); }
        static Kind column() { return Kind("column"); }
        static Kind stacked() { return Kind("stacked"); }
    };
    enum class EmptyCells { gap, zero, span };

    struct Sparkline {
        std::string dataRange;  // a reference text, "Sheet1!A1:E1"
        CellRef location;       // the cell that shows it
        bool operator==(const Sparkline&) const = default;
    };

    Kind kind;
    std::vector<Sparkline> sparklines;
    std::optional<Color> color;
    std::optional<Color> negativeColor;
    std::optional<Color> axisColor;
    std::optional<Color> highColor;
    std::optional<Color> lowColor;
    std::optional<Color> firstColor;
    std::optional<Color> lastColor;
    std::optional<Color> markersColor;
    bool showsHighPoint = false;
    bool showsLowPoint = false;
    bool showsFirstPoint = false;
    bool showsLastPoint = false;
    bool showsNegativePoints = false;
    bool showsMarkers = false;
    bool showsAxis = false;
    std::optional<double> lineWidth;  // points
    EmptyCells emptyCells = EmptyCells::zero;

    // No colours, no marks, no line width, empty cells drawn as zero.
    SparklineGroup(Kind kind, std::vector<Sparkline> sparklines) : kind(std::move(kind)), sparklines(std::move(sparklines)) {}
    SparklineGroup(Kind kind, std::string dataRange, CellRef location)
        : SparklineGroup(std::move(kind), {Sparkline{std::move(dataRange), location}}) {}

    bool operator==(const SparklineGroup&) const = default;
};

template <>
struct EnumNames<SparklineGroup::EmptyCells> {
    static constexpr std::array<std::string_view, 3> values{"gap", "zero", "span"};
};

}  // namespace razad

template <>
struct std::hash<razad::SparklineGroup::Kind> : razad::OpenKindHash<razad::SparklineGroup::Kind> {};
template <>
struct std::hash<razad::SparklineGroup::Sparkline> {
    std::size_t operator()(const razad::SparklineGroup::Sparkline& s) const noexcept;
};
template <>
struct std::hash<razad::SparklineGroup> {
    std::size_t operator()(const razad::SparklineGroup& g) const noexcept;
};
