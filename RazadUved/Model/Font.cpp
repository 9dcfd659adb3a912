/*
 * Supplies one shared default font, built on first use, and hashes a font over all the members
 * that its equality compares.
 */
#include "RazadUved/Model/Font.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

const Font& Font::standard() {
    // The lambda fills the members in before the constant is initialised, since it cannot be
    // changed afterwards.
    static const Font value = [] {
        Font f;
        f.name = "Calibri";
        f.size = 11;
        f.color = Color::theme(1, 0);
        f.family = 2;
        f.scheme = Scheme::minor;
        return f;
    }();
    return value;
}

}  // namespace razad

std::size_t std::hash<razad::Font>::operator()(const razad::Font& f) const noexcept {
    return razad::hashing::all(f.name, f.size, f.bold, f.italic, f.underline, f.strikethrough, f.color, f.family,
                               f.scheme, f.verticalAlignment, f.charset);
}
