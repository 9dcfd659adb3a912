#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Formula text as user-perceived characters (extended grapheme clusters):
// the unit in which the tokenizer reads and counts error offsets. Internal to
// the formula language; pure and thread-safe.
namespace razad::formula {

struct Character {
    char32_t first = 0;       // the cluster's first code point (U+FFFD for bad UTF-8)
    std::uint32_t begin = 0;  // byte range in the text
    std::uint32_t end = 0;
    bool single = false;  // the cluster is exactly one code point

    // The whole character is `c` (a "$" with a combining mark is not "$").
    bool is(char32_t c) const noexcept { return single && first == c; }
};

// The characters of a UTF-8 text; CR LF is one character. ASCII text takes a
// fast path; other text goes through ICU's character break iterator.
std::vector<Character> splitCharacters(std::string_view utf8);
// The same into `out` (cleared first), reusing its storage.
void splitCharactersInto(std::string_view utf8, std::vector<Character>& out);

// The slow paths of the tests below, for code points beyond ASCII.
bool isAlphabeticCodePoint(char32_t c) noexcept;
bool isNumericCodePoint(char32_t c) noexcept;
// A combining mark (general category M).
bool isMarkCodePoint(char32_t c) noexcept;

// A letter: the first code point has the Unicode Alphabetic property.
inline bool isLetter(const Character& c) noexcept {
    if (c.first < 0x80) return (c.first | 0x20) >= 'a' && (c.first | 0x20) <= 'z';
    return isAlphabeticCodePoint(c.first);
}
// A digit: the first code point has a Unicode numeric type (any script).
inline bool isDigit(const Character& c) noexcept {
    if (c.first < 0x80) return c.first >= '0' && c.first <= '9';
    return isNumericCodePoint(c.first);
}
inline bool isAsciiDigit(const Character& c) noexcept { return c.single && c.first >= '0' && c.first <= '9'; }
inline bool isAsciiLetter(const Character& c) noexcept {
    return c.single && (c.first | 0x20) >= 'a' && (c.first | 0x20) <= 'z';
}
// A letter, a digit, "_", ".", "?" or "\".
inline bool isNameCharacter(const Character& c) noexcept {
    return isLetter(c) || isDigit(c) || c.is('_') || c.is('.') || c.is('?') || c.is('\\');
}
// Space, line feed, carriage return, tab, or CR LF.
inline bool isWhitespace(const Character& c) noexcept {
    if (c.single) return c.first == ' ' || c.first == '\n' || c.first == '\r' || c.first == '\t';
    return c.first == '\r' && c.end - c.begin == 2;  // CR LF
}
// Alphanumeric in the sense of sheet-name quoting: a Unicode letter, mark or
// decimal digit.
bool isAlphanumericCodePoint(char32_t c) noexcept;

// ASCII digits only, no overflow; nullopt otherwise. The tokenizer reads row
// numbers with it, so the printer asks it which numbers would read as rows.
std::optional<std::int64_t> asciiInteger(std::string_view digits) noexcept;

}  // namespace razad::formula
