#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

// The bytes decoded as UTF-8, each maximal ill-formed subpart replaced by
// U+FFFD (the Unicode standard's recommended practice). Never fails.
std::string repairingUTF8Text(std::string_view bytes);

// Appends the repaired text of `bytes` to `out` (no copy of valid input beyond the append).
void appendRepairedUTF8(std::string& out, std::string_view bytes);

// The position of the first invalid UTF-8 sequence, by exactly the rule of
// TextEncodingSniffer::invalidUTF8Offset (a sequence cut off at the end is
// invalid), or none. Runs of ASCII, nearly all of a spreadsheet part, are
// passed over 64 bytes at a time; only the blocks around other bytes are
// handed to the sniffer.
std::optional<std::size_t> firstInvalidUTF8(const std::uint8_t* bytes, std::size_t size) noexcept;

// Appends the UTF-8 form of a scalar value (no check).
void appendUTF8(std::string& out, char32_t scalar);

}  // namespace razad
