/*
 * Cuts UTF-8 text into grapheme clusters with their byte ranges, and answers Unicode property
 * questions about single code points. ASCII text is cut byte by byte. Other text is converted to
 * UTF-16 for ICU, and a side table turns the iterator's UTF-16 positions back into byte offsets.
 * The iterator is kept per thread because iterating changes its state.
 */
#include "RazadUved/Formulas/FormulaCharacters.h"

#include <charconv>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>

namespace razad::formula {
namespace {

// Creating a break iterator costs far more than tokenizing a formula, so each
// thread keeps one.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation leaves null for the rest of the thread's life; splitCharactersInto
        // then cuts by code point.
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

}  // namespace

std::vector<Character> splitCharacters(std::string_view utf8) {
    std::vector<Character> out;
    splitCharactersInto(utf8, out);
    return out;
}

void splitCharactersInto(std::string_view utf8, std::vector<Character>& out) {
    out.clear();
    // A character takes at least one byte, so the vector cannot grow past this.
    out.reserve(utf8.size());
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (std::uint32_t i = 0; i < utf8.size(); ++i) {
            // For "a\r\nb" the byte ranges are 0-1, 1-3 and 3-4; the middle one is not `single`.
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                out.push_back({U'\r', i, i + 2, false});
                ++i;
            } else {
                out.push_back({char32_t(utf8[i]), i, i + 1, true});
            }
        }
        return;
    }
    // UTF-16 for ICU, with the byte offset of every UTF-16 unit.
    icu::UnicodeString units;
    std::vector<std::uint32_t> byteAt;
    byteAt.reserve(utf8.size() + 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::int32_t length = std::int32_t(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes but still advances, so the loop ends
        // and the byte range keeps covering the original bytes.
        if (c < 0) c = 0xFFFD;
        units.append(c);
        byteAt.push_back(std::uint32_t(start));
        // A surrogate pair fills two units, so its offset is stored twice: a one-byte letter
        // followed by a four-byte emoji gives 0, 1, 1 and, with the end entry, 5.
        if (U16_LENGTH(c) == 2) byteAt.push_back(std::uint32_t(start));
    }
    // The last cluster ends at units.length(), which needs an entry of its own.
    byteAt.push_back(std::uint32_t(length));
    icu::BreakIterator* breaks = characterBreaks();
    auto add = [&](std::int32_t from, std::int32_t to) {
        const UChar32 first = units.char32At(from);
        out.push_back({char32_t(first), byteAt[std::size_t(from)], byteAt[std::size_t(to)],
                       to - from == U16_LENGTH(first)});
    };
    if (!breaks) {  // no break data: one character per code point
        for (std::int32_t i = 0; i < units.length(); i += U16_LENGTH(units.char32At(i)))
            add(i, i + U16_LENGTH(units.char32At(i)));
        return;
    }
    breaks->setText(units);
    std::int32_t from = breaks->first();
    for (std::int32_t to = breaks->next(); to != icu::BreakIterator::DONE; from = to, to = breaks->next())
        add(from, to);
    return;
}

bool isAlphabeticCodePoint(char32_t c) noexcept { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }

bool isMarkCodePoint(char32_t c) noexcept { return (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) != 0; }

bool isNumericCodePoint(char32_t c) noexcept {
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAlphanumericCodePoint(char32_t c) noexcept {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::optional<std::int64_t> asciiInteger(std::string_view digits) noexcept {
    if (digits.empty()) return std::nullopt;
    // from_chars alone would accept a leading "-" and stop quietly at a letter. Leading zeros pass
    // ("007" gives 7); a value above the int64 maximum fails through `ec`.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace razad::formula
