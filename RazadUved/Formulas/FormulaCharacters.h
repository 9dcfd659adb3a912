#pragma once

#include <cstdint>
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

// A letter: the first code point has the Unicode Alphabetic property.
bool isLetter(const Character& c) noexcept;
// A digit: the first code point has a Unicode numeric type (any script).
bool isDigit(const Character& c) noexcept;
bool isAsciiDigit(const Character& c) noexcept;
bool isAsciiLetter(const Character& c) noexcept;
// A letter, a digit, "_", ".", "?" or "\".
bool isNameCharacter(const Character& c) noexcept;
// Space, line feed, carriage return, tab, or CR LF.
bool isWhitespace(const Character& c) noexcept;
// Alphanumeric in the sense of sheet-name quoting: a Unicode letter, mark or
// decimal digit.
bool isAlphanumericCodePoint(char32_t c) noexcept;

}  // namespace razad::formula
