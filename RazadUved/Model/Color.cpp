/*
 * Brings ARGB text into one spelling and defines equality and hashing for colours. Both compare
 * the form first and then only the payload that form uses, so a change to one must be matched in
 * the other, or equal colours could hash apart.
 */
#include "RazadUved/Model/Color.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

namespace razad {

std::string Color::normalizedHex(std::string_view text) {
    std::string upper = text::upperCased(text);
    // Text made only of "#" leaves begin equal to end and gives an empty string.
    std::size_t begin = 0, end = upper.size();
    while (begin < end && upper[begin] == '#') ++begin;
    while (end > begin && upper[end - 1] == '#') --end;
    std::string out = upper.substr(begin, end - begin);
    // Counted after the "#" are gone, so "#1a2b3c" becomes "FF1A2B3C", while eight characters keep
    // their own alpha.
    if (text::graphemeCount(out) == 6) out = "FF" + out;
    return out;
}

Color Color::argbHex(std::string_view text) { return rgb(normalizedHex(text)); }

const Color& Color::black() {
    static const Color value = rgb("FF000000");
    return value;
}

const Color& Color::white() {
    static const Color value = rgb("FFFFFFFF");
    return value;
}

bool Color::operator==(const Color& other) const {
    if (form_ != other.form_) return false;
    switch (form_) {
    case Form::rgb: return text_ == other.text_;
    case Form::theme: return index_ == other.index_ && tint_ == other.tint_;
    case Form::indexed: return index_ == other.index_;
    case Form::automatic: return true;
    }
    return false;
}

}  // namespace razad

std::size_t std::hash<razad::Color>::operator()(const razad::Color& c) const noexcept {
    using razad::Color;
    switch (c.form()) {
    case Color::Form::rgb: return razad::hashing::all(0, c.rgbText());
    case Color::Form::theme: return razad::hashing::all(1, c.index(), c.tint());
    case Color::Form::indexed: return razad::hashing::all(2, c.index());
    case Color::Form::automatic: return razad::hashing::all(3);
    }
    return 0;
}
