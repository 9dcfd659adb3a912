#pragma once

#include "RazadUved/Model/Alignment.h"
#include "RazadUved/Model/Border.h"
#include "RazadUved/Model/Fill.h"
#include "RazadUved/Model/Font.h"

#include <optional>
#include <string>

namespace razad {

// The complete format of one cell. Plain value; compares member by member.
struct CellStyle {
    Font font = Font::standard();
    Fill fill = Fill::none();
    Border border = Border::standard();
    Alignment alignment = Alignment::standard();
    Protection protection;
    std::string numberFormat = "General";
    std::optional<std::string> namedStyle;

    // Every member at its default; built once, thread-safe.
    static const CellStyle& standard();
    // Some colour is indexed, or a theme colour other than index 1 with tint 0.
    bool hasUnresolvedColors() const;

    bool operator==(const CellStyle&) const = default;
};

// A style under a name, as the file format's cell styles are.
struct NamedStyle {
    std::string name;
    CellStyle style;
    std::optional<std::int64_t> builtinID;
    bool hidden = false;

    // "Normal", the default style, built-in id 0, shown.
    static const NamedStyle& normal();
    // The style with its namedStyle set to this name.
    CellStyle cellStyle() const;

    bool operator==(const NamedStyle&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::CellStyle> {
    std::size_t operator()(const razad::CellStyle& s) const noexcept;
};
template <>
struct std::hash<razad::NamedStyle> {
    std::size_t operator()(const razad::NamedStyle& s) const noexcept;
};
