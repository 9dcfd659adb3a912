/*
 * Turns text and values into XML markup, and converts spreadsheet text to and from its _xHHHH_
 * form. The two layers are separate: the XML functions drop control characters other than tab,
 * line feed and carriage return, while OOXMLEscape spells them in plain letters, so text that
 * needs both must pass through OOXMLEscape first. The encoder, textNeedsEncoding and the decoder
 * share the escapeAt test and so agree on what counts as an escape. No state is kept between
 * calls.
 */
#include "RazadUved/XML/XMLEscape.h"

#include "RazadUved/XML/UTF8Text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace razad {

namespace {

// Byte-wise is enough: every byte of a multi-byte sequence is 0x80 or above.
std::string escapeBytes(std::string_view text, bool attributeValue) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // run marks the first byte not yet copied, so unchanged stretches are appended whole. For a&b
    // the loop appends a, then the replacement, and leaves run at 2 for the final append.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char* replacement = nullptr;
        switch (c) {
        case '"': replacement = "&quot;"; break;
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '\r': replacement = "&#13;"; break;
        case '\t': replacement = attributeValue ? "&#9;" : nullptr; break;
        case '\n': replacement = attributeValue ? "&#10;" : nullptr; break;
        default:
            // An empty replacement is not null, so the byte is dropped below, whereas null leaves
            // it in the current run.
            if (c < 0x20) replacement = "";
            break;
        }
        if (!replacement) continue;
        out.append(text.data() + run, i - run);
        out.append(replacement);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The scalar of "_xHHHH_" at `at`, if one is there.
std::optional<char32_t> escapeAt(std::string_view text, std::size_t at) {
    // An escape takes seven bytes, and testing that first keeps the indexing that follows in
    // range.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
    char32_t value = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int digit = hexValue(text[at + k]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    // Surrogates are not scalar values and have no UTF-8 form, so _xD800_ stays literal text.
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    return value;
}

}  // namespace

namespace XML {

std::string escape(std::string_view text) { return escapeBytes(text, false); }
std::string escapeAttribute(std::string_view text) { return escapeBytes(text, true); }

std::string attribute(std::string_view name, const std::optional<std::string>& value) {
    if (!value) return {};
    return " " + std::string(name) + "=\"" + escapeAttribute(*value) + "\"";
}

std::string integerAttribute(std::string_view name, std::optional<std::int64_t> value) {
    if (!value) return {};
    return " " + std::string(name) + "=\"" + std::to_string(*value) + "\"";
}

std::string flagAttribute(std::string_view name, bool value) {
    return value ? " " + std::string(name) + "=\"1\"" : std::string();
}

std::string number(double value) {
    const double rounded = std::round(value);
    // Below 1e15 the cast to a 64-bit integer is exact. NaN fails the equality and infinity fails
    // the bound, so both reach the tests below; 1e15 itself is left to to_chars, which writes
    // 1e+15.
    if (rounded == value && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(rounded));
    }
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool needsSpacePreserve(std::string_view text) noexcept {
    if (text.empty()) return false;
    const auto outside = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 33 || u > 126;
    };
    return outside(text.front()) || outside(text.back());
}

}  // namespace XML

namespace OOXMLEscape {

namespace {

// U+FFFE and U+FFFF in UTF-8: EF BF BE and EF BF BF.
bool nonCharacterAt(std::string_view text, std::size_t at) {
    return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xEF &&
           static_cast<unsigned char>(text[at + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE;
}

std::string encodeKeeping(std::string_view text, bool keepsLineBreaks) {
    std::string out;
    out.reserve(text.size() + 16);
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool lineBreak = c == '\t' || c == '\n' || c == '\r';
        // Only bytes below 0x20 and the underscore reach this branch, so the upper two digits are
        // 00. A line feed (0x0A) gives _x000A_; the underscore (0x5F) gives _x005F_, and the x and
        // digits that followed it are then copied as ordinary text.
        if ((c < 0x20 && !(keepsLineBreaks && lineBreak)) || (c == '_' && escapeAt(text, i))) {
            out += "_x00";
            out += digits[c >> 4];
            out += digits[c & 0xF];
            out += '_';
        } else if (c == 0xEF && nonCharacterAt(text, i)) {
            out += (static_cast<unsigned char>(text[i + 2]) == 0xBE) ? "_xFFFE_" : "_xFFFF_";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string encode(std::string_view text) { return encodeKeeping(text, false); }

std::string encodeText(std::string_view text) { return encodeKeeping(text, true); }

// The conditions mirror encodeKeeping with line breaks kept; a case added to one belongs in the
// other too.
bool textNeedsEncoding(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r') return true;
        } else if (c == '_') {
            if (escapeAt(text, i)) return true;
        } else if (c == 0xEF && nonCharacterAt(text, i)) {
            return true;
        }
    }
    return false;
}

std::string decode(std::string_view text) {
    std::string out(text);
    decodeInPlace(out);
    return out;
}

void decodeInPlace(std::string& text) {
    const char* const begin = text.data();
    const char* found = static_cast<const char*>(std::memchr(begin, '_', text.size()));
    while (found && !escapeAt(text, std::size_t(found - begin))) {
        const std::size_t next = std::size_t(found - begin) + 1;
        found = static_cast<const char*>(std::memchr(begin + next, '_', text.size() - next));
    }
    if (!found) return;
    // Escapes only shorten the text (seven bytes become at most four), so
    // the decoded text is written over the original from the first escape on.
    std::size_t read = std::size_t(found - begin), write = read;
    // write never passes read, so no byte is overwritten before it is read. Decoded output is not
    // scanned again: _x005F_x0041_ gives an underscore, reading goes on at x0041_, and the result
    // is the literal _x0041_.
    while (read < text.size()) {
        if (text[read] == '_') {
            if (const auto scalar = escapeAt(text, read)) {
                // Four hex digits name at most U+FFFF: three bytes of UTF-8.
                const char32_t c = *scalar;
                if (c < 0x80) {
                    text[write++] = char(c);
                } else if (c < 0x800) {
                    text[write++] = char(0xC0 | (c >> 6));
                    text[write++] = char(0x80 | (c & 0x3F));
                } else {
                    text[write++] = char(0xE0 | (c >> 12));
                    text[write++] = char(0x80 | ((c >> 6) & 0x3F));
                    text[write++] = char(0x80 | (c & 0x3F));
                }
                read += 7;
                continue;
            }
        }
        text[write++] = text[read++];
    }
    text.resize(write);
}

}  // namespace OOXMLEscape

}  // namespace razad
