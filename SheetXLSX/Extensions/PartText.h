#pragma once

#include "SheetXLSX/Writing/StyleElements.h"

#include "RazadUved/Model/Color.h"
#include "RazadUved/XML/XMLAttributes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// How the drawing, comment, pivot and extension readers turn attribute texts
// into values. Pure functions; an unreadable text gives none (or false), the
// caller applies its own default. Comparisons are exact; nothing is trimmed.
namespace sheetxlsx {

// True only for "1" and "true"; an absent attribute is false.
bool isTrueAttribute(std::optional<std::string_view> value) noexcept;
// False only for "0" and "false"; an absent attribute is true.
bool isNotFalseAttribute(std::optional<std::string_view> value) noexcept;

// A decimal integer: an optional sign, then ASCII digits only; none when
// empty, for any other character and when it leaves the signed 64-bit range.
std::optional<std::int64_t> parseInteger(std::optional<std::string_view> text) noexcept;
// The C-locale reading of the whole text as a double; none for empty text,
// leading white space and any character left over.
std::optional<double> parseDouble(std::optional<std::string_view> text) noexcept;

// The colour of a colour element: "rgb" (upper-cased), else a readable
// "theme" with its "tint" (0 when unreadable), else a readable "indexed",
// else automatic when an "auto" attribute is present; none otherwise.
std::optional<razad::Color> colorFromAttributes(const razad::XMLAttributes& attributes);

// colorXMLElement, the colour element, is the styles writers' (StyleElements.h).

// stem + the smallest positive number + extension that names no path in `taken`
// ("xl/comments/comment", ".xml" gives xl/comments/comment1.xml first).
std::string freeNumberedPartPath(const std::string& stem, const std::string& extension,
                                 const std::set<std::string>& taken);

}  // namespace sheetxlsx
