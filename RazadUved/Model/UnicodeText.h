#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unicode helpers for the model's UTF-8 texts. All are pure and thread-safe;
// malformed UTF-8 is read as U+FFFD per bad sequence, never rejected.
namespace razad::text {

// Full Unicode case mapping (root locale): "ß" upper-cases to "SS".
// ASCII-only text takes a fast path with the same result.
std::string upperCased(std::string_view utf8);
std::string lowerCased(std::string_view utf8);

// Length in UTF-16 code units, the unit in which phonetic runs count.
std::int64_t utf16Length(std::string_view utf8);

// Number of user-perceived characters (extended grapheme clusters).
std::int64_t graphemeCount(std::string_view utf8);

// The user-perceived characters of the text in order, as slices of it.
std::vector<std::string_view> graphemeClusters(std::string_view utf8);

// The pieces between every separator, empty pieces kept ("a::b" gives a, "", b).
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator);

// The text without leading and trailing white space and line breaks (Unicode
// White_Space, so also U+0085, U+00A0, U+2028).
std::string_view trimmedWhitespace(std::string_view utf8);

// The Unicode scalars of the text in order.
std::vector<char32_t> scalars(std::string_view utf8);

}  // namespace razad::text
