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

}  // namespace TextEncodingSniffer

}  // namespace razad
