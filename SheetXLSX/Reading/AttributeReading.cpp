/*
 * Turns attribute and cell texts into booleans, integers, doubles, row numbers, colours, list
 * positions and trimmed views, with an empty optional for a text that cannot be read. The number
 * readers build on one another: row indices go through row numbers, which try the integer reading
 * first and the double reading last. The overloads taking an optional pass an absent attribute
 * through as none, so a lookup can be handed to them directly. Trimming works on UTF-8 bytes from
 * both ends and returns a view into the caller's text, which must outlive it.
 */
#include "SheetXLSX/Reading/AttributeReading.h"

#include "RazadUved/Model/CellAddress.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace sheetxlsx {

using razad::Color;
using razad::XMLAttributes;

bool isTrueAttribute(std::optional<std::string_view> value) noexcept {
    return value && (*value == "1" || *value == "true");
}

// Differs from isTrueAttribute on unknown words as well as on absence: "yes" is true here and
// false there, so the choice between the two sets the default for both cases.
bool isNotFalseAttribute(std::optional<std::string_view> value) noexcept {
    return !value || (*value != "0" && *value != "false");
}

std::optional<std::int64_t> parseInteger(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') i = 1;
    // A sign alone is no number.
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Negative texts accumulate downwards so that INT64_MIN is reachable.
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
        // For "-9223372036854775808" the last step is -922337203685477580 * 10 - 8, which just
        // fits; built upwards and negated at the end, it would overflow.
        if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::int64_t> parseInteger(std::optional<std::string_view> text) noexcept {
    return text ? parseInteger(*text) : std::nullopt;
}

namespace {

locale_t cLocale() noexcept {
    // Created once, on first use, and kept for the life of the process; function-local static
    // initialisation makes the first call safe from several threads.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

bool isCWhiteSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Plain decimal spellings, the cells' own, go through from_chars (the same
// correctly rounded value as strtod); everything else through strtod_l.
bool isPlainDecimal(std::string_view text) noexcept {
    for (const char c : text) {
        // Only the characters are checked, not their order: "1-2" passes, and parseDouble rejects
        // it because from_chars stops before the "-".
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) return false;
    }
    return true;
}

}  // namespace

std::optional<double> parseDouble(std::string_view text) noexcept {
    // strtod skips leading white space by itself, so it has to be refused before the call;
    // trailing white space fails the end checks below.
    if (text.empty() || isCWhiteSpace(text[0])) return std::nullopt;
    if (isPlainDecimal(text)) {
        std::string_view body = text;
        // from_chars takes no leading "+"; strtod takes one before the digits only.
        if (body[0] == '+') {
            body.remove_prefix(1);
            // Without this test "+-5" would lose its plus and read as -5.
            if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
        if (error == std::errc() ) return end == body.data() + body.size() ? std::optional(value) : std::nullopt;
        // Out of range falls through to strtod_l, because from_chars leaves the value unset there:
        // "1e999" then becomes infinity and "1e-999" zero.
        if (error != std::errc::result_out_of_range) return std::nullopt;
    }
    // strtod needs a terminated string; attribute texts are short.
    if (text.find_first_of("xX") != std::string_view::npos) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    // strtod_l may set errno to ERANGE; the caller's value is put back, and the overflow shows
    // only in the returned infinity.
    const int savedErrno = errno;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    errno = savedErrno;
    // Also refuses a text with an embedded NUL, where strtod_l stops short of the full size.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::optional<std::string_view> text) noexcept {
    return text ? parseDouble(*text) : std::nullopt;
}

std::optional<std::int64_t> parseRowIndex(std::string_view text) noexcept {
    const auto number = parseRowNumber(text);
    // Also drops the INT64_MAX that parseRowNumber gives for digits past 64 bits.
    if (!number || *number > razad::CellRef::rowLimit) return std::nullopt;
    return number;
}

std::optional<std::int64_t> parseRowNumber(std::string_view text) noexcept {
    if (const auto integer = parseInteger(text)) {
        if (*integer >= 1) return integer;
        return std::nullopt;
    }
    // Digits past the 64-bit range still name a row, far past the grid.
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return INT64_MAX;
    // 2^62: every double of a whole number up to it converts exactly.
    constexpr double largest = 4.611686018427388e18;
    const auto value = parseDouble(text);
    // The range test is written negated so that NaN, which fails every comparison, is refused too.
    // It must come before the cast, which is undefined for a double outside the 64-bit range.
    // "1e2" passes as 100, "1.5" fails the rounding test.
    if (!value || !(*value >= 1 && *value <= largest) || *value != std::round(*value)) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<Color> colorFromAttributes(const XMLAttributes& attributes) {
    if (attributes.empty()) return std::nullopt;
    // A present "rgb" wins whatever its text; nothing here checks its length or digits.
    if (const auto rgb = attributes.get("rgb")) {
        std::string upper(*rgb);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return Color::rgb(std::move(upper));
    }
    if (const auto theme = parseInteger(attributes.get("theme"))) {
        return Color::theme(*theme, parseDouble(attributes.get("tint")).value_or(0.0));
    }
    if (const auto indexed = parseInteger(attributes.get("indexed"))) return Color::indexed(*indexed);
    if (attributes.get("auto")) return Color::automatic();
    return std::nullopt;
}

std::size_t tokenIndex(std::string_view text, std::span<const std::string_view> tokens) noexcept {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == text) return i;
    }
    return tokens.size();
}

std::optional<std::string_view> relationshipIdAttribute(const XMLAttributes& attributes, bool acceptBareId) noexcept {
    if (const auto id = attributes.get("r:id")) return id;
    for (const auto& [name, value] : attributes) {
        // The length test demands a prefix before the colon, so a name of just ":id" does not
        // count.
        if (name.size() > 3 && name.ends_with(":id")) return value;
    }
    if (acceptBareId) return attributes.get("id");
    return std::nullopt;
}

namespace {

// The length of the space separator, tab or (when asked) line break that
// starts at `at`, or 0.
std::size_t spaceAt(std::string_view text, std::size_t at, bool lineBreaks) noexcept {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    // Guards the reads of the second and third bytes: a sequence cut off by the end of the text is
    // no space.
    const std::size_t left = text.size() - at;
    const unsigned char c = b(0);
    if (c == ' ' || c == '\t') return 1;
    if (c < 0x80) return lineBreaks && c >= '\n' && c <= '\r' ? 1 : 0;
    if (c == 0xC2 && left >= 2) {
        if (b(1) == 0xA0) return 2;                // U+00A0
        if (lineBreaks && b(1) == 0x85) return 2;  // U+0085
        return 0;
    }
    if (c == 0xE1 && left >= 3) return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;  // U+1680
    if (c == 0xE2 && left >= 3) {
        if (b(1) == 0x80) {
            const unsigned char d = b(2);
            if (d <= 0x8A || d == 0xAF) return 3;                 // U+2000-U+200A, U+202F
            if (lineBreaks && (d == 0xA8 || d == 0xA9)) return 3;  // U+2028, U+2029
            return 0;
        }
        return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;  // U+205F
    }
    if (c == 0xE3 && left >= 3) return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;  // U+3000
    return 0;
}

// The length of such a character ending at `end` (exclusive), or 0.
std::size_t spaceBefore(std::string_view text, std::size_t end, bool lineBreaks) noexcept {
    // Three bytes is the widest space known to spaceAt. For E3 80 80 the first two steps see
    // continuation bytes, and the third finds the lead byte.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        const unsigned char lead = static_cast<unsigned char>(text[end - length]);
        if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        // The lengths must agree, or a stray byte would go with the space: for a blank followed by
        // 0x80, spaceAt gives 1 against a length of 2, and nothing is trimmed.
        return spaceAt(text.substr(0, end), end - length, lineBreaks) == length ? length : 0;
    }
    return 0;
}

}  // namespace

std::string_view trimmedCellText(std::string_view text, bool lineBreaks) noexcept {
    // Nearly every cell text starts and ends with a printable ASCII byte,
    // which is neither white space nor part of a wider space character.
    const auto printable = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80; };
    if (!text.empty() && printable(text.front()) && printable(text.back())) return text;
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end) {
        const std::size_t n = spaceAt(text.substr(0, end), start, lineBreaks);
        if (n == 0) break;
        start += n;
    }
    // In a text of white space alone start has already reached end, so this loop is skipped and
    // the result is empty.
    while (end > start) {
        const std::size_t n = spaceBefore(text.substr(0, end), end, lineBreaks);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(start, end - start);
}

}  // namespace sheetxlsx
