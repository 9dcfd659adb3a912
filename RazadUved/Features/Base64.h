#pragma once

#include "RazadUved/Container/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

// Base64 of RFC 4648: the standard alphabet, "=" fill, no line breaks.
namespace razad::Base64 {

std::string encode(ByteView bytes);

// Strict: nullopt for any character outside the alphabet (white space and
// line breaks included), a length that is not a multiple of 4, "=" anywhere
// but the last one or two places, or fill bits that are not zero (so each
// byte string has exactly one accepted text). "" gives no bytes.
std::optional<Bytes> decode(std::string_view text);

}  // namespace razad::Base64
