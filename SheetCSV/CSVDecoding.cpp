// Bytes to UTF-8 text: the encoding from the options or a byte-order mark,
// the Unicode forms decoded by hand, the others through a converter.
#include "SheetCSV/CSVCodec.h"

#include "RazadUved/IO/TextEncodingSniffer.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/CSVReadStages.h"
#include "SheetCSV/TextConversion.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace razad {

namespace csvread {

namespace {

Decoding decodeUTF8(ByteView body) {
    Decoding out;
    out.badOffset = firstInvalidUTF8(body.data(), body.size());
    if (!out.badOffset) {
        out.text.assign(asText(body));
        return out;
    }
    out.reason = "invalid UTF-8 sequence";
    out.text = repairingUTF8Text(asText(body));
    return out;
}

// Windows of 1 to 4 bytes at a time, U+FFFD for a byte none of them converts.
Decoding decodeLossily(TextEncoding encoding, ByteView body) {
    Decoding out;
    out.reason = "bytes not valid in " + std::string(encodingName(encoding));
    std::size_t at = 0;
    while (at < body.size()) {
        bool converted = false;
        for (std::size_t width = 1; width <= 4 && at + width <= body.size(); ++width) {
            const std::optional<std::string> piece = csvtext::decode(encoding, body.subspan(at, width));
            if (piece && !piece->empty()) {
                out.text += *piece;
                at += width;
                converted = true;
                break;
            }
        }
        if (converted) continue;
        appendUTF8(out.text, 0xFFFD);
        if (!out.badOffset) out.badOffset = at;
        ++at;
    }
    if (!out.badOffset) out.badOffset = 0;
    return out;
}

bool isUTF16Mark(const std::optional<TextEncodingSniffer::ByteOrderMark>& mark) {
    return mark && mark->encoding != TextEncodingSniffer::Encoding::utf8;
}

// FF FE 00 00 or 00 00 FE FF; the first is also a UTF-16 mark before a NUL,
// which no text begins with.
std::optional<TextEncoding> utf32Mark(ByteView bytes) {
    if (bytes.size() < 4) return std::nullopt;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) return TextEncoding::utf32LittleEndian;
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) return TextEncoding::utf32BigEndian;
    return std::nullopt;
}

// Every whole four-byte unit a Unicode scalar in that order.
bool readsAsUTF32(ByteView bytes, bool littleEndian) {
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const std::uint32_t u = littleEndian ? std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                                   std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24
                                             : std::uint32_t(bytes[at + 3]) | std::uint32_t(bytes[at + 2]) << 8 |
                                                   std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at]) << 24;
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    }
    return bytes.size() >= 4;
}

// UTF-16 or UTF-32 without a mark, told by where the NUL bytes of the first
// bytes fall: a CSV's delimiters, quotes and line breaks are ASCII, whose
// characters have NULs in one place of each unit. UTF-8 text holds none, so
// it is read as before, and so is text with a stray NUL or a few. NULs
// that fit no form (on both sides of the units, and not UTF-32) leave the
// text's encoding unknown, and the text is refused.
std::optional<TextEncoding> unicodeFormOfNuls(ByteView bytes) {
    const ByteView sample = bytes.first(std::min(bytes.size(), encodingSampleBytes));
    std::size_t nuls[2] = {0, 0};
    for (std::size_t at = 0; at < sample.size(); ++at)
        if (sample[at] == 0) ++nuls[at % 2];
    if (nuls[0] + nuls[1] == 0) return std::nullopt;
    const bool little = readsAsUTF32(sample, true), big = readsAsUTF32(sample, false);
    if (little != big) return little ? TextEncoding::utf32LittleEndian : TextEncoding::utf32BigEndian;
    // ASCII characters in each order: one in 64 at least, more than a stray
    // NUL, and few the other way (the characters whose bytes read so, such
    // as U+4E00 or U+0A00, are rare).
    std::size_t ascii[2] = {0, 0};  // little-endian, big-endian
    for (std::size_t at = 0; at + 2 <= sample.size(); at += 2) {
        const std::uint8_t a = sample[at], b = sample[at + 1];
        if (b == 0 && a != 0 && a < 0x80) ++ascii[0];
        if (a == 0 && b != 0 && b < 0x80) ++ascii[1];
    }
    const std::size_t units = std::max<std::size_t>(sample.size() / 2, 1);
    const std::size_t most = std::max(ascii[0], ascii[1]), least = std::min(ascii[0], ascii[1]);
    if (64 * most >= units && 8 * least <= most)
        return ascii[0] > ascii[1] ? TextEncoding::utf16LittleEndian : TextEncoding::utf16BigEndian;
    if (64 * (nuls[0] + nuls[1]) < sample.size()) return std::nullopt;
    throw SheetError::malformedPart("offset 0", std::string(unknownEncodingReason));
}

}  // namespace

