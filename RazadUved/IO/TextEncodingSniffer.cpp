/*
 * Decides from raw bytes whether an input is plain text. looksLikeText cuts the input to a sample
 * and notes whether that is all of it; isPlainText then takes off a byte-order mark and passes the
 * rest to the UTF-8 or UTF-16 check. That completeness flag decides whether a character cut at the
 * end is forgiven. The functions keep no state and allocate nothing.
 */
#include "RazadUved/IO/TextEncodingSniffer.h"

#include <cstring>

namespace razad::TextEncodingSniffer {

std::optional<ByteOrderMark> sniffBOM(const std::uint8_t* bytes, std::size_t size) noexcept {
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return ByteOrderMark{Encoding::utf8, 3};
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return ByteOrderMark{Encoding::utf16BigEndian, 2};
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return ByteOrderMark{Encoding::utf16LittleEndian, 2};
    return std::nullopt;
}

// The index stands at the start of a sequence on each round, so the offset returned is that of the
// lead byte, even when a later byte is the wrong one.
std::optional<std::size_t> invalidUTF8Offset(const std::uint8_t* bytes, std::size_t size) noexcept {
    std::size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time: most of a spreadsheet part is markup.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // Tests the top bit of all eight bytes at once, which works in either byte order. A
            // hit does not tell which byte it was, so the code below takes one character and then
            // tries whole words again.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= size) break;
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        // C0 and C1 could only begin overlong forms and F5 upwards only values past U+10FFFF, so
        // they fall through to the refusal, as does a stray continuation byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // The second byte alone shows the bad ranges: after E0 a value below A0 is overlong,
            // and after ED one above 9F is a surrogate. F0 and F4 are narrowed likewise below.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        if (i + length > size) return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return i;
        }
        i += length;
    }
    return std::nullopt;
}

}  // namespace razad::TextEncodingSniffer

namespace razad::TextEncodingSniffer {

namespace {

constexpr bool isAllowedControl(std::uint32_t unit) noexcept { return unit == 0x09 || unit == 0x0A || unit == 0x0D; }

bool isPlainUTF8(const std::uint8_t* body, std::size_t size, bool complete) noexcept {
    if (const auto bad = invalidUTF8Offset(body, size)) {
        // A character cut by the end of a sample that is not the whole input.
        if (complete || *bad + 3 < size) return false;
    }
    for (std::size_t i = 0; i < size; ++i)
        if (body[i] < 0x20 && !isAllowedControl(body[i])) return false;
    return true;
}

bool isPlainUTF16(const std::uint8_t* body, std::size_t size, bool bigEndian, bool complete) noexcept {
    // A lone byte is half a unit, which only a cut sample may end with.
    if (size < 2) return size == 0 || !complete;
    bool awaitingLowSurrogate = false;
    std::size_t i = 0;
    for (; i + 2 <= size; i += 2) {
        const std::uint32_t unit = bigEndian ? (std::uint32_t(body[i]) << 8 | body[i + 1])
                                             : (std::uint32_t(body[i + 1]) << 8 | body[i]);
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A high surrogate must be followed at once by a low one: D83D DE00 passes, D83D 0041 does
        // not.
        if (awaitingLowSurrogate) {
            if (!low) return false;
            awaitingLowSurrogate = false;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            awaitingLowSurrogate = true;
        } else if (low || (unit < 0x20 && !isAllowedControl(unit))) {
            return false;
        }
    }
    // In a cut sample an odd last byte or a waiting high surrogate may be completed by what
    // follows.
    if (!complete) return true;
    return i == size && !awaitingLowSurrogate;
}

}  // namespace

bool isPlainText(const std::uint8_t* sample, std::size_t size, bool complete) noexcept {
    if (size == 0) return true;
    const auto mark = sniffBOM(sample, size);
    if (!mark) return isPlainUTF8(sample, size, complete);
    const std::uint8_t* body = sample + mark->length;
    const std::size_t bodySize = size - mark->length;
    if (mark->encoding == Encoding::utf8) return isPlainUTF8(body, bodySize, complete);
    // The bytes FF FE 00 00 count as a UTF-16 mark followed by the unit 0, which is refused as a
    // control character.
    return isPlainUTF16(body, bodySize, mark->encoding == Encoding::utf16BigEndian, complete);
}

bool looksLikeText(const std::uint8_t* bytes, std::size_t size) noexcept {
    // An input of exactly 65,536 bytes is still complete; with one more, the sample's end is
    // treated as a cut.
    const bool complete = size <= textSampleSize;
    return isPlainText(bytes, complete ? size : textSampleSize, complete);
}

}  // namespace razad::TextEncodingSniffer
