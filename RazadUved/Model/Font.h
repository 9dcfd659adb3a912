/*
 * Describes a complete font as a plain value, with optional members for what may be left unstated,
 * a shared default, and text names for its enumerations.
 */
#pragma once

#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <optional>
#include <string>

namespace razad {

struct Font {
    // The underscore in double_ avoids the C++ keyword; the name table below spells it "double".
    enum class Underline { single, double_, singleAccounting, doubleAccounting };
    enum class Scheme { major, minor };
    enum class VerticalAlignment { baseline, superscript, subscript };

    std::optional<std::string> name;
    std::optional<double> size;
    // A plain flag cannot tell "off" from "not stated"; DifferentialFont uses optional flags for
    // that.
    bool bold = false;
    bool italic = false;
    // No enumerator stands for "no underline", so absence has to express it.
    std::optional<Underline> underline;
    bool strikethrough = false;
    std::optional<Color> color;
    std::optional<std::int64_t> family;
    std::optional<Scheme> scheme;
    std::optional<VerticalAlignment> verticalAlignment;
    std::optional<std::int64_t> charset;

    // "Calibri" 11, theme colour 1 with tint 0, family 2, minor scheme.
    // Built once, thread-safe.
    static const Font& standard();

    // Absent differs from any present value, so a default-constructed Font is not equal to
    // standard().
    bool operator==(const Font&) const = default;
};

template <>
struct EnumNames<Font::Underline> {
    static constexpr std::array<std::string_view, 4> values{"single", "double", "singleAccounting", "doubleAccounting"};
};
template <>
struct EnumNames<Font::Scheme> {
    static constexpr std::array<std::string_view, 2> values{"major", "minor"};
};
template <>
struct EnumNames<Font::VerticalAlignment> {
    static constexpr std::array<std::string_view, 3> values{"baseline", "superscript", "subscript"};
};

}  // namespace razad

template <>
struct std::hash<razad::Font> {
    std::size_t operator()(const razad::Font& font) const noexcept;
};