ConversionWarning undecodableWarning(std::size_t offset, const std::string& reason) {
    return ConversionWarning{ConversionWarning::Kind::degraded,
                             ConversionWarning::Subject::other,
                             std::nullopt,
                             std::nullopt,
                             "undecodable bytes from offset " + std::to_string(offset) + " replaced with U+FFFD (" +
                                 reason + ")",
                             std::nullopt};
}

Decoding decodeUTF16(ByteView body, bool littleEndian) {
    Decoding out;
    const std::size_t units = body.size() / 2;
    const auto unit = [&](std::size_t k) -> char16_t {
        const std::uint8_t a = body[2 * k], b = body[2 * k + 1];
        return static_cast<char16_t>(littleEndian ? (b << 8 | a) : (a << 8 | b));
    };
    out.text.reserve(body.size());
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        char32_t scalar = u;
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            scalar = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(unit(k + 1)) - 0xDC00);
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (!out.badOffset) {
                out.badOffset = 2 * k;
                out.reason = "unpaired UTF-16 surrogate";
            }
            scalar = 0xFFFD;
        }
        appendUTF8(out.text, scalar);
    }
    if (body.size() % 2 != 0) {
        // The cut-off byte is the one problem named, even after a bad surrogate.
        out.badOffset = body.size() - 1;
        out.reason = "truncated UTF-16 code unit";
        appendUTF8(out.text, 0xFFFD);
    }
    return out;
}

ResolvedEncoding resolveEncoding(ByteView bytes, const CSVReadOptions& options) {
    using Sniffed = TextEncodingSniffer::Encoding;
    std::size_t skipped = 0;
    TextEncoding encoding = TextEncoding::utf8;
    const auto mark = TextEncodingSniffer::sniffBOM(bytes.data(), bytes.size());
    if (!options.encoding) {
        if (const std::optional<TextEncoding> wide = utf32Mark(bytes)) {
            encoding = *wide;
            skipped = 4;
        } else if (mark) {
            encoding = mark->encoding == Sniffed::utf8              ? TextEncoding::utf8
                       : mark->encoding == Sniffed::utf16BigEndian ? TextEncoding::utf16BigEndian
                                                                    : TextEncoding::utf16LittleEndian;
            skipped = mark->length;
        } else if (const std::optional<TextEncoding> form = unicodeFormOfNuls(bytes)) {
            encoding = *form;
        }
    } else {
        encoding = *options.encoding;
        if (encoding == TextEncoding::utf8 && mark && mark->encoding == Sniffed::utf8) skipped = mark->length;
    }
    if (encoding == TextEncoding::utf16) {
        const auto inner = TextEncodingSniffer::sniffBOM(bytes.data() + skipped, bytes.size() - skipped);
        encoding = TextEncoding::utf16BigEndian;
        if (isUTF16Mark(inner)) {
            if (inner->encoding == Sniffed::utf16LittleEndian) encoding = TextEncoding::utf16LittleEndian;
            skipped += inner->length;
        }
    }
    return {encoding, skipped};
}

std::optional<std::string_view> validUTF8Body(ByteView bytes, const CSVReadOptions& options) {
    const ResolvedEncoding resolved = resolveEncoding(bytes, options);
    if (resolved.encoding != TextEncoding::utf8) return std::nullopt;
    const ByteView body = bytes.subspan(resolved.skipped);
    if (firstInvalidUTF8(body.data(), body.size())) return std::nullopt;
    return asText(body);
}

}  // namespace csvread

using namespace csvread;

CSVCodec::DecodedText CSVCodec::decodeText(ByteView bytes, const CSVReadOptions& options) {
    const auto [encoding, skipped] = resolveEncoding(bytes, options);
    const ByteView body = bytes.subspan(skipped);
    Decoding decoding;
    if (encoding == TextEncoding::utf8) {
        decoding = decodeUTF8(body);
    } else if (encoding == TextEncoding::utf16BigEndian || encoding == TextEncoding::utf16LittleEndian) {
        decoding = decodeUTF16(body, encoding == TextEncoding::utf16LittleEndian);
    } else if (std::optional<std::string> whole = csvtext::decode(encoding, body)) {
        decoding.text = std::move(*whole);
    } else {
        decoding = decodeLossily(encoding, body);
    }
    DecodedText out;
    if (decoding.badOffset) {
        const std::size_t offset = skipped + *decoding.badOffset;
        if (!options.lossy) throw SheetError::malformedPart("offset " + std::to_string(offset), decoding.reason);
        out.warnings.push_back(undecodableWarning(offset, decoding.reason));
    }
    out.text = std::move(decoding.text);
    return out;
}

}  // namespace razad
