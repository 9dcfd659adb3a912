#pragma once

#include <string>
#include <string_view>

namespace razad {

// The bytes decoded as UTF-8, each maximal ill-formed subpart replaced by
// U+FFFD (the Unicode standard's recommended practice). Never fails.
std::string repairingUTF8Text(std::string_view bytes);

// Appends the repaired text of `bytes` to `out` (no copy of valid input beyond the append).
void appendRepairedUTF8(std::string& out, std::string_view bytes);

// Appends the UTF-8 form of a scalar value (no check).
void appendUTF8(std::string& out, char32_t scalar);

}  // namespace razad
