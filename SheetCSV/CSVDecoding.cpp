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

// Whether the sample is text in the given Unicode form (units of two or four
// bytes in that order), and if so how many of its characters are ASCII.
// Every unit must be a scalar (in UTF-16 surrogates paired), with no NUL
// character, so that the NUL bytes that made the form a candidate are the
// form's own; and at least one character must be a line break, comma,
// semicolon or tab, as in every delimited text of more than one field. A
// sample cut from a longer text may end inside a unit or a pair.
std::optional<std::size_t> asciiInForm(ByteView sample, bool cut, std::size_t unitBytes, bool littleEndian) {
    if (!cut && sample.size() % unitBytes != 0) return std::nullopt;
    const std::size_t units = sample.size() / unitBytes;
    const auto unit = [&](std::size_t k) {
        std::uint32_t u = 0;
        for (std::size_t i = 0; i < unitBytes; ++i) {
            const std::uint8_t byte = sample[k * unitBytes + (littleEndian ? unitBytes - 1 - i : i)];
            u = u << 8 | byte;
        }
        return u;
    };
    const auto isHigh = [](std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto isLow = [](std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::size_t ascii = 0;
    bool structure = false;
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint32_t u = unit(k);
        if (u == 0 || u > 0x10FFFF || isLow(u)) return std::nullopt;
        if (isHigh(u)) {
            if (unitBytes == 4) return std::nullopt;
            if (k + 1 < units) {
                if (!isLow(unit(k + 1))) return std::nullopt;
                ++k;
            } else if (!cut) {
                return std::nullopt;
            }
            continue;
        }
        if (u < 0x80) {
            ++ascii;
            structure = structure || u == '\n' || u == '\r' || u == ',' || u == ';' || u == '\t';
        }
    }
    if (!structure) return std::nullopt;
    return ascii;
}

// UTF-16 or UTF-32 without a mark, taken only when the NUL bytes of the
// first bytes ask for it and the whole sample is text in that form; else
// UTF-8, which holds NUL characters as they are. Of two forms that fit,
// UTF-32 (whose ASCII also reads as UTF-16 with NULs, which never fits), then
// the order in which more of the characters are ASCII, as a CSV's
// delimiters, quotes and line breaks are.
TextEncoding unicodeFormOfNuls(ByteView bytes) {
    const ByteView sample = bytes.first(std::min(bytes.size(), encodingSampleBytes));
    const bool cut = sample.size() == encodingSampleBytes;
    if (const auto little = asciiInForm(sample, cut, 4, true)) return TextEncoding::utf32LittleEndian;
    if (const auto big = asciiInForm(sample, cut, 4, false)) return TextEncoding::utf32BigEndian;
    const std::optional<std::size_t> little = asciiInForm(sample, cut, 2, true), big = asciiInForm(sample, cut, 2, false);
    if (little && (!big || *little >= *big)) return TextEncoding::utf16LittleEndian;
    if (big) return TextEncoding::utf16BigEndian;
    return TextEncoding::utf8;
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
    bool guessed = false;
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
        } else if (const ByteView sample = bytes.first(std::min(bytes.size(), encodingSampleBytes));
                   std::find(sample.begin(), sample.end(), std::uint8_t(0)) != sample.end()) {
            encoding = unicodeFormOfNuls(bytes);
            guessed = true;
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
    return {encoding, skipped, guessed};
}

std::optional<ConversionWarning> guessWarning(const ResolvedEncoding& resolved) {
    if (!resolved.guessed) return std::nullopt;
    const std::string name(encodingName(resolved.encoding));
    const std::string sample = "65,536";  // encodingSampleBytes, as a person reads it
    static_assert(encodingSampleBytes == 65536);
    return ConversionWarning{
        ConversionWarning::Kind::degraded, ConversionWarning::Subject::other, std::nullopt, std::nullopt,
        resolved.encoding == TextEncoding::utf8
            ? "the text has no byte-order mark and holds NUL bytes that no other encoding explains: it was read as " +
                  name + ", its NUL bytes kept as characters"
            : "the text has no byte-order mark: it was read as " + name + ", in which its start (up to " + sample +
                  " bytes) decodes whole with no NUL character",
        std::nullopt};
}

std::optional<std::string_view> validUTF8Body(ByteView bytes, const ResolvedEncoding& resolved) {
    if (resolved.encoding != TextEncoding::utf8) return std::nullopt;
    const ByteView body = bytes.subspan(resolved.skipped);
    if (firstInvalidUTF8(body.data(), body.size())) return std::nullopt;
    return asText(body);
}

}  // namespace csvread

using namespace csvread;

CSVCodec::DecodedText CSVCodec::decodeText(ByteView bytes, const CSVReadOptions& options) {
    const ResolvedEncoding resolved = resolveEncoding(bytes, options);
    const auto [encoding, skipped, guessed] = resolved;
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
    if (std::optional<ConversionWarning> guess = guessWarning(resolved)) out.warnings.push_back(std::move(*guess));
    if (decoding.badOffset) {
        const std::size_t offset = skipped + *decoding.badOffset;
        if (!options.lossy) throw SheetError::malformedPart("offset " + std::to_string(offset), decoding.reason);
        out.warnings.push_back(undecodableWarning(offset, decoding.reason));
    }
    out.text = std::move(decoding.text);
    return out;
}

}  // namespace razad
