#include "RazadUved/XML/UTF8Text.h"

#include "RazadUved/IO/TextEncodingSniffer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace razad {

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

// Whether the 64 bytes at `at` are all ASCII.
inline bool asciiBlock(const std::uint8_t* at) noexcept {
#if defined(__SSE2__)
    const auto* v = reinterpret_cast<const __m128i*>(at);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    return _mm_movemask_epi8(any) == 0;
#else
    std::uint64_t words[8];
    std::memcpy(words, at, sizeof words);
    return ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) &
            0x8080808080808080ull) == 0;
#endif
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RAZAD_UTF8_SSSE3 1

// Whether the bytes are valid UTF-8 with every sequence complete, 16 bytes at
// a time with three table lookups per block (the method of Keiser and
// Lemire's "Validating UTF-8 in less than one instruction per byte"). Each
// byte is classed by its own high nibble and the previous byte's two nibbles;
// the three classes share a bit only where the pair is an error. A 3- or
// 4-byte sequence's later continuation bytes are checked apart, against the
// lead two or three bytes back. Text in other scripts than Latin is mostly
// multi-byte: byte by byte, its check costs more than the scan itself.
__attribute__((target("ssse3"))) bool validUTF8Blocks(const std::uint8_t* bytes, std::size_t size) noexcept {
    constexpr char tooShort = 1 << 0;    // a lead or ASCII byte where a continuation must come
    constexpr char tooLong = 1 << 1;     // a continuation after ASCII
    constexpr char overlong3 = 1 << 2;   // E0 80..9F
    constexpr char tooLarge = 1 << 3;    // F4 90..BF, F5..FF
    constexpr char surrogate = 1 << 4;   // ED A0..BF
    constexpr char overlong2 = 1 << 5;   // C0, C1
    constexpr char tooLarge1000 = 1 << 6;  // F5..FF 80..8F
    constexpr char overlong4 = 1 << 6;   // F0 80..8F
    constexpr char twoContinuations = static_cast<char>(1 << 7);  // a continuation after a continuation
    constexpr char carry = tooShort | tooLong | twoContinuations;
    // By the high nibble of the previous byte.
    const __m128i firstHigh = _mm_setr_epi8(
        tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,  // 0_______
        twoContinuations, twoContinuations, twoContinuations, twoContinuations,  // 10______
        tooShort | overlong2,                                                    // 1100____
        tooShort,                                                                // 1101____
        tooShort | overlong3 | surrogate,                                        // 1110____
        tooShort | tooLarge | tooLarge1000 | overlong4);                         // 1111____
    // By the low nibble of the previous byte.
    const __m128i firstLow = _mm_setr_epi8(
        carry | overlong3 | overlong2 | overlong4,  // ____0000
        carry | overlong2,                          // ____0001
        carry, carry,                               // ____001_
        carry | tooLarge,                           // ____0100
        carry | tooLarge | tooLarge1000,            // ____0101
        carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,  // ____011_
        carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,  // ____1___
        carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000,
        carry | tooLarge | tooLarge1000,
        carry | tooLarge | tooLarge1000 | surrogate,  // ____1101
        carry | tooLarge | tooLarge1000, carry | tooLarge | tooLarge1000);
    // By the high nibble of this byte.
    const __m128i secondHigh = _mm_setr_epi8(
        tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,  // 0_______
        tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 | overlong4,   // 1000____
        tooLong | overlong2 | twoContinuations | overlong3 | tooLarge,                   // 1001____
        tooLong | overlong2 | twoContinuations | surrogate | tooLarge,                   // 101_____
        tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
        tooShort, tooShort, tooShort, tooShort);  // 11______
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i previous = _mm_setzero_si128();
    __m128i error = _mm_setzero_si128();
    std::size_t i = 0;
    alignas(16) std::uint8_t tail[32] = {};  // the last bytes, then a block of ASCII
    if (size % 16 != 0) std::memcpy(tail, bytes + size - size % 16, size % 16);
    const std::size_t blocks = size / 16 + (size % 16 != 0 ? 2 : 1);
    for (std::size_t n = 0; n < blocks; ++n, i += 16) {
        // After the bytes comes a block of ASCII: a sequence cut by the end meets it as an error.
        const __m128i input = i + 16 <= size ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i))
                              : i < size     ? _mm_load_si128(reinterpret_cast<const __m128i*>(tail))
                                             : _mm_setzero_si128();
        const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
        const __m128i pairs = _mm_and_si128(
            _mm_and_si128(_mm_shuffle_epi8(firstHigh, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                          _mm_shuffle_epi8(firstLow, _mm_and_si128(prev1, nibble))),
            _mm_shuffle_epi8(secondHigh, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
        // Bytes two after a 3- or 4-byte lead, or three after a 4-byte one,
        // must be continuations: the pair tables flag those as two in a row.
        const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14), _mm_set1_epi8(char(0xE0 - 0x80)));
        const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13), _mm_set1_epi8(char(0xF0 - 0x80)));
        const __m128i required = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
        error = _mm_or_si128(error, _mm_xor_si128(required, pairs));
        previous = input;
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

bool haveBlockCheck() noexcept {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

std::optional<std::size_t> firstInvalidUTF8(const std::uint8_t* bytes, std::size_t size) noexcept {
    constexpr std::size_t block = 64;
    constexpr std::size_t window = 4 * block;
    std::size_t at = 0;  // always the start of a sequence
#if RAZAD_UTF8_SSSE3
    const bool blocks = haveBlockCheck();
#endif
    while (at < size) {
        while (size - at >= block && asciiBlock(bytes + at)) at += block;
        if (at >= size) break;
        std::size_t length = std::min(window, size - at);
#if RAZAD_UTF8_SSSE3
        // The window ends before the start of a sequence, so that it holds
        // whole sequences only (continuation bytes never start one).
        if (at + length < size) {
            for (int back = 0; back < 3 && length > 1 && (bytes[at + length] & 0xC0) == 0x80; ++back) --length;
        }
        // Valid windows (nearly all) pass the block check; the byte-wise one
        // finds where a failing window goes wrong, or that it was only cut.
        if (blocks && validUTF8Blocks(bytes + at, length)) {
            at += length;
            continue;
        }
#endif
        const auto bad = TextEncodingSniffer::invalidUTF8Offset(bytes + at, length);
        if (!bad) {
            at += length;
            continue;
        }
        // A sequence (4 bytes at most) that the window cuts short is judged
        // again from its first byte with the bytes that follow.
        if (*bad + 4 <= length || at + length == size) return at + *bad;
        at += *bad;
    }
    return std::nullopt;
}

void appendRepairedUTF8(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto bad = TextEncodingSniffer::invalidUTF8Offset(bytes + at, text.size() - at);
        if (!bad) {
            out.append(text.data() + at, text.size() - at);
            return;
        }
        out.append(text.data() + at, *bad);
        std::size_t i = at + *bad;
        // The maximal subpart: the lead byte plus the continuation bytes that
        // were still allowed before the sequence went wrong.
        const std::uint8_t lead = bytes[i];
        std::size_t length = 1;
        std::uint8_t low = 0x80, high = 0xBF;
        std::size_t need = 0;
        if (lead >= 0xC2 && lead <= 0xDF) need = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        for (std::size_t k = 1; k <= need && i + k < text.size(); ++k) {
            const std::uint8_t b = bytes[i + k];
            const bool ok = (k == 1) ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++length;
        }
        out.append("\xEF\xBF\xBD");
        at = i + length;
    }
}

std::string repairingUTF8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendRepairedUTF8(out, bytes);
    return out;
}

}  // namespace razad
