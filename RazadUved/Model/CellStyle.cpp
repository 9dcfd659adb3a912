/*
 * Provides the shared default styles, a check for colours that need a palette or theme to resolve,
 * and the hashes. The defaults are built on first use, so NamedStyle::normal can call
 * CellStyle::standard whatever the initialisation order.
 */
#include "RazadUved/Model/CellStyle.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {
namespace {

bool unresolved(const std::optional<Color>& color) {
    if (!color) return false;
    if (color->form() == Color::Form::indexed) return true;
    // Theme colour 1 without tint counts as resolved; any other index or tint does not.
    return color->form() == Color::Form::theme && !(color->index() == 1 && color->tint() == 0);
}

}  // namespace

const CellStyle& CellStyle::standard() {
    static const CellStyle value;
    return value;
}

bool CellStyle::hasUnresolvedColors() const {
    if (unresolved(font.color)) return true;
    if (auto p = fill.patternFill()) {
        if (unresolved(p->foregroundColor) || unresolved(p->backgroundColor)) return true;
    } else {
        // A fill that is not a pattern is taken to be a gradient, so the pointer is read without a
        // test.
        for (const auto& stop : fill.gradientFill()->stops)
            if (unresolved(stop.color)) return true;
    }
    for (const Side* side : {&border.left, &border.right, &border.top, &border.bottom, &border.diagonal})
        if (unresolved(side->color)) return true;
    return false;
}

const NamedStyle& NamedStyle::normal() {
    static const NamedStyle value{"Normal", CellStyle::standard(), 0, false};
    return value;
}

CellStyle NamedStyle::cellStyle() const {
    CellStyle out = style;
    // Replaces any name the stored style already carried.
    out.namedStyle = name;
    return out;
}

}  // namespace razad

std::size_t std::hash<razad::CellStyle>::operator()(const razad::CellStyle& s) const noexcept {
    return razad::hashing::all(s.font, s.fill, s.border, s.alignment, s.protection, s.numberFormat, s.namedStyle);
}

std::size_t std::hash<razad::NamedStyle>::operator()(const razad::NamedStyle& s) const noexcept {
    return razad::hashing::all(s.name, s.style, s.builtinID, s.hidden);
}
