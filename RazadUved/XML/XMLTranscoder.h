#pragma once

#include "RazadUved/Container/Bytes.h"

#include <optional>
#include <string>

namespace razad {

// Stand-in for a platform XML parser's encoding support: finds the encoding of
// an XML part (byte-order mark, the shape of its first bytes, its declaration)
// and converts it to UTF-8 with ICU. Used only for parts not in UTF-8.
namespace XMLTranscoder {

// The ICU name of the part's encoding.
std::string detectEncoding(ByteView bytes);

// The part in UTF-8 (without a byte-order mark); none when ICU has no
// converter for `encoding`. Unmappable bytes become U+FFFD.
std::optional<std::string> toUTF8(ByteView bytes, const std::string& encoding);

}  // namespace XMLTranscoder

}  // namespace razad
