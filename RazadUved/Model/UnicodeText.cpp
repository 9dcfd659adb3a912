/*
 * Text operations on UTF-8: case mapping, splitting, trimming, and counting or cutting by scalar,
 * UTF-16 unit and user-perceived character. Case mapping and the grapheme functions take a short
 * path for pure ASCII and turn to ICU with the root locale otherwise, so results do not follow the
 * user's language. Functions that return string_views point into the caller's text, which must
 * outlive them.
 */
#include "RazadUved/Model/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace razad::text {
namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

namespace {

std::string caseMapped(std::string_view utf8, bool upper) {
    if (isAscii(utf8)) {
        std::string out(utf8);
        const char from = upper ? 'a' : 'A', to = upper ? 'A' : 'a';
        // Only the 26 letters of the source case move; digits and punctuation stay as they are.
        for (char& c : out)
            if (c >= from && c <= char(from + 25)) c = char(c - from + to);
        return out;
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    if (upper) s.toUpper(icu::Locale::getRoot());
    else s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::string upperCased(std::string_view utf8) { return caseMapped(utf8, true); }
std::string lowerCased(std::string_view utf8) { return caseMapped(utf8, false); }

// Gives one piece more than there are separators: "a,,b" yields "a", "" and "b", a trailing
// separator yields a final empty piece, and empty text yields one empty piece.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<char32_t> scalars(std::string_view utf8) {
    std::vector<char32_t> out;
    // A scalar takes at least one byte, so the byte count is an upper bound and the vector never
    // reallocates.
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = int32_t(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves i forward even over malformed bytes, so the loop ends; such a sequence yields a
        // negative c and is stored as U+FFFD.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? char32_t(0xFFFD) : char32_t(c));
    }
    return out;
}

std::string_view trimmedWhitespace(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = int32_t(utf8.size());
    int32_t begin = 0;
    while (begin < length) {
        // Decodes with a copy of the position, so `begin` moves only once the scalar has proved to
        // be white space. Malformed bytes stop the trimming and are kept.
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // `begin` is the lower limit, so the backward step cannot cross into what the first loop
        // removed. Text of white space only leaves begin equal to end and gives an empty view.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return utf8.substr(std::size_t(begin), std::size_t(end - begin));
}

std::int64_t utf16Length(std::string_view utf8) {
    std::int64_t units = 0;
    // Scalars above U+FFFF take a surrogate pair: "a" followed by U+1F600 counts 3.
    for (char32_t c : scalars(utf8)) units += c > 0xFFFF ? 2 : 1;
    return units;
}

std::int64_t graphemeCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        // CR LF is the one ASCII pair that forms a single cluster.
        std::int64_t count = 0;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            ++count;
        }
        return count;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Converting to UTF-16 shifts the offsets, which does no harm because only the number of
    // breaks is used.
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    // Without a break iterator the count falls back to scalars, matching the fallback in
    // graphemeClusters.
    if (U_FAILURE(status) || !it) return std::int64_t(scalars(utf8).size());
    it->setText(s);
    std::int64_t count = 0;
    // Each call to next() gives the end of one cluster, so the boundaries passed equal the
    // clusters.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::vector<std::string_view> graphemeClusters(std::string_view utf8) {
    std::vector<std::string_view> out;
    if (isAscii(utf8)) {
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const std::size_t length = utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n' ? 2 : 1;
            out.push_back(utf8.substr(i, length));
            // Skips the LF of a CR LF pair; the loop's own increment covers the first byte.
            i += length - 1;
        }
        return out;
    }
    // Over UTF-8 directly, so the break positions are byte offsets of the text.
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), int64_t(utf8.size()), &status);
    // ICU calls do nothing when handed a failed status, so an error from opening the text carries
    // through to the check below.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && it) {
        it->setText(ut, status);
        int32_t start = it->first();
        for (int32_t end = it->next(); U_SUCCESS(status) && end != icu::BreakIterator::DONE; end = it->next()) {
            out.push_back(utf8.substr(std::size_t(start), std::size_t(end - start)));
            start = end;
        }
    }
    // Reached on success and failure alike, so the UText is released on both.
    utext_close(ut);
    // An error midway may leave some clusters behind; they are dropped so that the scalar pass
    // does not repeat text.
    if (U_FAILURE(status) || !it) {
        // Without a break iterator, one scalar per character.
        out.clear();
        const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
        const int32_t length = int32_t(utf8.size());
        for (int32_t i = 0; i < length;) {
            const int32_t start = i;
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            out.push_back(utf8.substr(std::size_t(start), std::size_t(i - start)));
        }
    }
    return out;
}

}  // namespace razad::text
