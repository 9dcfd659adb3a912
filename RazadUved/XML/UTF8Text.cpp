#include "RazadUved/XML/UTF8Text.h"

#include "RazadUved/IO/TextEncodingSniffer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace

std::optional<std::size_t> firstInvalidUTF8(const std::uint8_t* bytes, std::size_t size) noexcept {
    constexpr std::size_t block = 64;
    constexpr std::size_t window = 4 * block;
    std::size_t at = 0;  // always the start of a sequence
    while (at < size) {
        while (size - at >= block && asciiBlock(bytes + at)) at += block;
        if (at >= size) break;
        const std::size_t length = std::min(window, size - at);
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
