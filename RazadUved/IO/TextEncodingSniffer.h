#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace razad {

// Byte-level probes of text encodings. Pure functions; never fail.
namespace TextEncodingSniffer {

enum class Encoding { utf8, utf16BigEndian, utf16LittleEndian };

struct ByteOrderMark {
    Encoding encoding;
    std::size_t length;
};

// EF BB BF (UTF-8, 3), FE FF (UTF-16 BE, 2), FF FE (UTF-16 LE, 2); else none.
std::optional<ByteOrderMark> sniffBOM(const std::uint8_t* bytes, std::size_t size) noexcept;

// Position of the first ill-formed or cut-off UTF-8 sequence (strict: no
// overlongs, surrogates or values above U+10FFFF), or none when all is valid.
std::optional<std::size_t> invalidUTF8Offset(const std::uint8_t* bytes, std::size_t size) noexcept;

inline std::optional<std::size_t> invalidUTF8Offset(std::string_view text) noexcept {
    return invalidUTF8Offset(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// How much of an input the text test looks at.
inline constexpr std::size_t textSampleSize = 65'536;

// The text test over a sample; `complete` when the sample is the whole input.
// Without a byte-order mark the sample must be UTF-8 (a character cut by the
// end of an incomplete sample is allowed) with no control byte but TAB, LF and
// CR; behind a UTF-16 mark it must be well-paired UTF-16 with the same rule
// for control characters. Empty input passes. Reads no byte twice, builds no text.
bool isPlainText(const std::uint8_t* sample, std::size_t size, bool complete) noexcept;

// The text test over the first 65,536 bytes, complete when there are no more.
bool looksLikeText(const std::uint8_t* bytes, std::size_t size) noexcept;

}  // namespace TextEncodingSniffer

}  // namespace razad
