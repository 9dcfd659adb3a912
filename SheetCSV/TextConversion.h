#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/TextEncoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace razad::csvtext {

// Conversions between UTF-8 text and the bytes of an encoding: the Unicode
// forms by hand, exactly; the others through iconv. Thread-safe (each call
// opens its own converter). UTF-16 without a stated order is big-endian.

// The bytes converted without loss, or none.
std::optional<std::string> decode(TextEncoding encoding, ByteView bytes);
// The text converted without loss, or none.
std::optional<Bytes> encode(TextEncoding encoding, std::string_view text);
// The text converted with each character the encoding lacks replaced by "?"
// (itself converted); none only when even that fails.
std::optional<Bytes> encodeLossily(TextEncoding encoding, std::string_view text);

}  // namespace razad::csvtext
