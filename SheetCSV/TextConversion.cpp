/*
 * Converts between UTF-8 text and encoded bytes along three paths: UTF-8 is copied, UTF-16 is
 * written by hand, and the rest goes through an iconv wrapper. Decoding takes the iconv path for
 * UTF-16 as well. An iconv result of encode is accepted once a second converter has read it back
 * to the same text. The lossy form tries that strict path first and goes character by character
 * when it fails.
 */
#include "SheetCSV/TextConversion.h"

#include "RazadUved/XML/UTF8Text.h"

#include <cerrno>
#include <iconv.h>

namespace razad::csvtext {

namespace {

bool isUTF16(TextEncoding encoding) {
    return encoding == TextEncoding::utf16 || encoding == TextEncoding::utf16BigEndian ||
           encoding == TextEncoding::utf16LittleEndian;
}

// Steps through valid UTF-8 (the library's texts are valid by construction).
char32_t nextScalar(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return text[at++] & 0x7F;
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For "é" (C3 A9) that leaves 3, and 3 << 6 | 0x29 gives U+00E9.
    char32_t scalar = lead & (0x3F >> (length - 1));
    for (int i = 1; i < length && at + i < text.size(); ++i) scalar = (scalar << 6) | (byte(at + i) & 0x3F);
    at += length;
    return scalar;
}

Bytes encodeUTF16(std::string_view text, bool littleEndian) {
    Bytes out;
    // Twice the UTF-8 size is enough: one byte becomes two, and the longer sequences never more
    // than double.
    out.reserve(text.size() * 2);
    const auto unit = [&](char16_t u) {
        const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
        out.push_back(littleEndian ? lo : hi);
        out.push_back(littleEndian ? hi : lo);
    };
    for (std::size_t at = 0; at < text.size();) {
        const char32_t scalar = nextScalar(text, at);
        if (scalar >= 0x10000) {
            // A scalar past U+FFFF becomes a surrogate pair. U+1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            unit(static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(scalar));
        }
    }
    return out;
}

// Owns one iconv descriptor and closes it once, hence no copying. Callers must check ok() before
// convert, because a failed open leaves no descriptor to use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, or none at the first failure.
    template <typename Out>
    bool convert(const char* input, std::size_t size, Out& out) {
        // Returns the descriptor to its initial state, so that a conversion that failed midway
        // does not affect the next one. encodeLossily relies on this when it reuses its converters
        // for each character.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input);
        std::size_t left = size;
        char buffer[16384];
        while (true) {
            char* to = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t done = left > 0 ? iconv(cd_, &in, &left, &to, &room) : iconv(cd_, nullptr, nullptr, &to, &room);
            // The output is kept before the result is looked at: with E2BIG the buffer holds
            // converted bytes that the next round will not produce again. It also means that a
            // failed conversion can leave a partial result in out.
            out.insert(out.end(), buffer, to);
            if (done != static_cast<std::size_t>(-1)) {
                if (left == 0) {
                    // Flush a stateful encoding's shift back to its initial state.
                    to = buffer;
                    room = sizeof buffer;
                    if (iconv(cd_, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1)) return false;
                    out.insert(out.end(), buffer, to);
                    return true;
                }
                continue;
            }
            // E2BIG just says the buffer is full; iconv has moved in and left forward, so the loop
            // goes on from there. An invalid or cut sequence ends the conversion.
            if (errno != E2BIG) return false;
        }
    }

private:
    iconv_t cd_;
};

std::string converterText(TextEncoding encoding) { return std::string(converterName(encoding)); }

// Whether the bytes read back as the text they were made of. iconv writes a
// few characters at the place of a look-alike that reads back otherwise
// (code page 932 writes "¥" as the byte it reads as a backslash, "〜" as "～"):
// such a character is not held by the encoding.
bool readsBackAs(Converter& back, const Bytes& bytes, std::string_view text) {
    std::string read;
    return back.convert(reinterpret_cast<const char*>(bytes.data()), bytes.size(), read) && read == text;
}

}  // namespace

std::optional<std::string> decode(TextEncoding encoding, ByteView bytes) {
    if (encoding == TextEncoding::utf8) {
        if (firstInvalidUTF8(bytes.data(), bytes.size())) return std::nullopt;
        return std::string(asText(bytes));
    }
    // The name is a temporary string, which lasts until the constructor has passed it to
    // iconv_open.
    Converter converter("UTF-8", converterText(encoding).c_str());
    if (!converter.ok()) return std::nullopt;
    std::string out;
    if (!converter.convert(reinterpret_cast<const char*>(bytes.data()), bytes.size(), out)) return std::nullopt;
    return out;
}

std::optional<Bytes> encode(TextEncoding encoding, std::string_view text) {
    if (encoding == TextEncoding::utf8) {
        const ByteView view = asBytes(text);
        return Bytes(view.begin(), view.end());
    }
    // UTF-16 without a stated order passes false here and so comes out big-endian.
    if (isUTF16(encoding)) return encodeUTF16(text, encoding == TextEncoding::utf16LittleEndian);
    Converter converter(converterText(encoding).c_str(), "UTF-8");
    Converter back("UTF-8", converterText(encoding).c_str());
    if (!converter.ok() || !back.ok()) return std::nullopt;
    Bytes out;
    if (!converter.convert(text.data(), text.size(), out) || !readsBackAs(back, out, text)) return std::nullopt;
    return out;
}

std::optional<Bytes> encodeLossily(TextEncoding encoding, std::string_view text) {
    if (const std::optional<Bytes> whole = encode(encoding, text)) return whole;
    Converter converter(converterText(encoding).c_str(), "UTF-8");
    Converter back("UTF-8", converterText(encoding).c_str());
    if (!converter.ok() || !back.ok()) return std::nullopt;
    Bytes out;
    std::string piece;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        // Used for its step alone: at moves past one character, and start to at is the piece to
        // convert.
        nextScalar(text, at);
        Bytes converted;
        if (converter.convert(text.data() + start, at - start, converted) &&
            readsBackAs(back, converted, text.substr(start, at - start))) {
            out.insert(out.end(), converted.begin(), converted.end());
            continue;
        }
        // A piece that failed, or that read back as another character, may have left bytes here;
        // they must not stand before the "?".
        converted.clear();
        if (!converter.convert("?", 1, converted)) return std::nullopt;
        out.insert(out.end(), converted.begin(), converted.end());
    }
    return out;
}

}  // namespace razad::csvtext
