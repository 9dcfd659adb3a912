/*
 * Models a fill as a value that holds either a pattern with up to two colours or a gradient with a
 * list of coloured stops. Fill wraps the two in a variant; callers ask for one form by pointer and
 * get null when the other is held. Equality and hashing go by the form held and its members, and
 * the name tables give each enumerator its text.
 */
#pragma once

#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/RawEnum.h"

#include <optional>
#include <variant>
#include <vector>

namespace razad {

struct PatternFill {
    enum class PatternType {
        none, solid, gray125, gray0625, darkGray, mediumGray, lightGray, darkHorizontal, darkVertical, darkDown,
        darkUp, darkGrid, darkTrellis, lightHorizontal, lightVertical, lightDown, lightUp, lightGrid, lightTrellis
    };

    // "none" does not clear the colours: two "none" patterns with different colours compare
    // unequal.
    PatternType patternType = PatternType::none;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;

    // Pattern "solid" with the colour in front and behind.
    static PatternFill solid(const Color& color) { return {PatternType::solid, color, color}; }

    bool operator==(const PatternFill&) const = default;
};

struct GradientFill {
    enum class Kind { linear, path };
    struct Stop {
        double position = 0;
        Color color = Color::automatic();
        bool operator==(const Stop&) const = default;
    };

    Kind kind = Kind::linear;
    double degree = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
    std::vector<Stop> stops;  // kept sorted by position (stable)

    GradientFill() = default;
    // Takes the stops in any order and sorts them. Nothing sorts again afterwards, so code that
    // edits the public vector, for instance through the mutable gradientFill(), has to keep the
    // order itself, or the first and last stop colours come out wrong.
    GradientFill(Kind kind, double degree, double left, double right, double top, double bottom, std::vector<Stop> stops);
    static GradientFill linear(const Color& first, const Color& second, double degree);
    static GradientFill path(const Color& first, const Color& second, double edge);

    bool operator==(const GradientFill&) const = default;
};

class Fill {
public:
    // The default is a "none" pattern without colours, for which isEmpty() is true.
    Fill() : value_(PatternFill{}) {}
    Fill(PatternFill pattern) : value_(std::move(pattern)) {}
    Fill(GradientFill gradient) : value_(std::move(gradient)) {}

    static const Fill& none();
    static Fill solid(const Color& color) { return Fill(PatternFill::solid(color)); }

    // The pointer leads into this object's own storage, so it must not be used after the fill is
    // destroyed or assigned the other form.
    const PatternFill* patternFill() const { return std::get_if<PatternFill>(&value_); }
    const GradientFill* gradientFill() const { return std::get_if<GradientFill>(&value_); }
    PatternFill* patternFill() { return std::get_if<PatternFill>(&value_); }
    GradientFill* gradientFill() { return std::get_if<GradientFill>(&value_); }
    PatternFill::PatternType patternType() const;
    // Pattern: the foreground colour; gradient: the first stop's colour.
    std::optional<Color> representativeColor() const;
    // Pattern: the background colour; gradient: the last stop's colour.
    std::optional<Color> secondaryColor() const;
    // Pattern "none" with no colours; a gradient is never empty.
    bool isEmpty() const;

    bool operator==(const Fill&) const = default;

private:
    std::variant<PatternFill, GradientFill> value_;
};

template <>
struct EnumNames<PatternFill::PatternType> {
    // Listed in the order of the enumerators. The array size is fixed at 19, so a name left out
    // would still compile and leave an empty text at the end.
    static constexpr std::array<std::string_view, 19> values{
        "none", "solid", "gray125", "gray0625", "darkGray", "mediumGray", "lightGray", "darkHorizontal",
        "darkVertical", "darkDown", "darkUp", "darkGrid", "darkTrellis", "lightHorizontal", "lightVertical",
        "lightDown", "lightUp", "lightGrid", "lightTrellis"};
};
template <>
struct EnumNames<GradientFill::Kind> {
    static constexpr std::array<std::string_view, 2> values{"linear", "path"};
};

}  // namespace razad

template <>
struct std::hash<razad::Fill> {
    std::size_t operator()(const razad::Fill& fill) const noexcept;
};
