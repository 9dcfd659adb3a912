/*
 * Describes how a cell's content is placed and whether it is protected, as plain values compared
 * field by field. The name tables give each enumerator its text by position, and the hash
 * specialisations let both structs serve as keys or as parts of larger hashes.
 */
#pragma once

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <optional>

namespace razad {

struct Alignment {
    enum class Horizontal { general, left, center, right, fill, justify, centerContinuous, distributed };
    enum class Vertical { top, center, bottom, justify, distributed };

    // An absent value is not equal to an explicit general, although both may look like a default.
    std::optional<Horizontal> horizontal;
    std::optional<Vertical> vertical;
    bool wrapsText = false;
    bool shrinksToFit = false;
    std::int64_t indent = 0;
    std::int64_t textRotation = 0;

    static const Alignment& standard() {
        // Built on the first call, thread-safe, and valid until the program ends, so callers may
        // keep the reference.
        static const Alignment value;
        return value;
    }
    bool operator==(const Alignment&) const = default;
};

struct Protection {
    // A default Protection is locked, not all false.
    bool locked = true;
    bool hidden = false;
    bool operator==(const Protection&) const = default;
};

template <>
struct EnumNames<Alignment::Horizontal> {
    // The order must follow the enum: centerContinuous is enumerator 6 and its name is at index 6.
    static constexpr std::array<std::string_view, 8> values{"general", "left", "center", "right",
                                                            "fill", "justify", "centerContinuous", "distributed"};
};
template <>
struct EnumNames<Alignment::Vertical> {
    static constexpr std::array<std::string_view, 5> values{"top", "center", "bottom", "justify", "distributed"};
};

}  // namespace razad

template <>
struct std::hash<razad::Alignment> {
    std::size_t operator()(const razad::Alignment& a) const noexcept {
        // A new field joins the defaulted equality by itself but must be added here by hand.
        return razad::hashing::all(a.horizontal, a.vertical, a.wrapsText, a.shrinksToFit, a.indent, a.textRotation);
    }
};
template <>
struct std::hash<razad::Protection> {
    std::size_t operator()(const razad::Protection& p) const noexcept { return razad::hashing::all(p.locked, p.hidden); }
};
