#pragma once

#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/RawEnum.h"
#include "RazadUved/XML/XMLAttributes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// How every part reader of the xlsx codec turns attribute texts into values.
// Pure functions of their arguments: no state, safe on any thread. An
// unreadable text gives none (or false, or the list's length); the caller
// applies its own default. Comparisons are exact and case-sensitive; nothing
// is trimmed.
namespace sheetxlsx {

// True only for "1" and "true"; an absent attribute is false.
bool isTrueAttribute(std::optional<std::string_view> value) noexcept;
// False only for "0" and "false"; an absent attribute is true.
bool isNotFalseAttribute(std::optional<std::string_view> value) noexcept;

// A decimal integer: an optional sign, then ASCII digits only; none when
// empty, for any other character and when it leaves the signed 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view text) noexcept;
std::optional<std::int64_t> parseInteger(std::optional<std::string_view> text) noexcept;
inline std::optional<std::int64_t> parseInteger(const std::string& text) noexcept {
    return parseInteger(std::string_view(text));
}
inline std::optional<std::int64_t> parseInteger(const char* text) noexcept {
    return parseInteger(std::string_view(text));
}

// The C-locale strtod reading of the whole text (infinity and NaN spellings
// included); none for empty text, leading white space, any character left
// over and hexadecimal floats, which no XML number is and other readers take
// as no number. Never depends on the process locale.
std::optional<double> parseDouble(std::string_view text) noexcept;
std::optional<double> parseDouble(std::optional<std::string_view> text) noexcept;
inline std::optional<double> parseDouble(const std::string& text) noexcept { return parseDouble(std::string_view(text)); }
inline std::optional<double> parseDouble(const char* text) noexcept { return parseDouble(std::string_view(text)); }

// A worksheet row number 1...1048576: an integer text in range, or a
// floating-point text whose value is a whole number in range ("1e2" is 100);
// an integer text out of range is not read again as a double.
std::optional<std::int64_t> parseRowIndex(std::string_view text) noexcept;
// The same without the upper bound: a row past the grid keeps its number (a
// reader drops it), so only unreadable text and numbers below 1 give none.
std::optional<std::int64_t> parseRowNumber(std::string_view text) noexcept;

// The colour of a colour element: "rgb" (upper-cased, otherwise as written),
// else a readable "theme" with its "tint" (0 when unreadable), else a
// readable "indexed", else automatic when an "auto" attribute is present
// whatever its value; none otherwise.
std::optional<razad::Color> colorFromAttributes(const razad::XMLAttributes& attributes);

// The position of the text in the list, or the list's length.
std::size_t tokenIndex(std::string_view text, std::span<const std::string_view> tokens) noexcept;

// The enumeration case whose file word the text is (exactly), or none.
template <typename E>
std::optional<E> token(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto& words = razad::EnumNames<E>::values;
    const std::size_t index = tokenIndex(*text, words);
    if (index == words.size()) return std::nullopt;
    return static_cast<E>(index);
}

// The relationship id of an element: "r:id", else an attribute whose name
// ends in ":id" (the first such), else, when allowed, the bare "id".
std::optional<std::string_view> relationshipIdAttribute(const razad::XMLAttributes& attributes,
                                                       bool acceptBareId = false) noexcept;

// White space as the cell readers trim it: tabs and the Unicode space
// separators (the no-break space included), with line breaks too when asked.
std::string_view trimmedCellText(std::string_view text, bool lineBreaks) noexcept;

}  // namespace sheetxlsx
