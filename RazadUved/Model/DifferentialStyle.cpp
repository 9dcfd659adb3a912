/*
 * Builds a partial style from up to two colours, and hashes partial fonts and partial styles over
 * the same members that their defaulted equality compares.
 */
#include "RazadUved/Model/DifferentialStyle.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

DifferentialStyle DifferentialStyle::withColors(const std::optional<Color>& fillColor,
                                                const std::optional<Color>& fontColor) {
    DifferentialStyle out;
    if (fillColor) out.fill = Fill::solid(*fillColor);
    // Without a font colour the font stays absent: an empty DifferentialFont held in the optional
    // would differ from nullopt, and isEmpty() would then be false.
    if (fontColor) {
        DifferentialFont font;
        font.color = fontColor;
        out.font = font;
    }
    return out;
}

}  // namespace razad

std::size_t std::hash<razad::DifferentialFont>::operator()(const razad::DifferentialFont& f) const noexcept {
    return razad::hashing::all(f.name, f.size, f.bold, f.italic, f.strikethrough, f.underline, f.color,
                               f.verticalAlignment);
}

std::size_t std::hash<razad::DifferentialStyle>::operator()(const razad::DifferentialStyle& s) const noexcept {
    return razad::hashing::all(s.font, s.fill, s.border, s.numberFormat, s.alignment, s.protection);
}
