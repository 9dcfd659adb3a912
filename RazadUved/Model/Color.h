#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace razad {

// A colour as the file format names it: explicit ARGB text, a theme slot with
// a tint, an entry of the indexed palette, or automatic. Resolution against a
// workbook is in Theme.h.
class Color {
public:
    enum class Form { rgb, theme, indexed, automatic };

    static Color rgb(std::string argb) { return Color(Form::rgb, std::move(argb), 0, 0); }
    static Color theme(std::int64_t index, double tint = 0) { return Color(Form::theme, {}, index, tint); }
    static Color indexed(std::int64_t index) { return Color(Form::indexed, {}, index, 0); }
    static Color automatic() { return Color(Form::automatic, {}, 0, 0); }

    // Upper-cases, drops "#" at both ends, puts "FF" before six characters;
    // anything else is kept as is ("#abc" gives "ABC").
    static Color argbHex(std::string_view text);
    static std::string normalizedHex(std::string_view text);

    static const Color& black();
    static const Color& white();

    Form form() const { return form_; }
    const std::string& rgbText() const { return text_; }  // rgb form
    std::int64_t index() const { return index_; }         // theme and indexed forms
    double tint() const { return tint_; }                 // theme form

    // Form first, then payload; tints compare numerically (0 == -0).
    bool operator==(const Color& other) const;

private:
    Color(Form form, std::string text, std::int64_t index, double tint)
        : form_(form), text_(std::move(text)), index_(index), tint_(tint) {}

    Form form_;
    std::string text_;
    std::int64_t index_;
    double tint_;
};

}  // namespace razad

template <>
struct std::hash<razad::Color> {
    std::size_t operator()(const razad::Color& color) const noexcept;
};
